#pragma once
// Runs Routines for owners (scene components, or anything with a stable address). Start runs the
// first step at once; later steps run in the routine step of the frame loop's update phase,
// beginning with the next frame, whenever the routine's wait is over. A failing routine is
// logged once ("routine failed: <message>") and ends. Stopping a routine (one, or all of an
// owner's) destroys its frame; stopping from inside a running routine takes effect when its
// current step returns, and it never resumes.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Routine.h"

namespace velmor::engine {

struct RoutineHandle {
  std::uint64_t id = 0;
  explicit operator bool() const { return id != 0; }
  friend bool operator==(RoutineHandle a, RoutineHandle b) { return a.id == b.id; }
};

class RoutineRunner {
 public:
  // Returns an empty handle if the routine finished (or failed) in its first step.
  RoutineHandle Start(Routine routine, const void* owner);
  void Stop(RoutineHandle handle);
  void StopAll(const void* owner);
  bool IsRunning(RoutineHandle handle) const;
  std::size_t RunningCount(const void* owner) const;

  // One routine step of a frame (called by the frame loop).
  void Tick();

 private:
  struct Entry {
    std::uint64_t id;
    const void* owner;
    std::vector<Routine> stack;  // back() is the innermost nested routine
    std::int64_t frame = 0;      // frame in which the current wait began
    double due = 0;              // for Seconds waits: game time at which it is over
    bool stopped = false;
    bool running = false;
  };

  static void Advance(Entry& entry);
  static bool WaitOver(Entry& entry);
  void Prune();

  std::vector<std::shared_ptr<Entry>> entries_;
  std::uint64_t nextId_ = 1;
};

}  // namespace velmor::engine
