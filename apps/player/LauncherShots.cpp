/*
 * Brings the launcher scene of a package up in the process-wide engine objects and puts its update
 * view into chosen states for pictures. The constructor reads and trims the scene JSON, then runs
 * frames until the pending reads are in. Each Show method looks the view up again through view(),
 * changes it and ends with Advance, because the view is only given time to settle by running
 * frames. Render then draws whatever state the last call left. The frame loop, screen size and
 * scene manager are shared globals, so two instances would disturb each other.
 */
#include "apps/player/LauncherShots.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "engine/app/Application.h"
#include "engine/app/ApplicationPackage.h"
#include "engine/core/FrameLoop.h"
#include "engine/http/HttpClient.h"
#include "engine/prefs/Prefs.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Screen.h"
#include "engine/ui/UiComponents.h"
#include "host/ui/AotCanvasScalerMatchReso.h"
#include "host/ui/AotResolutionFitRoot.h"
#include "host/ui/Language_GameCodeCfg.h"
#include "host/ui/SpriteFill.h"
#include "host/ui/UpdateView.h"
#include "host/version/ApkData.h"

namespace velmor::player {

namespace {

constexpr const char* LAUNCHER_SCENE = "LauncherScene";
constexpr double STEP = 1.0 / 30.0;

// Replaces each occurrence from left to right. The search resumes after the inserted text, so a
// replacement that contains `what` is not replaced again. `what` must not be empty, since an empty
// string matches at every position.
std::string Replace(std::string text, const std::string& what, const std::string& with) {
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
  return text;
}

}  // namespace

LauncherShots::LauncherShots(const std::string& package, const std::string& data, int width,
                             int height) {
  auto opened = engine::ApplicationPackage::Open(package);
  const std::optional<std::string> sceneJson = opened->LoadResourceText(LAUNCHER_SCENE);
  // Checked before Application::Setup and the other global set-up below, so a package without the
  // scene throws before they are touched.
  if (!sceneJson) throw std::runtime_error("the package has no launcher scene: " + package);
  engine::DeviceProfile profile;
  profile.dataDirectory = data;
  profile.systemLanguage = "en";
  engine::Application::Setup(opened, profile);
  engine::Prefs::Open(data);
  engine::FrameLoop& loop = engine::FrameLoop::Main();
  engine::HttpClient::SetMainQueue(loop.Queue());
  // A fixed step makes game time depend on the number of frames alone, so the same calls give the
  // same animation state however fast the machine is.
  loop.UseFixedStep(STEP);
  engine::UiComponents::Register();
  host::UpdateView::Register();
  host::AotCanvasScalerMatchReso::Register();
  host::AotResolutionFitRoot::Register();
  host::core_utils::SpriteFill::Register();
  engine::Screen::SetResolution(width, height);

  // The view without the launcher beside it: the states come from the calls below.
  nlohmann::json scene = nlohmann::json::parse(*sceneJson);
  for (auto& object : scene.at("objects")) {
    // Only "Mgr" is trimmed, and there only components of the view's type survive; other objects
    // load as the package has them. An object without a name reads as "" and is passed over.
    if (object.value("name", "") != "Mgr" || !object.contains("components")) continue;
    nlohmann::json kept = nlohmann::json::array();
    for (const auto& c : object.at("components")) {
      if (c.value("type", "") == host::UpdateView::TYPE_NAME) kept.push_back(c);
    }
    object["components"] = kept;
  }
  engine::SceneManager::Instance().LoadScene(LAUNCHER_SCENE, scene.dump(), true);
  // Comes before the first frame, as in the player; SetScreen later calls Refit on this same
  // picture.
  picture_.NoteFittedRoots();
  loop.RunFrames(2);
  // The package pictures are real reads: wait until they are in.
  loop.RunUntil([&loop] { return loop.Queue().PendingIo() == 0; }, 600);
  loop.RunFrames(3);
}

LauncherShots::~LauncherShots() = default;

host::UpdateView& LauncherShots::view() {
  // Looks the component up on each call and throws instead of returning null, so callers need no
  // check. The reference keeps nothing alive and holds only while the scene has the component.
  engine::Ref<engine::SceneObject> mgr = engine::SceneObject::Find("Mgr");
  engine::Ref<host::UpdateView> view = mgr ? mgr->GetComponent<host::UpdateView>() : nullptr;
  if (!view) throw std::runtime_error("the launcher scene has no view on \"Mgr\"");
  return *view;
}

void LauncherShots::SetScreen(int width, int height) {
  engine::Screen::SetResolution(width, height);
  // Refit needs the new resolution, so it follows SetResolution; the frames after it let the
  // layout settle before a picture is drawn.
  picture_.Refit();
  engine::FrameLoop::Main().RunFrames(3);
}

void LauncherShots::Advance(double seconds) {
  // Rounds to the nearest whole frame and runs at least one: 0.1 s is 3 frames, while 0.01 s would
  // round to 0 and still runs 1.
  const int frames = std::max(1, static_cast<int>(seconds / STEP + 0.5));
  engine::FrameLoop::Main().RunFrames(frames);
}

const engine::render::UiRenderer& LauncherShots::Render(std::int32_t languageType) {
  // The language must be set before drawing. The result refers to the member renderer, so the next
  // call draws over it.
  renderer_.SetLanguage(LauncherPicture::LanguageTag(languageType));
  renderer_.Render();
  return renderer_;
}

std::string LauncherShots::ProgressText(std::int32_t languageType, double doneMb, double totalMb,
                                        float progress) {
  // Text 8 is the template with the placeholders {0}, {1} and {2}. Only digits and a decimal point
  // go in for finite values, so a later replacement cannot hit an earlier one. With 12.5, 48.25
  // and 0.259 the parts are 12.50, 48.25 and 25.9; a percent sign has to come from the template.
  std::string text = host::Language_GameCodeCfg::GetLangageStr(languageType, 8);
  text = Replace(text, "{0}", fmt::format("{:.2f}", doneMb));
  text = Replace(text, "{1}", fmt::format("{:.2f}", totalMb));
  text = Replace(text, "{2}", fmt::format("{:.1f}", progress * 100.0f));
  return text;
}

std::vector<std::string> LauncherShots::LauncherTexts(std::int32_t languageType) {
  std::vector<std::string> texts;
  for (int id = 0; id < host::Language_GameCodeCfg::TEXT_COUNT; ++id) {
    // The position in the result equals the text id. Text 8 alone goes through ProgressText,
    // because its raw form still holds placeholders.
    texts.push_back(id == 8 ? ProgressText(languageType, 12.5, 48.25, 0.259f)
                            : host::Language_GameCodeCfg::GetLangageStr(languageType, id));
  }
  return texts;
}

void LauncherShots::ShowProgress(std::int32_t languageType, float progress, double totalMb) {
  host::UpdateView& v = view();
  v.HideTipView();
  v.CleanNoticePanel();
  v.ShowUpdateView();
  // The megabytes done are derived from the fraction, so text and bar agree: progress 0.5 of 48 MB
  // gives 24.00, 48.00 and 50.0.
  v.SetStatuceText(ProgressText(languageType, totalMb * progress, totalMb, progress));
  v.UpdateProgress(progress);
  Advance(0.1);
}

void LauncherShots::ShowTip(std::int32_t languageType, int* presses) {
  host::UpdateView& v = view();
  v.SetTipText(host::Language_GameCodeCfg::GetLangageStr(languageType, 5));
  v.SetTipBtnStr(host::Language_GameCodeCfg::GetLangageStr(languageType, 6));
  // The callback keeps the raw `presses` pointer, so the counter must live as long as the button
  // can be pressed; null means no counting.
  v.SetTipBtnCB([presses, &v] {
    if (presses) ++*presses;
    v.HideTipView();
  });
  Advance(0.1);
}

void LauncherShots::ShowPackageDialog(bool forced) {
  host::ApkData data;
  data.version = "1.1.0";
  data.is_force = forced ? 1 : 0;
  data.title = "發現新版本";
  data.content = forced ? "新版本 1.1.0 已發布，需要更新後才能繼續遊戲。"
                        : "新版本 1.1.0 已發布：新的地圖與活動，遊戲更流暢。";
  data.size = "86";
  data.url = "http://127.0.0.1/velmor-1.1.0.apk";
  // The first callback does nothing and the second hides the dialog. The second finds the view
  // when it runs, through `this`, so this object must still exist then.
  view().SetApkUpdateModel(data, [] {}, [this] { view().HideTipView(); });
  Advance(0.1);
}

void LauncherShots::ShowPackageSuccess() {
  // Passes no package data along; the version, title and text were last given by
  // ShowPackageDialog.
  view().SetApkUpdateSuccess();
  Advance(0.1);
}

void LauncherShots::ChangeBackground(const std::string& imageFile) {
  host::UpdateView& v = view();
  v.HideTipView();
  v.CleanNoticePanel();
  v.ShowUpdateView();
  // Status text and progress are not set here, unlike in ShowProgress; only the background is
  // handed over.
  v.ChangeBG(imageFile);
  Advance(0.1);
}

}  // namespace velmor::player
