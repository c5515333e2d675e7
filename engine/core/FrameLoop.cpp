/*
 * Runs the main loop one frame at a time: RunFrame advances Time, works through posted work,
 * hooks, waits, timers and routines in a fixed order, and then sleeps to hold the frame rate.
 * Callbacks may register more callbacks while these lists are being worked through, so each runner
 * fixes what it will visit first and drops finished entries afterwards. With a fixed step, game
 * time moves by a constant; with the real clock it moves by the measured time, up to a cap.
 */
#include "engine/core/FrameLoop.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "engine/core/FrameThread.h"
#include "engine/core/RoutineRunner.h"
#include "engine/core/Time.h"
#include "engine/log/Log.h"

namespace velmor::engine {
namespace {

// Game time is a sum of frame steps and can land just short of a due time: ten steps of 0.1 give
// 0.9999999999999999. Without this margin a timer due at 1.0 would run a frame late.
constexpr double kTimeEpsilon = 1e-9;
// While a fixed-step frame waits for real I/O, it sleeps in steps this short so completions
// posted meanwhile are handled promptly.
constexpr auto kIoWaitStep = std::chrono::milliseconds(1);

// Logs an exception so that one failing callback does not end the frame. If it escaped RunFrame,
// inFrame_ would stay set and later frames would be refused.
template <typename Fn>
void Guarded(const char* what, Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    Log::Exception(std::string(what) + ": " + e.what());
  } catch (...) {
    Log::Exception(std::string(what) + ": unknown exception");
  }
}

}  // namespace

FrameLoop& FrameLoop::Main() {
  // Allocated and never deleted, so static objects destroyed at exit can still reach the loop.
  static FrameLoop* loop = new FrameLoop();
  return *loop;
}

FrameLoop::FrameLoop()
    : driver_(std::make_unique<ThreadFrameDriver>()),
      routines_(std::make_unique<RoutineRunner>()) {}
FrameLoop::~FrameLoop() = default;

void FrameLoop::UseFixedStep(double seconds) { fixedStep_ = seconds > 0 ? seconds : 0; }

void FrameLoop::UseRealClock(double maxFramesPerSecond, double maxDeltaTime) {
  fixedStep_ = 0;
  maxFps_ = maxFramesPerSecond > 0 ? maxFramesPerSecond : 60.0;
  maxDelta_ = maxDeltaTime > 0 ? maxDeltaTime : 1.0 / 3.0;
  // The flag makes this loop call BecomeFrameThread once, on the thread that first selects the
  // real clock.
  if (!frameThread_) {
    frameThread_ = true;
    BecomeFrameThread();
  }
}

double FrameLoop::NextFrameTime() {
  using Clock = std::chrono::steady_clock;
  const auto now = Clock::now();
  if (fixedStep_ > 0) {
    // Fixed-step frames normally follow each other without waiting. Only pending I/O makes one
    // last up to its real length, so a step of 0.02 waits at most about 20 ms, and less if the I/O
    // finishes sooner.
    if (haveLastFrame_ && queue_.PendingIo() > 0) {
      const auto due = lastFrame_ + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(fixedStep_));
      while (Clock::now() < due && queue_.PendingIo() > 0) {
        queue_.RunPending();
        driver_->SleepUntil(Clock::now() + kIoWaitStep);
      }
    }
    lastFrame_ = Clock::now();
    haveLastFrame_ = true;
    return fixedStep_;
  }
  // The wait for the frame rate is at the end of the frame before (SleepToFrameEnd).
  if (!haveLastFrame_) {
    lastFrame_ = now;
    haveLastFrame_ = true;
    // The first frame has no earlier one to measure from, so it gets the nominal length, 1/60 s at
    // 60 frames per second.
    return 1.0 / maxFps_;
  }
  const double elapsed = std::chrono::duration<double>(now - lastFrame_).count();
  lastFrame_ = now;
  // After a stall of 2 s with a cap of 1/3 s, game time moves by 1/3 s; the rest is dropped, as
  // lastFrame_ is already now.
  return std::min(elapsed, maxDelta_);
}

void FrameLoop::SleepToFrameEnd() {
  if (fixedStep_ > 0 || quit_) return;
  using Clock = std::chrono::steady_clock;
  // Measured from the start of the frame, so its work counts: at 60 frames per second, 5 ms of
  // work leaves about 11.7 ms of sleep.
  const auto end = lastFrame_ + std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(1.0 / maxFps_));
  if (Clock::now() < end) driver_->SleepUntil(end);
}

void FrameLoop::RunFrame() {
  if (inFrame_) {
    Log::Error("FrameLoop::RunFrame called from inside a frame; ignored");
    return;
  }
  Time::Advance(NextFrameTime());
  inFrame_ = true;
  RunPosted();
  RunHooks(Phase::Update);
  RunWaits();
  RunTimers();
  routines_->Tick();
  RunHooks(Phase::EndOfFrame);
  inFrame_ = false;
  SleepToFrameEnd();
}

void FrameLoop::RunPosted() {
  if (fixedStep_ > 0) {
    queue_.RunPending();
    return;
  }
  using Clock = std::chrono::steady_clock;
  // The budget is the time used last frame plus one step, within the limits. With 4 ms used, a 1
  // ms step and limits of 2 and 8 ms it is 5 ms, so it grows under a backlog and shrinks when
  // there is little to do.
  const Clock::duration budget =
      std::clamp<Clock::duration>(lastPostedWork_ + postedStep_, postedMin_, postedMax_);
  const auto start = Clock::now();
  queue_.RunPendingUntil(start + budget);
  lastPostedWork_ = Clock::now() - start;
}

