#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmor::engine {
class MainQueue;
}

namespace velmor::engine::content {

class PreparedPart;

// Moves verified .part files into the bundle cache on a thread of its own (internal): the
// data of a batch is flushed to disk (with one file-system sync), then each part is
// renamed into place and the directory is flushed. A crash at any moment leaves either the
// part or the complete, verified bundle. Batching is what keeps thousands of small bundles
// from costing one flush each.
//
// While parts keep coming, a batch starts no sooner than `spacing` after the last one ended:
// each flush commits the file system's journal, and flushes back to back hold up the writes
// and file creations of the downloads still running. A part that comes after a quiet spell
// is committed at once, and CommitNow() (or WaitIdle()) ends the wait when nothing else is
// coming.
//
// A second thread of its own creates fresh downloads' part files ahead of their replies
// (PreparePart), so that the transfers' thread does not wait for the file system to do it.
class BundleCommitter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds BATCH_SPACING{20};

  struct Item {
    std::string partPath;
    std::string finalPath;
    std::string validatorPath;  // removed after the rename
    std::uint64_t ticket = 0;
  };
  struct Outcome {
    std::uint64_t ticket = 0;
    bool ok = false;
    std::string error;
  };

  // `notify` runs on the committer's thread after each batch (it should post to the main loop).
  // Queued items count as real I/O in flight on `queue` (if given), so a fixed-step test
  // clock does not run ahead of them.
  BundleCommitter(std::string directory, std::function<void()> notify, MainQueue* queue,
                  Clock::duration spacing = BATCH_SPACING);
  ~BundleCommitter();
  BundleCommitter(const BundleCommitter&) = delete;
  BundleCommitter& operator=(const BundleCommitter&) = delete;

  // Any thread.
  void Add(Item item);
  // The outcomes since the last call (main thread).
  std::vector<Outcome> TakeOutcomes();
  // Commits what is queued without waiting for the spacing (any thread).
  void CommitNow();
  // Commits what is queued at once and blocks until every item added so far has an outcome.
  void WaitIdle();

  // Has the part file at `path` created ahead of its transfer (any thread). Nothing where
  // the transfers create their files themselves.
  std::shared_ptr<PreparedPart> PreparePart(std::string path);

 private:
  void Run();
  void RunOpener();
  void CommitBatch(std::vector<Item>& batch, std::vector<Outcome>& outcomes);

  std::string directory_;
  std::function<void()> notify_;
  MainQueue* queue_io_ = nullptr;
  Clock::duration spacing_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Item> queue_;
  std::vector<Outcome> outcomes_;
  std::size_t inBatch_ = 0;
  bool urgent_ = false;
  bool stopping_ = false;
  std::thread thread_;

  std::mutex openMutex_;
  std::condition_variable openWake_;
  std::deque<std::shared_ptr<PreparedPart>> toOpen_;
  bool openerStopping_ = false;
  std::thread opener_;
};

}  // namespace velmor::engine::content
