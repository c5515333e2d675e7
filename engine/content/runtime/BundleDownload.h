#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/format/Sha256.h"
#include "engine/content/runtime/BundleCommitter.h"

namespace velmor::engine {
class HttpRequest;
}

namespace velmor::engine::content {

// One bundle on its way into the cache (internal). Streams into <digest>.part beside the
// cache file, resuming with a range request validated by the server's ETag (kept in
// <digest>.part.etag); a reply that is not a 206 from the requested offset starts the file
// over. The I/O thread writes and hashes every byte as it arrives (after a resume it first
// hashes the part already on disk, once); the last byte settles the digest, and a verified
// part goes to the committer, which flushes and renames it. A part that fails verification
// is deleted, and so is one whose reply ran past the catalog's size (the part itself never
// grows past it). A transfer ended by the HTTP client's low-speed limit resumes from where it
// was, up to MAX_SLOW_RESUMES times, and then fails.
class BundleDownload : public std::enable_shared_from_this<BundleDownload> {
 public:
  struct Target {
    std::uint32_t bundle = 0;
    std::string fileName;
    std::uint64_t size = 0;
    Digest digest{};
    std::string url;
    // The bundle cache folder, one string shared by the downloads into it.
    std::shared_ptr<const std::string> cacheDir;
  };
  enum class State { Idle, Running, Committing, Done, Failed };
  static constexpr int MAX_SLOW_RESUMES = 3;
  using Listener = std::function<void(BundleDownload&)>;

  BundleDownload(Target target, BundleCommitter& committer, std::uint64_t ticket);
  ~BundleDownload();

  // Main thread.
  void Start();
  // Called once the bundle has ended (Done or Failed).
  void AddListener(Listener listener);
  // Called once its bytes are all in and verified (before the commit), or when it fails: the
  // moment its download slot is free again.
  void AddVerifiedListener(Listener listener);
  // Runs the running request to its end on this thread; false when none is running.
  bool RunRequestBlocking();
  void OnCommitted(const BundleCommitter::Outcome& outcome);

  State state() const { return state_; }
  const Target& target() const { return target_; }
  const std::string& error() const { return error_; }
  std::uint64_t ticket() const { return ticket_; }
  // Bytes of this bundle counted as downloaded so far (resumed part bytes included once the
  // server accepted the resume); at most its size. Any thread.
  std::uint64_t Credited() const;
  // Of those, the part bytes a previous run left that this run resumed from (not fetched now).
  std::uint64_t Resumed() const;

  static std::string PartPath(const std::string& cacheDir, const Digest& digest);
  static std::string CachePath(const std::string& cacheDir, const Digest& digest);

 private:
  struct Sink;
  void Begin(bool allowResume);
  void OnRequestDone(HttpRequest& request);
  void Finish(State state, std::string error);
  void Verified();
  // Frees the request and its sink once the transfer is over, keeping their counts.
  void ReleaseTransfer();
  // This bundle's files, made when needed: a download waiting for its commit, of which there
  // may be thousands, keeps no paths.
  std::string PartFile() const { return PartPath(*target_.cacheDir, target_.digest); }

  Target target_;
  BundleCommitter& committer_;
  std::uint64_t ticket_;
  State state_ = State::Idle;
  std::string error_;
  int attempts_ = 0;
  int slowResumes_ = 0;
  std::shared_ptr<Sink> sink_;
  std::uint64_t credited_ = 0;  // of the released sink
  std::uint64_t resumed_ = 0;
  std::shared_ptr<HttpRequest> request_;
  std::vector<Listener> listeners_;
  std::vector<Listener> verifiedListeners_;
};

}  // namespace velmor::engine::content
