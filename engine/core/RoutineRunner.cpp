/*
 * Drives nested coroutines as one stack per entry: Advance steps the innermost until it yields a
 * wait, then stamps the frame and due time that WaitOver tests on later ticks. Stopping a running
 * entry only sets a flag, and Advance clears the stack once the step has returned. Finished and
 * stopped entries stay in the list, with empty stacks, until Prune runs at the end of Tick.
 */
#include "engine/core/RoutineRunner.h"

#include <algorithm>
#include <string>

#include "engine/core/Time.h"
#include "engine/log/Log.h"

namespace velmor::engine {
namespace {
// Summed frame times drift; a wait of 1.0 s at 0.1 s frames must end on the tenth frame.
constexpr double kTimeEpsilon = 1e-9;
}  // namespace

RoutineHandle RoutineRunner::Start(Routine routine, const void* owner) {
  if (!routine.Valid()) return {};
  auto entry = std::make_shared<Entry>();
  entry->id = nextId_++;
  entry->owner = owner;
  entry->stack.push_back(std::move(routine));
  entries_.push_back(entry);
  // The local shared_ptr keeps the entry in place even if this first step starts other routines
  // and entries_ reallocates.
  Advance(*entry);
  if (entry->stack.empty()) return {};
  return RoutineHandle{entry->id};
}

void RoutineRunner::Stop(RoutineHandle handle) {
  for (auto& e : entries_) {
    if (e->id != handle.id || e->stopped) continue;
    e->stopped = true;
    // A running entry's stack holds the coroutine now executing, whose frame must not be destroyed
    // under it.
    if (!e->running) e->stack.clear();
  }
}

void RoutineRunner::StopAll(const void* owner) {
  for (auto& e : entries_) {
    if (e->owner != owner || e->stopped) continue;
    e->stopped = true;
    if (!e->running) e->stack.clear();
  }
}

bool RoutineRunner::IsRunning(RoutineHandle handle) const {
  for (const auto& e : entries_) {
    if (e->id == handle.id) return !e->stopped && !e->stack.empty();
  }
  return false;
}

std::size_t RoutineRunner::RunningCount(const void* owner) const {
  std::size_t n = 0;
  for (const auto& e : entries_) {
    if (e->owner == owner && !e->stopped && !e->stack.empty()) ++n;
  }
  return n;
}

void RoutineRunner::Advance(Entry& entry) {
  entry.running = true;
  while (!entry.stopped && !entry.stack.empty()) {
    bool yielded = false;
    try {
      yielded = entry.stack.back().Step();
    } catch (const std::exception& e) {
      Log::Exception(std::string("routine failed: ") + e.what());
      entry.stack.clear();
      break;
    } catch (...) {
      Log::Exception("routine failed: unknown exception");
      entry.stack.clear();
      break;
    }
    if (!yielded) {
      // Finished: its parent, if any, continues in the same step.
      entry.stack.pop_back();
      continue;
    }
    if (entry.stopped) break;
    Routine::Wait& wait = entry.stack.back().CurrentWait();
    if (wait.kind == Routine::Wait::Kind::Nested) {
      std::shared_ptr<Routine> nested = std::move(wait.nested);
      // The parent is left with a plain NextFrame wait, but the loop goes on at once: it steps the
      // child in this same frame, or the parent again if the nested routine was empty.
      wait = Routine::Wait{};
      if (nested && nested->Valid()) entry.stack.push_back(std::move(*nested));
      continue;
    }
    entry.frame = Time::frameCount();
    // At game time 2.0 a wait of 0.5 s is due at 2.5. Zero or negative seconds still last until
    // the next frame, because WaitOver tests the frame stamp first.
    entry.due = Time::time() + (wait.kind == Routine::Wait::Kind::Seconds ? wait.seconds : 0);
    break;
  }
  entry.running = false;
  if (entry.stopped) entry.stack.clear();
}

bool RoutineRunner::WaitOver(Entry& entry) {
  if (entry.frame >= Time::frameCount()) return false;
  const Routine::Wait& wait = entry.stack.back().CurrentWait();
  switch (wait.kind) {
    case Routine::Wait::Kind::NextFrame:
    case Routine::Wait::Kind::Nested:
      return true;
    case Routine::Wait::Kind::Seconds:
      return Time::time() + kTimeEpsilon >= entry.due;
    case Routine::Wait::Kind::Operation:
      try {
        return !wait.operation || wait.operation->IsDone();
      } catch (const std::exception& e) {
        Log::Exception(std::string("routine failed: ") + e.what());
        // Tick clears the stack right after this returns.
        entry.stopped = true;
        return false;
      }
  }
  return false;
}

void RoutineRunner::Tick() {
  // Routines started during this tick are not stepped again in it (their frame stamp is now).
  std::vector<std::shared_ptr<Entry>> snapshot = entries_;
  // Looping over the copy lets a stepped routine call Start, which grows entries_, without
  // invalidating the iteration.
  for (auto& e : snapshot) {
    if (e->stopped || e->stack.empty()) continue;
    if (WaitOver(*e)) Advance(*e);
    if (e->stopped) e->stack.clear();
  }
  Prune();
}

void RoutineRunner::Prune() {
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [](const std::shared_ptr<Entry>& e) {
                                  return !e->running && (e->stopped || e->stack.empty());
                                }),
                 entries_.end());
}

}  // namespace velmor::engine
