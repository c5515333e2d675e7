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

// A read-only view of one location; its texts point into the catalog's buffer and live as
// long as the Catalog.
struct LocationView {
  std::uint32_t index = 0;
  std::string_view primaryKey;
  std::string_view internalId;
  ResourceProvider provider = ResourceProvider::TextAsset;
  // Index into the catalog's bundles for a bundle location, otherwise Catalog::NO_BUNDLE.
  std::uint32_t bundle = 0;
  std::span<const std::uint32_t> dependencies;  // location indices, all of bundle locations
  std::span<const std::uint32_t> labels;        // label indices, see Catalog::Label
};

struct BundleView {
  std::uint32_t index = 0;
  std::uint32_t location = 0;  // the bundle's own location
  std::string_view fileName;
  std::uint64_t size = 0;
  const Digest* digest = nullptr;
};

// The binary content catalog (the file hash + ".bundle"), loaded with one read and checked
// whole before use: every offset, length and index in it is validated, so a corrupt file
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

  // The binary form of `data`, deterministic for equal input. Throws ContentFormatError when
  // `data` is inconsistent (undeclared label, dependency on a non-bundle location, bundle
  // options on a non-bundle location or missing on a bundle, duplicate label).
  static std::vector<std::uint8_t> Serialize(const CatalogData& data);

  std::size_t LocationCount() const { return locationCount_; }
  std::size_t BundleCount() const { return bundleCount_; }
  std::size_t LabelCount() const { return labelCount_; }

  LocationView Location(std::uint32_t index) const;        // index < LocationCount()
  BundleView Bundle(std::uint32_t index) const;            // index < BundleCount()
  std::string_view Label(std::uint32_t index) const;       // index < LabelCount()
  std::string_view InternalId(std::uint32_t index) const;  // index < LocationCount()

  // Locations whose primary key or one of whose labels equals `key`, in catalog order;
  // empty when there is none.
  std::span<const std::uint32_t> Find(std::string_view key) const;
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
  // Sum of the sizes of the bundles in `needed` that are not in `cached` (may be null).
  std::uint64_t DownloadSize(const BundleSet& needed, const BundleSet* cached = nullptr) const;
  // Puts into `out` every bundle whose digest is in `sortedDigests` (ascending order).
  void MarkCached(std::span<const Digest> sortedDigests, BundleSet& out) const;

  // The raw file bytes and their SHA-256: the catalog hash is Sha256::ToHex(ComputeDigest()).
  std::span<const std::uint8_t> Bytes() const { return {bytes_.get(), size_}; }
  Digest ComputeDigest() const { return Sha256::Of(Bytes().data(), Bytes().size()); }

  // Copies everything into the editable form (for dumps and tests).
  CatalogData ToData() const;

 private:
  void Validate(std::string_view name);
  void Clear();
  std::string_view Str(std::uint32_t offset, std::uint32_t length) const;

  std::shared_ptr<const std::uint8_t> bytes_;
  std::size_t size_ = 0;
  std::uint32_t locationCount_ = 0;
  std::uint32_t bundleCount_ = 0;
  std::uint32_t labelCount_ = 0;
  std::uint32_t dependencyCount_ = 0;
  std::uint32_t labelRefCount_ = 0;
  std::uint32_t keyCount_ = 0;
  std::uint32_t postingCount_ = 0;
  std::uint32_t slotCount_ = 0;
  const std::uint8_t* locations_ = nullptr;
  const std::uint8_t* bundles_ = nullptr;
  const std::uint8_t* labels_ = nullptr;
  const std::uint32_t* dependencies_ = nullptr;
  const std::uint32_t* labelRefs_ = nullptr;
  const std::uint8_t* keys_ = nullptr;
  const std::uint32_t* postings_ = nullptr;
  const std::uint32_t* slots_ = nullptr;
  const char* strings_ = nullptr;
};

}  // namespace velmor::engine::content
