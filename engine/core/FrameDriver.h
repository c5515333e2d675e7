#pragma once
// What drives the main loop's frames: the one platform part of FrameLoop. The desktop's driver
// (ThreadFrameDriver) runs frames in a loop on the calling thread and sleeps to pace them; a
// host that calls the loop once per frame itself (a browser's animation frames) brings its own.

#include <chrono>

namespace velmor::engine {

class FrameLoop;

class FrameDriver {
 public:
  using Clock = std::chrono::steady_clock;

  virtual ~FrameDriver() = default;

  // Waits until `due`, the start of the next frame or of the next look at pending I/O. A
  // driver whose host paces the frames returns at once.
  virtual void SleepUntil(Clock::time_point due) = 0;
  // Runs loop.RunFrame() until loop.QuitRequested(). A driver whose host calls back per frame
  // may return before that and keep running the frames from there.
  virtual void Run(FrameLoop& loop) = 0;
};

// The desktop driver: frames back to back on the calling thread, sleeping between them.
class ThreadFrameDriver : public FrameDriver {
 public:
  void SleepUntil(Clock::time_point due) override;
  void Run(FrameLoop& loop) override;
};

}  // namespace velmor::engine
