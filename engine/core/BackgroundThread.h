#pragma once
// Marks the calling thread as background work: it gets a name that profilers and crash logs
// show, and a lower scheduling priority than the main loop's thread, so a background thread
// that keeps a core busy (flushing files, for one) leaves the main thread the larger share of
// it. That share alone does not let the main thread in at once when its frame is due; its own
// short slices do (FrameThread.h).
//
// On Linux and Android the thread's nice value goes up by BACKGROUND_NICE (no privilege needed
// to lower a priority); elsewhere only the name is set where the platform allows, and the
// priority stays as it is.

namespace velmor::engine {

// Added to the thread's nice value: the main thread then weighs about ten times as much.
inline constexpr int BACKGROUND_NICE = 10;

// `name`: at most 15 characters are kept (the kernel's limit).
void BecomeBackgroundThread(const char* name);

}  // namespace velmor::engine
