#pragma once
// Frame time facts, read by anything on the main loop. The frame loop advances them once per
// frame, before the update phase; within one frame they stand still.

#include <cstdint>

namespace velmor::engine {

class FrameLoop;

class Time {
 public:
  // Frame time of the current frame, scaled by timeScale (seconds).
  static double deltaTime();
  // Frame time of the current frame, not scaled.
  static double unscaledDeltaTime();
  // Game time: the sum of scaled frame times since start-up.
  static double time();
  // The sum of unscaled frame times since start-up.
  static double unscaledTime();
  // Real seconds since start-up, read from the steady clock at the moment of the call.
  static double realTime();
  // Frames run so far; 0 before the first frame, 1 during the first.
  static std::int64_t frameCount();

  static double timeScale();
  // Negative scales are taken as 0.
  static void setTimeScale(double scale);

 private:
  friend class FrameLoop;
  static void Advance(double unscaledSeconds);
};

}  // namespace velmor::engine
