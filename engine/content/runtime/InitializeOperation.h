#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/content/format/CatalogSignature.h"
#include "engine/content/format/ContentSettings.h"
#include "engine/content/runtime/ByteFetch.h"
#include "engine/content/runtime/CatalogFileLoad.h"
#include "engine/content/runtime/ContentOperation.h"

namespace velmor::engine::content {

// Initialise (internal): settings → catalog (cached copy or fetch) → signature → install.
class InitializeOperation : public ContentOperation {
 public:
  static std::shared_ptr<InitializeOperation> Start();
  float PercentComplete() const override;

 protected:
  void RunToCompletion() override;

 private:
  InitializeOperation() : ContentOperation("content initialisation") {}
  void Begin();
  void OnSettings(ByteFetch::Result& result);
  void FetchCatalog(const std::string& id, bool fromCache);
  void OnCatalog(ByteFetch::Result& result, bool fromCache);
  void OnCatalogFile(CatalogFileLoad::Result& result, bool fromCache);
  // The checks of a read catalog's digest; false once it is refused or fetched again.
  bool AcceptCatalog(bool ok, const std::string& error, const Digest& digest, bool fromCache);
  void FetchSignature();
  void OnSignature(ByteFetch::Result& result);
  void InstallCatalog();
  void FailCatalog(const std::string& reason);
  void FailPlain(const std::string& error);

  std::string settingsId_;
  ContentSettings settings_;
  std::string catalogId_;        // the hook's answer
  std::string catalogName_;      // file name, for messages
  std::string remoteCatalogId_;  // set when the catalog comes from a server
  std::optional<CatalogSignature::PublicKey> publicKey_;
  std::vector<std::uint8_t> catalogBytes_;
  // A local catalog file arrives validated and indexed beside its digest (CatalogFileLoad).
  std::shared_ptr<LoadedCatalog> prepared_;
  std::string preparedError_;
  Digest catalogDigest_{};
  std::string pendingError_;
  int step_ = 0;
  std::shared_ptr<ByteFetch> fetch_;
  std::shared_ptr<CatalogFileLoad> load_;
};

}  // namespace velmor::engine::content
