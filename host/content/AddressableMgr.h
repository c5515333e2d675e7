#pragma once
// The content-system manager: one instance per process, created on first use. Creating it
// installs the location-remapping hook, which stays installed for the rest of the process
// (the game code loads content through it too), so take Instance() before the content system
// first initialises.
//
// The hook, in order:
//   1. with a catalog hash selected, the settings location ("RuntimeData") maps to
//      getCatalogPath() + "settings_" + hash + ".json" and the main catalog location to
//      getCatalogPath() + hash + ".bundle" (both logged "RuntimeData = " + path);
//   2. a bundle listed in the packed group file maps into the package:
//      packagedAssetsPath + "/bundles/" + its primary key;
//   3. anything else keeps its own id.
//
// Main loop only.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmor::engine::content {
class ContentLocation;
}

namespace velmor::host {

class ObjectSingleton;

class AddressableMgr {
 public:
  static AddressableMgr& Instance();

  // The catalog hash selected by the version check; absent: no catalog remapping.
  std::optional<std::string> catalogHash;

  // "" keeps the current hash; nullopt clears it; anything else replaces it.
  void SetCatLogHash(const std::optional<std::string>& hash);
  // "default", then the pieces of the text preference "groub_lables" (split at ";") that are
  // not empty and not listed yet, each logged. A new list on every call.
  std::vector<std::string> GetAddressableLable();
  // Runs cb once after `duration` seconds through the launcher on "Mgr"; when that object or
  // its launcher is gone, nothing happens and cb never runs.
  static void DelayAction(float duration, std::function<void()> cb);
  // Initialises the content system; cb(true) on success, cb(false) on failure, always in a
  // later frame through DelayAction (so never when the launcher is gone).
  void InitAA(std::function<void(bool)> cb);

 protected:
  // Logs "AddressableMgr init" and installs the hook.
  void Init();

 private:
  friend class ObjectSingleton;
  AddressableMgr() = default;
  AddressableMgr(const AddressableMgr&) = delete;
  AddressableMgr& operator=(const AddressableMgr&) = delete;

  std::string InternalIdTransformFunc(const engine::content::ContentLocation& location);
  // Path of a catalog file of the selected hash; "" (which no load can open) when the hash
  // does not make a plain file name.
  std::string CatalogFilePath(const std::string& fileName) const;

  static AddressableMgr* _instance;
};

}  // namespace velmor::host
