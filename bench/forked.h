// A timed run in a child process of its own: one thread, as the real
// program has, so that what is compared with the program is not slowed by
// the bench's own threads (its line readers) sharing the process's file
// table and memory. The child sends its figures back through a pipe.
#pragma once

#include <functional>
#include <vector>

namespace tandem::bench {

// Runs `work` in a forked child named `name` (so a profiler tells the runs
// apart) and gives the numbers it returned, while
// this process does `meanwhile` (feeding the child's line, say); a failure
// in the child (an exception, or no answer) throws its text here.
std::vector<double> RunForked(const char* name, const std::function<std::vector<double>()>& work,
                              const std::function<void()>& meanwhile = {});

}  // namespace tandem::bench
