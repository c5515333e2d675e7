#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/content/format/ContentSettings.h"
#include "engine/content/runtime/ContentHandle.h"
#include "engine/content/runtime/ContentLocation.h"
#include "engine/content/runtime/ContentLocator.h"
#include "engine/content/runtime/LoadSceneMode.h"
#include "engine/content/runtime/LoadedScene.h"
#include "engine/content/runtime/OperationHandle.h"
#include "engine/content/runtime/TextAsset.h"

namespace velmor::engine::content {

// The content system: a static facade, main thread only.
//
// Initialising resolves the settings location (primary key SETTINGS_KEY, default id the
// packaged asset folder's settings file) through the location-remapping hook, reads it, then
// resolves and loads the main catalog (primary key MAIN_CATALOG_KEY) through the hook, checks
// its digest against the settings (and its Ed25519 signature when the package settings carry
// a public key), and builds the locators and the in-memory cache index.
//
// Ids may be plain paths, file://, jar:file://PACKAGE!/assets/NAME, or http(s) URLs; the
// placeholders {ContentRoot} (ContentRoot()) and {PackageRoot} (the packaged asset folder)
// are expanded before the hook sees an id. Bundles whose resolved id is local (packed in the
// package) are read in place and never downloaded; remote bundles are downloaded into the
// bundle cache as <digest>.bundle, resumably, and verified while they stream in.
//
// Catalog failures are logged as errors naming the catalog file with the prefix "catalog_"
// inside the text, e.g. "Failed to load content catalog_<hash>.bundle: digest mismatch ...".
//
// Verification of loads: a bundle downloaded and verified in this run is read from the cache
// without hashing it again; any other bundle (packed in the package, or cached by an earlier
// run) is hashed against the catalog digest as it is read, before a byte of it is handed out.
class ContentSystem {
 public:
  static constexpr std::string_view SETTINGS_KEY = ContentSettings::SETTINGS_KEY;
  static constexpr std::string_view MAIN_CATALOG_KEY = ContentSettings::CATALOG_KEY;
  static constexpr std::string_view SIGNATURE_KEY = "ContentCatalogSignature";
  // Bundle requests in flight at once. The HTTP client opens at most 8 connections per host and
  // starts a queued request on its own thread the moment a connection frees up, so the main
  // loop's frame rate does not pace a download of many small bundles. Queued requests hold no
  // file or buffer until their reply starts.
  static constexpr int MAX_CONCURRENT_DOWNLOADS = 32;

  using LocationRemapHook = std::function<std::string(const ContentLocation&)>;

  // --- Set-up ---
  // The location-remapping hook: called for every location the system is about to load, on
  // the main thread; its result is the id loaded from. Empty: ids are used as they are.
  static void SetLocationRemapHook(LocationRemapHook transform);
  static const LocationRemapHook& GetLocationRemapHook();
  // The hook's answer for `location` (its own id without a hook).
  static std::string RemapLocation(const ContentLocation& location);

  // The settings file read by the next StartInitialize. A plain file name is looked up in the
  // packaged asset folder; a bare catalog hash h names ContentRoot()/catalog/settings_h.json;
  // a path or URL is used as it is. Empty: the packaged "content_settings.json".
  static void SetSettingsFileName(std::string name);
  static const std::string& SettingsFileName();
  // The default settings location's id for the current settings file name.
  static std::string SettingsInternalId();

  // The content download root (HOST + "/update" of the package's content download host
  // setting, as the player overrides it). SetContentRoot replaces it (empty: back to the
  // setting).
  static void SetContentRoot(std::string root);
  static std::string ContentRoot();

  // Folder (under the writable data directory) of the cached copies of remote catalogs:
  // NAME + ".json" with its digest in NAME + ".hash".
  static std::string CatalogCacheFolderName();
  static std::string CatalogCachePath();  // writableDataPath + "/" + folder name
  // Folder of downloaded bundles (<digest hex>.bundle, .part, .part.etag).
  static std::string BundleCachePath();

  // --- Initialise and catalogs ---
  static OperationHandle StartInitialize();
  static bool IsInitialized();
  // The catalog hash in use (empty before a successful initialise).
  static std::string CatalogHash();
  // Succeeds with the catalogs needing an update (normally none); fails when the remote hash
  // named by the settings cannot be fetched. Without anything remote configured it succeeds
  // with an empty list.
  static ContentHandle<std::vector<std::string>> CheckCatalogs();

  // --- Locators ---
  static const std::vector<std::shared_ptr<ContentLocator>>& Locators();
  // Locations of a key or label across all locators (empty when unknown or uninitialised).
  static std::vector<ContentLocation> Locate(std::string_view key);

  // Bytes of the bundles `keys` need (dependencies included) that are neither cached nor
  // packed. Answered from memory: no file-system calls.
  static std::int64_t GetDownloadSize(const std::vector<std::string>& keys);
  // The same as an operation. It walks the keys' locations a bounded number a frame, so a
  // label naming every location of a big catalog costs no long frame; a short walk is made at
  // once. It completes in the next frame at the earliest (at once with WaitForCompletion,
  // which walks the rest in the calling frame). Its PercentComplete() is the share walked, 1
  // once the answer is known. It fails when another catalog is installed before it has
  // answered (a re-initialise with the same catalog does not matter).
  static ContentHandle<std::int64_t> QueryDownloadSize(const std::vector<std::string>& keys);
  // A size query asks the location-remapping hook once for every bundle not yet asked (is it
  // read from a server or in place?). This asks it ahead, for at most `maxBundles` bundles of
  // the catalog in use per call: called once a frame before a size query, a big catalog
  // costs no long frame. True once every bundle not cached has been asked (until a new
  // catalog or hook); the size query then makes no hook calls.
  static constexpr std::size_t ASK_AHEAD_PER_FRAME = 8192;
  static bool AskHookAhead(std::size_t maxBundles = ASK_AHEAD_PER_FRAME);

  // Downloads the bundles the locations need that are not cached or packed, at most
  // MAX_CONCURRENT_DOWNLOADS at a time. Progress: GetDownloadStatus() of the handle.
  static OperationHandle StartBundleDownload(const std::vector<ContentLocation>& locations);
  static OperationHandle StartBundleDownload(const ContentLocationList& locations);
  static OperationHandle StartBundleDownload(const std::vector<std::string>& keys);
  // errno of the latest bundle that could not be written into the bundle cache since the last
  // StartBundleDownload (0: none): ENOSPC tells a full disk from a bad network.
  static int LastCacheWriteError();

  // --- Loads ---
  // The bytes of the text asset at `address`, from its bundle (downloaded first if needed).
  static ContentHandle<TextAsset> StartTextLoad(std::string address);
  template <typename T>
  requires std::is_same_v<T, TextAsset>
  static ContentHandle<T> StartAssetLoad(std::string address) {
    return StartTextLoad(std::move(address));
  }
  // Builds the scene at `address` with the scene manager. With activateOnLoad the handle
  // completes once the scene is active; otherwise once it is built and waiting, and
  // Result().ActivateAsync() activates it. Priority orders nothing here (one load at a time
  // is all the scene layer does) and is kept for the callers' sake.
  static ContentHandle<LoadedScene> StartSceneLoad(std::string address,
                                                   LoadSceneMode mode = LoadSceneMode::Single,
                                                   bool activateOnLoad = true, int priority = 100);

  // Releases a handle (it turns invalid). Releasing a scene handle leaves the scene alone.
  template <typename T>
  static void Release(ContentHandle<T>& handle) {
    handle.Release();
  }
  static void Release(OperationHandle& handle) { handle.Release(); }
};

}  // namespace velmor::engine::content
