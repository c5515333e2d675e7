#pragma once
// The launcher screen in a desktop window (SDL2). The window shows the device screen scaled
// down to fit the display (never up), takes mouse clicks and touches (SDL turns touches into
// mouse events) on the renderer's buttons, follows resizes (the device screen becomes the
// window's size at the same scale and the screen-fit rules run again) and reports a close.
// Under X without a display server nothing opens: Open says why. Main loop only.

#include <SDL.h>

#include <memory>
#include <optional>
#include <string>

#include "apps/player/LauncherPicture.h"
#include "engine/render/UiRenderer.h"

namespace velmor::player {

class WindowScreen {
 public:
  // A window for a device screen of width x height pixels. Null with `error` set when there
  // is no display to open it on.
  static std::unique_ptr<WindowScreen> Open(int width, int height, const std::string& title,
                                            std::string* error);
  ~WindowScreen();
  WindowScreen(const WindowScreen&) = delete;
  WindowScreen& operator=(const WindowScreen&) = delete;

  // Handles the pending window events: pointer moves and presses go to the renderer and its
  // buttons (a click is a press and a release over the same button), a resize changes the
  // device screen. Returns false once the window was closed.
  bool Pump(engine::render::UiRenderer& renderer, LauncherPicture& picture);
  // Shows the renderer's last frame.
  void Present(const engine::render::UiRenderer& renderer);

  // Window pixels per device screen pixel.
  double scale() const { return scale_; }
  SDL_Window* window() const { return window_; }
  // The number of clicks that reached a button.
  int clicks() const { return clicks_; }

 private:
  WindowScreen() = default;
  std::pair<double, double> ToScreen(int x, int y) const;

  SDL_Window* window_ = nullptr;
  SDL_Renderer* sdlRenderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int textureW_ = 0;
  int textureH_ = 0;
  double scale_ = 1;
  bool down_ = false;
  std::optional<std::pair<double, double>> pointer_;
  engine::Ref<engine::Button> pressed_;
  int clicks_ = 0;
};

}  // namespace velmor::player
