#pragma once
// The launcher's screen, a component on the launcher's object ("Mgr", beside the launcher): the
// update panel (background, logo, progress bar, status text), the tip dialog with one button
// (also the package update dialog), the health notice panel and the age tips. Every other part
// of the launcher talks to the screen through the operations below.
//
// The view finds its objects by path when it starts (Canvas/ui_layer, Canvas/popup_layer and
// the children below them). Until then SetTipText and SetTipBtnCB only record their arguments,
// which the start applies. An object "exists" below when it was found and is still alive; a
// missing object makes the operations that need it do nothing (the start logs what it missed).
//
// The splash, the notices and the package images are in UpdateViewSplash.cpp.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Routine.h"
#include "engine/image/Texture.h"
#include "engine/scene/Component.h"
#include "engine/scene/Ref.h"
#include "engine/ui/Button.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "host/version/ApkData.h"

namespace velmor::host {

class UpdateView : public engine::Component {
 public:
  // The registered type name of scene files.
  static constexpr const char* TYPE_NAME = "UpdateView";
  // Registers the component under TYPE_NAME.
  static void Register();

  using Callback = std::function<void()>;

  // --- Life cycle ---
  void Start() override;
  void OnDisable() override;

  // --- Tip dialog and update panel ---
  // Logs "show Tip = " + str. With the dialog: hides the health notice, shows the update panel
  // and the dialog with str. Before the dialog exists: keeps str for the start.
  void SetTipText(const std::string& str);
  // With the dialog: the button's only listener becomes call. Before: keeps call for the start.
  void SetTipBtnCB(Callback call);
  // The first label on the dialog's button or below it.
  void SetTipBtnStr(const std::string& str);
  void HideTipView();
  void ShowUpdateView();
  void SetStatuceText(const std::string& str);
  // Below 1 moves the progress bar; 1 or more leaves it where it is.
  void UpdateProgress(float progress);
  void CleanNoticePanel();
  // Destroys the four package images and unloads what nothing references any more.
  void CleanView();
  // The tip dialog becomes the package update dialog for data: callSure on the button,
  // callCancal on "close", which shows unless the update is forced.
  void SetApkUpdateModel(const ApkData& data, Callback callSure, Callback callCancal);
  // The package update dialog becomes a plain confirmation after the package downloaded.
  void SetApkUpdateSuccess();
  void InitStart() {}

  // --- Splash, notices and backgrounds ---
  // Starts the splash and the three package image routines side by side.
  void ShowSplashAni();
  // The name of the sprite the update panel's background shows, or "err".
  std::string GetBgName();
  // Shows the image file bgNamePath as the update panel's background; a file that can't be
  // read or decoded logs "changeBG,出错" and leaves the background as it was.
  void ChangeBG(const std::string& bgNamePath);
  // The whole file; throws std::runtime_error naming the file when it can't be read.
  std::vector<std::uint8_t> ReadFile(const std::string& filePath);

  // --- Fields, in declaration order ---
  engine::Ref<engine::SceneObject> ui_layer;
  engine::Ref<engine::SceneObject> popup_layer;
  engine::Ref<engine::SceneObject> updateView;
  engine::Ref<engine::Text> Text_JinDuText;
  engine::Ref<engine::Slider> progressBar;
  engine::Ref<engine::Button> agePromptBtn;
  engine::Ref<engine::SceneObject> tipView;
  engine::Ref<engine::Button> tipBtn;
  engine::Ref<engine::Text> tipText;
  std::optional<std::string> waitTipStr;
  Callback waitCall;
  engine::Ref<engine::SceneObject> notice_panel;
  engine::Ref<engine::SceneObject> ageTipView;
  engine::Ref<engine::Button> ageSureBtn;
  std::shared_ptr<engine::image::Texture> m_splashtex;
  std::shared_ptr<engine::image::Texture> m_logotex;
  std::shared_ptr<engine::image::Texture> m_updatebgtex;
  std::shared_ptr<engine::image::Texture> m_updatebg1tex;

 private:
  void InitTipView();
  void InitUpdatePanel();
  void InitNoticeView();
  void InitAgeTipsView();

  engine::Routine ShowSplashAniAndroid();
  engine::Routine SetLogo();
  engine::Routine SetUpdateBgAndroid();
  engine::Routine SetUpdateBg1Android();

  // The title label "Text" of the tip dialog, if it has one.
  engine::Ref<engine::Text> TipTitle() const;
  // The dialog's close button, if it has one.
  engine::Ref<engine::Button> TipCloseButton() const;
  // Finds the update panel again after it was lost.
  void RefindUpdatePanel();
};

}  // namespace velmor::host
