// What a fuzz target does when an invariant fails: it says which and aborts,
// so libFuzzer keeps the input that did it.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace tandem::fuzz {

inline void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

}  // namespace tandem::fuzz