void FrameLoop::SetPostedWorkBudget(std::chrono::microseconds min, std::chrono::microseconds step,
                                    std::chrono::microseconds max) {
  postedMin_ = min;
  postedStep_ = step;
  // std::clamp in RunPosted needs the minimum not to exceed the maximum.
  postedMax_ = std::max(min, max);
}

void FrameLoop::RunFrames(int count) {
  for (int i = 0; i < count; ++i) RunFrame();
}

bool FrameLoop::RunUntil(const std::function<bool()>& pred, int maxFrames) {
  // The condition is tested before each frame and once more at the end, so with maxFrames 0 no
  // frame runs but the answer is still right.
  for (int i = 0; i < maxFrames && !quit_; ++i) {
    if (pred()) return true;
    RunFrame();
  }
  return pred();
}

void FrameLoop::Run() { driver_->Run(*this); }

void FrameLoop::SetDriver(std::unique_ptr<FrameDriver> driver) {
  if (driver) driver_ = std::move(driver);
}

FrameLoop::HookId FrameLoop::AddPhaseHook(Phase phase, std::function<void()> hook) {
  HookId id = nextHookId_++;
  hooks_.push_back(Hook{id, phase, std::move(hook)});
  return id;
}

void FrameLoop::RemovePhaseHook(HookId id) {
  for (auto& h : hooks_) {
    if (h.id == id) h.fn = nullptr;  // erased after the phase, so a running hook survives
  }
}

void FrameLoop::RunHooks(Phase phase) {
  // Hooks added meanwhile run from the next phase on.
  const std::size_t count = hooks_.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (hooks_[i].phase != phase || !hooks_[i].fn) continue;
    // A copy, because the hook may remove itself or add others, which clears or moves the stored
    // function while it runs.
    std::function<void()> fn = hooks_[i].fn;
    Guarded("frame hook failed", fn);
  }
  hooks_.erase(std::remove_if(hooks_.begin(), hooks_.end(), [](const Hook& h) { return !h.fn; }),
               hooks_.end());
}

void FrameLoop::WhenTrue(std::function<bool()> cond, std::function<void()> then) {
  // RunWaits passes over entries stamped with the current frame, so a wait registered in frame 7
  // is first tested in frame 8.
  waits_.push_back(Wait{Time::frameCount(), std::move(cond), std::move(then)});
}

void FrameLoop::AtNextFrame(std::function<void()> fn) {
  WhenTrue([] { return true; }, std::move(fn));
}

void FrameLoop::RunWaits() {
  const std::int64_t frame = Time::frameCount();
  std::vector<Wait> current;
  current.swap(waits_);
  std::vector<Wait> keep;
  for (auto& w : current) {
    if (w.frame >= frame) {
      keep.push_back(std::move(w));
      continue;
    }
    bool holds = false;
    try {
      holds = w.cond();
    } catch (const std::exception& e) {
      Log::Exception(std::string("wait-until condition failed: ") + e.what());
      // A wait whose condition throws is dropped and its `then` never runs. WaitUntilAwaiter
      // therefore catches the exception itself and returns true, so that its coroutine is still
      // resumed.
      continue;
    } catch (...) {
      Log::Exception("wait-until condition failed: unknown exception");
      continue;
    }
    if (holds) {
      Guarded("resumption failed", w.then);
    } else {
      keep.push_back(std::move(w));
    }
  }
  // Waits registered by the resumptions above were appended to waits_; keep the older first.
  keep.insert(keep.end(), std::make_move_iterator(waits_.begin()),
              std::make_move_iterator(waits_.end()));
  waits_.swap(keep);
}

FrameLoop::TimerId FrameLoop::CallAfter(double gameSeconds, std::function<void()> fn) {
  TimerId id = nextTimerId_++;
  timers_.push_back(
      Timer{id, Time::frameCount(), Time::time() + std::max(0.0, gameSeconds), std::move(fn)});
  return id;
}

// False for an unknown id and for a call that has started or finished, since RunTimers clears fn
// before calling it.
bool FrameLoop::Cancel(TimerId id) {
  for (auto& t : timers_) {
    if (t.id == id && t.fn) {
      t.fn = nullptr;
      return true;
    }
  }
  return false;
}

void FrameLoop::RunTimers() {
  const std::int64_t frame = Time::frameCount();
  const double now = Time::time();
  // Due calls in the order they were registered; calls registered meanwhile wait for the next
  // frame (their frame stamp is this one).
  const std::size_t count = timers_.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (!timers_[i].fn || timers_[i].frame >= frame || now + kTimeEpsilon < timers_[i].due) {
      continue;
    }
    // Moved out before the call, because fn may register another timer and make the vector
    // reallocate.
    std::function<void()> fn = std::move(timers_[i].fn);
    timers_[i].fn = nullptr;
    Guarded("delayed call failed", fn);
  }
  timers_.erase(
      std::remove_if(timers_.begin(), timers_.end(), [](const Timer& t) { return !t.fn; }),
      timers_.end());
}

}  // namespace velmor::engine
