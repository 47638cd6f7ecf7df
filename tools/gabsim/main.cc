// gabsim's entry point: real files and the monotonic clock.
#include <iostream>

#include "gabsim/gabsim.h"
#include "platform/services.h"
#include "platform/system/clock_linux.h"
#include "platform/system/files_linux.h"

int main(int argc, char** argv) {
  tandem::platform::LinuxFiles files;
  tandem::platform::LinuxClock clock;
  // Install receives pointers to these two locals, so both must stay alive until Run has returned.
  tandem::platform::Install({.files = &files, .clock = &clock});
  // Run expects the arguments without the program name.
  std::vector<std::string> args(argv + 1, argv + argc);
  int code = tandem::gabsim::Run(args, std::cout, std::cerr);
  std::cout.flush();
  return code;
}
