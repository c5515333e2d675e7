// The catalog files of the selected hash and the background image the version reply names:
// presence test, downloads (frame-driven routines on the launcher object) and removal.
//
// Every download goes through the HTTP client's file mode, which writes a temp file beside the
// target and renames it into place only when the whole body arrived; a failure of any kind
// (a body that could not be written whole included) counts as a failed download.

#include <fmt/format.h>

#include <memory>
#include <string>

#include "engine/app/FileSystem.h"
#include "engine/http/HttpClient.h"
#include "engine/http/HttpError.h"
#include "engine/log/Log.h"
#include "host/config/GameBuildConfig.h"
#include "host/content/AddressableMgr.h"
#include "host/content/VlBuild.h"
#include "host/launcher/AddressableUpdater.h"
#include "host/ui/LanguageMgr.h"
#include "host/ui/UpdateView.h"
#include "host/version/UpdateHelp.h"

namespace velmor::host {

using engine::FileSystem;
using engine::HttpClient;
using engine::HttpRequest;
using engine::HttpResult;
using engine::Log;
using engine::Routine;

namespace {

constexpr double CATALOG_TIMEOUT_SECONDS = 6;
constexpr double BACKGROUND_TIMEOUT_SECONDS = 30;

// A file download request into target, sent; null (and logged) when it could not be sent.
std::shared_ptr<HttpRequest> SendFileRequest(const std::string& url, const std::string& target,
                                             double timeoutSeconds) {
  std::shared_ptr<HttpRequest> request = HttpClient::Get(url);
  request->SetTimeout(timeoutSeconds);
  request->SetDownloadFile(target);
  try {
    request->Send();
  } catch (const engine::HttpError& e) {
    Log::ErrorF("cannot request {}: {}", url, e.what());
    return nullptr;
  }
  return request;
}

// Logs a failed download's result; false when the request succeeded.
bool Failed(const std::shared_ptr<HttpRequest>& request) {
  if (!request) return true;
  if (request->result() == HttpResult::Success) return false;
  Log::ErrorF("{} {}: {}", request->url(), engine::HttpResultName(request->result()),
              request->error());
  return true;
}

}  // namespace

std::optional<std::string> UpdateHelp::CurrentCatalogHash() const {
  const std::optional<std::string>& hash = AddressableMgr::Instance().catalogHash;
  if (!hash || !FileSystem::IsPlainFileName(*hash)) return std::nullopt;
  return hash;
}

void UpdateHelp::ShowRetryTip(const std::string& text) {
  if (!updateView) return;
  updateView->SetTipText(text);
  std::weak_ptr<AddressableUpdater> weakLauncher = updater;
  updateView->SetTipBtnCB([weakLauncher] {
    std::shared_ptr<AddressableUpdater> launcher = weakLauncher.lock();
    if (!launcher || launcher->IsDestroyed()) return;
    engine::Task<void> check = launcher->StartCheckVersion();
  });
}

bool UpdateHelp::IsHasCatalog(const std::string& catalog) const {
  return FileSystem::IsFile(VlBuild::getCatalogPath() + catalog + ".bundle");
}

Routine UpdateHelp::DownCatalogJson() {
  std::shared_ptr<UpdateHelp> keepAlive = weak_from_this().lock();
  GameBuildConfig& config = GameBuildConfig::Instance();

  std::optional<std::string> hash = CurrentCatalogHash();
  std::shared_ptr<HttpRequest> catalogRequest;
  std::string target;
  if (hash) {
    const std::string name = "settings_" + *hash + ".json";
    const std::string url = VlBuild::catalog_url() + name;
    target = VlBuild::getCatalogPath() + name;
    Log::Info(url);
    FileSystem::CreateDirectories(VlBuild::getCatalogPath());
    catalogRequest = SendFileRequest(url, target, CATALOG_TIMEOUT_SECONDS);
    while (catalogRequest && !catalogRequest->IsDone()) co_yield nullptr;
  } else {
    Log::Error("DownCatalogJson: no catalog hash selected");
  }

  if (Failed(catalogRequest)) {
    Log::Error("DownCatalog json失败，请检查网络并重试！");
    if (!target.empty()) config.DeleteFile(target);
    ShowRetryTip(LanguageMgr::Instance().GetLanguageByCodeDefine(5));
    co_return;
  }
  Log::Info("DownCatalog json 下载成功！");
  std::shared_ptr<AddressableUpdater> launcher = Launcher();
  if (launcher) launcher->StartRoutine(DownCatalogBundle());
}

Routine UpdateHelp::DownCatalogBundle() {
  std::shared_ptr<UpdateHelp> keepAlive = weak_from_this().lock();
  GameBuildConfig& config = GameBuildConfig::Instance();

  std::optional<std::string> hash = CurrentCatalogHash();
  std::shared_ptr<HttpRequest> catalogRequest;
  std::string target;
  if (hash) {
    const std::string name = *hash + ".bundle";
    const std::string url = VlBuild::catalog_url() + name;
    target = VlBuild::getCatalogPath() + name;
    Log::Info(url);
    FileSystem::CreateDirectories(VlBuild::getCatalogPath());
    catalogRequest = SendFileRequest(url, target, CATALOG_TIMEOUT_SECONDS);
    while (catalogRequest && !catalogRequest->IsDone()) co_yield nullptr;
  } else {
    Log::Error("DownCatalogBundle: no catalog hash selected");
  }

  const bool failed = Failed(catalogRequest);
  if (failed) {
    Log::Error("DownCatalog bundle失败，请检查网络并重试！");
    if (!target.empty()) config.DeleteFile(target);
    ShowRetryTip(LanguageMgr::Instance().GetLanguageByCodeDefine(5));
  } else {
    Log::Info("DownCatalog bundle 下载成功！");
  }

  co_yield engine::WaitSeconds{0.05};

  if (failed) co_return;
  std::shared_ptr<AddressableUpdater> launcher = Launcher();
  if (launcher) launcher->StartRoutine(launcher->checkUpdate());
}

void UpdateHelp::RemoveCatalogBundle() {
  std::optional<std::string> hash = CurrentCatalogHash();
  if (!hash) {
    // Nothing selected (the direct start): there are no catalog files of ours to remove.
    Log::Info("RemoveCatalogBundle: no catalog hash selected, nothing removed");
    return;
  }
  GameBuildConfig& config = GameBuildConfig::Instance();
  for (const std::string& name : {"settings_" + *hash + ".json", *hash + ".bundle"}) {
    const std::string path = VlBuild::getCatalogPath() + name;
    Log::Info("------RemoveCatalogBundle--" + path);
    if (config.IsFileExist(path)) config.DeleteFile(path);
  }
  RemoveCatalogJsonBundle();
}

void UpdateHelp::RemoveCatalogJsonBundle() {
  std::optional<std::string> hash = CurrentCatalogHash();
  if (!hash) return;
  GameBuildConfig& config = GameBuildConfig::Instance();
  for (const std::string& name : {*hash + ".json", *hash + ".hash"}) {
    const std::string path = VlBuild::getAACatalogPath() + name;
    Log::Info("------RemoveCatalogJsonBundle--" + path);
    if (config.IsFileExist(path)) config.DeleteFile(path);
  }
}

Routine UpdateHelp::DownChangeBg() {
  std::shared_ptr<UpdateHelp> keepAlive = weak_from_this().lock();
  GameBuildConfig& config = GameBuildConfig::Instance();

  // Checked when the reply was read; checked again because it names a file.
  if (!FileSystem::IsPlainFileName(changeBG)) co_return;
  const std::string target = config.GetWritablePath() + changeBG;
  const std::string url = VlBuild::bg_url() + changeBG;
  Log::Info(url);
  std::shared_ptr<HttpRequest> bgRequest = SendFileRequest(url, target, BACKGROUND_TIMEOUT_SECONDS);
  while (bgRequest && !bgRequest->IsDone()) co_yield nullptr;

  if (Failed(bgRequest)) {
    Log::Error("DownChangeBg 失败，请检查网络并重试！");
    config.DeleteFile(target);
    co_return;
  }
  Log::Info("DownChangeBg 下载成功！");
  if (updateView) updateView->ChangeBG(target);
}

}  // namespace velmor::host
