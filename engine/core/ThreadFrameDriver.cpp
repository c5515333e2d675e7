/*
 * Runs frames back to back on the calling thread, testing for a quit request before each one.
 */
#include <thread>

#include "engine/core/FrameDriver.h"
#include "engine/core/FrameLoop.h"

namespace velmor::engine {

void ThreadFrameDriver::SleepUntil(Clock::time_point due) { std::this_thread::sleep_until(due); }

void ThreadFrameDriver::Run(FrameLoop& loop) {
  while (!loop.QuitRequested()) loop.RunFrame();
}

}  // namespace velmor::engine
