/*
 * Maps launcher languages to tags and fits the launcher's UI to the screen again after a size
 * change. NoteFittedRoots and Refit both walk the object trees of the live scenes, and they share
 * the table of authored sizes. The sizes must be noted before fitting alters them, since Refit
 * starts from the noted values.
 */
#include "apps/player/LauncherPicture.h"

#include <array>
#include <functional>

#include "engine/scene/Scene.h"
#include "engine/scene/SceneManager.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/Screen.h"
#include "engine/ui/UiRect.h"
#include "host/ui/AotCanvasScalerMatchReso.h"
#include "host/ui/AotResolutionFitRoot.h"
#include "host/ui/LanguageMgr.h"

namespace velmor::player {

namespace {

// Visits parents before their children in every live scene and skips null references. The walker
// is a std::function captured by reference so that it can call itself.
void EachObject(const std::function<void(const engine::Ref<engine::SceneObject>&)>& fn) {
  std::function<void(const engine::Ref<engine::SceneObject>&)> walk =
      [&](const engine::Ref<engine::SceneObject>& o) {
        if (!o) return;
        fn(o);
        for (const auto& child : o->children()) walk(child);
      };
  for (engine::Scene* scene : engine::SceneManager::Instance().LiveScenes()) {
    for (const auto& root : scene->GetRootObjects()) walk(root);
  }
}

}  // namespace

std::string LauncherPicture::LanguageTag(std::int32_t languageType) {
  static const std::array<const char*, 8> TAGS = {"zh-Hans", "zh-Hant", "en", "ja",
                                                  "ko",      "ms",      "th", "id"};
  // Types count from 1 and the table from 0, so 3 reads index 2, "en"; 0 or 9 falls back to "en".
  if (languageType < 1 || languageType > 8) return "en";
  return TAGS[static_cast<std::size_t>(languageType - 1)];
}

std::string LauncherPicture::CurrentLanguageTag() {
  return LanguageTag(host::LanguageMgr::Instance().CurLanguageType());
}

void LauncherPicture::NoteFittedRoots() {
  EachObject([this](const engine::Ref<engine::SceneObject>& o) {
    if (!o->GetComponent<host::AotResolutionFitRoot>()) return;
    if (engine::Ref<engine::UiRect> rect = o->GetComponent<engine::UiRect>()) {
      // emplace keeps an existing entry, so a repeated call does not replace an authored size with
      // a fitted one.
      authored_.emplace(o.Get(), std::make_pair(o, rect->size));
    }
  });
}

void LauncherPicture::Refit() {
  EachObject([](const engine::Ref<engine::SceneObject>& o) {
    if (!o->GetComponent<host::AotCanvasScalerMatchReso>()) return;
    engine::Ref<engine::CanvasScaler> scaler = o->GetComponent<engine::CanvasScaler>();
    if (!scaler) return;
    scaler->matchWidthOrHeight = host::AotCanvasScalerMatchReso::MatchFor(
        engine::Screen::width(), engine::Screen::height(), scaler->referenceResolution.x,
        scaler->referenceResolution.y);
    // Refreshed after the new match is set, so that the canvas picks it up before the roots below
    // are fitted.
    if (engine::Ref<engine::Canvas> canvas = o->GetComponent<engine::Canvas>()) canvas->Refresh();
  });
  for (auto it = authored_.begin(); it != authored_.end();) {
    const auto& [object, size] = it->second;
    // Objects gone since they were noted are dropped here; erase returns the next valid iterator,
    // hence no increment.
    if (!object) {
      it = authored_.erase(it);
      continue;
    }
    // The size is restored before FitReso so that repeated resizes do not build on an earlier fit.
    if (auto rect = object->GetComponent<engine::UiRect>()) rect->size = size;
    if (auto fit = object->GetComponent<host::AotResolutionFitRoot>()) fit->FitReso();
    ++it;
  }
}

}  // namespace velmor::player
