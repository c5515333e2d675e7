#pragma once
// Wall-clock time (std::chrono::system_clock) with an offset that tests can set, so code that
// prints or compares dates can be driven without waiting. Any thread may read it.

#include <chrono>

namespace velmor::engine {

class WallClock {
 public:
  using Clock = std::chrono::system_clock;

  static Clock::time_point Now();
  static void SetOffset(Clock::duration offset);
  static Clock::duration Offset();
};

}  // namespace velmor::engine
