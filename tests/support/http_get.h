// A plain HTTP/1.0 GET on 127.0.0.1 for tests: the status code and the body.
#pragma once

#include <cstdint>
#include <string>

namespace tandem::test {

struct HttpAnswer {
  int status = 0;  // 0 when nothing answered
  std::string body;
};

HttpAnswer HttpGet(std::uint16_t port, const std::string& path);

}  // namespace tandem::test
