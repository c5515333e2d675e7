/*
 * Redirects content locations to downloaded or packaged files, and starts the content system with
 * its outcome reported later. The remap hook reads catalogHash each time it resolves a location,
 * so the hash has to be selected before InitAA starts loading the settings and catalog. InitAA
 * passes the operation's result to DelayAction, which hands it to the launcher component. The
 * label list stands apart and is built from a stored preference.
 */
#include "host/content/AddressableMgr.h"

#include <exception>
#include <string_view>
#include <utility>

#include "engine/app/Application.h"
#include "engine/app/FileSystem.h"
#include "engine/content/runtime/ContentSystem.h"
#include "engine/log/Log.h"
#include "engine/prefs/Prefs.h"
#include "engine/scene/SceneObject.h"
#include "host/common/ObjectSingleton.h"
#include "host/config/GameBuildConfig.h"
#include "host/content/VlBuild.h"
#include "host/launcher/AddressableUpdater.h"

namespace velmor::host {

using engine::Log;
using engine::content::ContentLocation;
using engine::content::ContentSystem;
using engine::content::OperationHandle;
using engine::content::OperationStatus;

AddressableMgr* AddressableMgr::_instance = nullptr;

AddressableMgr& AddressableMgr::Instance() {
  return ObjectSingleton::Get(_instance, &AddressableMgr::Init);
}

void AddressableMgr::Init() {
  Log::Info("AddressableMgr init");
  // The hook outlives every scene: the instance is never deleted.
  ContentSystem::SetLocationRemapHook(
      [this](const ContentLocation& location) { return InternalIdTransformFunc(location); });
}

// Call this only with a hash selected, since the error branch dereferences catalogHash;
// InternalIdTransformFunc checks that first. getCatalogPath() ends in a slash, so the name is
// simply appended.
std::string AddressableMgr::CatalogFilePath(const std::string& fileName) const {
  // The hash comes from the version reply: it must not lead out of the catalog folder.
  if (!engine::FileSystem::IsPlainFileName(fileName)) {
    Log::ErrorF("AddressableMgr: the catalog hash \"{}\" does not make a plain file name",
                *catalogHash);
    return {};
  }
  return VlBuild::getCatalogPath() + fileName;
}

std::string AddressableMgr::InternalIdTransformFunc(const ContentLocation& location) {
  const std::string_view key = location.PrimaryKey();
  const engine::content::BundleRequestOptions* options = location.Data();
  // Null options separate the catalog files from the bundles. With the hash "abc" the two keys
  // give settings_abc.json and abc.bundle; other keys fall through to their own id.
  if (options == nullptr && catalogHash) {
    if (key == ContentSystem::SETTINGS_KEY) {
      std::string path = CatalogFilePath("settings_" + *catalogHash + ".json");
      Log::Info("RuntimeData = " + path);
      return path;
    }
    if (key == ContentSystem::MAIN_CATALOG_KEY) {
      std::string path = CatalogFilePath(*catalogHash + ".bundle");
      Log::Info("RuntimeData = " + path);
      return path;
    }
  }
  if (options != nullptr) {
    std::string name(key);
    bool packed = false;
    try {
      // If the build configuration throws, packed stays false and the bundle keeps its own id,
      // instead of the exception leaving the hook.
      packed = GameBuildConfig::Instance().CheckGroup(name);
    } catch (const std::exception& e) {
      Log::ErrorF("AddressableMgr: no build configuration for packed bundles: {}", e.what());
    }
    // The name becomes part of a path, so even a listed bundle keeps its own id when its key is
    // not a plain file name.
    if (packed && engine::FileSystem::IsPlainFileName(name)) {
      return engine::Application::packagedAssetsPath() + "/bundles/" + name;
    }
  }
  return std::string(location.InternalId());
}

void AddressableMgr::SetCatLogHash(const std::optional<std::string>& hash) {
  if (hash && hash->empty()) return;
  catalogHash = hash;
}

std::vector<std::string> AddressableMgr::GetAddressableLable() {
  std::vector<std::string> labels{"default"};
  const std::string groups = engine::Prefs::GetString("groub_lables", "");
  if (groups.empty()) return labels;
  std::size_t start = 0;
  // For "a;b;;a;default" the pieces are a, b, an empty one, a and default, which leaves the list
  // default, a, b.
  while (true) {
    const std::size_t end = groups.find(';', start);
    std::string piece =
        groups.substr(start, end == std::string::npos ? std::string::npos : end - start);
    bool listed = false;
    for (const std::string& label : labels) listed = listed || label == piece;
    if (!piece.empty() && !listed) {
      // Logged before the move, which leaves piece without a dependable value.
      Log::Info(piece);
      labels.push_back(std::move(piece));
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return labels;
}

void AddressableMgr::DelayAction(float duration, std::function<void()> cb) {
  // Looked up afresh on each call, so no launcher is kept here between calls.
  engine::Ref<engine::SceneObject> mgr = engine::SceneObject::Find("Mgr");
  if (!mgr) return;
  engine::Ref<AddressableUpdater> updater = mgr->GetComponent<AddressableUpdater>();
  if (!updater) return;
  updater->DelayActionFunc(duration, std::move(cb));
}

void AddressableMgr::InitAA(std::function<void(bool)> cb) {
  OperationHandle init = ContentSystem::StartInitialize();
  // The callback holds the handle: an operation nobody holds is dropped before it completes.
  // Callbacks are let go once they have run, which ends the cycle.
  init.Completed([cb = std::move(cb), init](const OperationHandle& handle) {
    // Only these two outcomes report; with any other status cb is not called.
    switch (handle.Status()) {
      case OperationStatus::Failed:
        // The reason goes first as a warning: the launcher reacts to some error lines, and
        // this line must stay the one it shows.
        Log::Warning("AddressableMgr InitAA: " + handle.OperationException());
        Log::Error("AddressableMgr InitAA 初始化异常，请重试。(0)");
        // Takes its own copy of cb, because the completion callback may be gone before the delay
        // ends. The test inside matters because calling an empty std::function throws.
        DelayAction(0.001f, [cb] {
          if (cb) cb(false);
        });
        break;
      case OperationStatus::Succeeded:
        Log::Info("AddressableMgr InitAA success");
        DelayAction(0.001f, [cb] {
          if (cb) cb(true);
        });
        break;
      default:
        break;
    }
  });
}

}  // namespace velmor::host
