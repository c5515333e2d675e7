#include "engine/content/runtime/ContentState.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "engine/app/FileSystem.h"
#include "engine/content/runtime/ContentIds.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Time.h"
#include "engine/log/Log.h"

namespace velmor::engine::content {

ContentState& ContentState::Get() {
  static ContentState* state = new ContentState();  // outlives late completions at exit
  return *state;
}

void ContentState::Install(std::shared_ptr<const LoadedCatalog> loaded, std::string remoteUrl) {
  // The bundles verified in this run under the catalog before, by digest.
  std::vector<Digest> verified;
  if (catalog) {
    for (std::uint32_t b : verifiedThisRun.Members()) {
      if (b < catalog->catalog().BundleCount()) verified.push_back(catalog->catalog().BundleDigest(b));
    }
  }
  catalog = std::move(loaded);
  cacheDir_.reset();
  remoteCatalogUrl = std::move(remoteUrl);
  locators.clear();
  locators.push_back(std::make_shared<ContentLocator>(catalog));
  openBundles.clear();

  // One listing of the cache folder; the digests are in the file names.
  const std::string dir = ContentSystem::BundleCachePath();
  std::vector<Digest> digests;
  std::vector<Digest> parts;
  constexpr std::string_view SUFFIX = ".bundle";
  constexpr std::string_view PART = ".part";
  constexpr std::string_view PART_VALIDATOR = ".part.etag";
  auto named = [](const std::string& name, std::string_view suffix) {
    return name.size() == 64 + suffix.size() && name.compare(64, suffix.size(), suffix) == 0;
  };
  for (const std::string& name : FileSystem::ListFiles(dir, false)) {
    std::vector<Digest>* into = nullptr;
    if (named(name, SUFFIX)) {
      into = &digests;
    } else if (named(name, PART) || named(name, PART_VALIDATOR)) {
      into = &parts;
    } else {
      continue;
    }
    if (auto d = Sha256::FromHex(std::string_view(name).substr(0, 64))) into->push_back(*d);
  }
  std::sort(digests.begin(), digests.end());
  bundleRemote.assign(catalog->catalog().BundleCount(), -1);
  askedAhead = 0;
  cached.Reset(catalog->catalog().BundleCount());
  catalog->catalog().MarkCached(digests, cached);
  std::sort(verified.begin(), verified.end());
  verifiedThisRun.Reset(catalog->catalog().BundleCount());
  catalog->catalog().MarkCached(verified, verifiedThisRun);
  partsOnDisk.Reset(catalog->catalog().BundleCount());
  RemoveStaleParts(dir, std::move(parts));
  // A cached file of another size than the catalog gives is not the bundle (cut short, or
  // grown on disk): it counts as not cached, and the next download replaces it.
  std::vector<std::uint32_t> wrongSize;
  for (std::uint32_t b : cached.Members()) {
    struct stat st {};
    const std::string path = BundleDownload::CachePath(dir, catalog->catalog().BundleDigest(b));
    if (::stat(path.c_str(), &st) != 0 ||
        static_cast<std::uint64_t>(st.st_size) != catalog->catalog().BundleSize(b)) {
      wrongSize.push_back(b);
    }
  }
  for (std::uint32_t b : wrongSize) {
    cached.Erase(b);
    Log::WarningF("cached bundle {} has the wrong size; it counts as not cached",
                  catalog->catalog().Bundle(b).fileName);
  }
}

void ContentState::RemoveStaleParts(const std::string& dir, std::vector<Digest> parts) {
  if (parts.empty()) return;
  std::sort(parts.begin(), parts.end());
  parts.erase(std::unique(parts.begin(), parts.end()), parts.end());
  // The parts a download of this catalog would resume; the rest never will be.
  BundleSet& resumable = partsOnDisk;
  catalog->catalog().MarkCached(parts, resumable);
  std::vector<Digest> keep;
  keep.reserve(resumable.Size());
  for (std::uint32_t b : resumable.Members()) keep.push_back(catalog->catalog().BundleDigest(b));
  std::sort(keep.begin(), keep.end());
  for (const Digest& digest : parts) {
    if (std::binary_search(keep.begin(), keep.end(), digest)) continue;
    const std::string part = BundleDownload::PartPath(dir, digest);
    ::unlink(part.c_str());
    ::unlink((part + ".etag").c_str());
    Log::InfoF("removed stale part {} (no bundle of the catalog in use has that digest)", part);
  }
}

void ContentState::ForgetCachedBundle(std::uint32_t bundle) {
  if (!catalog || bundle >= catalog->catalog().BundleCount()) return;
  const BundleView view = catalog->catalog().Bundle(bundle);
  ::unlink(BundleDownload::CachePath(ContentSystem::BundleCachePath(), *view.digest).c_str());
  cached.Erase(bundle);
  verifiedThisRun.Erase(bundle);
}

std::string ContentState::ResolveBundle(std::uint32_t location) const {
  const ContentLocation l = ContentLocation::FromCatalog(catalog, location);
  return ContentSystem::RemapLocation(l);
}

std::int64_t ContentState::DownloadSize(const BundleSet& needed) {
  const Catalog& c = catalog->catalog();
  std::int64_t total = 0;
  for (std::uint32_t b : needed.Members()) {
    if (cached.Contains(b)) continue;
    std::int8_t& remote = bundleRemote[b];
    if (remote < 0) remote = ContentIds::IsRemote(ResolveBundle(c.BundleLocation(b))) ? 1 : 0;
    if (remote == 0) continue;  // packed: read in place
    total += static_cast<std::int64_t>(c.BundleSize(b));
  }
  return total;
}

BundleCommitter& ContentState::Committer() {
  if (!committer_) {
    committer_ = std::make_unique<BundleCommitter>(
        ContentSystem::BundleCachePath(),
        [] {
          FrameLoop::Main().Queue().Post(
              [] { ContentState::Get().PollCommits(OUTCOMES_PER_FRAME); });
        },
        &FrameLoop::Main().Queue());
  }
  return *committer_;
}

std::shared_ptr<BundleDownload> ContentState::DownloadFor(std::uint32_t location,
                                                          const std::string& url) {
  const Catalog& c = catalog->catalog();
  const BundleView bundle = c.Bundle(c.Location(location).bundle);
  const Digest& key = *bundle.digest;
  if (auto it = byDigest_.find(key); it != byDigest_.end()) {
    if (auto existing = it->second.lock()) {
      const auto s = existing->state();
      if (s == BundleDownload::State::Idle || s == BundleDownload::State::Running ||
          s == BundleDownload::State::Committing) {
        return existing;
      }
    }
  }
  // The folder's path (whose lookup makes sure the data folder is there) and the folder itself
  // once per download, not per bundle.
  if (!cacheDir_) {
    cacheDir_ = std::make_shared<const std::string>(ContentSystem::BundleCachePath());
    FileSystem::CreateDirectories(*cacheDir_);
  }
  BundleDownload::Target target{
      bundle.index, std::string(bundle.fileName), bundle.size, *bundle.digest, url, cacheDir_};
  const std::uint64_t ticket = nextTicket_++;
  // Not make_shared: the weak pointers below must not keep the object's memory.
  std::shared_ptr<BundleDownload> download(
      new BundleDownload(std::move(target), Committer(), ticket));
  byDigest_[key] = download;
  byTicket_[ticket] = download;
  return download;
}

bool ContentState::IsRemoteBundle(std::uint32_t bundle) {
  std::int8_t& remote = bundleRemote[bundle];
  if (remote < 0) {
    remote = ContentIds::IsRemote(ResolveBundle(catalog->catalog().BundleLocation(bundle))) ? 1 : 0;
  }
  return remote == 1;
}

bool ContentState::MayHavePart(std::uint32_t bundle, const Digest& digest) {
  if (!catalog || bundle >= catalog->catalog().BundleCount() ||
      catalog->catalog().BundleDigest(bundle) != digest ||
      partsOnDisk.Universe() != catalog->catalog().BundleCount()) {
    return true;  // not a bundle of the catalog in use: look
  }
  return !partsOnDisk.Insert(bundle);
}

void ContentState::ForgetDownload(const BundleDownload& download) {
  byTicket_.erase(download.ticket());
  auto it = byDigest_.find(download.target().digest);
  if (it == byDigest_.end()) return;
  const auto held = it->second.lock();
  if (!held || held.get() == &download) byDigest_.erase(it);
}

void ContentState::PollCommits(std::size_t max) {
  if (!committer_) return;
  for (BundleCommitter::Outcome& outcome : committer_->TakeOutcomes()) {
    outcomes_.push_back(std::move(outcome));
  }
  const bool bounded = max != ALL_OUTCOMES;
  if (bounded) {
    // Several batches may land in one frame: together they get OUTCOMES_PER_FRAME.
    const std::int64_t frame = Time::frameCount();
    if (frame != pollFrame_) {
      pollFrame_ = frame;
      polledThisFrame_ = 0;
    }
    max = std::min(max, OUTCOMES_PER_FRAME - std::min(OUTCOMES_PER_FRAME, polledThisFrame_));
  }
  std::size_t done = 0;
  const MainQueue& queue = FrameLoop::Main().Queue();
  while (!outcomes_.empty() && done < max) {
    // Within the frame's time for posted work; the rest follows in the next frame.
    if (bounded && done > 0 && queue.PastDeadline()) break;
    const BundleCommitter::Outcome outcome = std::move(outcomes_.front());
    outcomes_.pop_front();
    ++done;
    auto it = byTicket_.find(outcome.ticket);
    if (it == byTicket_.end()) continue;
    std::shared_ptr<BundleDownload> download = it->second.lock();
    byTicket_.erase(it);
    if (!download) continue;
    if (outcome.ok) {
      const Digest& digest = download->target().digest;
      // The cache index follows the catalog in use (matched by digest, not by index).
      if (catalog) {
        const Catalog& c = catalog->catalog();
        const std::uint32_t b = download->target().bundle;
        if (b < c.BundleCount() && c.BundleDigest(b) == digest) {
          cached.Insert(b);
          verifiedThisRun.Insert(b);
        }
      }
    }
    ForgetDownload(*download);
    download->OnCommitted(outcome);
  }
  if (bounded) polledThisFrame_ += done;
  // The rest next frame: a frame handles a bounded number of landed bundles.
  if (!outcomes_.empty() && bounded && !pollPosted_) {
    pollPosted_ = true;
    FrameLoop::Main().Queue().Post([] {
      ContentState& state = ContentState::Get();
      state.pollPosted_ = false;
      state.PollCommits(OUTCOMES_PER_FRAME);
    });
  }
}

}  // namespace velmor::engine::content
