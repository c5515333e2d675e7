/*
 * Loads one asset in stages: find it in the catalog, download the bundles it depends on, read and
 * check its own bundle, extract the entry, and turn the bytes into a text asset or a scene. Each
 * stage starts the next from a callback, and download_, fetch_ and reader_ record how far the load
 * has come. RunToCompletion reads the same members to pick up from that point and block instead of
 * waiting for frames. Failures go through FailLoad, which logs the reason and ends the operation.
 */
#include "engine/content/runtime/AssetLoadOperation.h"

#include <fmt/format.h>

#include "engine/content/format/ContentFormatError.h"
#include "engine/content/runtime/ContentIds.h"
#include "engine/content/runtime/ContentState.h"
#include "engine/core/FrameLoop.h"
#include "engine/log/Log.h"
#include "engine/scene/SceneFormatError.h"
#include "engine/scene/SceneManager.h"

namespace velmor::engine::content {

// The base is initialised before request_, so the address is formatted before the request is moved
// from.
template <typename T>
AssetLoadOperation<T>::AssetLoadOperation(Request request)
    : ContentResultOperation<T>(fmt::format("load of {}", request.address)),
      request_(std::move(request)) {}

template <typename T>
std::shared_ptr<AssetLoadOperation<T>> AssetLoadOperation<T>::Start(Request request) {
  std::shared_ptr<AssetLoadOperation<T>> op(new AssetLoadOperation<T>(std::move(request)));
  // Starts in the next frame, so the caller's completion callbacks are in place.
  FrameLoop::Main().AtNextFrame([weak = std::weak_ptr<AssetLoadOperation<T>>(op)] {
    // Only a weak reference waits for the frame: a load whose handle is dropped before then never
    // begins.
    if (auto self = weak.lock()) {
      // A blocking wait in the same frame may already have called Begin; a second call would start
      // a second download.
      if (!self->IsDone() && !self->download_ && !self->fetch_ && !self->reader_) self->Begin();
    }
  });
  return op;
}

// The download fills the first 90 percent, so half a download reports 0.45. The value then stays
// at 0.9 while the bundle is read, until a scene load takes over with its own progress.
template <typename T>
float AssetLoadOperation<T>::PercentComplete() const {
  if (this->IsDone()) return 1.0f;
  if (sceneLoad_) return sceneLoad_->progress();
  if (download_) return 0.9f * download_->PercentComplete();
  return 0.0f;
}

template <typename T>
DownloadStatus AssetLoadOperation<T>::GetDownloadStatus() const {
  if (download_) return download_->GetDownloadStatus();
  return ContentOperation::GetDownloadStatus();
}

// Ends the operation but not the calling function, so callers must return right after it.
template <typename T>
void AssetLoadOperation<T>::FailLoad(const std::string& why) {
  const std::string error = fmt::format("Failed to load {}: {}", request_.address, why);
  Log::Error(error);
  this->Fail(error);
}

template <typename T>
void AssetLoadOperation<T>::Begin() {
  ContentState& state = ContentState::Get();
  if (!state.catalog) {
    FailLoad("the content system is not initialised");
    return;
  }
  if constexpr (std::is_same_v<T, LoadedScene>) {
    if (request_.mode != LoadSceneMode::Single) {
      FailLoad("only single-mode scene loads are supported");
      return;
    }
  }
  const Catalog& catalog = state.catalog->catalog();
  const auto asset = catalog.FindAsset(request_.address, request_.provider);
  if (!asset) {
    FailLoad(fmt::format("no {} at that address", ProviderName(request_.provider)));
    return;
  }
  if (asset->dependencies.empty()) {
    FailLoad("the catalog names no bundle for it");
    return;
  }
  assetLocation_ = asset->index;
  // The first dependency is the bundle that holds the asset itself. The others are downloaded too,
  // but never opened here.
  bundleLocation_ = asset->dependencies.front();
  const BundleView bundle = catalog.Bundle(catalog.Location(bundleLocation_).bundle);
  // The catalog hash keeps bundles of the same name from different catalogs apart.
  bundleKey_ = state.catalog->hash() + "/" + std::string(bundle.fileName);
  std::vector<std::uint32_t> needed(asset->dependencies.begin(), asset->dependencies.end());
  download_ = DownloadOperation::Start(needed);
  // This operation owns the download, which holds the callback; a strong reference would tie them
  // in a cycle and keep both alive.
  std::weak_ptr<AssetLoadOperation<T>> weak =
      std::static_pointer_cast<AssetLoadOperation<T>>(this->shared_from_this());
  download_->AddCompleted([weak](ContentOperation& d) {
    auto self = weak.lock();
    // The blocking path may have finished the load before this callback gets its turn.
    if (!self || self->IsDone()) return;
    if (d.Status() == OperationStatus::Failed) {
      self->FailLoad(d.OperationException());
    } else {
      self->ReadBundle();
    }
  });
}

template <typename T>
void AssetLoadOperation<T>::ReadBundle() {
  ContentState& state = ContentState::Get();
  // Entries are weak, so a found key can belong to a reader that is already gone; the bundle is
  // then read again. A live reader was checked when it was opened and needs no second check.
  if (auto it = state.openBundles.find(bundleKey_); it != state.openBundles.end()) {
    if (auto reader = it->second.lock()) {
      Extract(std::move(reader));
      return;
    }
  }
  const Catalog& catalog = state.catalog->catalog();
  const BundleView bundle = catalog.Bundle(catalog.Location(bundleLocation_).bundle);
  std::string id = state.ResolveBundle(bundleLocation_);
  bool verifiedAlready = false;
  // A remote bundle is read from its file in the download cache, whose path derives from the
  // digest. For other bundles verifiedAlready stays false, so their digest is compared on every
  // read.
  if (ContentIds::IsRemote(id)) {
    id = BundleDownload::CachePath(ContentSystem::BundleCachePath(), *bundle.digest);
    verifiedAlready = state.verifiedThisRun.Contains(bundle.index);
    fromCache_ = true;
  }
  std::weak_ptr<AssetLoadOperation<T>> weak =
      std::static_pointer_cast<AssetLoadOperation<T>>(this->shared_from_this());
  fetch_ =
      ByteFetch::Start(id, bundle.size, bundle.size, [weak, verifiedAlready](ByteFetch::Result& r) {
        if (auto self = weak.lock()) self->OnBundleBytes(r, verifiedAlready);
      });
}

template <typename T>
void AssetLoadOperation<T>::OnBundleBytes(ByteFetch::Result& result, bool verifiedAlready) {
  ContentState& state = ContentState::Get();
  const Catalog& catalog = state.catalog->catalog();
  const BundleView bundle = catalog.Bundle(catalog.Location(bundleLocation_).bundle);
  if (!result.ok) {
    FailLoad(fmt::format("cannot read bundle {}: {}", bundle.fileName, result.error));
    return;
  }
  if (!verifiedAlready && result.digest != *bundle.digest) {
    if (fromCache_) {
      // Bit rot, or a file changed behind our back: repaired by the next download.
      state.ForgetCachedBundle(bundle.index);
      FailLoad(fmt::format("cached bundle {} does not match its digest; it was deleted and will "
                           "be fetched again",
                           bundle.fileName));
      return;
    }
    FailLoad(fmt::format("bundle {} does not match the catalog digest", bundle.fileName));
    return;
  }
  try {
    auto reader = std::make_shared<const BundleReader>(
        BundleReader::FromBytes(std::move(result.bytes), std::string(bundle.fileName)));
    // The map does not keep the archive open; the reader_ of each operation using it does.
    state.openBundles[bundleKey_] = reader;
    Extract(std::move(reader));
  } catch (const ContentFormatError& e) {
    FailLoad(e.what());
  }
}

template <typename T>
void AssetLoadOperation<T>::Extract(std::shared_ptr<const BundleReader> reader) {
  // Set before extracting, since a non-null reader_ also tells Start and RunToCompletion that the
  // load is past its reading stage.
  reader_ = std::move(reader);
  const std::string entry(
      ContentState::Get().catalog->catalog().Location(assetLocation_).internalId);
  try {
    Deliver(reader_->Extract(entry));
  } catch (const ContentFormatError& e) {
    FailLoad(e.what());
  }
}

template <>
void AssetLoadOperation<TextAsset>::Deliver(std::vector<std::uint8_t> bytes) {
  SucceedWith(TextAsset{request_.address, std::move(bytes)});
}

template <>
void AssetLoadOperation<LoadedScene>::Deliver(std::vector<std::uint8_t> bytes) {
  // The view reads the bytes in place and is valid only until this function returns.
  const std::string_view json(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  try {
    sceneLoad_ =
        SceneManager::Instance().LoadScene(request_.address, json, request_.activateOnLoad);
  } catch (const std::exception& e) {
    FailLoad(e.what());
    return;
  }
  // Without activation the operation succeeds at once and hands over the scene load, whatever its
  // progress.
  if (!request_.activateOnLoad) {
    SucceedWith(LoadedScene(sceneLoad_));
    return;
  }
  std::weak_ptr<AssetLoadOperation<LoadedScene>> weak =
      std::static_pointer_cast<AssetLoadOperation<LoadedScene>>(shared_from_this());
  sceneLoad_->OnCompleted([weak](SceneLoadOperation&) {
    if (auto self = weak.lock()) self->SucceedWith(LoadedScene(self->sceneLoad_));
  });
}

// Blocks through the stages that are left: begins if no frame has done so, waits for the download,
// then for the read. Begin can fail on the spot, hence the check right after it.
template <typename T>
void AssetLoadOperation<T>::RunToCompletion() {
  if (!download_ && !fetch_ && !reader_) Begin();
  if (this->IsDone()) return;
  if (download_ && !download_->IsDone()) download_->WaitForCompletion();
  // The download's completion callbacks go through the frame loop when it was already done.
  if (!this->IsDone() && download_ && download_->IsDone() && !fetch_ && !reader_) {
    if (download_->Status() == OperationStatus::Failed) {
      FailLoad(download_->OperationException());
      return;
    }
    ReadBundle();
  }
  if (!this->IsDone() && fetch_) fetch_->RunBlocking();
  // A scene that activates on load needs a frame; it completes then.
}

// The member definitions live in this source file, so other files can link only against these two
// types. The instantiations must come after the Deliver specialisations.
template class AssetLoadOperation<TextAsset>;
template class AssetLoadOperation<LoadedScene>;

}  // namespace velmor::engine::content
