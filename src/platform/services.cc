/*
 * Keeps one set of pointers to the platform implementations and hands each out by reference. The
 * accessors look their pointer up at every call, so a new Install takes effect at once, while a
 * reference taken earlier still names the old object. Nothing here owns the services: whoever
 * installs them keeps them alive.
 */
#include "platform/services.h"

#include <cstdio>
#include <cstdlib>

namespace tandem::platform {
namespace {

Services installed;

template <typename T>
T& Required(T* service, const char* name) {
  if (service == nullptr) {
    // A missing service is a wiring fault of the program, not a user error.
    std::fprintf(stderr, "tandem: no %s service installed\n", name);
    std::abort();
  }
  return *service;
}

}  // namespace

Services Install(const Services& services) {
  // The old set is copied out before it is overwritten, so a caller can pass the result back to
  // Install to restore it. Null members replace too; the sets are not merged.
  Services previous = installed;
  installed = services;
  return previous;
}

const Services& InstalledServices() { return installed; }

Files& TheFiles() { return Required(installed.files, "files"); }
Environment& TheEnvironment() { return Required(installed.environment, "environment"); }
Clock& TheClock() { return Required(installed.clock, "clock"); }
Console& TheConsole() { return Required(installed.console, "console"); }
FossilDriver& TheFossil() { return Required(installed.fossil, "serial line"); }
Keyboard& TheKeyboard() { return Required(installed.keyboard, "keyboard"); }
Display& TheDisplay() { return Required(installed.display, "display"); }
Interrupts& TheInterrupts() { return Required(installed.interrupts, "interrupt"); }
ProgramRunner& TheRunner() { return Required(installed.runner, "program runner"); }
ProgramFile& TheProgramFile() { return Required(installed.programFile, "program file"); }
ChangeWatch& TheChangeWatch() {
  // Without a watch nothing wakes a wait early; it ends at its bound.
  struct Silent : ChangeWatch {
    bool Watch(const std::string&) override { return false; }
    bool TakeChange() override { return false; }
  };
  // Built on the first call that reaches it and shared afterwards; it holds no state.
  static Silent silent;
  return installed.changeWatch != nullptr ? *installed.changeWatch : silent;
}

}  // namespace tandem::platform
