/*
 * Shows finished frames of the launcher in an SDL window and turns window events into input for
 * the renderer. Open fixes a scale between device screen and window that stays the same for the
 * window's life; ToScreen and the resize handling divide by it. Pump drains the events and keeps
 * the pointer and the pressed button between calls, while Present uploads the renderer's pixels
 * into a texture and stretches it over the window. A resize passes through engine::Screen and the
 * picture's Refit, and the new frame size reaches Present through the renderer.
 */
#include "apps/player/WindowScreen.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "engine/log/Log.h"
#include "engine/ui/Screen.h"

namespace velmor::player {

std::unique_ptr<WindowScreen> WindowScreen::Open(int width, int height, const std::string& title,
                                                 std::string* error) {
  // The hints go before SDL_InitSubSystem, because SDL reads this one while it starts up.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // the player handles SIGINT and SIGTERM
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // The frame is a finished picture: no OpenGL (and its shader compiler) behind the window.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    if (error) *error = fmt::format("cannot open a window: {}", SDL_GetError());
    return nullptr;
  }
  std::unique_ptr<WindowScreen> w(new WindowScreen());
  // Scaled down to fit the usable display area, never up.
  double scale = 1;
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
    // The tighter of the two sides decides, with 5% left for the window's frame. 1080x1920 on a
    // usable area of 1920x1040 gives min(1, 1.689, 0.5146), so the window is 556x988. If the area
    // is unknown the scale stays 1.
    scale = std::min({1.0, 0.95 * usable.w / width, 0.95 * usable.h / height});
  }
  w->scale_ = scale;
  const int ww = std::max(1, static_cast<int>(std::lround(width * scale)));
  const int wh = std::max(1, static_cast<int>(std::lround(height * scale)));
  w->window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, ww,
                                wh, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!w->window_) {
    if (error) *error = fmt::format("cannot open a window: {}", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  // A software renderer: the frame is already a picture, the window only shows it.
  w->sdlRenderer_ = SDL_CreateRenderer(w->window_, -1, SDL_RENDERER_SOFTWARE);
  if (!w->sdlRenderer_) {
    if (error) *error = fmt::format("cannot draw into the window: {}", SDL_GetError());
    // Returning drops `w`, and its destructor closes the window and the video subsystem.
    return nullptr;
  }
  // The engine gets the device size, not the window's, so the layout does not depend on how far
  // the window was scaled down.
  engine::Screen::SetResolution(width, height);
  engine::Log::InfoF("window: {}x{} screen shown at {}x{} (scale {:.3f})", width, height, ww, wh,
                     scale);
  return w;
}

// Released in the reverse order of creation, since the texture belongs to the renderer and the
// renderer to the window. Each handle may still be null if Open stopped early or nothing was
// presented.
WindowScreen::~WindowScreen() {
  if (texture_) SDL_DestroyTexture(texture_);
  if (sdlRenderer_) SDL_DestroyRenderer(sdlRenderer_);
  if (window_) SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Takes the centre of the window pixel: at scale 0.5, pixel 10 maps to 10.5 / 0.5 = 21.
std::pair<double, double> WindowScreen::ToScreen(int x, int y) const {
  return {(x + 0.5) / scale_, (y + 0.5) / scale_};
}

// Drains the whole queue even after a close event. False comes only from the call that saw the
// close, so the caller has to act on it then.
bool WindowScreen::Pump(engine::render::UiRenderer& renderer, LauncherPicture& picture) {
  bool open = true;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        open = false;
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) open = false;
        if (e.window.event == SDL_WINDOWEVENT_LEAVE) pointer_.reset();
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          // The window size is taken back to device pixels: 540 at scale 0.5 is 1080. The floor of
          // 16 keeps a window dragged almost shut from giving the layout an empty screen.
          const int sw = std::max(16, static_cast<int>(std::lround(e.window.data1 / scale_)));
          const int sh = std::max(16, static_cast<int>(std::lround(e.window.data2 / scale_)));
          if (sw != engine::Screen::width() || sh != engine::Screen::height()) {
            engine::Screen::SetResolution(sw, sh);
            picture.Refit();
            engine::Log::InfoF("window: resized, screen {}x{}", sw, sh);
          }
          // Invalidated even when the device size came out the same, because the window's contents
          // need drawing again.
          renderer.Invalidate();
        }
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED) renderer.Invalidate();
        break;
      case SDL_MOUSEMOTION:
        pointer_ = ToScreen(e.motion.x, e.motion.y);
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.button != SDL_BUTTON_LEFT) break;
        pointer_ = ToScreen(e.button.x, e.button.y);
        down_ = true;
        // Kept in a member, since the release may arrive in a later call. It is empty when the
        // press hit no button.
        pressed_ = renderer.ButtonAt(pointer_->first, pointer_->second);
        break;
      case SDL_MOUSEBUTTONUP: {
        if (e.button.button != SDL_BUTTON_LEFT) break;
        pointer_ = ToScreen(e.button.x, e.button.y);
        down_ = false;
        engine::Ref<engine::Button> released = renderer.ButtonAt(pointer_->first, pointer_->second);
        // A press that slides off its button before the release, or a release over another button,
        // is no click.
        if (pressed_ && released == pressed_) {
          ++clicks_;
          engine::Log::InfoF("window: click on {}", released->sceneObject()->name());
          released->Click();
        }
        pressed_ = {};
        break;
      }
      default:
        break;
    }
  }
  // Sent once after the loop, so the renderer sees the latest position however many moves were
  // queued.
  renderer.SetPointer(pointer_, down_);
  return open;
}

void WindowScreen::Present(const engine::render::UiRenderer& renderer) {
  // Nothing has been rendered yet, so there is nothing to show.
  if (!renderer.pixels()) return;
  if (!texture_ || textureW_ != renderer.width() || textureH_ != renderer.height()) {
    if (texture_) SDL_DestroyTexture(texture_);
    // cairo's ARGB32 is a native-endian 32-bit word, SDL's ARGB8888 the same.
    texture_ = SDL_CreateTexture(sdlRenderer_, SDL_PIXELFORMAT_ARGB8888,
                                 SDL_TEXTUREACCESS_STREAMING, renderer.width(), renderer.height());
    textureW_ = renderer.width();
    textureH_ = renderer.height();
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
  }
  // If the texture could not be made, this frame is skipped, and the next call tries again because
  // texture_ is still null.
  if (!texture_) return;
  SDL_UpdateTexture(texture_, nullptr, renderer.pixels(), renderer.stride());
  SDL_RenderClear(sdlRenderer_);
  // Null rectangles mean the whole texture onto the whole window; this is where the scaling
  // happens.
  SDL_RenderCopy(sdlRenderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(sdlRenderer_);
}

}  // namespace velmor::player
