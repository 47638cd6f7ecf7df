// Reading and writing a descriptor in tests, with a guard so that a fault
// shows as a failed comparison instead of a test that never ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tandem::test {

// Writes every byte, waiting while the descriptor is full.
void WriteAll(int fd, std::string_view bytes);
// Reads `count` bytes; gives fewer only when the other side closed or
// nothing came for a long while.
std::string ReadExactly(int fd, std::size_t count);
// Calls `done` until it gives true, yielding between calls; false when it
// never did for a long while.
bool Eventually(const std::function<bool()>& done);
// The same with a deadline of the caller's, for what takes minutes.
bool EventuallyWithin(std::chrono::milliseconds deadline, const std::function<bool()>& done);

}  // namespace tandem::test
