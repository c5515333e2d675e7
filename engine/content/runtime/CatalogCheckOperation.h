#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/content/runtime/ByteFetch.h"
#include "engine/content/runtime/ContentOperation.h"

namespace velmor::engine::content {

// The catalog check (internal): when the catalog in use came from a server, fetches the
// server's <catalog>.hash beside it and reports the catalog as needing an update when that
// hash differs from the one in use. Nothing remote: succeeds with an empty list.
class CatalogCheckOperation : public ContentResultOperation<std::vector<std::string>> {
 public:
  static std::shared_ptr<CatalogCheckOperation> Start();

 protected:
  void RunToCompletion() override;

 private:
  CatalogCheckOperation() : ContentResultOperation("catalog check") {}
  void OnHash(ByteFetch::Result& result);

  std::string hashUrl_;
  std::string current_;
  std::string locatorId_;
  std::shared_ptr<ByteFetch> fetch_;
  bool pending_ = false;
  std::string pendingError_;
};

}  // namespace velmor::engine::content
