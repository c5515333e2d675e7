/*
 * Lets the browser's callbacks run the frame loop, one frame each.
 */
#include "engine/web/BrowserFrameDriver.h"

#include <emscripten.h>

#include <utility>

#include "engine/core/FrameLoop.h"

namespace velmor::engine::web {

BrowserFrameDriver::BrowserFrameDriver(std::function<void()> afterFrame)
    : afterFrame_(std::move(afterFrame)) {}

void BrowserFrameDriver::SleepUntil(Clock::time_point) {}

void BrowserFrameDriver::Run(FrameLoop& loop) {
  // The callbacks use both this driver and the loop after Run has returned, so both must outlive
  // them.
  loop_ = &loop;
  // fps 0: the browser's animation frames; no simulated infinite loop, so Run returns.
  emscripten_set_main_loop_arg(&BrowserFrameDriver::OnAnimationFrame, this, 0, 0);
}

void BrowserFrameDriver::OnAnimationFrame(void* self) {
  auto* driver = static_cast<BrowserFrameDriver*>(self);
  FrameLoop& loop = *driver->loop_;
  // The frame that requests the quit still completes; the next callback stops the loop.
  if (loop.QuitRequested()) {
    emscripten_cancel_main_loop();
    return;
  }
  loop.RunFrame();
  if (driver->afterFrame_) driver->afterFrame_();
}

}  // namespace velmor::engine::web
