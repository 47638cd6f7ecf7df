// A console for tests: keeps what was written.
#pragma once

#include <string>

#include "platform/terminal/console.h"

namespace tandem::platform {

class FakeConsole : public Console {
 public:
  void Write(std::string_view bytes) override { out.append(bytes); }
  void WriteErrorLine(std::string_view text) override {
    err.append(text);
    err += '\n';
  }
  std::string out;
  std::string err;
};

}  // namespace tandem::platform
