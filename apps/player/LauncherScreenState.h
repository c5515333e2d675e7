#pragma once
// What the launcher screen shows right now, read from the UI model: the status text and the
// progress bar of the update panel, and the tip dialog with its button. The objects are found
// by their paths below "Canvas", which survives the launcher's own objects, so the dialog can
// still be read (and pressed) after "Mgr" is gone.

#include <optional>
#include <string>

namespace velmor::player {

struct LauncherScreenState {
  static constexpr const char* STATUS_TEXT = "ui_layer/updatePanel/bg/LoadingNode/Slider/JinDuText";
  static constexpr const char* PROGRESS_BAR = "ui_layer/updatePanel/bg/LoadingNode/Slider";
  static constexpr const char* TIP_DIALOG = "popup_layer/updatetips";
  // The tip dialog of the mini-game start scene (text and button only).
  static constexpr const char* WEB_TIP_DIALOG = "popup_layer/updatetips_webgl";

  bool canvas = false;  // the launcher's canvas exists
  std::string status;
  std::optional<float> progress;  // the bar, when it is shown
  bool tipShown = false;
  std::string tipTitle;
  std::string tipText;
  std::string tipButton;
  bool tipClosable = false;

  static LauncherScreenState Read();
  // Clicks the tip dialog's button when the dialog is shown; true when a listener ran.
  static bool PressTipButton();

  bool SameTip(const LauncherScreenState& other) const {
    return tipShown == other.tipShown && tipText == other.tipText && tipButton == other.tipButton &&
           tipTitle == other.tipTitle;
  }
};

}  // namespace velmor::player
