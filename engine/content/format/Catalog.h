#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/content/format/BundleSet.h"
#include "engine/content/format/CatalogData.h"
#include "engine/content/format/ResourceProvider.h"
#include "engine/content/format/Sha256.h"

namespace velmor::engine::content {

class CatalogPages;

// A read-only view of one location. Its texts and lists point into the catalog's buffer and
// live as long as the Catalog; for a catalog read from the disk as it is used (FromPages)
// they are the view's own copies instead, and live as long as the view or a copy of it.
struct LocationView {
  std::uint32_t index = 0;
  std::string_view primaryKey;
  std::string_view internalId;
  ResourceProvider provider = ResourceProvider::TextAsset;
  // Index into the catalog's bundles for a bundle location, otherwise Catalog::NO_BUNDLE.
  std::uint32_t bundle = 0;
  std::span<const std::uint32_t> dependencies;  // location indices, all of bundle locations
  std::span<const std::uint32_t> labels;        // label indices, see Catalog::Label
  std::shared_ptr<const void> texts;            // the copies, for a catalog read from disk
};

struct BundleView {
  std::uint32_t index = 0;
  std::uint32_t location = 0;  // the bundle's own location
  std::string_view fileName;
  std::uint64_t size = 0;
  const Digest* digest = nullptr;
  std::shared_ptr<const void> texts;  // the copies, as for LocationView
};

// Location indices found for a key: they point into the catalog's buffer, or for a catalog
// read from disk are held here.
class IndexList {
 public:
  using value_type = std::uint32_t;
  using const_iterator = const std::uint32_t*;
  using iterator = const_iterator;

  IndexList() = default;
  explicit IndexList(std::span<const std::uint32_t> items) : items_(items) {}
  explicit IndexList(std::vector<std::uint32_t> own)
      : own_(std::make_shared<const std::vector<std::uint32_t>>(std::move(own))),
        items_(*own_) {}

  const_iterator begin() const { return items_.data(); }
  const_iterator end() const { return items_.data() + items_.size(); }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  std::uint32_t operator[](std::size_t i) const { return items_[i]; }
  std::uint32_t front() const { return items_.front(); }

 private:
  std::shared_ptr<const std::vector<std::uint32_t>> own_;
  std::span<const std::uint32_t> items_;
};

// The binary content catalog (the file hash + ".bundle"), held in memory, or for a large
// file read from the disk as it is used (FromPages), and checked whole before use: every offset, length and index in it is validated, so a corrupt file
// gives a ContentFormatError and can never make a lookup read out of bounds. Lookups by key
// or label go through a hash index stored in the file; nothing is allocated per entry.
//
// File layout (little-endian, sections aligned to 8 bytes): a header (magic "VMCATLOG",
// version, counts, section offsets, file size) followed by flat arrays of fixed-size records
// (locations, bundles, labels, dependency indices, label indices, index keys, postings, hash
// slots) and one string table that every text refers to by offset and length.
class Catalog {
 public:
  static constexpr std::uint32_t NO_BUNDLE = 0xffffffffu;
  static constexpr std::uint32_t VERSION = 1;
  // Larger files are refused before they are read.
  static constexpr std::uint64_t MAX_FILE_SIZE = std::uint64_t{1} << 30;

  Catalog() = default;
  Catalog(const Catalog&) = delete;  // the views point into the buffer: move it, don't copy
  Catalog& operator=(const Catalog&) = delete;
  Catalog(Catalog&& other) noexcept;
  Catalog& operator=(Catalog&& other) noexcept;

  // Takes ownership of `bytes` and validates them; `name` is used in error messages.
  static Catalog FromBytes(std::vector<std::uint8_t> bytes, std::string_view name = "catalog");
  // The same over bytes that others may still read (a digest running beside the checks):
  // the catalog shares them and never changes them.
  static Catalog FromShared(std::shared_ptr<const std::uint8_t> bytes, std::size_t size,
                            std::string_view name = "catalog");
  static Catalog FromFile(const std::string& path);
  // Over a file read as it is used, whose pages were verified when it was read whole.
  static Catalog FromPages(std::shared_ptr<const CatalogPages> pages,
                           std::string_view name = "catalog");

  // Read from the disk as it is used (FromPages); false for one held in memory.
  bool Paged() const { return pages_ != nullptr; }
  // A catalog read from disk whose file changed after it was checked: the changed parts read
  // as empty entries. Never true for one held in memory.
  bool Damaged() const;

  // The binary form of `data`, deterministic for equal input. Throws ContentFormatError when
  // `data` is inconsistent (undeclared label, dependency on a non-bundle location, bundle
  // options on a non-bundle location or missing on a bundle, duplicate label).
  static std::vector<std::uint8_t> Serialize(const CatalogData& data);

  std::size_t LocationCount() const { return locationCount_; }
  std::size_t BundleCount() const { return bundleCount_; }
  std::size_t LabelCount() const { return labelCount_; }

