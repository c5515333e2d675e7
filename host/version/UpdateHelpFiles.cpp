// The catalog files of the selected hash and the background image the version reply names:
// presence test, downloads (frame-driven routines on the launcher object) and removal.
//
// Every download goes through the HTTP client's file mode, which writes a temp file beside the
// target and renames it into place only when the whole body arrived; a failure of any kind
// (a body that could not be written whole included) counts as a failed download. Each has a
// size cap (package settings) enforced as the body arrives. A downloaded settings file is
// accepted only when it is the selected hash's (CatalogFileCheck), a background only when it
// is an image within the limits; anything else is deleted, like a failed download.

#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <string>

#include "engine/app/Application.h"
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
#include "host/version/CatalogFileCheck.h"
#include "host/version/UpdateHelp.h"

namespace velmor::host {

using engine::Application;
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
                                             double timeoutSeconds, std::int64_t capBytes) {
  std::shared_ptr<HttpRequest> request = HttpClient::Get(url);
  request->SetTimeout(timeoutSeconds);
  request->SetDownloadFile(target);
  if (capBytes > 0) request->SetMaxBodyBytes(static_cast<std::uint64_t>(capBytes));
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
  const std::string bundle = VlBuild::getCatalogPath() + catalog + ".bundle";
  if (!FileSystem::IsFile(bundle)) return false;
  // A kept settings file that is not this catalog's would fail every start: it goes, and
  // with it the catalog, so both are fetched again.
  const std::string settings = VlBuild::getCatalogPath() + "settings_" + catalog + ".json";
  if (!FileSystem::Exists(settings)) return true;
  const std::string problem = CatalogFileCheck::SettingsProblem(settings, catalog);
  if (problem.empty()) return true;
  Log::WarningF("the cached catalog settings are refused: {}; fetching the catalog files again",
                problem);
  GameBuildConfig& config = GameBuildConfig::Instance();
  config.DeleteFile(settings);
  config.DeleteFile(bundle);
  return false;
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
    catalogRequest = SendFileRequest(url, target, CATALOG_TIMEOUT_SECONDS,
                                     Application::settings().settingsFileCap);
    while (catalogRequest && !catalogRequest->IsDone()) co_yield nullptr;
  } else {
    Log::Error("DownCatalogJson: no catalog hash selected");
  }

  bool refused = false;
  if (!Failed(catalogRequest)) {
    const std::string problem = CatalogFileCheck::SettingsProblem(target, *hash);
    refused = !problem.empty();
    if (refused) Log::Error("DownCatalogJson: refused: " + problem);
  }
  if (refused || Failed(catalogRequest)) {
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
    catalogRequest = SendFileRequest(url, target, CATALOG_TIMEOUT_SECONDS,
                                     Application::settings().catalogFileCap);
    while (catalogRequest && !catalogRequest->IsDone()) co_yield nullptr;
  } else {
    Log::Error("DownCatalogBundle: no catalog hash selected");
  }

  // Its digest is checked by the content system against the settings file, which names the
  // selected hash: a catalog of another build fails that initialisation like a corrupt one.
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
  const engine::PackageSettings settings = Application::settings();
  std::shared_ptr<HttpRequest> bgRequest =
      SendFileRequest(url, target, BACKGROUND_TIMEOUT_SECONDS, settings.backgroundFileCap);
  while (bgRequest && !bgRequest->IsDone()) co_yield nullptr;

  if (Failed(bgRequest)) {
    Log::Error("DownChangeBg 失败，请检查网络并重试！");
    config.DeleteFile(target);
    co_return;
  }
  const std::string problem = CatalogFileCheck::BackgroundFileProblem(
      target, settings.backgroundFileCap, settings.backgroundMaxSide);
  if (!problem.empty()) {
    // Kept, it would be read into memory at every start.
    Log::ErrorF("DownChangeBg: {} is not a usable background ({}); deleted", target, problem);
    config.DeleteFile(target);
    co_return;
  }
  Log::Info("DownChangeBg 下载成功！");
  if (updateView) updateView->ChangeBG(target);
}

}  // namespace velmor::host
