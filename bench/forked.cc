/*
 * Runs a function in a forked child and brings its numbers back as raw bytes over a pipe. Parent
 * and child are the same program, so the doubles need no conversion. The child leaves through
 * _exit, without running the parent's exit handlers or flushing its copied stdio buffers.
 */
#include "forked.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace tandem::bench {
namespace {

bool WriteBytes(int fd, const void* bytes, std::size_t n) {
  const char* at = static_cast<const char*>(bytes);
  while (n > 0) {
    ssize_t done = ::write(fd, at, n);
    if (done <= 0) return false;
    at += done;
    n -= static_cast<std::size_t>(done);
  }
  return true;
}

std::string ReadAll(int fd) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

// The answer: a byte 1 and the numbers, or a byte 0 and the failure's text.
std::vector<double> RunForked(const char* name, const std::function<std::vector<double>()>& work,
                              const std::function<void()>& meanwhile) {
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("cannot fork");
  if (pid == 0) {
    ::prctl(PR_SET_NAME, name);
    ::close(pipe[0]);
    std::string answer;
    try {
      const std::vector<double> numbers = work();
      answer = '\1';
      answer.append(reinterpret_cast<const char*>(numbers.data()), numbers.size() * sizeof(double));
    } catch (const std::exception& error) {
      // The length is given because a plain "\0" literal would make an empty string and lose the
      // marker byte.
      answer = std::string("\0", 1) + error.what();
    }
    ::_exit(WriteBytes(pipe[1], answer.data(), answer.size()) ? 0 : 1);
  }
  ::close(pipe[1]);
  if (meanwhile) meanwhile();
  // Reading comes before waitpid: a child whose answer overfills the pipe blocks until someone
  // reads it. The end of the answer shows only because the parent has closed its own write end.
  const std::string answer = ReadAll(pipe[0]);
  ::close(pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (answer.empty()) throw std::runtime_error("the timed child ended without an answer");
  if (answer[0] != '\1') throw std::runtime_error(answer.substr(1));
  // Three numbers arrive as 25 bytes, and (25 - 1) / 8 gives 3 again.
  std::vector<double> numbers((answer.size() - 1) / sizeof(double));
  std::memcpy(numbers.data(), answer.data() + 1, numbers.size() * sizeof(double));
  return numbers;
}

}  // namespace tandem::bench
