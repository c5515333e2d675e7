/*
 * Finds the objects of the launcher screen and changes them on request. Start looks up the two
 * canvas layers, prepares the dialog, panel, notice and age tips below them, and then starts the
 * splash. A tip text or button callback that arrives before the dialog is found waits in
 * waitTipStr or waitCall until InitTipView applies it. Other operations work on the stored
 * references and skip an object that is not there.
 */
#include "host/ui/UpdateView.h"

#include <fmt/format.h>

#include "engine/image/AssetGarbage.h"
#include "engine/log/Log.h"
#include "engine/scene/ComponentRegistry.h"
#include "engine/scene/SceneObject.h"
#include "host/ui/LanguageMgr.h"

namespace velmor::host {

using engine::Button;
using engine::Log;
using engine::Ref;
using engine::SceneObject;
using engine::Slider;
using engine::Text;

namespace {

std::string LauncherText(int id) { return LanguageMgr::Instance().GetLanguageByCodeDefine(id); }

// A child below parent, logging what is missing so a broken scene is easy to spot.
Ref<SceneObject> Child(const Ref<SceneObject>& parent, const char* path) {
  // A missing parent was already logged where it was looked up, so its children stay silent and
  // one broken path gives one error.
  if (!parent) return {};
  Ref<SceneObject> child = parent->FindChild(path);
  if (!child) Log::Error(fmt::format("UpdateView: no \"{}\" below \"{}\"", path, parent->name()));
  return child;
}

template <typename T>
Ref<T> ComponentOn(const Ref<SceneObject>& object, const char* what) {
  if (!object) return {};
  Ref<T> c = object->GetComponent<T>();
  if (!c) Log::Error(fmt::format("UpdateView: \"{}\" has no {}", object->name(), what));
  return c;
}

// Listeners hold the objects weakly: a button below an object must not keep that object alive.
std::function<void()> ShowOrHide(const Ref<SceneObject>& object, bool show) {
  std::weak_ptr<SceneObject> weak = object.Shared();
  return [weak, show] {
    // If the object is gone when the button is pressed, target is null and the press does nothing.
    Ref<SceneObject> target(weak.lock());
    if (target) target->SetActive(show);
  };
}

}  // namespace

void UpdateView::Register() { engine::ComponentRegistry::Register<UpdateView>(TYPE_NAME); }

// The order of the steps matters: InitAgeTipsView attaches to agePromptBtn, which InitUpdatePanel
// finds, and the splash routines draw on updateView and notice_panel.
void UpdateView::Start() {
  Log::Info("UpdateView Start");
  ui_layer = SceneObject::Find("Canvas/ui_layer");
  popup_layer = SceneObject::Find("Canvas/popup_layer");
  if (!ui_layer) Log::Error("UpdateView: no \"Canvas/ui_layer\"");
  if (!popup_layer) Log::Error("UpdateView: no \"Canvas/popup_layer\"");
  InitTipView();
  InitUpdatePanel();
  InitNoticeView();
  InitAgeTipsView();
  ShowSplashAni();
}

void UpdateView::InitTipView() {
  tipView = Child(popup_layer, "updatetips");
  if (!tipView) return;
  tipText = ComponentOn<Text>(Child(tipView, "Update/text"), "text label");
  tipBtn = ComponentOn<Button>(Child(tipView, "BtnSure"), "button");
  if (Ref<Text> title = TipTitle()) title->text = LauncherText(7);
  if (tipBtn) {
    Ref<Text> label = ComponentOn<Text>(Child(tipBtn->sceneObject(), "Text"), "text label");
    if (label) label->text = LauncherText(6);
  }
  // The optional tells "no tip requested" from an empty tip, so an early SetTipText("") still
  // opens the dialog.
  if (waitTipStr) {
    tipView->SetActive(true);
    if (tipText) tipText->text = *waitTipStr;
    waitTipStr.reset();
  } else {
    tipView->SetActive(false);
  }
  // waitCall keeps its value: it is only ever added, never taken back.
  if (waitCall && tipBtn) tipBtn->AddListener(waitCall);
}

void UpdateView::InitUpdatePanel() {
  updateView = Child(ui_layer, "updatePanel");
  if (!updateView) return;
  Text_JinDuText =
      ComponentOn<Text>(Child(updateView, "bg/LoadingNode/Slider/JinDuText"), "text label");
  progressBar = ComponentOn<Slider>(Child(updateView, "bg/LoadingNode/Slider"), "slider");
  if (Text_JinDuText) Text_JinDuText->text = LauncherText(5);
  agePromptBtn = ComponentOn<Button>(Child(updateView, "bg/age"), "button");
}

void UpdateView::OnDisable() {
  if (ageTipView) ageTipView->SetActive(false);
}

void UpdateView::SetTipText(const std::string& str) {
  Log::Info("show Tip = " + str);
  if (tipView) {
    // The notice and the dialog both sit below popup_layer, so the notice is put away before the
    // dialog opens.
    if (notice_panel) notice_panel->SetActive(false);
    if (updateView) updateView->SetActive(true);
    tipView->SetActive(true);
    if (tipText) tipText->text = str;
  } else {
    // Only the latest text is kept; a second early call replaces the first.
    waitTipStr = str;
  }
}

void UpdateView::SetTipBtnCB(Callback call) {
  if (tipView) {
    if (!tipBtn) return;
    // Clears the earlier listeners, including one InitTipView added from waitCall, so that one
    // press runs one callback.
    tipBtn->RemoveAllListeners();
    tipBtn->AddListener(std::move(call));
  } else {
    waitCall = std::move(call);
  }
}

// Unlike the text and the callback, a label set before the dialog is found is not kept.
void UpdateView::SetTipBtnStr(const std::string& str) {
  if (!tipBtn) return;
  Ref<SceneObject> button = tipBtn->sceneObject();
  if (!button) return;
  // Hidden labels count too: a label set while the dialog is hidden shows when it opens.
  if (Ref<Text> label = button->FindComponentBelow<Text>(true)) label->text = str;
}

void UpdateView::HideTipView() {
  if (tipView) tipView->SetActive(false);
}

void UpdateView::ShowUpdateView() {
  if (updateView) updateView->SetActive(true);
}

void UpdateView::SetStatuceText(const std::string& str) {
  if (updateView && Text_JinDuText) Text_JinDuText->text = str;
}

void UpdateView::UpdateProgress(float progress) {
  // 0.99 moves the bar and 1.0 does not. NaN fails the comparison too and is ignored.
  if (progress < 1 && updateView && progressBar) progressBar->SetValue(progress);
}

void UpdateView::CleanNoticePanel() {
  if (notice_panel) notice_panel->SetActive(false);
}

void UpdateView::CleanView() {
  for (const auto* texture : {&m_splashtex, &m_logotex, &m_updatebgtex, &m_updatebg1tex}) {
    // An image that never loaded is a null pointer. The members keep their pointers after the
    // destruction, so IsDestroyed is what lets a repeated call pass over them.
    if (*texture && !(*texture)->IsDestroyed()) engine::image::DestroyTexture(*texture);
  }
  engine::image::AssetGarbage::UnloadUnusedAssets();
}

// Looks the label up directly and not through Child, so a dialog without a title is accepted
// without an error in the log. TipCloseButton does the same.
Ref<Text> UpdateView::TipTitle() const {
  if (!tipView) return {};
  Ref<SceneObject> title = tipView->FindChild("Text");
  if (!title) return {};
  return title->GetComponent<Text>();
}

Ref<Button> UpdateView::TipCloseButton() const {
  if (!tipView) return {};
  Ref<SceneObject> close = tipView->FindChild("close");
  if (!close) return {};
  return close->GetComponent<Button>();
}

void UpdateView::SetApkUpdateModel(const ApkData& data, Callback callSure, Callback callCancal) {
  if (!tipView) {
    Log::Error("UpdateView: SetApkUpdateModel without a tip dialog");
    return;
  }
  tipView->SetActive(true);
  Ref<Button> close = TipCloseButton();
  if (tipBtn) {
    // The dialog is reused, so listeners from its earlier use as a tip or update dialog must go
    // first.
    tipBtn->RemoveAllListeners();
    tipBtn->AddListener(std::move(callSure));
  }
  if (close) {
    close->RemoveAllListeners();
    close->AddListener(std::move(callCancal));
    // Only the value 1 forces the update and takes "close" away; any other value brings it back,
    // even if an earlier call hid it.
    close->sceneObject()->SetActive(data.is_force != 1);
  }
  // A missing text becomes an empty one, so nothing from the dialog's previous use remains.
  // SetTipText also hides the health notice and shows the update panel.
  SetTipText(data.content.value_or(""));
  // A size of "35" gives "下載更新（約35M）".
  SetTipBtnStr(fmt::format("下載更新（約{0}M）", data.size.value_or("")));
  if (Ref<Text> title = TipTitle()) title->text = data.title.value_or("");
}

// Changes the title, the label and "close" only. The message and the button's listener stay, so a
// new action has to be set with SetTipBtnCB.
void UpdateView::SetApkUpdateSuccess() {
  if (Ref<Button> close = TipCloseButton()) close->sceneObject()->SetActive(false);
  if (Ref<Text> title = TipTitle()) title->text = "提示";
  SetTipBtnStr("确定");
}

// The panel keeps the active state the scene gave it; ShowSplashAniAndroid plays the animation on
// it later.
void UpdateView::InitNoticeView() { notice_panel = Child(popup_layer, "HealthNotice_Panel"); }

void UpdateView::InitAgeTipsView() {
  ageTipView = Child(popup_layer, "agetips");
  if (!ageTipView) return;
  ageSureBtn = ComponentOn<Button>(Child(ageTipView, "BtnSure"), "button");
  ageTipView->SetActive(false);
  if (ageSureBtn) ageSureBtn->AddListener(ShowOrHide(ageTipView, false));
  // Without an age tips object this line is not reached, and the age button gets no listener from
  // here.
  if (agePromptBtn) agePromptBtn->AddListener(ShowOrHide(ageTipView, true));
}

}  // namespace velmor::host
