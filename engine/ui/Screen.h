#pragma once
// The screen's size in pixels. The player sets it from its window (or a device profile), tests
// set it directly. Main loop only. Starts as 1334 x 750.

namespace velmor::engine {

class Screen {
 public:
  static int width();
  static int height();
  // Non-positive sizes are refused with std::invalid_argument.
  static void SetResolution(int width, int height);
};

}  // namespace velmor::engine
