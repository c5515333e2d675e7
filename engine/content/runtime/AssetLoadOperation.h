#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/format/BundleReader.h"
#include "engine/content/format/ResourceProvider.h"
#include "engine/content/runtime/ByteFetch.h"
#include "engine/content/runtime/ContentOperation.h"
#include "engine/content/runtime/DownloadOperation.h"
#include "engine/content/runtime/LoadSceneMode.h"
#include "engine/content/runtime/LoadedScene.h"
#include "engine/content/runtime/TextAsset.h"

namespace velmor::engine::content {

// Loads one asset by address (internal): downloads its bundles if needed, reads its bundle
// once (checking the catalog digest unless this run verified the cached file), extracts the
// entry, and hands it to Deliver. T is TextAsset or LoadedScene.
template <typename T>
class AssetLoadOperation : public ContentResultOperation<T> {
 public:
  struct Request {
    std::string address;
    ResourceProvider provider = ResourceProvider::TextAsset;
    bool activateOnLoad = true;
    LoadSceneMode mode = LoadSceneMode::Single;
  };
  static std::shared_ptr<AssetLoadOperation> Start(Request request);
  float PercentComplete() const override;
  DownloadStatus GetDownloadStatus() const override;

 protected:
  void RunToCompletion() override;

 private:
  explicit AssetLoadOperation(Request request);
  void Begin();
  void ReadBundle();
  void OnBundleBytes(ByteFetch::Result& result, bool verifiedAlready);
  void Extract(std::shared_ptr<const BundleReader> reader);
  void Deliver(std::vector<std::uint8_t> bytes);
  void FailLoad(const std::string& why);

  Request request_;
  std::uint32_t assetLocation_ = 0;
  std::uint32_t bundleLocation_ = 0;
  std::string bundleKey_;  // catalog hash + bundle file name, for sharing opened archives
  std::shared_ptr<DownloadOperation> download_;
  std::shared_ptr<ByteFetch> fetch_;
  std::shared_ptr<const BundleReader> reader_;  // held while the handle lives
  std::shared_ptr<SceneLoadOperation> sceneLoad_;
  std::string pendingError_;
  bool fromCache_ = false;  // the bundle is read from the download cache
};

}  // namespace velmor::engine::content
