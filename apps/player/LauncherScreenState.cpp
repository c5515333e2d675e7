#include "apps/player/LauncherScreenState.h"

#include "engine/scene/Ref.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"

namespace velmor::player {

namespace {

using engine::Ref;
using engine::SceneObject;

Ref<SceneObject> Shown(const Ref<SceneObject>& root, const char* path) {
  if (!root) return {};
  Ref<SceneObject> object = root->FindChild(path);
  if (!object || !object->activeInTree()) return {};
  return object;
}

std::string TextOf(const Ref<SceneObject>& object) {
  if (!object || !object->activeInTree()) return {};
  Ref<engine::Text> text = object->GetComponent<engine::Text>();
  return text ? text->text : std::string();
}

}  // namespace

LauncherScreenState LauncherScreenState::Read() {
  LauncherScreenState s;
  Ref<SceneObject> canvas = SceneObject::Find("Canvas");
  if (!canvas) return s;
  s.canvas = true;
  s.status = TextOf(Shown(canvas, STATUS_TEXT));
  if (Ref<SceneObject> bar = Shown(canvas, PROGRESS_BAR)) {
    if (Ref<engine::Slider> slider = bar->GetComponent<engine::Slider>()) {
      s.progress = slider->value();
    }
  }
  if (Ref<SceneObject> tip = Shown(canvas, TIP_DIALOG)) {
    s.tipShown = true;
    s.tipTitle = TextOf(tip->FindChild("Text"));
    s.tipText = TextOf(tip->FindChild("Update/text"));
    s.tipButton = TextOf(tip->FindChild("BtnSure/Text"));
    s.tipClosable = static_cast<bool>(Shown(tip, "close"));
  }
  return s;
}

bool LauncherScreenState::PressTipButton() {
  Ref<SceneObject> tip = Shown(SceneObject::Find("Canvas"), TIP_DIALOG);
  if (!tip) return false;
  Ref<SceneObject> sure = Shown(tip, "BtnSure");
  if (!sure) return false;
  Ref<engine::Button> button = sure->GetComponent<engine::Button>();
  return button && button->Click();
}

}  // namespace velmor::player
