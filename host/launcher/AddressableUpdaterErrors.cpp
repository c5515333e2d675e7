// Update errors, the log reaction and the restart of the version check.

#include <fmt/format.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "engine/app/Application.h"
#include "engine/core/FrameLoop.h"
#include "host/analytics/AotAnalysisMgr.h"
#include "host/analytics/AotAnalysisReportType.h"
#include "host/launcher/AddressableUpdater.h"
#include "host/launcher/LauncherMessages.h"
#include "host/ui/LanguageMgr.h"
#include "host/ui/UpdateView.h"
#include "host/version/UpdateHelp.h"

namespace velmor::host {

using engine::Log;

namespace {

constexpr const char* RESTART_LABEL = "重启";
constexpr std::int32_t CONFIRM_TEXT_ID = 6;

}  // namespace

void AddressableUpdater::UpdateError(const std::string& msg, std::int32_t type) {
  Log::Info(std::string(messages::UPDATE_ERROR_LOG_PREFIX) + msg);
  AotAnalysisMgr& analysis = AotAnalysisMgr::Instance();
  analysis.TrackOtherBaseEvent(AotAnalysisReportType::update_error);
  analysis.LogTrackEvent(fmt::format("热更错误->{}", type), msg);

  // The view may already be destroyed with "Mgr" (a failed scene load after the clean-up): its
  // dialog lives under "Canvas", so the message still reaches the player.
  UpdateView* tip = view.Get();
  if (tip == nullptr) Log::Warning("UpdateError: the launcher has no update view to show it on");
  if (tip != nullptr) tip->SetTipText(msg);

  // Button actions hold the launcher's C++ object: the dialog outlives "Mgr".
  std::shared_ptr<Component> self = shared_from_this();
  auto setAction = [tip](std::function<void()> action) {
    if (tip != nullptr) tip->SetTipBtnCB(std::move(action));
  };
  auto setLabel = [tip](const std::string& label) {
    if (tip != nullptr) tip->SetTipBtnStr(label);
  };
  auto confirmLabel = [] {
    return LanguageMgr::Instance().GetLanguageByCodeDefine(CONFIRM_TEXT_ID);
  };

  switch (type) {
    case 0:
      setLabel(confirmLabel());
      break;
    case 1:
      checkUpdateTime = 0;
      checkingUpdate = false;
      setAction([self] {
        auto& updater = static_cast<AddressableUpdater&>(*self);
        if (updater.IsDestroyed()) return;
        engine::Task<void> check = updater.StartCheckVersion();
      });
      setLabel(confirmLabel());
      break;
    case 2:
      setAction([self] {
        auto& updater = static_cast<AddressableUpdater&>(*self);
        if (updater.IsDestroyed()) return;
        updater.sureToDownLoad();
      });
      break;
    case 110:
      // Removes nothing while no catalog hash is selected (the direct start).
      if (UpdataHelp) UpdataHelp->RemoveCatalogBundle();
      [[fallthrough]];
    case 100:
      setAction([self] { static_cast<AddressableUpdater&>(*self).reStartApp(); });
      setLabel(RESTART_LABEL);
      break;
    default:
      break;
  }
}

void AddressableUpdater::CaptureLog(const std::string& condition, const std::string& /*stacktrace*/,
                                    engine::LogType type) {
  if (type != engine::LogType::Error) return;
  std::size_t at = condition.find("catalog_");
  if (at == std::string::npos || at == 0) return;

  // The content system logs on the main loop: react at once, so the message precedes the
  // initialisation's own failure callback. Clearing checkingUpdate first keeps it to one
  // message per initialisation and stops the initialisation time-out.
  if (std::this_thread::get_id() == mainThreadId_) {
    if (!checkingUpdate) return;
    checkingUpdate = false;
    UpdateError("初始化异常，请重试。(1)", 110);
    return;
  }

  // Another thread must not touch the launcher's state or the view: hand the reaction to the
  // main loop, for the initialisation that was running when the line was written.
  const std::uint64_t initialisation = initialisationCount_.load();
  std::weak_ptr<Component> weakSelf = weak_from_this();
  engine::FrameLoop::Main().Queue().Post([weakSelf, initialisation] {
    std::shared_ptr<Component> self = weakSelf.lock();
    if (!self || self->IsDestroyed()) return;
    auto& updater = static_cast<AddressableUpdater&>(*self);
    if (updater.initialisationCount_.load() != initialisation || !updater.checkingUpdate) return;
    updater.checkingUpdate = false;
    updater.UpdateError("初始化异常，请重试。(1)", 110);
  });
}

engine::Task<void> AddressableUpdater::StartCheckVersion() {
  Log::Info("StartCheckVersion");
  // The check runs over many frames; keep the C++ object (and the helper) while it does.
  std::shared_ptr<Component> keepAlive = shared_from_this();
  if (!view.Empty()) view->HideTipView();
  std::shared_ptr<UpdateHelp> helper = UpdataHelp;
  if (!helper) {
    Log::Error("StartCheckVersion: no version helper; the start-up has not created it");
    co_return;
  }
  // The result is not used: the check reports its own failures and hands over itself.
  engine::Task<bool> check = helper->CheckVersionTask(showTime);
  co_await check;
}

void AddressableUpdater::reStartApp() { engine::Application::Quit(); }

}  // namespace velmor::host
