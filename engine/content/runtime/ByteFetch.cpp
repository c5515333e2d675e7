/*
 * Reads one resource into memory and reports the outcome through a single callback. The stream
 * callbacks fill a Shared block that they co-own with the fetch, checking the size cap and hashing
 * each accepted chunk. The completion callback then turns that block into a Result and passes it
 * to Deliver, which lets one result through. It holds the fetch weakly, so dropping the last
 * reference abandons the read without a callback.
 */
#include "engine/content/runtime/ByteFetch.h"

#include <fmt/format.h>

#include <algorithm>

#include "engine/content/runtime/ContentIds.h"
#include "engine/core/FrameLoop.h"
#include "engine/http/HttpClient.h"
#include "engine/http/HttpError.h"
#include "engine/http/HttpRequest.h"

namespace velmor::engine::content {

// What the I/O thread fills while the body streams in.
struct ByteFetch::Shared {
  std::uint64_t cap = 0;
  std::vector<std::uint8_t> bytes;
  Sha256 hash;
  bool overCap = false;
};

std::shared_ptr<ByteFetch> ByteFetch::Start(std::string id, std::uint64_t maxBytes,
                                            std::optional<std::uint64_t> expectedLength,
                                            Done done) {
  std::shared_ptr<ByteFetch> fetch(new ByteFetch());
  fetch->id_ = std::move(id);
  fetch->done_ = std::move(done);
  auto shared = std::make_shared<Shared>();
  // A known length replaces maxBytes even when it is larger.
  shared->cap = expectedLength ? *expectedLength : maxBytes;
  fetch->shared_ = shared;
  try {
    auto request = HttpClient::Get(ContentIds::ToUrl(fetch->id_));
    if (expectedLength) request->SetExpectedLength(*expectedLength);
    request->SetStream(
        [shared](const char* data, std::size_t size) {
          // Tested before the append, so bytes never outgrows the cap: with a cap of 4096 and 4000
          // held, a chunk of 96 is taken and one of 97 ends the read.
          if (shared->bytes.size() + size > shared->cap) {
            shared->overCap = true;
            return false;
          }
          shared->bytes.insert(shared->bytes.end(), data, data + size);
          shared->hash.Update(data, size);
          return true;
        },
        [shared](const HttpResponseHead& head) {
          if (head.contentLength > 0) {
            // The announced length is only a hint; bounding it by the cap keeps a huge header from
            // reserving more than could be accepted.
            shared->bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(
                static_cast<std::uint64_t>(head.contentLength), shared->cap)));
          }
          return true;
        });
    std::weak_ptr<ByteFetch> weak = fetch;
    request->SetCompleted([weak](HttpRequest& r) {
      auto self = weak.lock();
      if (!self || self->finished_) return;
      Result result;
      result.status = r.responseCode();
      if (r.result() == HttpResult::Success) {
        result.ok = true;
        result.bytes = std::move(self->shared_->bytes);
        result.digest = self->shared_->hash.Final();
      } else if (self->shared_->overCap) {
        result.error = fmt::format("{} is larger than {} bytes", self->id_, self->shared_->cap);
      } else {
        result.error = fmt::format("{} ({})", r.error().empty() ? "read failed" : r.error(),
                                   HttpResultName(r.result()));
      }
      self->Deliver(std::move(result));
    });
    fetch->request_ = request;
    request->Send();
  } catch (const HttpError& e) {
    // With no request left, RunBlocking goes straight to startError_. Waiting a frame keeps done
    // from running inside Start.
    fetch->request_.reset();
    fetch->startError_ = e.what();
    FrameLoop::Main().AtNextFrame([weak = std::weak_ptr<ByteFetch>(fetch)] {
      if (auto self = weak.lock()) self->RunBlocking();
    });
  }
  return fetch;
}

ByteFetch::~ByteFetch() {
  if (request_ && !request_->IsDone()) request_->Dispose();
}

void ByteFetch::RunBlocking() {
  if (finished_) return;
  if (request_) {
    // The caller must hold its own reference to the fetch, because finished_ is read after done
    // may have run.
    auto keep = request_;
    HttpClient::RunBlocking(*keep);
    if (finished_) return;
  }
  Result result;
  result.error = startError_ ? *startError_ : "request ended without a result";
  Deliver(std::move(result));
}

void ByteFetch::Deliver(Result result) {
  if (finished_) return;
  // Set before the callback, so a done that calls back into RunBlocking returns at once.
  finished_ = true;
  Done done = std::move(done_);
  if (done) done(result);
}

}  // namespace velmor::engine::content
