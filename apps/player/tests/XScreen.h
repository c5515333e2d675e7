#pragma once
// What a test needs of the X server itself: the pixels it shows of a window and pointer
// clicks it delivers (XTEST). Kept apart from the X headers, whose macros clash with others.

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velmor::player::testing {

struct Capture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> rgb;  // 0xRRGGBB, rows top to bottom
};

class XScreen {
 public:
  explicit XScreen(const std::string& display);
  ~XScreen();
  XScreen(const XScreen&) = delete;
  XScreen& operator=(const XScreen&) = delete;

  bool connected() const { return display_ != nullptr; }
  // The window's pixels as the server shows them.
  Capture Grab(SDL_Window* window);
  // Moves the pointer to (x, y) of the window and presses and releases the left button.
  void ClickAt(SDL_Window* window, double x, double y);
  // Waits until the server handled everything sent so far.
  void Sync();

 private:
  void* display_ = nullptr;
};

}  // namespace velmor::player::testing
