#include "engine/content/runtime/ContentState.h"

#include <algorithm>

#include "engine/app/FileSystem.h"
#include "engine/content/runtime/ContentIds.h"
#include "engine/core/FrameLoop.h"
#include "engine/log/Log.h"

namespace velmor::engine::content {

ContentState& ContentState::Get() {
  static ContentState* state = new ContentState();  // outlives late completions at exit
  return *state;
}

void ContentState::Install(std::shared_ptr<const LoadedCatalog> loaded, std::string remoteUrl) {
  catalog = std::move(loaded);
  remoteCatalogUrl = std::move(remoteUrl);
  locators.clear();
  locators.push_back(std::make_shared<ContentLocator>(catalog));
  openBundles.clear();

  // One listing of the cache folder; the digests are in the file names.
  const std::string dir = ContentSystem::BundleCachePath();
  std::vector<Digest> digests;
  constexpr std::string_view SUFFIX = ".bundle";
  for (const std::string& name : FileSystem::ListFiles(dir, false)) {
    if (name.size() != 64 + SUFFIX.size() || name.compare(64, SUFFIX.size(), SUFFIX) != 0) {
      continue;
    }
    if (auto d = Sha256::FromHex(std::string_view(name).substr(0, 64))) digests.push_back(*d);
  }
  std::sort(digests.begin(), digests.end());
  bundleRemote.assign(catalog->catalog().BundleCount(), -1);
  cached.Reset(catalog->catalog().BundleCount());
  catalog->catalog().MarkCached(digests, cached);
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
    const BundleView bundle = c.Bundle(b);
    std::int8_t& remote = bundleRemote[b];
    if (remote < 0) remote = ContentIds::IsRemote(ResolveBundle(bundle.location)) ? 1 : 0;
    if (remote == 0) continue;  // packed: read in place
    total += static_cast<std::int64_t>(bundle.size);
  }
  return total;
}

BundleCommitter& ContentState::Committer() {
  if (!committer_) {
    committer_ = std::make_unique<BundleCommitter>(
        ContentSystem::BundleCachePath(),
        [] { FrameLoop::Main().Queue().Post([] { ContentState::Get().PollCommits(); }); },
        &FrameLoop::Main().Queue());
  }
  return *committer_;
}

std::shared_ptr<BundleDownload> ContentState::DownloadFor(std::uint32_t location,
                                                          const std::string& url) {
  const Catalog& c = catalog->catalog();
  const BundleView bundle = c.Bundle(c.Location(location).bundle);
  const std::string key = Sha256::ToHex(*bundle.digest);
  if (auto it = byDigest_.find(key); it != byDigest_.end()) {
    if (auto existing = it->second.lock()) {
      const auto s = existing->state();
      if (s == BundleDownload::State::Idle || s == BundleDownload::State::Running ||
          s == BundleDownload::State::Committing) {
        return existing;
      }
    }
  }
  const std::string dir = ContentSystem::BundleCachePath();
  FileSystem::CreateDirectories(dir);
  BundleDownload::Target target{
      bundle.index, std::string(bundle.fileName), bundle.size, *bundle.digest, url, dir};
  const std::uint64_t ticket = nextTicket_++;
  auto download = std::make_shared<BundleDownload>(std::move(target), Committer(), ticket);
  byDigest_[key] = download;
  byTicket_[ticket] = download;
  return download;
}

void ContentState::PollCommits() {
  if (!committer_) return;
  for (const BundleCommitter::Outcome& outcome : committer_->TakeOutcomes()) {
    auto it = byTicket_.find(outcome.ticket);
    if (it == byTicket_.end()) continue;
    std::shared_ptr<BundleDownload> download = it->second.lock();
    byTicket_.erase(it);
    if (!download) continue;
    if (outcome.ok) {
      const Digest& digest = download->target().digest;
      verifiedThisRun.insert(digest);
      // The cache index follows the catalog in use (matched by digest, not by index).
      if (catalog) {
        const Catalog& c = catalog->catalog();
        const std::uint32_t b = download->target().bundle;
        if (b < c.BundleCount() && *c.Bundle(b).digest == digest) cached.Insert(b);
      }
    }
    download->OnCommitted(outcome);
  }
}

}  // namespace velmor::engine::content
