// The browser build's bundle committer: the same BundleCommitter, without a thread. Verified
// parts are renamed into the cache in bounded steps on the main loop (at most STEP_ITEMS per
// step, each step posted to the main queue), and every committed step asks for a sync of the
// storage to IndexedDB. Nothing waits: WaitIdle commits what is queued right away (renames in
// the module's memory file system), and a committer that goes away commits what it still holds.

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

#include "engine/content/runtime/BundleCommitter.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/MainQueue.h"
#include "engine/web/BrowserStorage.h"

namespace velmor::engine::content {

namespace {
constexpr std::size_t STEP_ITEMS = 16;

// Committers alive; a posted step of one that went away does nothing.
std::set<const BundleCommitter*>& Alive() {
  static std::set<const BundleCommitter*> alive;
  return alive;
}

MainQueue& QueueOf(MainQueue* queue) { return queue ? *queue : FrameLoop::Main().Queue(); }
}  // namespace

// Steps run a frame apart on the main loop: there is no spacing to wait out.
BundleCommitter::BundleCommitter(std::string directory, std::function<void()> notify,
                                 MainQueue* queue, Clock::duration spacing)
    : directory_(std::move(directory)),
      notify_(std::move(notify)),
      queue_io_(queue),
      spacing_(spacing) {
  Alive().insert(this);
}

void BundleCommitter::CommitNow() {}

// The page's file system lives in the module's memory: its transfers create their own parts.
std::shared_ptr<PreparedPart> BundleCommitter::PreparePart(std::string) { return nullptr; }

BundleCommitter::~BundleCommitter() {
  Alive().erase(this);
  // Items queued before the end are still committed: they are verified data.
  stopping_ = true;
  Run();
}

void BundleCommitter::Add(Item item) {
  if (queue_io_) queue_io_->BeginIo();
  queue_.push_back(std::move(item));
  if (inBatch_ != 0) return;  // a step is already posted
  inBatch_ = 1;
  QueueOf(queue_io_).Post([this] {
    if (Alive().count(this) == 0) return;
    inBatch_ = 0;
    Run();
  });
}

std::vector<BundleCommitter::Outcome> BundleCommitter::TakeOutcomes() {
  return std::exchange(outcomes_, {});
}

void BundleCommitter::WaitIdle() {
  const bool posted = inBatch_ != 0;
  stopping_ = true;
  Run();
  stopping_ = false;
  inBatch_ = posted ? 1 : 0;  // the posted step finds nothing left
}

// One step (or, when stopping, every item left).
void BundleCommitter::Run() {
  while (!queue_.empty()) {
    std::vector<Item> batch;
    while (!queue_.empty() && (stopping_ || batch.size() < STEP_ITEMS)) {
      batch.push_back(std::move(queue_.front()));
      queue_.pop_front();
    }
    std::vector<Outcome> outcomes;
    CommitBatch(batch, outcomes);
    for (Outcome& o : outcomes) outcomes_.push_back(std::move(o));
    web::BrowserStorage::RequestSync();
    if (notify_) notify_();
    if (queue_io_) {
      for (std::size_t i = 0; i < batch.size(); ++i) queue_io_->EndIo();
    }
    if (!stopping_) break;
  }
  if (!queue_.empty() && !stopping_ && inBatch_ == 0 && Alive().count(this) != 0) {
    inBatch_ = 1;
    QueueOf(queue_io_).Post([this] {
      if (Alive().count(this) == 0) return;
      inBatch_ = 0;
      Run();
    });
  }
}

void BundleCommitter::CommitBatch(std::vector<Item>& batch, std::vector<Outcome>& outcomes) {
  for (Item& item : batch) {
    Outcome o;
    o.ticket = item.ticket;
    if (std::rename(item.partPath.c_str(), item.finalPath.c_str()) != 0) {
      o.error =
          fmt::format("cannot move {} into the cache: {}", item.partPath, std::strerror(errno));
    } else {
      o.ok = true;
      if (!item.validatorPath.empty()) ::unlink(item.validatorPath.c_str());
    }
    outcomes.push_back(std::move(o));
  }
}

}  // namespace velmor::engine::content
