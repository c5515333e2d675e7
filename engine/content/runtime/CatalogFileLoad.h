#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "engine/content/format/ContentSettings.h"
#include "engine/content/format/Sha256.h"
#include "engine/content/runtime/LoadedCatalog.h"

namespace velmor::engine::content {

// Reads a catalog file from the local disk off the main thread (internal). Three threads
// read it into memory in chunks; the one that computes the digest takes the chunks in file
// order as they land and reads the next one itself whenever none of the others has, so the
// digest, the longest part, never waits on a thread that has not started. Once every chunk
// is in, one of the others validates and indexes the bytes while the digest finishes. The
// result carries the digest next to the prepared catalog, and the caller installs it only
// once the digest is the one asked for (and the signature holds): checking the structure
// first is safe, as every offset and index in the file is bounds-checked before use, but
// nothing of it is trusted before the digest.
//
// A file larger than `heldWholeUpTo` is not held in memory: one pass takes its digest and the
// digest of each of its pages, and the catalog then reads its pages from the file as it uses
// them, each checked against its digest first (see CatalogPages).
class CatalogFileLoad {
 public:
  // Catalogs up to this size are held in memory whole; larger ones are read as used.
  static constexpr std::uint64_t HELD_WHOLE_UP_TO = std::uint64_t{16} << 20;
  // The limit the content system's initialise uses (HELD_WHOLE_UP_TO unless set; for tests
  // and benchmarks).
  static std::uint64_t HeldWholeUpTo();
  static void SetHeldWholeUpTo(std::uint64_t bytes);

  struct Request {
    std::string path;  // a file on the local disk
    std::uint64_t maxBytes = 0;
    std::uint64_t heldWholeUpTo = HELD_WHOLE_UP_TO;
    std::string name;          // for format errors ("catalog_<file name>")
    std::string expectedHash;  // the prepared catalog's hash() (64 hex digits)
    ContentSettings settings;
    std::string contentRoot;
    std::string packageRoot;
  };
  struct Result {
    bool ok = false;    // the file was read whole
    std::string error;  // readable, when !ok
    Digest digest{};    // SHA-256 of the bytes read
    // The validated catalog, or null with the reason in formatError.
    std::shared_ptr<LoadedCatalog> catalog;
    std::string formatError;
  };
  using Done = std::function<void(Result&)>;

  // The file an id names when it is a plain file on this disk (a path, a file:// URL or an
  // entry of a package folder); nothing for remote ids and zip packages.
  static std::optional<std::string> LocalPath(std::string_view id);

  // Starts the read; `done` runs on the main loop (or in RunBlocking), never inside Start.
  static std::shared_ptr<CatalogFileLoad> Start(Request request, Done done);
  ~CatalogFileLoad();
  CatalogFileLoad(const CatalogFileLoad&) = delete;
  CatalogFileLoad& operator=(const CatalogFileLoad&) = delete;

  // Waits for the read on this thread; `done` has run when this returns.
  void RunBlocking();
  bool Finished() const { return finished_; }

 private:
  struct Shared;
  CatalogFileLoad() = default;
  void Deliver();

  std::shared_ptr<Shared> shared_;
  std::thread reader_;
  Done done_;
  bool finished_ = false;
};

}  // namespace velmor::engine::content
