#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/content/format/Sha256.h"

namespace velmor::engine {
class HttpRequest;
}

namespace velmor::engine::content {

// Reads one id (path, file://, package URL or http(s)) into memory through the HTTP client's
// streaming mode, hashing the bytes on the I/O thread as they arrive (internal). The body is
// capped at `maxBytes`, or at exactly `expectedLength` when that is known.
class ByteFetch {
 public:
  struct Result {
    bool ok = false;
    std::string error;  // readable, when !ok
    long status = 0;
    std::vector<std::uint8_t> bytes;
    Digest digest{};
  };
  using Done = std::function<void(Result&)>;

  // Starts the read; `done` runs on the main loop (or in RunBlocking), never inside Start.
  static std::shared_ptr<ByteFetch> Start(std::string id, std::uint64_t maxBytes,
                                          std::optional<std::uint64_t> expectedLength, Done done);
  ~ByteFetch();

  // Runs the read to its end on this thread; `done` has run when this returns.
  void RunBlocking();
  bool Finished() const { return finished_; }

 private:
  struct Shared;
  ByteFetch() = default;
  void Deliver(Result result);

  std::string id_;
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<HttpRequest> request_;
  std::optional<std::string> startError_;
  Done done_;
  bool finished_ = false;
};

}  // namespace velmor::engine::content
