// The application package update: the dialog's two buttons, the package download routine and
// its progress text.

#include <fmt/format.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "engine/app/Application.h"
#include "engine/http/HttpClient.h"
#include "engine/http/HttpError.h"
#include "engine/http/WebUrl.h"
#include "engine/log/Log.h"
#include "host/launcher/AddressableUpdater.h"
#include "host/ui/UpdateView.h"
#include "host/version/UpdateHelp.h"

namespace velmor::host {

using engine::Application;
using engine::HttpClient;
using engine::HttpRequest;
using engine::HttpResult;
using engine::Log;
using engine::Routine;
using engine::RuntimePlatform;

namespace {

// One test shared by the dialog's open button and the download routine, so both accept and refuse
// the same addresses.
bool IsHttpUrl(const std::string& url) { return engine::IsWebUrl(url); }

// Only web addresses go to the system's URL opener: the reply is outside input.
void OpenPackageUrl(const std::optional<std::string>& url) {
  // A missing address takes the same path as a refused one and shows up in the log as an empty
  // string.
  if (!url || !IsHttpUrl(*url)) {
    Log::WarningF("package address \"{}\" is not an http or https URL; not opened",
                  url.value_or(""));
    return;
  }
  Application::OpenURL(*url);
}

}  // namespace

// Only hands the address to the system's opener: no request starts here and the dialog is left as
// it is. A platform other than Android or iOS matches neither branch, so a press there does
// nothing.
void UpdateHelp::StartDownApk() {
  const RuntimePlatform platform = Application::platform();
  const std::optional<std::string> url = apkdata ? apkdata->url : std::nullopt;
  if (platform == RuntimePlatform::Android) {
    Log::Info("------------------StartDownApk");
    OpenPackageUrl(url);
  } else if (platform == RuntimePlatform::Ios) {
    OpenPackageUrl(url);
  }
}

void UpdateHelp::CancalDownApk() {
  Log::Info("------------------CancalDownApk");
  if (updateView) updateView->SetTipBtnStr("确定");
  std::shared_ptr<AddressableUpdater> launcher = Launcher();
  if (launcher) engine::Task<void> check = launcher->StartCheckVersion();
}

void UpdateHelp::InstallApk() {}

// Turns the stated size text into a byte cap for DownApk, which sets no cap of its own when there
// is no value. A stated "1" gives 1153433 + 1048576 = 2202009 bytes.
std::optional<std::uint64_t> UpdateHelp::StatedPackageCap(const std::optional<std::string>& size) {
  if (!size || size->empty()) return std::nullopt;
  // The reply states megabytes for the accept button, rounded for show: the cap leaves room
  // for the rounding (and for either kind of megabyte), never less than the stated size.
  char* end = nullptr;
  const double megabytes = std::strtod(size->c_str(), &end);
  // Refuses text without a number, trailing characters as in "12MB", zero and negatives. NaN fails
  // too, because the test is written as !(x > 0). The upper bound also stops infinity and keeps
  // the product below far inside 64 bits for the cast.
  if (end == size->c_str() || *end != '\0' || !(megabytes > 0) || megabytes > 1e6) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(megabytes * 1.1 * 1048576.0) + 1048576u;
}

Routine UpdateHelp::DownApk() {
  // The routine is suspended between frames, and the members it reads after each co_yield must
  // still exist then; this reference holds the helper until the routine ends.
  std::shared_ptr<UpdateHelp> keepAlive = weak_from_this().lock();

  updatefFinsh = false;
  const std::string url = apkdata && apkdata->url ? *apkdata->url : std::string();
  // Dropped before anything can fail. A refused address or a Send that throws then leaves the
  // member null, and the code below takes the failure branch instead of reading the result of an
  // earlier download.
  request.reset();
  if (IsHttpUrl(url)) {
    std::shared_ptr<HttpRequest> apkRequest = HttpClient::Get(url);
    apkRequest->SetDownloadFile(SAVE_APK_PATH);
    if (std::optional<std::uint64_t> cap = StatedPackageCap(apkdata->size)) {
      apkRequest->SetMaxBodyBytes(*cap);
    }
    try {
      apkRequest->Send();
      request = apkRequest;
    } catch (const engine::HttpError& e) {
      Log::ErrorF("cannot request {}: {}", url, e.what());
    }
  } else {
    Log::ErrorF("package address \"{}\" is not an http or https URL", url);
  }

  while (request && !request->IsDone()) {
    UpdateView();
    co_yield nullptr;
  }
  // Set before the result is judged, so it means the transfer is over, not that it succeeded.
  // UpdateView draws nothing once it is set.
  updatefFinsh = true;

  // A body that could not be written whole is no package either.
  if (!request || request->result() != HttpResult::Success) {
    if (request) {
      Log::ErrorF("{}: {}", engine::HttpResultName(request->result()), request->error());
    }
    Log::Error("DownApk 失败，请检查网络并重试！");
    if (updateView) {
      updateView->SetTipText("安装包下载失败，请检查网络并重试！");
      // The view keeps the callback after this routine has ended, so it holds the launcher weakly
      // and does nothing when the launcher is gone or destroyed.
      std::weak_ptr<AddressableUpdater> weakLauncher = updater;
      updateView->SetTipBtnCB([weakLauncher] {
        std::shared_ptr<AddressableUpdater> launcher = weakLauncher.lock();
        if (!launcher || launcher->IsDestroyed()) return;
        engine::Task<void> check = launcher->StartCheckVersion();
      });
    }
    co_return;
  }

  Log::Info("Apk 下载成功！");
  if (Application::platform() == RuntimePlatform::Android && updateView) {
    updateView->SetTipText("下载成功，点击确定进行安装。");
    updateView->SetApkUpdateSuccess();
    std::weak_ptr<UpdateHelp> weakSelf = weak_from_this();
    updateView->SetTipBtnCB([weakSelf] {
      if (auto self = weakSelf.lock()) self->InstallApk();
    });
  }
}

void UpdateHelp::UpdateView() {
  if (!updateApk || updatefFinsh || !request) return;
  const float progress = request->downloadProgress();
  std::shared_ptr<AddressableUpdater> launcher = Launcher();
  if (launcher) launcher->SetDownloadView(DownApkProgressText(progress), progress);
}

// Progress runs from 0 to 1 and is shown with one decimal: 0.1234 becomes 12.3%.
std::string UpdateHelp::DownApkProgressText(float progress) {
  // Single precision, as the progress itself.
  const float percent = progress * 1000.0f / 10.0f;
  return fmt::format("正在下载新的安装包... {:.1f}%", percent);
}

}  // namespace velmor::host
