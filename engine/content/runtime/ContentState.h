#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/content/format/BundleReader.h"
#include "engine/content/format/BundleSet.h"
#include "engine/content/runtime/BundleCommitter.h"
#include "engine/content/runtime/BundleDownload.h"
#include "engine/content/runtime/ContentSystem.h"
#include "engine/content/runtime/LoadedCatalog.h"

namespace velmor::engine::content {

// Everything the content system keeps between calls (internal, main thread only).
class ContentState {
 public:
  static ContentState& Get();

  ContentSystem::LocationRemapHook transform;
  std::string settingsFileName;
  std::string contentRootOverride;

  std::shared_ptr<const LoadedCatalog> catalog;
  std::vector<std::shared_ptr<ContentLocator>> locators;
  // The cache index: bundles of `catalog` present in the bundle cache, built from one
  // directory listing at initialise and kept up to date as downloads land.
  BundleSet cached;
  // Bundles of `catalog` downloaded and verified by this process (a new catalog takes over
  // those of the old one with the same digest).
  BundleSet verifiedThisRun;
  // Bundles of `catalog` that may have a part file in the cache folder: those the listing at
  // initialise found, and every one a download has begun since. A download looks for a part
  // to resume only for these, so a first download of many bundles makes no lookup per bundle
  // in a folder that holds thousands of names.
  BundleSet partsOnDisk;
  BundleSet scratch;  // reused by the download size queries
  // Per bundle of `catalog`: whether the hook sent it to a server (1), to a local file (0),
  // or not asked yet (-1). The size queries and the choice of what to download use it, so they
  // cost no hook calls once every bundle has been asked; reset by a new catalog or a new hook.
  // A download asks the hook again for the URL when it starts; loads always ask it.
  std::vector<std::int8_t> bundleRemote;
  // Bundles up to this index have been asked ahead (ContentSystem::AskHookAhead).
  std::size_t askedAhead = 0;

  // A download starts no bundle while this many of its bundles are between their start and
  // their commit. Bundles waiting for their commit cost memory each, and a file-system flush
  // that is slow to come back would otherwise let thousands more pile up behind it.
  static constexpr std::size_t MAX_UNFINISHED_PER_DOWNLOAD = 4096;
  std::size_t unfinishedPerDownload = MAX_UNFINISHED_PER_DOWNLOAD;  // lowered by tests

  // errno of the latest bundle part that could not be written (0: none since the last
  // download started).
  int lastCacheWriteErrno = 0;

  // The URL the catalog in use came from, when it came from a server.
  std::string remoteCatalogUrl;

  // Installs a verified catalog: locators, cache index.
  void Install(std::shared_ptr<const LoadedCatalog> loaded, std::string remoteUrl);

  // The resolved (hook-applied) id of bundle location `location` of the current catalog.
  std::string ResolveBundle(std::uint32_t location) const;
  // Bytes to download for the bundles in `needed`.
  std::int64_t DownloadSize(const BundleSet& needed);

  // The running or new download of a bundle location (a shared one for concurrent users).
  std::shared_ptr<BundleDownload> DownloadFor(std::uint32_t location, const std::string& url);
  // A cached file of `bundle` that did not match its digest: deleted and counted as not cached,
  // so the next download fetches it again.
  void ForgetCachedBundle(std::uint32_t bundle);
  // Deletes the part files (and validators) in `dir` of digests no bundle of `catalog` has.
  void RemoveStaleParts(const std::string& dir, std::vector<Digest> parts);
  // Whether the hook sends bundle `bundle` to a server (asked once per bundle and hook, as the
  // size queries do).
  bool IsRemoteBundle(std::uint32_t bundle);
  // Applies up to `max` of the committer's outcomes (posted after each batch with
  // OUTCOMES_PER_FRAME, the rest following in the next frames). With a bound, it also stops
  // once the frame's time for posted work is up, having applied at least one.
  static constexpr std::size_t ALL_OUTCOMES = static_cast<std::size_t>(-1);
  static constexpr std::size_t OUTCOMES_PER_FRAME = 256;
  void PollCommits(std::size_t max = ALL_OUTCOMES);
  // Whether a download of `bundle` (of `digest`) may find a part file of an earlier attempt;
  // from now on it may (the download about to begin writes one).
  bool MayHavePart(std::uint32_t bundle, const Digest& digest);
  // The next download makes sure the bundle cache folder is there (once, not per bundle).
  void CheckCacheFolderAgain() { cacheDir_.reset(); }
  // Drops a download that has ended from the lookups (they hold no memory of ended ones).
  void ForgetDownload(const BundleDownload& download);
  BundleCommitter& Committer();

  // Bundle archives opened by loads, shared while handles hold them.
  std::unordered_map<std::string, std::weak_ptr<const BundleReader>> openBundles;

 private:
  ContentState() = default;
  std::unique_ptr<BundleCommitter> committer_;
  std::unordered_map<std::uint64_t, std::weak_ptr<BundleDownload>> byTicket_;
  // A digest is uniformly random: its first bytes are a hash already.
  struct DigestHash {
    std::size_t operator()(const Digest& d) const {
      std::size_t h = 0;
      for (std::size_t i = 0; i < sizeof(h); ++i) h = (h << 8) | d[i];
      return h;
    }
  };
  std::unordered_map<Digest, std::weak_ptr<BundleDownload>, DigestHash> byDigest_;
  std::deque<BundleCommitter::Outcome> outcomes_;  // taken, not yet applied
  std::uint64_t nextTicket_ = 1;
  // Outcomes applied in frame pollFrame_, and whether a poll for the rest is queued.
  std::int64_t pollFrame_ = -1;
  std::size_t polledThisFrame_ = 0;
  bool pollPosted_ = false;
  // The bundle cache folder, once created for the catalog in use (null: not yet).
  std::shared_ptr<const std::string> cacheDir_;
};

}  // namespace velmor::engine::content
