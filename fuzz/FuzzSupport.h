#pragma once
// Shared by the fuzz harnesses: a finding is anything other than the parser's own documented
// error, so an unexpected exception or a broken round trip aborts with a message the fuzzer
// keeps next to the input.

#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace velmor::fuzz {

[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "fuzz finding: %s\n", what);
  std::abort();
}

inline void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

// Keeps a value computed only to touch memory from being optimised away.
inline volatile std::size_t keptValue = 0;
inline void Keep(std::size_t value) { keptValue = value; }

}  // namespace velmor::fuzz
