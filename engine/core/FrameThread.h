#pragma once
// Marks the calling thread as the one that runs the frames (the main loop on the real clock).
//
// When its frame is due, the thread wakes from its sleep and needs a core at once. A kernel
// that schedules by virtual deadlines (Linux 6.6 and later, Android's newer kernels among them)
// lets the thread running on that core finish its time slice first, up to the next scheduler
// tick, unless the thread waking up asked for a shorter slice than it. A lower priority for the
// background threads does not prevent that: the file committer at nice 10 was seen keeping the
// frame thread off its core for 4 to 7 ms. So the frame thread asks for slices of FRAME_SLICE.
// It gets no more of the processor than before, only in shorter pieces and sooner.
//
// Threads started from it afterwards get the default slice (and its nice value, unless that is
// negative), so the transfer and committer threads and any library's are not changed. Linux
// only, no privilege needed; a kernel without slices of choice (before 6.12) ignores the slice.
// Elsewhere this does nothing, Android included: an app's system-call filter there ends the
// process on a call it does not allow, and this one is not allowed on every version.

#include <chrono>

namespace velmor::engine {

// Shorter than the kernel's default slice on any machine (0.75 ms times 1 + log2 of the
// processors, up to 8 of them), and well above its floor (0.1 ms).
inline constexpr std::chrono::microseconds FRAME_SLICE{500};

// Whether the kernel took the request (errno tells why not). A frame thread works without it.
bool BecomeFrameThread();

}  // namespace velmor::engine
