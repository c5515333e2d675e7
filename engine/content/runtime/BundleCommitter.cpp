#include "engine/content/runtime/BundleCommitter.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "engine/content/runtime/PreparedPart.h"
#include "engine/core/BackgroundThread.h"
#include "engine/core/MainQueue.h"

namespace velmor::engine::content {
namespace {
// Batches up to this size flush each part instead of the whole file system. Each flush of a
// part commits the journal once, so beyond one part a single sync of the file system wins.
constexpr std::size_t FLUSH_ONE_BY_ONE = 1;

// The part's bytes and its size; the rest of its metadata need not be durable.
int FlushData(int fd) {
#if defined(__linux__)
  return ::fdatasync(fd);
#else
  return ::fsync(fd);
#endif
}
}  // namespace

BundleCommitter::BundleCommitter(std::string directory, std::function<void()> notify,
                                 MainQueue* queue, Clock::duration spacing)
    : directory_(std::move(directory)),
      notify_(std::move(notify)),
      queue_io_(queue),
      spacing_(spacing) {
  thread_ = std::thread([this] { Run(); });
  opener_ = std::thread([this] { RunOpener(); });
}

BundleCommitter::~BundleCommitter() {
  {
    std::lock_guard<std::mutex> lock(openMutex_);
    openerStopping_ = true;
  }
  openWake_.notify_all();
  if (opener_.joinable()) opener_.join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::shared_ptr<PreparedPart> BundleCommitter::PreparePart(std::string path) {
  auto part = std::make_shared<PreparedPart>(std::move(path));
  {
    std::lock_guard<std::mutex> lock(openMutex_);
    toOpen_.push_back(part);
  }
  openWake_.notify_one();
  return part;
}

void BundleCommitter::RunOpener() {
  BecomeBackgroundThread("velmor-open");
  for (;;) {
    std::shared_ptr<PreparedPart> part;
    {
      std::unique_lock<std::mutex> lock(openMutex_);
      openWake_.wait(lock, [this] { return openerStopping_ || !toOpen_.empty(); });
      // Parts left queued are created by their transfers.
      if (openerStopping_) return;
      part = std::move(toOpen_.front());
      toOpen_.pop_front();
    }
    part->Open();
    // A run of parts can keep a core busy for milliseconds, and a nice value alone does not
    // stop the scheduler from giving this thread a whole time slice at once: whatever else is
    // ready on this core (a frame that is due) runs between two parts.
    std::this_thread::yield();
  }
}

void BundleCommitter::Add(Item item) {
  if (queue_io_) queue_io_->BeginIo();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(item));
  }
  wake_.notify_one();
}

std::vector<BundleCommitter::Outcome> BundleCommitter::TakeOutcomes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(outcomes_, {});
}

void BundleCommitter::CommitNow() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.empty()) return;
    urgent_ = true;
  }
  wake_.notify_one();
}

void BundleCommitter::WaitIdle() {
  CommitNow();
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return queue_.empty() && inBatch_ == 0; });
}

void BundleCommitter::Run() {
  // Its flushes can keep a core busy for milliseconds at a time; a frame that is due must
  // not wait for that.
  BecomeBackgroundThread("velmor-commit");
  // When the last batch ended; none yet, so the first one starts at once (whatever the clock's
  // zero: the steady clock counts from the boot, which may be less than a spacing ago).
  std::optional<Clock::time_point> lastEnd;
  for (;;) {
    std::vector<Item> batch;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // Items queued before a stop are still committed: they are verified data.
      if (queue_.empty()) return;
      // Right after a batch, the parts still arriving join this one (see the class).
      if (lastEnd) {
        wake_.wait_until(lock, *lastEnd + spacing_, [this] { return stopping_ || urgent_; });
      }
      urgent_ = false;
      batch.assign(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
      queue_.clear();
      inBatch_ = batch.size();
    }
    std::vector<Outcome> outcomes;
    CommitBatch(batch, outcomes);
    lastEnd = Clock::now();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (Outcome& o : outcomes) outcomes_.push_back(std::move(o));
      inBatch_ = 0;
    }
    idle_.notify_all();
    if (notify_) notify_();
    if (queue_io_) {
      for (std::size_t i = 0; i < batch.size(); ++i) queue_io_->EndIo();
    }
  }
}

void BundleCommitter::CommitBatch(std::vector<Item>& batch, std::vector<Outcome>& outcomes) {
  const int dir = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool synced = false;
#if defined(__linux__)
  // One flush of the file system covers every part of a batch. A lone part (a big bundle,
  // say) is cheaper to flush by itself: that waits for its own bytes only, not for whatever
  // else on the file system (other programs' files) is waiting to be written.
  if (dir >= 0 && batch.size() > FLUSH_ONE_BY_ONE) synced = ::syncfs(dir) == 0;
#endif
  for (Item& item : batch) {
    Outcome o;
    o.ticket = item.ticket;
    if (!synced) {
      const int fd = ::open(item.partPath.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || FlushData(fd) != 0) {
        const int error = errno;
        o.error = fmt::format("cannot flush {}: {} (errno {})", item.partPath,
                              std::strerror(error), error);
        if (fd >= 0) ::close(fd);
        outcomes.push_back(std::move(o));
        continue;
      }
      ::close(fd);
    }
    if (std::rename(item.partPath.c_str(), item.finalPath.c_str()) != 0) {
      const int error = errno;
      o.error = fmt::format("cannot move {} into the cache: {} (errno {})", item.partPath,
                            std::strerror(error), error);
    } else {
      o.ok = true;
      if (!item.validatorPath.empty()) ::unlink(item.validatorPath.c_str());
    }
    outcomes.push_back(std::move(o));
  }
  if (dir >= 0) {
    if (::fsync(dir) != 0) {
      // The renames may not outlast a crash, so none of them counts as stored. Their files
      // hold checked, flushed bytes under their own names: a later start may take them.
      const int error = errno;
      for (Outcome& o : outcomes) {
        if (!o.ok) continue;
        o.ok = false;
        o.error = fmt::format("cannot flush {}: {} (errno {})", directory_, std::strerror(error),
                              error);
      }
    }
    ::close(dir);
  }
}

}  // namespace velmor::engine::content
