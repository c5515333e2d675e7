/*
 * Takes a snapshot of the launcher's canvas as plain values and can press the button of its tip
 * dialog. Reading and pressing both choose the dialog through ShownTip, so they follow the same
 * preference. Each call looks the objects up afresh and keeps no references between calls.
 */
#include "apps/player/LauncherScreenState.h"

#include "engine/scene/Ref.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiQuery.h"

namespace velmor::player {

namespace {

using engine::Ref;
using engine::SceneObject;

// The tip dialog shown now: the mobile one, else the mini-game one.
Ref<SceneObject> ShownTip(const Ref<SceneObject>& canvas) {
  if (Ref<SceneObject> tip = engine::UiQuery::ShownChild(canvas, LauncherScreenState::TIP_DIALOG)) {
    return tip;
  }
  return engine::UiQuery::ShownChild(canvas, LauncherScreenState::WEB_TIP_DIALOG);
}

}  // namespace

LauncherScreenState LauncherScreenState::Read() {
  LauncherScreenState s;
  Ref<SceneObject> canvas = SceneObject::Find("Canvas");
  // Without a canvas the defaults stand: no texts, no progress and no tip.
  if (!canvas) return s;
  s.canvas = true;
  s.status = engine::UiQuery::ShownText(engine::UiQuery::ShownChild(canvas, STATUS_TEXT));
  if (Ref<SceneObject> bar = engine::UiQuery::ShownChild(canvas, PROGRESS_BAR)) {
    // progress stays empty unless a shown bar has a slider, which keeps a hidden bar distinct from
    // one at 0.
    if (Ref<engine::Slider> slider = bar->GetComponent<engine::Slider>()) {
      s.progress = slider->value();
    }
  }
  if (Ref<SceneObject> tip = ShownTip(canvas)) {
    s.tipShown = true;
    s.tipTitle = engine::UiQuery::ShownText(tip->FindChild("Text"));
    s.tipText = engine::UiQuery::ShownText(tip->FindChild("Update/text"));
    s.tipButton = engine::UiQuery::ShownText(tip->FindChild("BtnSure/Text"));
    s.tipClosable = static_cast<bool>(engine::UiQuery::ShownChild(tip, "close"));
  }
  return s;
}

bool LauncherScreenState::PressTipButton() {
  Ref<SceneObject> tip = ShownTip(SceneObject::Find("Canvas"));
  if (!tip) return false;
  Ref<SceneObject> sure = engine::UiQuery::ShownChild(tip, "BtnSure");
  if (!sure) return false;
  Ref<engine::Button> button = sure->GetComponent<engine::Button>();
  // A missing button and a click that reports false look the same to the caller.
  return button && button->Click();
}

}  // namespace velmor::player
