#pragma once
// The launcher screen of an application package driven into the states a player sees, without
// a version service: the application set up on the package, its launcher scene with the view
// (the launcher's own update logic left out, so nothing goes to the network), and the renderer
// that draws it. `velmor-screenshots` writes the pictures from it; the picture tests check
// them. Main loop only; one at a time in a process.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "apps/player/LauncherPicture.h"
#include "engine/render/UiRenderer.h"
#include "engine/scene/Ref.h"

namespace velmor::host {
class UpdateView;
}

namespace velmor::player {

class LauncherShots {
 public:
  // The package (a folder or a zip) and a writable data folder; the device screen.
  LauncherShots(const std::string& package, const std::string& data, int width, int height);
  ~LauncherShots();

  host::UpdateView& view();
  engine::render::UiRenderer& renderer() { return renderer_; }
  LauncherPicture& picture() { return picture_; }

  // Another device screen: the screen-fit rules run again.
  void SetScreen(int width, int height);
  // Runs frames (a fixed step of 1/30 s) for that many seconds of game time.
  void Advance(double seconds);
  // Draws the screen in the launcher language `languageType` (1-8).
  const engine::render::UiRenderer& Render(std::int32_t languageType = 3);

  // The update panel downloading: progress (0 to 1) and its status line in the language.
  void ShowProgress(std::int32_t languageType, float progress, double totalMb);
  // The tip dialog with the poor-network text and the confirm button in the language; the
  // button counts its presses into `presses` and hides the dialog (a retry).
  void ShowTip(std::int32_t languageType, int* presses);
  // The package update dialog; a forced update has no close button.
  void ShowPackageDialog(bool forced);
  // The package dialog after the package downloaded.
  void ShowPackageSuccess();
  // The update panel with the background the file shows (as a reply names one).
  void ChangeBackground(const std::string& imageFile);

  // Every built-in launcher text of a language, the status line as the download shows it.
  static std::vector<std::string> LauncherTexts(std::int32_t languageType);
  // The status line of a download in a language.
  static std::string ProgressText(std::int32_t languageType, double doneMb, double totalMb,
                                  float progress);

 private:
  engine::render::UiRenderer renderer_;
  LauncherPicture picture_;
};

}  // namespace velmor::player
