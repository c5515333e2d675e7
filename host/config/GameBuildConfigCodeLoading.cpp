// Loading the downloadable code: supplementary metadata for old hosts, then the game's code
// files in list order, from the content system or, in the test mode, from a development
// server.
//
// The test mode runs code fetched over plain HTTP without any digest check, so it only works
// in development builds: with IsRel set it is refused (logged once) and the code comes from
// the content system, whose bundles are verified.

#include <fmt/format.h>

#include <memory>
#include <span>
#include <utility>

#include "engine/code/CodeRuntime.h"
#include "engine/content/runtime/ContentSystem.h"
#include "engine/core/Awaiters.h"
#include "engine/http/HttpClient.h"
#include "engine/log/Log.h"
#include "engine/scene/SceneObject.h"
#include "host/config/AotGenericFix.h"
#include "host/config/GameBuildConfig.h"
#include "host/content/VlVersionUtilAot.h"
#include "host/launcher/AddressableUpdater.h"
#include "host/launcher/LauncherMessages.h"

namespace velmor::host {

using engine::HttpClient;
using engine::HttpRequest;
using engine::HttpResult;
using engine::Log;
using engine::Task;
using engine::code::CodeRuntime;
using engine::code::MetadataLoadResult;
using engine::code::MetadataMode;
using engine::content::ContentHandle;
using engine::content::ContentSystem;
using engine::content::OperationError;
using engine::content::OperationStatus;
using engine::content::TextAsset;

namespace {

// Both content-system loaders log this text, the async one before raising and the blocking one
// before returning nothing.
std::string CodeFileLoadFailed(const std::string& dllName) {
  return std::string(messages::CODE_FILE_LOAD_FAILED_BEFORE) + dllName +
         std::string(messages::CODE_FILE_LOAD_FAILED_AFTER);
}

// Joined directly with the listed name, so the trailing slash is required: "a.bytes" becomes
// "Assets/AssetPackage/a.bytes".
constexpr const char* ASSET_ROOT = "Assets/AssetPackage/";
// Host code versions from this one on need no supplementary metadata.
constexpr int METADATA_FREE_VERSION = 4;

// Whether the code comes from the test download. A release build never takes it.
bool UseTestDownload(const GameBuildConfig& config) {
  // Tested before IsRel so that a build without the test flag never logs the refusal below.
  if (!config._bTestUpdateDll()) return false;
  if (!config.IsRel()) return true;
  // Static, so the warning appears once per process although each loading step asks this question
  // again.
  static bool refusalLogged = false;
  if (!refusalLogged) {
    refusalLogged = true;
    Log::Warning(
        "Test code download refused: this is a release build (IsRel); the code loads from the "
        "content system");
  }
  return false;
}

// Returns a reference into s_assetDatas, not a copy, so the entry must stay in place while a
// caller's span is in use. A missing entry means its download failed or never ran, and this is
// where that ends the loading.
const std::vector<std::uint8_t>& DownloadedBytes(const std::string& entry) {
  auto found = GameBuildConfig::s_assetDatas.find(entry);
  if (found == GameBuildConfig::s_assetDatas.end()) {
    throw BuildConfigError("the test code download holds no bytes for " + entry);
  }
  return found->second;
}

// The result is only logged; a result other than success does not stop the remaining entries.
void LoadMetadata(const std::string& entry, std::span<const std::uint8_t> bytes,
                  MetadataMode mode) {
  const MetadataLoadResult ret = CodeRuntime::Instance().LoadMetadataForAOTAssembly(bytes, mode);
  Log::Info(fmt::format("LoadMetadataForAOTAssembly:{0}. mode:{1} ret:{2}", entry,
                        engine::code::ToString(mode), engine::code::ToString(ret)));
}

// Fetches one file of the test download into s_assetDatas.
Task<void> DownloadOne(const GameBuildConfig& config, const std::string& entry, bool noCache) {
  const std::string url = config.GetWebRequestPathEx(entry);
  Log::Info("start download asset:" + url);
  Log::Warning("Test code download: " + url +
               " is fetched without verification and runs as game code (development builds "
               "only)");
  std::shared_ptr<HttpRequest> request = HttpClient::Get(url);
  // Set for the code files and not for the metadata files, so a rebuilt code file is not answered
  // from an HTTP cache.
  if (noCache) request->SetRequestHeader("Cache-Control", "no-cache");
  request->Send();
  co_await request;
  if (request->result() == HttpResult::Success) {
    const auto data = request->data();
    Log::Info(fmt::format("dll:{0}  size:{1}", entry, data.size()));
    // Copies the bytes out before Dispose below, and replaces what an earlier download stored
    // under the same name.
    GameBuildConfig::s_assetDatas[entry] = std::vector<std::uint8_t>(data.begin(), data.end());
  } else {
    // A failed file leaves no entry and raises nothing here; DownloadedBytes raises later when the
    // loader asks for it.
    Log::Error(request->error());
  }
  request->Dispose();
}

}  // namespace

// Returns true once the code is loaded. False means this call only ran the test download and then
// entered the game through the updater; with s_assetDatas filled, a later call skips the download
// and goes on to load.
Task<bool> GameBuildConfig::LoadAssemblies() {
  if (UseTestDownload(*this) && s_assetDatas.empty()) {
    engine::Ref<engine::SceneObject> mgr = engine::SceneObject::Find("Mgr");
    engine::Ref<AddressableUpdater> updater;
    if (mgr) updater = mgr->GetComponent<AddressableUpdater>();
    if (!updater) Log::Error("LoadAssemblies: no AddressableUpdater on \"Mgr\" to enter the game");
    // Holds its own reference to the updater, and does nothing when none was found, so the
    // download still runs to its end.
    std::function<void()> enterGame = [updater] {
      if (updater) updater->EnterGame();
    };
    Task<void> download = DownLoadAssets(std::move(enterGame));
    co_await download;
    co_return false;
  }
  // Keeps a repeated call from loading the same code twice.
  if (_bInitAot) co_return true;
  Task<bool> metadata = LoadMetadataForAOTAssemblies();
  co_await metadata;
  Task<bool> code = LoadUpdateDll();
  co_await code;
  // Set only after both steps have ended, so a load that raised leaves it false and the next call
  // tries again.
  _bInitAot = true;
  co_return true;
}

// Unlike LoadAssemblies, this waits for the download without a callback and goes on to load in the
// same call. It neither reads nor sets _bInitAot.
Task<bool> GameBuildConfig::LoadAssembliesToWebGL() {
  if (UseTestDownload(*this) && s_assetDatas.empty()) {
    Task<void> download = DownLoadAssets();
    co_await download;
  }
  Task<bool> metadata = LoadMetadataForAOTAssemblies();
  co_await metadata;
  Task<bool> code = LoadUpdateDll();
  co_await code;
  co_return true;
}

Task<bool> GameBuildConfig::LoadMetadataForAOTAssemblies() {
  Script::Update::AotGenericFix fix;
  // Runs before the version check, so host versions that need no metadata get it too.
  fix.RefBuiltinAOT();
  // Version 3 loads the list below, version 4 returns here. DownLoadAssets must use the same
  // limit, or DownloadedBytes would raise for metadata that was never fetched.
  if (VlVersionUtilAot::getVersion() >= METADATA_FREE_VERSION) co_return true;
  const MetadataMode mode = MetadataMode::Superset;
  if (UseTestDownload(*this)) {
    for (const std::string& entry : AOTMetaAssemblyNames) {
      LoadMetadata(entry, DownloadedBytes(entry), mode);
    }
    co_return true;
  }
  for (const std::string& entry : AOTMetaAssemblyNames) {
    Task<std::optional<std::vector<std::uint8_t>>> load = GetAssetDataAsync(entry);
    std::optional<std::vector<std::uint8_t>> bytes = co_await load;
    // Empty only when the load ended as neither succeeded nor failed; a failed load has already
    // raised in GetAssetDataAsync.
    if (bytes) LoadMetadata(entry, *bytes, mode);
  }
  co_return true;
}

// Each file is awaited before the next starts, so the code is loaded in the order of
// UpdateAssemblyNames.
Task<bool> GameBuildConfig::LoadUpdateDll() {
  if (UseTestDownload(*this)) {
    for (const std::string& entry : UpdateAssemblyNames) {
      CodeRuntime::Instance().LoadAssembly(entry,
                                           std::span<const std::uint8_t>(DownloadedBytes(entry)));
    }
    co_return true;
  }
  for (const std::string& entry : UpdateAssemblyNames) {
    Task<std::optional<std::vector<std::uint8_t>>> load = GetAssetDataAsync(entry);
    std::optional<std::vector<std::uint8_t>> bytes = co_await load;
    if (!bytes) continue;
    CodeRuntime::Instance().LoadAssembly(entry, std::span<const std::uint8_t>(*bytes));
    Log::Info("LoadUpdateDll:" + entry);
  }
  co_return true;
}

// Fetches one file at a time. The callback runs even when some files failed, because DownloadOne
// only logs a failure; an empty callback is skipped.
Task<void> GameBuildConfig::DownLoadAssets(std::function<void()> onDownloadComplete) {
  for (const std::string& entry : UpdateAssemblyNames) {
    Task<void> one = DownloadOne(*this, entry, true);
    co_await one;
  }
  if (VlVersionUtilAot::getVersion() < METADATA_FREE_VERSION) {
    for (const std::string& entry : AOTMetaAssemblyNames) {
      Task<void> one = DownloadOne(*this, entry, false);
      co_await one;
    }
  }
  if (onDownloadComplete) onDownloadComplete();
}

// Takes the name by value: the coroutine keeps its own copy across the wait, whatever happens to
// the caller's string.
Task<std::optional<std::vector<std::uint8_t>>> GameBuildConfig::GetAssetDataAsync(
    std::string dllName) {
  ContentHandle<TextAsset> load = ContentSystem::StartAssetLoad<TextAsset>(ASSET_ROOT + dllName);
  // Waits without the raise, so the failure is logged here before it ends the loading.
  std::shared_ptr<engine::content::ContentOperation> operation = load.Operation();
  if (operation) co_await operation;
  Log::Info("GetAssetDataAsync finished: " + dllName);
  switch (load.Status()) {
    case OperationStatus::Succeeded:
      co_return load.Result().bytes;
    case OperationStatus::Failed:
      Log::Error(CodeFileLoadFailed(dllName));
      throw OperationError(load.OperationException());
    default:
      co_return std::nullopt;
  }
}

// Blocking counterpart of GetAssetDataAsync. It logs a failure and returns nothing instead of
// raising, so a caller must test the result.
std::optional<std::vector<std::uint8_t>> GameBuildConfig::GetAssetData(const std::string& dllName) {
  ContentHandle<TextAsset> load = ContentSystem::StartAssetLoad<TextAsset>(ASSET_ROOT + dllName);
  const OperationStatus status = load.WaitForCompletion();
  Log::Info("GetAssetData finished: " + dllName);
  if (status == OperationStatus::Succeeded) return load.Result().bytes;
  if (status == OperationStatus::Failed) Log::Error(CodeFileLoadFailed(dllName));
  return std::nullopt;
}

}  // namespace velmor::host
