// The launcher's resource update: content initialisation with its time-out, catalog check,
// download size, the large-download question, the download and its polling.

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/app/Application.h"
#include "engine/content/runtime/ContentSystem.h"
#include "engine/core/Time.h"
#include "engine/prefs/Prefs.h"
#include "engine/scene/SceneObject.h"
#include "host/content/AddressableMgr.h"
#include "host/launcher/AddressableUpdater.h"
#include "host/launcher/LauncherMessages.h"
#include "host/launcher/UpdateProgress.h"
#include "host/ui/LanguageMgr.h"
#include "host/ui/UpdateView.h"
#include "host/version/UpdateHelp.h"

namespace velmor::host {

using engine::Log;
using engine::WallClock;
using engine::content::ContentHandle;
using engine::content::ContentLocation;
using engine::content::ContentOperation;
using engine::content::ContentSystem;
using engine::content::DownloadStatus;
using engine::content::OperationHandle;
using engine::content::OperationStatus;

namespace {

// Sizes at or above this ask the player first when the network is not WiFi (101 MiB).
constexpr std::int64_t BIG_DOWNLOAD_BYTES = 105906176;
// Bytes to megabytes, in single precision as the progress text has always shown them.
constexpr float BYTES_TO_MEGABYTES = 9.536743e-7f;

// The millisecond part (not the total) of the time since `since`: what the timing lines print.
long long MillisecondPart(WallClock::Clock::time_point since) {
  auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(WallClock::Now() - since).count();
  return elapsed % 1000;
}

// "addressableUpdateKey": 1 while a download runs, so the next version check knows when one
// was interrupted. The helper owns the key; without it (a resource update started on its own)
// the same key is written directly.
void SetUpdateKey(const std::shared_ptr<UpdateHelp>& helper, bool isUpdating) {
  if (helper) {
    helper->SetIsUpdateing(isUpdating);
  } else {
    engine::Prefs::SetInt("addressableUpdateKey", isUpdating ? 1 : 0);
  }
}

std::string ProgressText(float downloadedMegabytes, const std::string& totalMegabytes,
                         float shownPercent) {
  const std::string& format = LanguageMgr::Instance().GetLanguageByCodeDefine(8);
  try {
    return fmt::format(fmt::runtime(format), fmt::format("{:.2f}", downloadedMegabytes),
                       totalMegabytes, fmt::format("{:.1f}", shownPercent));
  } catch (const fmt::format_error&) {
    // A translation with broken placeholders still shows something.
    return format;
  }
}

}  // namespace

void AddressableUpdater::Update() {
  const float frameTime = static_cast<float>(engine::Time::deltaTime());
  runtime += frameTime;

  if (isUpdating && downloadHandler.IsValid()) {
    updateRefreshTime += frameTime;
    if (updateRefreshTime > UPDATA_TIME) {
      updateRefreshTime = 0;
      UpdateDownLoad();
    }
    if (runtime >= 1.5f * SHOW_TIME && view) view->CleanNoticePanel();
  }

  if (checkingUpdate) {
    checkUpdateTime += frameTime;
    if (checkUpdateTime > CHECKTIMEMAX) CheckForCatalogTimeOut();
  }

  if (showTime < SHOW_TIME) {
    showTime += frameTime;
    if (showTime >= SHOW_TIME && canEnter) {
      engine::Task<void> enter = EnterGame();
    }
  }

  if (sceneStauts >= 1 && sceneAsy.Operation() && !sceneAsy.IsDone()) {
    Log::Info(fmt::format("key = {},OnSceneLoaded pregress={}, time = {}", "scene",
                          sceneAsy.PercentComplete(), runtime));
  }
}

engine::Routine AddressableUpdater::checkUpdate() {
  // A new initialisation: a log reaction posted for an earlier one no longer applies.
  initialisationCount_.fetch_add(1);
  checkingUpdate = true;
  WallClock::Clock::time_point started = WallClock::Now();

  OperationHandle init = ContentSystem::StartInitialize();
  std::weak_ptr<Component> weakSelf = weak_from_this();
  init.Completed([weakSelf](const OperationHandle& handle) {
    std::shared_ptr<Component> self = weakSelf.lock();
    if (!self || self->IsDestroyed()) return;
    auto& updater = static_cast<AddressableUpdater&>(*self);
    if (handle.Status() == OperationStatus::Failed) {
      updater.checkingUpdate = false;
      updater.UpdateError("初始化异常，请重试。(0)", 110);
    } else {
      Log::Info("InitializeAsync succeeded");
    }
  });
  std::shared_ptr<ContentOperation> initOperation = init.Operation();
  co_yield initOperation;
  // The failure has been shown with the restart button; going on would enter the game
  // behind that dialog.
  const bool initFailed = init.Status() == OperationStatus::Failed;
  ContentSystem::Release(init);
  if (initFailed) co_return;

  Log::Info(fmt::format("InitializeAsync use {}ms", MillisecondPart(started)));
  started = WallClock::Now();

  ContentHandle<std::vector<std::string>> check = ContentSystem::CheckCatalogs();
  checkingUpdate = false;
  Log::Info(fmt::format("CheckIfNeededUpdate use {}ms", MillisecondPart(started)));
  std::shared_ptr<ContentOperation> checkOperation = check.Operation();
  co_yield checkOperation;

  // A succeeded check's list is not applied: the catalog in use is the one the version check
  // selected, whose files are already in place.
  if (check.Status() == OperationStatus::Failed) {
    Log::Info("UpdateError,pleas check network");
    UpdateError("网络状况不佳，热更失败，请重启客户端。(0)", 100);
    ContentSystem::Release(check);
    co_return;
  }

  // The size query of the download step asks the remapping hook about every bundle; with tens
  // of thousands of them that is asked ahead, a bounded number a frame (a small catalog is
  // done at once, in this frame).
  while (!ContentSystem::AskHookAhead()) co_yield nullptr;

  needUpdate = true;
  Log::Info("需要检查资源更新");
  if (downLoad) downLoad->SetActive(true);
  co_yield download();

  ContentSystem::Release(check);
}

void AddressableUpdater::StartCheckUpdate() {
  Log::Info("正在检测资源更新...");
  StartRoutine(checkUpdate());
}

engine::Routine AddressableUpdater::download() {
  const std::vector<std::string> labels = AddressableMgr::Instance().GetAddressableLable();

  WallClock::Clock::time_point started = WallClock::Now();
  ContentHandle<std::int64_t> sizeHandle = ContentSystem::QueryDownloadSize(labels);
  // The query walks the labels' locations a bounded number a frame; a big catalog's take a
  // few frames, in which nothing else of the update goes on. Once its answer is known (at
  // once for a small catalog) waiting for it runs nothing more.
  while (sizeHandle.PercentComplete() < 1.0f) co_yield nullptr;
  sizeHandle.WaitForCompletion();
  Log::Info(fmt::format("sizeHandlet UpdateFinish use {}ms", MillisecondPart(started)));
  const std::int64_t* answered = sizeHandle.ResultOrNull();
  if (answered == nullptr) {
    // An unknown size must not read as "nothing to download".
    Log::Error("sizeHandlet failed: " + sizeHandle.OperationException());
    ContentSystem::Release(sizeHandle);
    UpdateError("网络状况不佳，热更失败，请重启客户端。(3)", 100);
    co_return;
  }
  const std::int64_t size = *answered;
  Log::Info(fmt::format("sizeHandlet ----Result size =: {}", size));
  ContentSystem::Release(sizeHandle);

  if (size == 0) {
    Log::Info("没有资源需要更新");
    engine::Task<void> enter = EnterGame();
    co_return;
  }

  mustUpdate = true;
  started = WallClock::Now();
  for (const std::shared_ptr<engine::content::ContentLocator>& locator :
       ContentSystem::Locators()) {
    for (const std::string& label : labels) {
      if (locator->Locate(label, downLoadLocations) == 0) continue;
      Log::Info(fmt::format("locations.Count=========: {} = {}", label, downLoadLocations.size()));
    }
  }
  Log::Info(fmt::format("downLoadLocations use ====== {}ms", MillisecondPart(started)));

  // The player has been asked; the download starts from the tip button.
  if (isBigSize(size)) co_return;

  downloadHandler = ContentSystem::StartBundleDownload(downLoadLocations);
  PublishDownload(size);
  downDateTime = WallClock::Now();
  SetUpdateKey(UpdataHelp, true);
  isUpdating = true;
  if (view) view->ShowUpdateView();
}

void AddressableUpdater::PublishDownload(std::int64_t size) {
  engine::content::OperationHandle handle = downloadHandler;
  UpdateProgress::Downloading(size, [handle] { return handle.GetDownloadStatus(); });
}

bool AddressableUpdater::isBigSize(std::int64_t size) {
  if (size < BIG_DOWNLOAD_BYTES ||
      engine::Application::networkReachability() == engine::NetworkReachability::LocalAreaNetwork) {
    return false;
  }
  const float megabytes = static_cast<float>(size >> 20);
  UpdateProgress::Asking(size);
  askedSize_ = size;
  UpdateError(fmt::format("当前网络为非wifi下，此次更新内容大小为... {:.1f}M{}", megabytes,
                          messages::DOWNLOAD_SIZE_QUESTION_END),
              2);
  return true;
}

void AddressableUpdater::sureToDownLoad() {
  if (view) view->HideTipView();
  downloadHandler = ContentSystem::StartBundleDownload(downLoadLocations);
  PublishDownload(askedSize_);
  downDateTime = WallClock::Now();
  isUpdating = true;
  SetUpdateKey(UpdataHelp, true);
  if (view) view->ShowUpdateView();
}

void AddressableUpdater::UpdateDownLoad() {
  const DownloadStatus status = downloadHandler.GetDownloadStatus();
  const bool done = status.IsDone || downloadHandler.IsDone();
  if (done) {
    Log::Info(fmt::format("UpdateFinish ================ use {}ms", MillisecondPart(downDateTime)));
    if (downloadHandler.Status() == OperationStatus::Failed) {
      // A failed download is "done" too; entering the game now would run without its content.
      // The update key stays at 1, so the next start discards the cached catalog.
      Log::Error("content download failed: " + downloadHandler.OperationException());
      const int writeError = ContentSystem::LastCacheWriteError();
      if (writeError == ENOSPC || writeError == EDQUOT) {
        // The text and its number stay those of a failed download; this line tells the
        // host's caller (which reads the log) that the disk is full, and where.
        Log::ErrorF("no space left for the bundle cache {}: {} (errno {})",
                    ContentSystem::BundleCachePath(), std::strerror(writeError), writeError);
      }
      UpdateProgress::Finished(true);
      isUpdating = false;
      UpdateError("网络状况不佳，热更失败，请重启客户端。(1)", 100);
      return;
    }
    UpdateProgress::Finished(false);
    CheckFinsh();
    // The download is over: nothing left to stall.
    return;
  }

  const float percent = status.Percent();
  const std::string totalMegabytes =
      fmt::format("{:.2f}", static_cast<float>(status.TotalBytes) * BYTES_TO_MEGABYTES);
  Log::Info(fmt::format("isdown = {},totalbytes ={},downloadbytes={},Percent ={}", "False",
                        status.TotalBytes, status.DownloadedBytes, percent));
  const float shownPercent = percent * 1000.0f / 10.0f;
  if (shownPercent != downProgress) {
    downChange = true;
    downProgress = shownPercent;
  } else {
    downChange = false;
  }
  if (view) {
    view->SetStatuceText(
        ProgressText(static_cast<float>(status.DownloadedBytes) * BYTES_TO_MEGABYTES,
                     totalMegabytes, shownPercent));
    view->UpdateProgress(percent);
  }

  // One frame's time per poll while the percentage stands still.
  if (downChange) {
    downTime = 0;
    return;
  }
  downTime += static_cast<float>(engine::Time::deltaTime());
  if (downTime > CHECK_ERR_TIME) {
    Log::Info("异常超时---");
    isUpdating = false;
    UpdateError("网络状况不佳，热更失败，请重启客户端。(2)", 100);
  }
}

void AddressableUpdater::CheckFinsh() {
  SetUpdateKey(UpdataHelp, false);
  isUpdating = false;
  engine::Task<void> enter = EnterGame();
}

void AddressableUpdater::CheckForCatalogTimeOut() {
  checkingUpdate = false;
  // The resource update and any catalog or background download of the version helper.
  StopAllRoutines();
  Log::Info("Connect Timed Out");
  UpdateError("资源初始化失败，请重启客户端。(0)", 100);
}

void AddressableUpdater::SetDownloadView(const std::string& str, float progress) {
  if (!view) return;
  view->SetStatuceText(str);
  view->UpdateProgress(progress);
}

}  // namespace velmor::host
