#pragma once
// When --click-tip presses the tip dialog's button: once per appearance of the dialog, after a
// pause that starts at 1 s and doubles each time the same message comes back after a press (a
// retry that fails again), up to 30 s. A failing service is then asked a few times a minute,
// not once per frame.

#include <string>

namespace velmor::player {

class TipClicker {
 public:
  static constexpr double FIRST_PAUSE = 1.0;
  static constexpr double LONGEST_PAUSE = 30.0;

  // Called every frame with what the dialog shows and the time in seconds; true when the
  // button is due now (call Pressed once it was pressed).
  bool Due(bool shown, const std::string& text, double now);
  // `stillShown`: the dialog is still up right after the press. When the press hid it, its next
  // showing is a new appearance even if no frame in between saw it hidden.
  void Pressed(bool stillShown);

  // The pause before the press of the current appearance.
  double Pause() const { return pause_; }

 private:
  bool shown_ = false;
  bool pressed_ = false;
  std::string text_;
  std::string lastPressedText_;
  double due_ = 0;
  double pause_ = FIRST_PAUSE;
};

}  // namespace velmor::player
