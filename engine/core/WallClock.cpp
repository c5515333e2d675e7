/*
 * Adds an offset to the system clock, held as an atomic tick count so that threads can read it
 * without a lock.
 */
#include "engine/core/WallClock.h"

#include <atomic>
#include <cstdint>

namespace velmor::engine {
namespace {
std::atomic<std::int64_t> offsetTicks{0};
}  // namespace

WallClock::Clock::time_point WallClock::Now() { return Clock::now() + Offset(); }

void WallClock::SetOffset(Clock::duration offset) { offsetTicks.store(offset.count()); }

WallClock::Clock::duration WallClock::Offset() { return Clock::duration(offsetTicks.load()); }

}  // namespace velmor::engine
