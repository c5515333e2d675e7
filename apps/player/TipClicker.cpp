#include "apps/player/TipClicker.h"

#include <algorithm>

namespace velmor::player {

bool TipClicker::Due(bool shown, const std::string& text, double now) {
  if (!shown) {
    shown_ = false;
    return false;
  }
  if (!shown_ || text != text_) {
    // A new appearance: the same message again after a press means the press did not help.
    const bool repeated = !lastPressedText_.empty() && text == lastPressedText_;
    pause_ = repeated ? std::min(pause_ * 2, LONGEST_PAUSE) : FIRST_PAUSE;
    shown_ = true;
    pressed_ = false;
    text_ = text;
    due_ = now + pause_;
  }
  return !pressed_ && now >= due_;
}

void TipClicker::Pressed(bool stillShown) {
  pressed_ = true;
  lastPressedText_ = text_;
  if (!stillShown) shown_ = false;
}

}  // namespace velmor::player
