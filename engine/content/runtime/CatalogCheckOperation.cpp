/*
 * Tells whether the remote catalog differs from the loaded one by fetching a small hash file and
 * comparing its text with the loaded catalog's hash. A difference yields a list holding the
 * locator id, a match an empty list. Without a catalog or a remote URL there is no fetch, and the
 * outcome is delivered on the next frame or by an earlier RunToCompletion.
 */
#include "engine/content/runtime/CatalogCheckOperation.h"

#include <fmt/format.h>

#include <cctype>

#include "engine/content/runtime/ContentState.h"
#include "engine/core/FrameLoop.h"
#include "engine/log/Log.h"

namespace velmor::engine::content {

std::shared_ptr<CatalogCheckOperation> CatalogCheckOperation::Start() {
  std::shared_ptr<CatalogCheckOperation> op(new CatalogCheckOperation());
  ContentState& state = ContentState::Get();
  if (!state.catalog) {
    op->pendingError_ = "The content system is not initialised";
  } else if (!state.remoteCatalogUrl.empty()) {
    const std::string& url = state.remoteCatalogUrl;
    const std::size_t slash = url.find_last_of('/');
    const std::size_t dot = url.find_last_of('.');
    // A dot counts as an extension only after the last slash: "v1.2/catalog.bin" and
    // "v1.2/catalog" both give "v1.2/catalog.hash".
    op->hashUrl_ = (dot != std::string::npos && (slash == std::string::npos || dot > slash))
                       ? url.substr(0, dot) + ".hash"
                       : url + ".hash";
    op->current_ = state.catalog->hash();
    op->locatorId_ = state.catalog->hash();
    std::weak_ptr<CatalogCheckOperation> weak = op;
    // The operation owns the fetch, which owns this callback, so a strong pointer here would form
    // a cycle.
    op->fetch_ = ByteFetch::Start(op->hashUrl_, 4096, std::nullopt, [weak](ByteFetch::Result& r) {
      if (auto self = weak.lock()) self->OnHash(r);
    });
    return op;
  }
  op->pending_ = true;
  FrameLoop::Main().AtNextFrame([weak = std::weak_ptr<CatalogCheckOperation>(op)] {
    if (auto self = weak.lock()) self->RunToCompletion();
  });
  return op;
}

void CatalogCheckOperation::RunToCompletion() {
  if (IsDone()) return;
  if (fetch_) {
    // Completing may release the operation and its fetch_ while RunBlocking is still executing.
    auto keep = fetch_;
    keep->RunBlocking();
    return;
  }
  if (!pendingError_.empty()) {
    Log::Error(pendingError_);
    Fail(pendingError_);
  } else {
    SucceedWith({});
  }
}

void CatalogCheckOperation::OnHash(ByteFetch::Result& result) {
  if (!result.ok) {
    const std::string error =
        fmt::format("Catalog check failed: cannot fetch {}: {}", hashUrl_, result.error);
    Log::Error(error);
    Fail(error);
    return;
  }
  std::string text(result.bytes.begin(), result.bytes.end());
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  std::vector<std::string> updates;
  // Trailing whitespace is already gone, so a final newline does not count as an update.
  if (text != current_) updates.push_back(locatorId_);
  SucceedWith(std::move(updates));
}

}  // namespace velmor::engine::content
