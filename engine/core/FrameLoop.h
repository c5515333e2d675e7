#pragma once
// The process's main loop. One frame:
//   1. advance time (fixed step or real clock);
//   2. update phase: posted work (MainQueue), Update-phase hooks (the scene layer plugs its
//      activation/Start/Update in here), wait-until checks and next-frame resumptions, due
//      delayed calls, routine steps;
//   3. end of frame: EndOfFrame hooks (the scene layer's destroys).
// Everything here is main-loop only except Queue(), which any thread may Post to.
//
// Work registered during frame N (a wait-until, a delayed call, a routine's wait) is first
// looked at in frame N+1, so a wait-until is tested once per frame and never twice in one frame.
//
// Every callback the loop runs is a boundary: an exception is logged once and goes no further.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/FrameDriver.h"
#include "engine/core/MainQueue.h"

namespace velmor::engine {

class RoutineRunner;

class FrameLoop {
 public:
  using HookId = std::uint64_t;
  using TimerId = std::uint64_t;

  enum class Phase {
    Update,      // after posted work, before wait-until checks
    EndOfFrame,  // after the update phase
  };

  // The process-wide loop. Never destroyed (suspended coroutines may refer to it at exit).
  static FrameLoop& Main();

  FrameLoop();
  ~FrameLoop();
  FrameLoop(const FrameLoop&) = delete;
  FrameLoop& operator=(const FrameLoop&) = delete;

  MainQueue& Queue() { return queue_; }

  // With the real clock, a frame's posted work stops for that frame once it has run as long as
  // the last frame's did plus POSTED_WORK_STEP, within POSTED_WORK_MIN..POSTED_WORK_MAX; the
  // rest runs first in the next frame. A burst of work (thousands of finished downloads, say)
  // then grows the frames' work step by step instead of making one frame long, and leaves the
  // frame room for the time the system takes its core away. A fixed-step clock runs all of it
  // every frame.
  // Work that does many things in one piece stops once MainQueue::PastDeadline says so.
  static constexpr std::chrono::microseconds POSTED_WORK_MIN{1000};
  static constexpr std::chrono::microseconds POSTED_WORK_STEP{1000};
  static constexpr std::chrono::microseconds POSTED_WORK_MAX{8000};
  // Another budget (all zero: one piece of work a frame).
  void SetPostedWorkBudget(std::chrono::microseconds min, std::chrono::microseconds step,
                           std::chrono::microseconds max);

  // Clocks. Fixed step: every frame lasts `seconds` of frame time, except that while real I/O
  // is pending a frame first waits until that much real time has passed since the previous
  // frame (draining posted work meanwhile), so a slow real server can't trip frame-time limits.
  // Real clock: frames are capped at maxFramesPerSecond and the frame time is the real time
  // elapsed, at most maxDeltaTime. A frame starts its work at once and sleeps at its end until
  // 1/fps has passed since it started (not when it asked to quit), so a frame shown when
  // RunFrame returns is shown on the beat of the frame rate as long as its work fits in the
  // frame, however that work varies. The thread that chooses the real clock runs the frames:
  // it becomes the frame thread (FrameThread.h).
  void UseFixedStep(double seconds);
  void UseRealClock(double maxFramesPerSecond = 60.0, double maxDeltaTime = 1.0 / 3.0);
  bool IsFixedStep() const { return fixedStep_ > 0; }

  void RunFrame();
  void RunFrames(int count);
  // Runs frames until pred() holds (checked before each frame and after the last one) or
  // maxFrames frames ran or quit was requested. Returns whether pred held.
  bool RunUntil(const std::function<bool()>& pred, int maxFrames);
  // Runs frames until quit is requested, through the frame driver.
  void Run();

  // The driver that paces and runs frames; ThreadFrameDriver unless replaced. Set it before
  // the first frame.
  void SetDriver(std::unique_ptr<FrameDriver> driver);
  FrameDriver& Driver() { return *driver_; }

  void RequestQuit() { quit_ = true; }
  bool QuitRequested() const { return quit_; }
  bool InFrame() const { return inFrame_; }

  // Phase hooks run in registration order. Removing a hook from inside a hook is allowed.
  HookId AddPhaseHook(Phase phase, std::function<void()> hook);
  void RemovePhaseHook(HookId id);

  // Calls `then` in the wait-until step of the first frame (from the next one on) in which
  // cond() returns true. cond is called at most once per frame. A throwing cond is logged and
  // its wait dropped.
  void WhenTrue(std::function<bool()> cond, std::function<void()> then);
  // Calls fn in the wait-until step of the next frame.
  void AtNextFrame(std::function<void()> fn);
  // Calls fn in the delayed-call step of the first frame (from the next one on) at which at
  // least `gameSeconds` of game time (summed scaled frame time) has passed.
  TimerId CallAfter(double gameSeconds, std::function<void()> fn);
  // Returns whether a pending call was cancelled.
  bool Cancel(TimerId id);

  RoutineRunner& Routines() { return *routines_; }

 private:
  struct Hook {
    HookId id;
    Phase phase;
    std::function<void()> fn;
  };
  struct Wait {
    std::int64_t frame;
    std::function<bool()> cond;
    std::function<void()> then;
  };
  struct Timer {
    TimerId id;
    std::int64_t frame;
    double due;
    std::function<void()> fn;
  };

  double NextFrameTime();
  void SleepToFrameEnd();
  void RunPosted();
  void RunHooks(Phase phase);
  void RunWaits();
  void RunTimers();

  MainQueue queue_;
  std::unique_ptr<FrameDriver> driver_;
  std::unique_ptr<RoutineRunner> routines_;
  std::vector<Hook> hooks_;
  std::vector<Wait> waits_;
  std::vector<Timer> timers_;
  HookId nextHookId_ = 1;
  TimerId nextTimerId_ = 1;
  double fixedStep_ = 0;
  double maxFps_ = 60.0;
  double maxDelta_ = 1.0 / 3.0;
  bool haveLastFrame_ = false;
  std::chrono::steady_clock::time_point lastFrame_;
  std::chrono::steady_clock::duration lastPostedWork_{};
  std::chrono::steady_clock::duration postedMin_ = POSTED_WORK_MIN;
  std::chrono::steady_clock::duration postedStep_ = POSTED_WORK_STEP;
  std::chrono::steady_clock::duration postedMax_ = POSTED_WORK_MAX;
  bool quit_ = false;
  bool inFrame_ = false;
  bool frameThread_ = false;
};

}  // namespace velmor::engine
