/*
 * Reads a window's pixels from the X server and sends pointer input through XTEST. XWindowOf turns
 * the SDL window into the X id that Grab and ClickAt work on, over a display connection opened by
 * the constructor. Without that connection or an X11 window, Grab returns an empty Capture and
 * ClickAt does nothing.
 */
#include "apps/player/tests/XScreen.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace velmor::player::testing {

namespace {

Window XWindowOf(SDL_Window* window) {
  SDL_SysWMinfo info;
  // SDL reads this version to learn the struct's layout, so it has to be set before the query.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  return info.info.x11.window;
}

}  // namespace

// A failed request (a window partly off the screen, say) fails the grab, not the process.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

XScreen::XScreen(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
  // The handler applies to the whole process, so it covers SDL's own X connection too.
  XSetErrorHandler(IgnoreErrors);
}

XScreen::~XScreen() {
  if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

void XScreen::Sync() {
  if (display_) XSync(static_cast<Display*>(display_), False);
}

Capture XScreen::Grab(SDL_Window* window) {
  Capture c;
  Display* x = static_cast<Display*>(display_);
  const Window w = XWindowOf(window);
  if (!x || !w) return c;
  XWindowAttributes a{};
  if (!XGetWindowAttributes(x, w, &a)) return c;
  XImage* image = XGetImage(x, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!image) return c;
  c.width = a.width;
  c.height = a.height;
  c.rgb.resize(std::size_t(c.width) * c.height);
  for (int y = 0; y < c.height; ++y) {
    for (int px = 0; px < c.width; ++px) {
      c.rgb[std::size_t(y) * c.width + px] = XGetPixel(image, px, y) & 0xffffffu;
    }
  }
  XDestroyImage(image);
  return c;
}

void XScreen::ClickAt(SDL_Window* window, double px, double py) {
  Display* x = static_cast<Display*>(display_);
  const Window w = XWindowOf(window);
  if (!x || !w) return;
  int rootX = 0, rootY = 0;
  Window child;
  // XTEST takes pointer positions relative to the root window, so the window's own coordinates are
  // translated before the move.
  XTranslateCoordinates(x, w, DefaultRootWindow(x), static_cast<int>(px), static_cast<int>(py),
                        &rootX, &rootY, &child);
  XTestFakeMotionEvent(x, DefaultScreen(x), rootX, rootY, 0);
  XTestFakeButtonEvent(x, 1, True, 0);
  XTestFakeButtonEvent(x, 1, False, 0);
  XSync(x, False);
}

}  // namespace velmor::player::testing
