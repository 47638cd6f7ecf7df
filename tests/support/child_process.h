// Runs a program as a child with standard output and standard error on
// pipes and gives what it wrote and how it ended.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tandem::testing {

struct ChildOptions {
  // Runs the child as this user and group (the caller must be root).
  std::optional<uid_t> user;
  // Bind-mounted read-only over themselves in the child's own mount
  // namespace before the program starts (the caller must be root).
  std::vector<std::string> readOnlyMounts;
  // Set in the child's environment; an empty value removes the variable.
  std::map<std::string, std::string> environment;
};

struct ChildResult {
  std::string out;
  std::string err;
  int exitCode = -1;  // -1 when it ended by a signal
  int signal = 0;
};

ChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                     const ChildOptions& options = {});

// The uid of the user "nobody" (65534 when there is no such entry).
uid_t UnprivilegedUser();

}  // namespace tandem::testing
