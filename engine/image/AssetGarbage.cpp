/*
 * Keeps one process-wide list of weak texture pointers behind a mutex and counts those that have
 * expired. Registration adds entries and sometimes prunes; what such a prune removes is saved in a
 * pending count, which the next sweep adds to its own result and clears. So a freed texture is
 * reported once, whichever path dropped its entry.
 */
#include "engine/image/AssetGarbage.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "engine/image/Texture.h"

namespace velmor::engine::image {
namespace {

struct Registry {
  std::mutex mutex;
  std::vector<std::weak_ptr<Texture>> entries;
  std::size_t freedSinceSweep = 0;
  std::size_t pruneAt = 64;

  // Caller holds the mutex.
  std::size_t Prune() {
    const auto end = std::remove_if(entries.begin(), entries.end(),
                                    [](const std::weak_ptr<Texture>& e) { return e.expired(); });
    const auto pruned = static_cast<std::size_t>(entries.end() - end);
    entries.erase(end, entries.end());
    return pruned;
  }
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

void AssetGarbage::Register(const std::shared_ptr<Texture>& texture) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // Without a sweep from the game the list would only grow; prune now and then, keeping count.
  if (r.entries.size() >= r.pruneAt) {
    r.freedSinceSweep += r.Prune();
    // Doubling keeps pruning rare as the list grows: if 50 of 64 entries survive, 14 join the
    // pending count and the next prune waits for 100 entries.
    r.pruneAt = std::max<std::size_t>(64, r.entries.size() * 2);
  }
  r.entries.push_back(texture);
}

std::size_t AssetGarbage::UnloadUnusedAssets() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  const std::size_t freed = r.freedSinceSweep + r.Prune();
  r.freedSinceSweep = 0;
  return freed;
}

std::size_t AssetGarbage::LiveTextureCount() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // Counts without pruning, so expired entries remain for the next sweep to report.
  return static_cast<std::size_t>(
      std::count_if(r.entries.begin(), r.entries.end(),
                    [](const std::weak_ptr<Texture>& e) { return !e.expired(); }));
}

void AssetGarbage::Reset() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.entries.clear();
  r.freedSinceSweep = 0;
  r.pruneAt = 64;
}

}  // namespace velmor::engine::image
