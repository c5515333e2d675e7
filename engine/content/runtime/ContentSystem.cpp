/*
 * Serves as the static front of the content system: the functions read or change the one
 * ContentState, or start an operation and wrap it in a handle. Settings, hook and root are stored
 * there and turned into ids and paths on request. Once a catalog is installed, keys and locations
 * are translated into its indices, which the size queries and downloads work on. Before that,
 * lookups come back empty, sizes are zero and downloads start with an empty list. The state has no
 * locking, so calls belong on the main thread.
 */
#include "engine/content/runtime/ContentSystem.h"

#include <fmt/format.h>

#include <algorithm>

#include "engine/app/Application.h"
#include "engine/content/format/PlainFileName.h"
#include "engine/content/runtime/AssetLoadOperation.h"
#include "engine/content/runtime/CatalogCheckOperation.h"
#include "engine/content/runtime/ContentState.h"
#include "engine/content/runtime/DownloadOperation.h"
#include "engine/content/runtime/DownloadSizeOperation.h"
#include "engine/content/runtime/InitializeOperation.h"

namespace velmor::engine::content {

namespace {

constexpr const char* CATALOG_CACHE_FOLDER = "content_catalogs";
constexpr const char* BUNDLE_CACHE_FOLDER = "content_bundles";

// Asked on each call and not stored, so a path made before the application is set up does not
// stick afterwards.
std::string DataPath() {
  // Before the application is set up this is a per-process temp folder (never the root).
  return Application::writableDataPath();
}

}  // namespace

// The answers in bundleRemote came from the hook before. Setting them all to -1 and moving
// askedAhead back to 0 makes every bundle be asked again; otherwise sizes and download choices
// would follow the old hook.
void ContentSystem::SetLocationRemapHook(LocationRemapHook transform) {
  ContentState& state = ContentState::Get();
  state.transform = std::move(transform);
  std::fill(state.bundleRemote.begin(), state.bundleRemote.end(), std::int8_t{-1});
  state.askedAhead = 0;
}

const ContentSystem::LocationRemapHook& ContentSystem::GetLocationRemapHook() {
  return ContentState::Get().transform;
}

// Without a hook, a location resolves to its own internal id. ContentState::ResolveBundle comes
// through here too, so the hook also decides whether a bundle counts as remote.
std::string ContentSystem::RemapLocation(const ContentLocation& location) {
  const LocationRemapHook& transform = ContentState::Get().transform;
  if (transform) return transform(location);
  return std::string(location.InternalId());
}

void ContentSystem::SetSettingsFileName(std::string name) {
  ContentState::Get().settingsFileName = std::move(name);
}

const std::string& ContentSystem::SettingsFileName() {
  return ContentState::Get().settingsFileName;
}

// Chooses among four forms of the name: empty gives the packaged settings file, a catalog hash
// gives a file under the content root's catalog folder, a plain file name gives that file in the
// packaged assets, and anything else is taken as a complete id. The hash is tested before the
// plain name, so a hash always leads to the content root.
std::string ContentSystem::SettingsInternalId() {
  const std::string& name = ContentState::Get().settingsFileName;
  const std::string assets = Application::packagedAssetsPath();
  if (name.empty()) return assets + "/" + std::string(ContentSettings::PACKAGED_FILE_NAME);
  if (IsCatalogHash(name)) {
    return ContentRoot() + "/catalog/" + ContentSettings::SettingsFileName(name);
  }
  if (IsPlainFileName(name)) return assets + "/" + name;
  return name;
}

void ContentSystem::SetContentRoot(std::string root) {
  ContentState::Get().contentRootOverride = std::move(root);
}

// An override is returned exactly as set, trailing slashes included. Only the configured host is
// trimmed: a host ending in "//" still gives a root ending in a single "/update". Callers add
// their own leading slash.
std::string ContentSystem::ContentRoot() {
  const std::string& over = ContentState::Get().contentRootOverride;
  if (!over.empty()) return over;
  std::string host = Application::settings().contentHost;
  while (!host.empty() && host.back() == '/') host.pop_back();
  return host + "/update";
}

std::string ContentSystem::CatalogCacheFolderName() { return CATALOG_CACHE_FOLDER; }

std::string ContentSystem::CatalogCachePath() { return DataPath() + "/" + CATALOG_CACHE_FOLDER; }

std::string ContentSystem::BundleCachePath() { return DataPath() + "/" + BUNDLE_CACHE_FOLDER; }

OperationHandle ContentSystem::StartInitialize() {
  return OperationHandle(InitializeOperation::Start());
}

bool ContentSystem::IsInitialized() { return ContentState::Get().catalog != nullptr; }

std::string ContentSystem::CatalogHash() {
  const auto& catalog = ContentState::Get().catalog;
  return catalog ? catalog->hash() : std::string();
}

ContentHandle<std::vector<std::string>> ContentSystem::CheckCatalogs() {
  return ContentHandle<std::vector<std::string>>(CatalogCheckOperation::Start());
}

const std::vector<std::shared_ptr<ContentLocator>>& ContentSystem::Locators() {
  return ContentState::Get().locators;
}

// Joins the results in locator order without removing duplicates. The vector `some` can be reused
// because each Locate call empties it first.
std::vector<ContentLocation> ContentSystem::Locate(std::string_view key) {
  std::vector<ContentLocation> all;
  std::vector<ContentLocation> some;
  for (const auto& locator : ContentState::Get().locators) {
    if (locator->Locate(key, some)) all.insert(all.end(), some.begin(), some.end());
  }
  return all;
}

// Collects into a set, so a bundle that several keys need counts once: if one key needs bundles 1
// and 2 and another 2 and 3, the sizes of 1, 2 and 3 are added. DownloadSize then leaves out
// cached bundles and those the hook keeps local.
std::int64_t ContentSystem::GetDownloadSize(const std::vector<std::string>& keys) {
  ContentState& state = ContentState::Get();
  if (!state.catalog) return 0;
  state.scratch.Clear();
  for (const std::string& key : keys) state.catalog->catalog().CollectBundles(key, state.scratch);
  return state.DownloadSize(state.scratch);
}

ContentHandle<std::int64_t> ContentSystem::QueryDownloadSize(const std::vector<std::string>& keys) {
  return ContentHandle<std::int64_t>(DownloadSizeOperation::Start(keys));
}

// Does a slice of the hook calls ahead of the size queries and returns true when no bundle is left
// to ask about, also when there is no catalog. Each call goes on from askedAhead, so repeated
// calls get through the whole catalog.
bool ContentSystem::AskHookAhead(std::size_t maxBundles) {
  ContentState& state = ContentState::Get();
  if (!state.catalog) return true;
  const std::size_t count = state.catalog->catalog().BundleCount();
  // Bundles already asked or cached cost no hook call; they are passed over in bounded steps.
  std::size_t asked = 0;
  std::size_t steps = 0;
  // With maxBundles 10, a call makes at most 10 hook calls and passes at most 160 bundles, so a
  // long run of cached ones cannot stretch it.
  const std::size_t maxSteps = maxBundles * 16;
  while (state.askedAhead < count && asked < maxBundles && steps < maxSteps) {
    // Moved on before the skip below, so a skipped bundle is not visited again.
    const auto b = static_cast<std::uint32_t>(state.askedAhead++);
    ++steps;
    if (state.bundleRemote[b] >= 0 || state.cached.Contains(b)) continue;
    // Called for its side effect: it stores the answer in bundleRemote, where later queries find
    // it.
    state.IsRemoteBundle(b);
    ++asked;
  }
  return state.askedAhead >= count;
}

int ContentSystem::LastCacheWriteError() { return ContentState::Get().lastCacheWriteErrno; }

namespace {

// Adds to `out` the locations of the catalog in use that stand for `l`: itself when it is one
// of that catalog's (its dependencies follow in the download), else the bundle locations of
// its key there (a location of an earlier catalog is looked up again by key).
void AddLocation(const ContentLocation& l, std::vector<std::uint32_t>& out, BundleSet& scratch) {
  // A location outside any catalog adds nothing to the download.
  if (l.CatalogIndex() == ContentLocation::NOT_IN_CATALOG) return;
  const Catalog& catalog = ContentState::Get().catalog->catalog();
  // The range is checked first, since an index from a larger earlier catalog may be past the end
  // here. The key must match too: index 7 may have been "a" there and be "b" here, and then "a" is
  // looked up by key.
  if (l.CatalogIndex() < catalog.LocationCount() &&
      catalog.Location(l.CatalogIndex()).primaryKey == l.PrimaryKey()) {
    out.push_back(l.CatalogIndex());
    return;
  }
  // A default-made set is sized on first use; later calls with the same set only clear it.
  if (scratch.Universe() != catalog.BundleCount()) scratch.Reset(catalog.BundleCount());
  scratch.Clear();
  catalog.CollectBundles(l.PrimaryKey(), scratch);
  for (std::uint32_t b : scratch.Members()) out.push_back(catalog.Bundle(b).location);
}

}  // namespace

OperationHandle ContentSystem::StartBundleDownload(const std::vector<ContentLocation>& locations) {
  ContentState& state = ContentState::Get();
  std::vector<std::uint32_t> indices;
  // With no catalog the list stays empty, yet the operation is still started, so the caller gets a
  // handle in either case.
  if (state.catalog) {
    BundleSet scratch;
    indices.reserve(locations.size());
    for (const ContentLocation& l : locations) AddLocation(l, indices, scratch);
  }
  // Cleared before the start, so LastCacheWriteError does not report a failure left by an earlier
  // download.
  state.lastCacheWriteErrno = 0;
  return OperationHandle(DownloadOperation::Start(std::move(indices), true));
}

OperationHandle ContentSystem::StartBundleDownload(const ContentLocationList& locations) {
  ContentState& state = ContentState::Get();
  std::vector<std::uint32_t> indices;
  if (state.catalog) {
    indices.reserve(locations.size());
    // Compares the catalog objects, not their hashes. The same object means its indices hold as
    // they are, with no key comparison for each.
    if (locations.IndexedCatalog() == state.catalog) {
      // The list's indices are the catalog's: taken as they are (the operation walks them a
      // bounded number a frame); only the locations kept whole are looked at here.
      BundleSet scratch;
      for (std::size_t i = 0; i < locations.size(); ++i) {
        if (locations.IsIndexed(i)) {
          indices.push_back(locations.Index(i));
        } else {
          AddLocation(locations[i], indices, scratch);
        }
      }
    } else {
      BundleSet scratch;
      // The list's indices belong to another catalog, or it has none, so each entry is made into a
      // ContentLocation and matched by key.
      for (const ContentLocation& l : locations) AddLocation(l, indices, scratch);
    }
  }
  state.lastCacheWriteErrno = 0;
  return OperationHandle(DownloadOperation::Start(std::move(indices), true));
}

// Keys are expanded to bundles here, before the operation starts. The set drops bundles shared
// between keys, and the list follows the set's order, not that of the keys.
OperationHandle ContentSystem::StartBundleDownload(const std::vector<std::string>& keys) {
  ContentState& state = ContentState::Get();
  std::vector<std::uint32_t> bundles;
  if (state.catalog) {
    const Catalog& catalog = state.catalog->catalog();
    BundleSet set(catalog.BundleCount());
    for (const std::string& key : keys) catalog.CollectBundles(key, set);
    for (std::uint32_t b : set.Members()) bundles.push_back(catalog.Bundle(b).location);
  }
  state.lastCacheWriteErrno = 0;
  return OperationHandle(DownloadOperation::Start(std::move(bundles)));
}

ContentHandle<TextAsset> ContentSystem::StartTextLoad(std::string address) {
  AssetLoadOperation<TextAsset>::Request request;
  request.address = std::move(address);
  request.provider = ResourceProvider::TextAsset;
  // The request is moved into the operation, which then owns the address.
  return ContentHandle<TextAsset>(AssetLoadOperation<TextAsset>::Start(std::move(request)));
}

ContentHandle<LoadedScene> ContentSystem::StartSceneLoad(std::string address, LoadSceneMode mode,
                                                         bool activateOnLoad, int priority) {
  (void)priority;
  AssetLoadOperation<LoadedScene>::Request request;
  request.address = std::move(address);
  request.provider = ResourceProvider::Scene;
  // Activation and mode travel inside the request, next to the address and the provider.
  request.activateOnLoad = activateOnLoad;
  request.mode = mode;
  return ContentHandle<LoadedScene>(AssetLoadOperation<LoadedScene>::Start(std::move(request)));
}

}  // namespace velmor::engine::content
