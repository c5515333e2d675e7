/*
 * Keeps the frame clock in one shared state that Advance moves on and the getters read; realTime
 * bypasses it and measures from a steady-clock start point. The state has no lock, so Advance and
 * the getters belong on one thread.
 */
#include "engine/core/Time.h"

#include <chrono>

namespace velmor::engine {
namespace {

struct TimeState {
  double deltaTime = 0;
  double unscaledDeltaTime = 0;
  double time = 0;
  double unscaledTime = 0;
  double timeScale = 1;
  std::int64_t frameCount = 0;
};

TimeState& State() {
  static TimeState state;
  return state;
}

const std::chrono::steady_clock::time_point kStartUp = std::chrono::steady_clock::now();

}  // namespace

double Time::deltaTime() { return State().deltaTime; }
double Time::unscaledDeltaTime() { return State().unscaledDeltaTime; }
double Time::time() { return State().time; }
double Time::unscaledTime() { return State().unscaledTime; }
std::int64_t Time::frameCount() { return State().frameCount; }
double Time::timeScale() { return State().timeScale; }
void Time::setTimeScale(double scale) { State().timeScale = scale < 0 ? 0 : scale; }

double Time::realTime() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - kStartUp).count();
}

void Time::Advance(double unscaledSeconds) {
  TimeState& s = State();
  s.frameCount += 1;
  s.unscaledDeltaTime = unscaledSeconds;
  // The scale counts only for the step being added: 0.1 s at scale 0.5 adds 0.05 to time and 0.1
  // to unscaledTime.
  s.deltaTime = unscaledSeconds * s.timeScale;
  s.time += s.deltaTime;
  s.unscaledTime += unscaledSeconds;
}

}  // namespace velmor::engine
