#pragma once
// The browser build's frame driver: the browser calls back once per animation frame
// (emscripten_set_main_loop with requestAnimationFrame), and each callback runs one frame of
// the loop. Nothing sleeps on the browser's main thread: SleepUntil returns at once, since the
// browser paces the frames. Run returns right away and the frames go on from the callbacks
// until quit is requested.

#include <functional>

#include "engine/core/FrameDriver.h"

namespace velmor::engine::web {

class BrowserFrameDriver : public FrameDriver {
 public:
  // `afterFrame` (optional) runs after each frame: where the page's view is brought up to date.
  explicit BrowserFrameDriver(std::function<void()> afterFrame = {});

  void SleepUntil(Clock::time_point due) override;
  void Run(FrameLoop& loop) override;

 private:
  static void OnAnimationFrame(void* self);

  std::function<void()> afterFrame_;
  FrameLoop* loop_ = nullptr;
};

}  // namespace velmor::engine::web