  LocationView Location(std::uint32_t index) const;   // index < LocationCount()
  BundleView Bundle(std::uint32_t index) const;       // index < BundleCount()
  std::string_view Label(std::uint32_t index) const;  // index < LabelCount()

  // Single fields, without the texts a view copies for a catalog read from disk.
  std::uint32_t BundleOf(std::uint32_t location) const;      // or NO_BUNDLE
  std::uint32_t BundleLocation(std::uint32_t bundle) const;  // index < BundleCount()
  std::uint64_t BundleSize(std::uint32_t bundle) const;      // index < BundleCount()
  Digest BundleDigest(std::uint32_t bundle) const;           // index < BundleCount()
  // The location's dependencies (location indices) into `out`, which is cleared first.
  void Dependencies(std::uint32_t location, std::vector<std::uint32_t>& out) const;

  // Locations whose primary key or one of whose labels equals `key`, in catalog order;
  // empty when there is none.
  IndexList Find(std::string_view key) const;
  // The first location whose primary key is `key` and whose provider is `provider`.
  std::optional<LocationView> FindAsset(std::string_view key, ResourceProvider provider) const;
  std::optional<std::uint32_t> FindLabel(std::string_view label) const;

  // Adds to `out` every bundle needed to load the locations found for `keyOrLabel`:
  // bundle locations themselves and the dependencies, transitively. `out` is sized for this
  // catalog if it is not already. False when the key is unknown.
  bool CollectBundles(std::string_view keyOrLabel, BundleSet& out) const;
  // Adds to `out` (sized for this catalog) the bundles location `location` needs: its own and
  // those of its dependencies, transitively. CollectBundles does this for each location found.
  void AddLocationClosure(std::uint32_t location, BundleSet& out) const;
  // The range of posting entries of `keyOrLabel` (false when it is unknown): Postings gives
  // them a block at a time, in the order Find does, for walks that stop part-way.
  bool FindPostings(std::string_view keyOrLabel, std::uint32_t& start, std::uint32_t& count) const {
    return FindKey(keyOrLabel, start, count);
  }
  // Posting entries [start, start + count) of such a range: in place, or copied into `block`
  // (room for `count`) for a catalog read from disk.
  std::span<const std::uint32_t> Postings(std::uint32_t start, std::uint32_t count,
                                          std::uint32_t* block) const;
  // Sum of the sizes of the bundles in `needed` that are not in `cached` (may be null).
  std::uint64_t DownloadSize(const BundleSet& needed, const BundleSet* cached = nullptr) const;
  // Puts into `out` every bundle whose digest is in `sortedDigests` (ascending order).
  void MarkCached(std::span<const Digest> sortedDigests, BundleSet& out) const;

  // The raw file bytes (empty for a catalog read from disk) and the file's SHA-256: the
  // catalog hash is Sha256::ToHex(ComputeDigest()).
  std::span<const std::uint8_t> Bytes() const {
    return {bytes_.get(), pages_ ? 0 : static_cast<std::size_t>(size_)};
  }
  Digest ComputeDigest() const;

  // Copies everything into the editable form (for dumps and tests).
  CatalogData ToData() const;

 private:
  friend struct CatalogAccess;

  void Validate(std::string_view name);
  void Clear();
  // Copies file bytes [offset, offset + length) into `out`.
  void Copy(std::uint64_t offset, void* out, std::size_t length) const;
  std::string_view Str(std::uint32_t offset, std::uint32_t length) const;  // held in memory
  std::string Text(std::uint32_t offset, std::uint32_t length) const;
  bool TextEquals(std::uint32_t offset, std::uint32_t length, std::string_view text) const;
  // The key record's posting range for `key`, when it is in the index.
  bool FindKey(std::string_view key, std::uint32_t& start, std::uint32_t& count) const;

  std::shared_ptr<const std::uint8_t> bytes_;     // the file, when held in memory
  std::shared_ptr<const CatalogPages> pages_;     // the file, when read from disk
  std::vector<std::string> labelTexts_;           // the labels, when read from disk
  std::uint64_t size_ = 0;
  std::uint32_t locationCount_ = 0;
  std::uint32_t bundleCount_ = 0;
  std::uint32_t labelCount_ = 0;
  std::uint32_t dependencyCount_ = 0;
  std::uint32_t labelRefCount_ = 0;
  std::uint32_t keyCount_ = 0;
  std::uint32_t postingCount_ = 0;
  std::uint32_t slotCount_ = 0;
  // Where the sections start in the file.
  std::uint64_t locations_ = 0;
  std::uint64_t bundles_ = 0;
  std::uint64_t labels_ = 0;
  std::uint64_t dependencies_ = 0;
  std::uint64_t labelRefs_ = 0;
  std::uint64_t keys_ = 0;
  std::uint64_t postings_ = 0;
  std::uint64_t slots_ = 0;
  std::uint64_t strings_ = 0;
  std::uint64_t stringBytes_ = 0;
};

}  // namespace velmor::engine::content
