/*
 * Reads, checks, queries and writes the binary catalog that maps keys and labels to locations and
 * bundles. A catalog is either held whole in bytes_ or read from disk through pages_, and
 * CatalogAccess hides the difference from most queries. The factories set one of these sources and
 * call Validate, which fills the section offsets and counts that later calls rely on. Lookups go
 * through FindKey to a range of postings and from there to location records; CollectBundles
 * follows their dependencies into a BundleSet. Serialize goes the other way and builds the
 * sections from CatalogData.
 */
#include "engine/content/format/Catalog.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <unordered_map>

#include "engine/content/format/CatalogPages.h"
#include "engine/content/format/ContentFormatError.h"
#include "engine/content/format/PlainFileName.h"

namespace velmor::engine::content {

static_assert(std::endian::native == std::endian::little,
              "the catalog file is little-endian and read in place");

namespace {

constexpr char MAGIC[8] = {'V', 'M', 'C', 'A', 'T', 'L', 'O', 'G'};
// Marks a free hash slot. As a key index it could not pass the test against keyCount_, so it
// cannot be mistaken for a key.
constexpr std::uint32_t EMPTY_SLOT = 0xffffffffu;

// Copied to and from the file as raw bytes, so field order and sizes are the format. Offsets count
// from the start of the file, and counts are in records, except stringBytes, which is in bytes.
struct FileHeader {
  char magic[8];
  std::uint32_t version;
  std::uint32_t headerSize;
  std::uint32_t locationCount;
  std::uint32_t bundleCount;
  std::uint32_t labelCount;
  std::uint32_t dependencyCount;
  std::uint32_t labelRefCount;
  std::uint32_t keyCount;
  std::uint32_t postingCount;
  std::uint32_t slotCount;
  std::uint64_t stringBytes;
  std::uint64_t locationsOffset;
  std::uint64_t bundlesOffset;
  std::uint64_t labelsOffset;
  std::uint64_t dependenciesOffset;
  std::uint64_t labelRefsOffset;
  std::uint64_t keysOffset;
  std::uint64_t postingsOffset;
  std::uint64_t slotsOffset;
  std::uint64_t stringsOffset;
  std::uint64_t fileSize;
};
static_assert(sizeof(FileHeader) == 136);

// Text offsets count from the string section. depStart and depCount select a run of the dependency
// section, whose entries are location indices; labelStart and labelCount select a run of label
// references, whose entries index the label section. bundle is a bundle index, or NO_BUNDLE for
// other providers.
struct LocationRecord {
  std::uint32_t keyOffset, keyLength;
  std::uint32_t idOffset, idLength;
  std::uint32_t depStart, depCount;
  std::uint32_t labelStart, labelCount;
  std::uint32_t bundle;
  std::uint8_t provider;
  std::uint8_t pad[3];
};
static_assert(sizeof(LocationRecord) == 40);

// location points back to the location record whose bundle field names this record; Validate
// demands that the two agree. pad puts size at offset 16, on an 8-byte boundary.
struct BundleRecord {
  std::uint32_t location;
  std::uint32_t nameOffset, nameLength;
  std::uint32_t pad;
  std::uint64_t size;
  std::uint8_t digest[32];
};
static_assert(sizeof(BundleRecord) == 56);

struct StringRef {
  std::uint32_t offset, length;
};

// The stored hash lets a lookup pass over most other keys without reading their text. The posting
// range selects a run of location indices in the posting section.
struct KeyRecord {
  std::uint32_t offset, length;
  std::uint32_t hash;
  std::uint32_t postingStart, postingCount;
  std::uint32_t pad;
};
static_assert(sizeof(KeyRecord) == 24);

// FNV-1a: short keys, cheap, and stable across platforms (it is stored in the file).
std::uint32_t HashKey(std::string_view key) {
  std::uint32_t h = 2166136261u;
  for (char c : key) {
    // Without the cast, a byte such as 0xe9 would be sign-extended where char is signed, and the
    // stored hashes would differ between platforms.
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

// Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16.
std::uint64_t Align8(std::uint64_t v) { return (v + 7) & ~std::uint64_t{7}; }

[[noreturn]] void Corrupt(std::string_view name, const std::string& what) {
  throw ContentFormatError(fmt::format("{}: corrupt catalog: {}", name, what));
}

// Serialisation helpers.
class StringTable {
 public:
  // Equal texts share one stored copy, so a label used by many locations, or a key that equals a
  // file name, takes its bytes once. Validate uses this when it sees equal references for a
  // bundle's key and file name.
  StringRef Add(std::string_view s) {
    auto it = index_.find(std::string(s));
    if (it != index_.end()) return it->second;
    // References hold 32-bit offsets, so the table must stay within their range.
    if (bytes_.size() + s.size() > 0xffffffffu) {
      throw ContentFormatError("catalog: string table exceeds 4 GiB");
    }
    StringRef ref{static_cast<std::uint32_t>(bytes_.size()), static_cast<std::uint32_t>(s.size())};
    bytes_.append(s);
    index_.emplace(std::string(s), ref);
    return ref;
  }
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
  std::unordered_map<std::string, StringRef> index_;
};

// Pads the output to 8 bytes, stores the section's start in its header field and appends the
// records as raw bytes, so T must be trivially copyable. A section that ends at byte 188 is
// followed by four zero bytes, and the next one starts at 192. An empty list still gets a valid
// offset.
template <typename T>
void AppendSection(std::vector<std::uint8_t>& out, std::uint64_t& offsetField,
                   const std::vector<T>& items) {
  out.resize(Align8(out.size()), 0);
  offsetField = out.size();
  const auto* p = reinterpret_cast<const std::uint8_t*>(items.data());
  out.insert(out.end(), p, p + items.size() * sizeof(T));
}

}  // namespace

// Record reads for both forms: in place for a file in memory, through the page cache for one
// read from disk. Records are copied out, so nothing points into a page that may be evicted.
struct CatalogAccess {
  // A record or one field of it at file offset `at`: held whole, the common case, in place; a
  // catalog read from disk has no bytes and reads through its pages.
  template <typename T>
  static T FieldAt(const Catalog& c, std::uint64_t at) {
    // Nothing here checks the position; callers pass indices that lie inside the sections Validate
    // accepted.
    T t;
    if (const std::uint8_t* base = c.bytes_.get()) {
      std::memcpy(&t, base + at, sizeof t);
    } else {
      c.pages_->Read(at, &t, sizeof t);
    }
    return t;
  }
  template <typename T>
  static T At(const Catalog& c, std::uint64_t section, std::uint32_t index) {
    return FieldAt<T>(c, section + std::uint64_t{index} * sizeof(T));
  }
  static LocationRecord Location(const Catalog& c, std::uint32_t i) {
    return At<LocationRecord>(c, c.locations_, i);
  }
  // Reads one byte instead of the 40-byte record. Validate uses it to look at the provider of a
  // dependency's target before that record has had its own check.
  static std::uint8_t LocationProvider(const Catalog& c, std::uint32_t i) {
    return FieldAt<std::uint8_t>(
        c, c.locations_ + std::uint64_t{i} * sizeof(LocationRecord) + offsetof(LocationRecord, provider));
  }
  static std::uint32_t LocationBundle(const Catalog& c, std::uint32_t i) {
    return FieldAt<std::uint32_t>(
        c, c.locations_ + std::uint64_t{i} * sizeof(LocationRecord) + offsetof(LocationRecord, bundle));
  }
  static std::uint32_t BundleOwner(const Catalog& c, std::uint32_t i) {
    return FieldAt<std::uint32_t>(
        c, c.bundles_ + std::uint64_t{i} * sizeof(BundleRecord) + offsetof(BundleRecord, location));
  }
  static BundleRecord Bundle(const Catalog& c, std::uint32_t i) {
    return At<BundleRecord>(c, c.bundles_, i);
  }
  static StringRef Label(const Catalog& c, std::uint32_t i) {
    return At<StringRef>(c, c.labels_, i);
  }
  static KeyRecord Key(const Catalog& c, std::uint32_t i) { return At<KeyRecord>(c, c.keys_, i); }
  static std::uint32_t Dependency(const Catalog& c, std::uint32_t i) {
    return At<std::uint32_t>(c, c.dependencies_, i);
  }
  static std::uint32_t LabelRef(const Catalog& c, std::uint32_t i) {
    return At<std::uint32_t>(c, c.labelRefs_, i);
  }
  static std::uint32_t Posting(const Catalog& c, std::uint32_t i) {
    return At<std::uint32_t>(c, c.postings_, i);
  }
  static std::uint32_t Slot(const Catalog& c, std::uint32_t i) {
    return At<std::uint32_t>(c, c.slots_, i);
  }
  // A list of 32-bit entries in place, or copied into `own` for a catalog read from disk.
  static std::span<const std::uint32_t> List(const Catalog& c, std::uint64_t section,
                                             std::uint32_t start, std::uint32_t count,
                                             std::uint32_t* own) {
    // For a catalog read from disk, own must have room for count entries and must outlive the
    // span. A catalog held whole leaves own untouched and the span points into its buffer.
    if (!c.pages_) return InPlace(c, section, start, count);
    c.Copy(section + std::uint64_t{start} * 4, own, std::size_t{count} * 4);
    return {own, count};
  }
  // The same list in the buffer of a catalog held whole.
  static std::span<const std::uint32_t> InPlace(const Catalog& c, std::uint64_t section,
                                                std::uint32_t start, std::uint32_t count) {
    // The cast needs 4-byte alignment, which comes from the 8-byte alignment of the buffer set up
    // in FromShared and the section alignment checked in Validate.
    return {reinterpret_cast<const std::uint32_t*>(c.bytes_.get() + section) + start, count};
  }
};

namespace {
using A = CatalogAccess;

// The bundle a location record names, or NO_BUNDLE: also for what a damaged page of a catalog
// read from disk gives (zeros), which may name the first bundle but nothing beyond the catalog.
std::uint32_t BundleOfRecord(const LocationRecord& r, std::uint32_t bundleCount) {
  return r.provider == static_cast<std::uint8_t>(ResourceProvider::Bundle) && r.bundle < bundleCount
             ? r.bundle
             : Catalog::NO_BUNDLE;
}
}  // namespace

void Catalog::Copy(std::uint64_t offset, void* out, std::size_t length) const {
  if (length == 0) return;  // `out` may then be the data of an empty list
  if (pages_) {
    pages_->Read(offset, out, length);
  } else {
    std::memcpy(out, bytes_.get() + offset, length);
  }
}

Catalog::Catalog(Catalog&& other) noexcept { *this = std::move(other); }

// Moving the pointers does not reset the plain counts and offsets, so other is cleared at the end;
// otherwise it would still claim records in a buffer it no longer holds. A new member has to be
// added both here and in Clear.
Catalog& Catalog::operator=(Catalog&& other) noexcept {
  if (this == &other) return *this;
  bytes_ = std::move(other.bytes_);
  pages_ = std::move(other.pages_);
  labelTexts_ = std::move(other.labelTexts_);
  size_ = other.size_;
  locationCount_ = other.locationCount_;
  bundleCount_ = other.bundleCount_;
  labelCount_ = other.labelCount_;
  dependencyCount_ = other.dependencyCount_;
  labelRefCount_ = other.labelRefCount_;
  keyCount_ = other.keyCount_;
  postingCount_ = other.postingCount_;
  slotCount_ = other.slotCount_;
  locations_ = other.locations_;
  bundles_ = other.bundles_;
  labels_ = other.labels_;
  dependencies_ = other.dependencies_;
  labelRefs_ = other.labelRefs_;
  keys_ = other.keys_;
  postings_ = other.postings_;
  slots_ = other.slots_;
  strings_ = other.strings_;
  stringBytes_ = other.stringBytes_;
  other.Clear();
  return *this;
}

// Zero counts make the lookups on an emptied catalog stop early: FindKey returns false on zero
// slots before it touches a record.
void Catalog::Clear() {
  bytes_.reset();
  pages_.reset();
  labelTexts_.clear();
  size_ = 0;
  locationCount_ = bundleCount_ = labelCount_ = dependencyCount_ = 0;
  labelRefCount_ = keyCount_ = postingCount_ = slotCount_ = 0;
  locations_ = bundles_ = labels_ = keys_ = 0;
  dependencies_ = labelRefs_ = postings_ = slots_ = 0;
  strings_ = stringBytes_ = 0;
}

// A catalog held whole has no pages and so reports false.
bool Catalog::Damaged() const { return pages_ && pages_->Damaged(); }

// Both branches hash the same bytes, so a file gives one digest however it is held. The paged
// branch copies one chunk at a time and cuts the last one to what is left, which keeps memory use
// at a single chunk.
Digest Catalog::ComputeDigest() const {
  if (!pages_) return Sha256::Of(bytes_.get(), static_cast<std::size_t>(size_));
  Sha256 hash;
  std::vector<std::uint8_t> chunk(CatalogPages::PAGE_BYTES);
  for (std::uint64_t at = 0; at < size_; at += chunk.size()) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size_ - at));
    Copy(at, chunk.data(), n);
    hash.Update(chunk.data(), n);
  }
  return hash.Final();
}

Catalog Catalog::FromPages(std::shared_ptr<const CatalogPages> pages, std::string_view name) {
  Catalog catalog;
  // The size is taken before pages is moved from. A null pointer gives size 0, which Validate
  // refuses as shorter than the header.
  catalog.size_ = pages ? pages->Size() : 0;
  catalog.pages_ = std::move(pages);
  catalog.Validate(name);
  if (catalog.pages_) {
    // Label returns a string_view, which must not point into a page that may be evicted. The label
    // texts are therefore copied once here, after Validate has checked their ranges.
    catalog.labelTexts_.reserve(catalog.labelCount_);
    for (std::uint32_t i = 0; i < catalog.labelCount_; ++i) {
      const StringRef l = A::Label(catalog, i);
      catalog.labelTexts_.push_back(catalog.Text(l.offset, l.length));
    }
  }
  return catalog;
}

Catalog Catalog::FromBytes(std::vector<std::uint8_t> bytes, std::string_view name) {
  auto owner = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  const std::size_t size = owner->size();
  // The aliasing constructor makes a pointer to the first byte that shares ownership of the
  // vector, so the buffer lives as long as the catalog or any other holder of that pointer.
  return FromShared(std::shared_ptr<const std::uint8_t>(owner, owner->data()), size, name);
}

Catalog Catalog::FromShared(std::shared_ptr<const std::uint8_t> bytes, std::size_t size,
                            std::string_view name) {
  Catalog catalog;
  catalog.bytes_ = std::move(bytes);
  // A null pointer counts as zero bytes, so Validate refuses it for its length before anything is
  // read.
  catalog.size_ = catalog.bytes_ ? size : 0;
  // In-place reading needs 8-byte alignment; operator new gives at least that.
  if (reinterpret_cast<std::uintptr_t>(catalog.bytes_.get()) % 8 != 0) {
    auto copy = std::make_shared<const std::vector<std::uint8_t>>(
        catalog.bytes_.get(), catalog.bytes_.get() + catalog.size_);
    // From here the catalog shares ownership of its aligned copy and drops its share of the
    // caller's buffer.
    catalog.bytes_ = std::shared_ptr<const std::uint8_t>(copy, copy->data());
  }
  catalog.Validate(name);
  return catalog;
}

Catalog Catalog::FromFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw ContentFormatError(fmt::format("{}: cannot open catalog", path));
  const std::streamoff size = in.tellg();
  if (size < 0) throw ContentFormatError(fmt::format("{}: cannot read catalog size", path));
  // Checked before the buffer is allocated, so an oversized file costs no memory.
  if (static_cast<std::uint64_t>(size) > MAX_FILE_SIZE) {
    throw ContentFormatError(fmt::format("{}: catalog of {} bytes is too large", path, size));
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) {
    throw ContentFormatError(fmt::format("{}: cannot read catalog", path));
  }
  return FromBytes(std::move(bytes), path);
}

// Checks the header first, then the section bounds, then the records, because each stage reads
// through what the one before has proved. It sets the members on the way, since the record checks
// use the same accessors as later queries. The first fault throws, and the factory's half-filled
// catalog is discarded.
void Catalog::Validate(std::string_view name) {
  const std::uint64_t size = size_;
  if (size > MAX_FILE_SIZE) Corrupt(name, fmt::format("{} bytes is too large", size));
  if (size < sizeof(FileHeader)) {
    Corrupt(name,
            fmt::format("{} bytes is shorter than the {}-byte header", size, sizeof(FileHeader)));
  }
  FileHeader h;
  Copy(0, &h, sizeof h);
  if (std::memcmp(h.magic, MAGIC, sizeof MAGIC) != 0) Corrupt(name, "bad magic");
  if (h.version != VERSION) {
    Corrupt(name, fmt::format("version {} is not the supported version {}", h.version, VERSION));
  }
  if (h.headerSize != sizeof(FileHeader)) {
    Corrupt(name, fmt::format("header size {} is not {}", h.headerSize, sizeof(FileHeader)));
  }
  if (h.fileSize != size) {
    Corrupt(name, fmt::format("truncated or padded: header says {} bytes, file has {}", h.fileSize,
                              size));
  }

  auto section = [&](const char* what, std::uint64_t offset, std::uint64_t count,
                     std::uint64_t recordSize, std::uint64_t align) -> std::uint64_t {
    // Counts are 32-bit, record sizes small: the product cannot overflow 64 bits.
    const std::uint64_t length = count * recordSize;
    // The offset is compared with size before the subtraction, which therefore cannot wrap. In a
    // 1000-byte file, two 40-byte location records at 960 need 80 bytes where 40 remain, so they
    // are refused.
    if (offset % align != 0 || offset < sizeof(FileHeader) || offset > size ||
        length > size - offset) {
      Corrupt(name, fmt::format("{} section ({} x {} bytes at {}) lies outside the {}-byte file",
                                what, count, recordSize, offset, size));
    }
    return offset;
  };

  locations_ = section("location", h.locationsOffset, h.locationCount, sizeof(LocationRecord), 8);
  bundles_ = section("bundle", h.bundlesOffset, h.bundleCount, sizeof(BundleRecord), 8);
  labels_ = section("label", h.labelsOffset, h.labelCount, sizeof(StringRef), 4);
  dependencies_ = section("dependency", h.dependenciesOffset, h.dependencyCount, 4, 4);
  labelRefs_ = section("label reference", h.labelRefsOffset, h.labelRefCount, 4, 4);
  keys_ = section("key", h.keysOffset, h.keyCount, sizeof(KeyRecord), 8);
  postings_ = section("posting", h.postingsOffset, h.postingCount, 4, 4);
  slots_ = section("slot", h.slotsOffset, h.slotCount, 4, 4);
  strings_ = section("string", h.stringsOffset, h.stringBytes, 1, 1);
  stringBytes_ = h.stringBytes;

  // Set before the loops below, which use these members as their limits.
  locationCount_ = h.locationCount;
  bundleCount_ = h.bundleCount;
  labelCount_ = h.labelCount;
  dependencyCount_ = h.dependencyCount;
  labelRefCount_ = h.labelRefCount;
  keyCount_ = h.keyCount;
  postingCount_ = h.postingCount;
  slotCount_ = h.slotCount;

  auto checkString = [&](const char* what, std::uint32_t index, std::uint32_t offset,
                         std::uint32_t length) {
    // Added in 64 bits, because in 32 bits an offset of 0xfffffff0 and a length of 0x20 would wrap
    // to 0x10 and pass.
    if (std::uint64_t{offset} + length > h.stringBytes) {
      Corrupt(name, fmt::format("{} {} text ({} bytes at {}) lies outside the {}-byte string table",
                                what, index, length, offset, h.stringBytes));
    }
  };
  auto checkRange = [&](const char* what, std::uint32_t index, std::uint32_t start,
                        std::uint32_t count, std::uint32_t total) {
    // An empty range may start right at the end: start 8 with count 0 passes for a total of 8, but
    // count 1 does not.
    if (std::uint64_t{start} + count > total) {
      Corrupt(name, fmt::format("{} {} range [{}, +{}) exceeds its {} entries", what, index, start,
                                count, total));
    }
  };
  // A file name is at most 255 bytes, so a longer text is refused without being read whole.
  auto plainName = [&](std::uint32_t offset, std::uint32_t length) {
    if (!pages_) return IsPlainFileName(Str(offset, length));
    return length <= 255 && IsPlainFileName(Text(offset, length));
  };

  for (std::uint32_t i = 0; i < labelCount_; ++i) {
    const StringRef l = A::Label(*this, i);
    checkString("label", i, l.offset, l.length);
  }
  for (std::uint32_t i = 0; i < dependencyCount_; ++i) {
    const std::uint32_t d = A::Dependency(*this, i);
    // The index is tested first, so the provider is read only from a record that exists. The
    // dependency walk relies on each entry leading to a bundle location.
    if (d >= locationCount_ ||
        A::LocationProvider(*this, d) != static_cast<std::uint8_t>(ResourceProvider::Bundle)) {
      Corrupt(name, fmt::format("dependency {} names location {}, which is not a bundle", i, d));
    }
  }
  for (std::uint32_t i = 0; i < labelRefCount_; ++i) {
    const std::uint32_t l = A::LabelRef(*this, i);
    if (l >= labelCount_) {
      Corrupt(name, fmt::format("label reference {} names label {} of {}", i, l, labelCount_));
    }
  }
  for (std::uint32_t i = 0; i < locationCount_; ++i) {
    const LocationRecord r = A::Location(*this, i);
    checkString("location key", i, r.keyOffset, r.keyLength);
    checkString("location id", i, r.idOffset, r.idLength);
    checkRange("location dependency", i, r.depStart, r.depCount, dependencyCount_);
    checkRange("location label", i, r.labelStart, r.labelCount, labelRefCount_);
    if (r.provider > static_cast<std::uint8_t>(ResourceProvider::Scene)) {
      Corrupt(name, fmt::format("location {} has unknown provider {}", i, r.provider));
    }
    const bool isBundle = r.provider == static_cast<std::uint8_t>(ResourceProvider::Bundle);
    // A bundle location and its bundle record must name each other: if location 5 holds bundle 2,
    // bundle 2 must hold location 5. Two locations therefore cannot share a bundle. Other
    // providers must hold exactly NO_BUNDLE.
    if (isBundle ? (r.bundle >= bundleCount_ || A::BundleOwner(*this, r.bundle) != i)
                 : r.bundle != NO_BUNDLE) {
      Corrupt(name, fmt::format("location {} has a bad bundle index {}", i, r.bundle));
    }
  }
  for (std::uint32_t i = 0; i < bundleCount_; ++i) {
    const BundleRecord b = A::Bundle(*this, i);
    checkString("bundle file name", i, b.nameOffset, b.nameLength);
    // The reverse of the link check above; it also refuses a bundle record that no location
    // claims.
    if (b.location >= locationCount_ || A::LocationBundle(*this, b.location) != i) {
      Corrupt(name,
              fmt::format("bundle {} names location {}, which is not its own", i, b.location));
    }
    // Both names become path parts on the device (cache file, packaged bundle path).
    const LocationRecord own = A::Location(*this, b.location);
    // The packer stores the file name once for both (it is the key), so one check is enough.
    const bool sameText = b.nameOffset == own.keyOffset && b.nameLength == own.keyLength;
    if (!plainName(b.nameOffset, b.nameLength) ||
        (!sameText && !plainName(own.keyOffset, own.keyLength))) {
      Corrupt(name, fmt::format("bundle {} is not named by a plain file name", i));
    }
  }
  for (std::uint32_t i = 0; i < keyCount_; ++i) {
    const KeyRecord k = A::Key(*this, i);
    checkString("index key", i, k.offset, k.length);
    checkRange("index key posting", i, k.postingStart, k.postingCount, postingCount_);
  }
  for (std::uint32_t i = 0; i < postingCount_; ++i) {
    // Callers use postings as location indices, so each one has to be inside the location section.
    const std::uint32_t p = A::Posting(*this, i);
    if (p >= locationCount_) {
      Corrupt(name, fmt::format("posting {} names location {} of {}", i, p, locationCount_));
    }
  }
  // An open-addressing table needs a power-of-two size and at least one free slot, so that
  // every probe sequence ends.
  if (slotCount_ != 0 && (!std::has_single_bit(slotCount_) || slotCount_ <= keyCount_)) {
    Corrupt(name, fmt::format("hash index of {} slots cannot hold {} keys", slotCount_, keyCount_));
  }
  // Keys without slots could not be found by any lookup, while a catalog with neither is valid.
  if (slotCount_ == 0 && keyCount_ != 0) Corrupt(name, "hash index is missing");
  for (std::uint32_t i = 0; i < slotCount_; ++i) {
    const std::uint32_t slot = A::Slot(*this, i);
    if (slot != EMPTY_SLOT && slot >= keyCount_) {
      Corrupt(name, fmt::format("hash slot {} names key {} of {}", i, slot, keyCount_));
    }
  }
}

// Works only for a catalog held whole, as bytes_ is null when pages are used; callers test pages_
// first. The view points into the buffer and is valid only while that buffer lives.
std::string_view Catalog::Str(std::uint32_t offset, std::uint32_t length) const {
  return {reinterpret_cast<const char*>(bytes_.get() + strings_) + offset, length};
}

// Returns an owned copy in both forms, so the result does not depend on the buffer or on a page
// staying loaded.
std::string Catalog::Text(std::uint32_t offset, std::uint32_t length) const {
  if (!pages_) return std::string(Str(offset, length));
  std::string text(length, '\0');
  Copy(strings_ + offset, text.data(), length);
  return text;
}

bool Catalog::TextEquals(std::uint32_t offset, std::uint32_t length, std::string_view text) const {
  // Different lengths settle the answer without reading any text.
  if (length != text.size()) return false;
  if (!pages_) return Str(offset, length) == text;
  char part[256];
  // Compares through a fixed stack buffer, so no string is allocated and a mismatch ends the
  // reading early. A text of 600 bytes is read in parts of 256, 256 and 88.
  for (std::size_t at = 0; at < text.size(); at += sizeof part) {
    const std::size_t n = std::min(sizeof part, text.size() - at);
    Copy(strings_ + offset + at, part, n);
    if (std::memcmp(part, text.data() + at, n) != 0) return false;
  }
  return true;
}

namespace {

// The copies a view of a catalog read from disk points into: its lists first (aligned), then
// its texts, in one allocation.
struct ViewCopy {
  // 32-bit elements give the lists their alignment. The vector must get its full size before any
  // pointer is taken, since growing it would move the data.
  std::vector<std::uint32_t> words;
  std::uint32_t* List(std::size_t at) { return words.data() + at; }
  char* Text(std::size_t wordAt) { return reinterpret_cast<char*>(words.data() + wordAt); }
};

// Rounds up to whole words: 5 bytes take 2 words.
std::size_t Words(std::size_t bytes) { return (bytes + 3) / 4; }

}  // namespace

// index must be below locationCount_; it is not checked here. For a catalog held whole the views
// point into its buffer, so they must not outlive it. For one read from disk they point into a
// copy that the view owns through texts.
LocationView Catalog::Location(std::uint32_t index) const {
  const LocationRecord r = A::Location(*this, index);
  LocationView v;
  v.index = index;
  v.provider = static_cast<ResourceProvider>(r.provider);
  v.bundle = r.bundle;
  // The second test compares two facts that must agree: being a bundle and having a bundle index
  // in range. With 3 bundles, a Bundle record naming 7 gives true against false, and another
  // provider naming 1 gives false against true; both are replaced.
  if (pages_ && (r.provider > static_cast<std::uint8_t>(ResourceProvider::Scene) ||
                 (v.provider == ResourceProvider::Bundle) != (r.bundle < bundleCount_))) {
    // Only a damaged page gives this: an entry of no kind, which names no bundle.
    v.provider = ResourceProvider::TextAsset;
    v.bundle = NO_BUNDLE;
  }
  if (!pages_) {
    v.primaryKey = Str(r.keyOffset, r.keyLength);
    v.internalId = Str(r.idOffset, r.idLength);
    v.dependencies = A::InPlace(*this, dependencies_, r.depStart, r.depCount);
    v.labels = A::InPlace(*this, labelRefs_, r.labelStart, r.labelCount);
    return v;
  }
  auto copy = std::make_shared<ViewCopy>();
  // Lays out dependencies, labels, key and id one after another, in words. With 2 dependencies, 1
  // label, a 5-byte key and a 9-byte id, the key starts at word 3, the id at 3 + 2 = 5, and the
  // total is 5 + 3 = 8 words.
  const std::size_t keyAt = std::size_t{r.depCount} + r.labelCount;
  const std::size_t idAt = keyAt + Words(r.keyLength);
  copy->words.resize(idAt + Words(r.idLength));
  v.dependencies = A::List(*this, dependencies_, r.depStart, r.depCount, copy->List(0));
  v.labels = A::List(*this, labelRefs_, r.labelStart, r.labelCount, copy->List(r.depCount));
  Copy(strings_ + r.keyOffset, copy->Text(keyAt), r.keyLength);
  Copy(strings_ + r.idOffset, copy->Text(idAt), r.idLength);
  v.primaryKey = {copy->Text(keyAt), r.keyLength};
  v.internalId = {copy->Text(idAt), r.idLength};
  // Moves only the pointer to the copy; the copy itself stays put, so the spans and views set
  // above remain valid.
  v.texts = std::move(copy);
  return v;
}

BundleView Catalog::Bundle(std::uint32_t index) const {
  BundleView v;
  v.index = index;
  if (!pages_) {
    // Uses a pointer into the buffer instead of a copied record, because the view's digest must
    // point at bytes that outlive this call. The 8-byte section alignment makes the cast possible.
    const auto* b = reinterpret_cast<const BundleRecord*>(bytes_.get() + bundles_) + index;
    v.location = b->location;
    v.fileName = Str(b->nameOffset, b->nameLength);
    v.size = b->size;
    v.digest = reinterpret_cast<const Digest*>(b->digest);
    return v;
  }
  const BundleRecord b = A::Bundle(*this, index);
  v.location = b.location;
  v.size = b.size;
  auto copy = std::make_shared<ViewCopy>();
  // The digest comes first and the file name starts at the next whole word after it.
  copy->words.resize(Words(sizeof(Digest)) + Words(b.nameLength));
  std::memcpy(copy->Text(0), b.digest, sizeof(Digest));
  Copy(strings_ + b.nameOffset, copy->Text(Words(sizeof(Digest))), b.nameLength);
  v.digest = reinterpret_cast<const Digest*>(copy->Text(0));
  v.fileName = {copy->Text(Words(sizeof(Digest))), b.nameLength};
  v.texts = std::move(copy);
  return v;
}

// Gives NO_BUNDLE when the location is not a bundle, so callers can tell the cases apart without
// reading the provider.
std::uint32_t Catalog::BundleOf(std::uint32_t location) const {
  return BundleOfRecord(A::Location(*this, location), bundleCount_);
}

std::uint32_t Catalog::BundleLocation(std::uint32_t bundle) const {
  const std::uint32_t location = A::Bundle(*this, bundle).location;
  return location < locationCount_ ? location : 0;  // past the end only on a damaged page
}

std::uint64_t Catalog::BundleSize(std::uint32_t bundle) const {
  return A::Bundle(*this, bundle).size;
}

Digest Catalog::BundleDigest(std::uint32_t bundle) const {
  Digest d;
  // Reads only the digest field of the record and returns it by value, so nothing refers to a page
  // afterwards.
  Copy(bundles_ + std::uint64_t{bundle} * sizeof(BundleRecord) + offsetof(BundleRecord, digest),
       d.data(), d.size());
  return d;
}

// Replaces the content of out and reuses its storage. These are the direct dependencies as
// location indices; AddLocationClosure follows them further.
void Catalog::Dependencies(std::uint32_t location, std::vector<std::uint32_t>& out) const {
  const LocationRecord r = A::Location(*this, location);
  out.clear();
  // Leaves out empty when the range does not fit. The test comes before the resize, so a bad count
  // cannot cause a large allocation.
  if (std::uint64_t{r.depStart} + r.depCount > dependencyCount_) return;
  out.resize(r.depCount);
  Copy(dependencies_ + std::uint64_t{r.depStart} * 4, out.data(), std::size_t{r.depCount} * 4);
  // A damaged page reads as zeros, which name the first location: still in the catalog.
}

std::string_view Catalog::Label(std::uint32_t index) const {
  if (pages_) return labelTexts_[index];
  const StringRef l = A::Label(*this, index);
  return Str(l.offset, l.length);
}

// Goes from hash to slot, from slot to key record, and from there to a range of postings. start
// and count are written only when the result is true.
bool Catalog::FindKey(std::string_view key, std::uint32_t& start, std::uint32_t& count) const {
  if (slotCount_ == 0) return false;
  const std::uint32_t h = HashKey(key);
  const std::uint32_t mask = slotCount_ - 1;
  std::uint32_t slot = h & mask;
  // Steps to the next slot and wraps at the end: with 8 slots, hash 0x2f starts at slot 7 and goes
  // on to slot 0. Counting the probes ends the loop even if no free slot turns up.
  for (std::uint32_t probes = 0; probes < slotCount_; ++probes, slot = (slot + 1) & mask) {
    const std::uint32_t k = A::Slot(*this, slot);
    // A damaged page reads as zeros, so a slot may name a key that is not there.
    if (k == EMPTY_SLOT || k >= keyCount_) return false;
    const KeyRecord rec = A::Key(*this, k);
    // The hash is compared first, so the text is read only for a likely match. The text still
    // decides, because different keys can have the same hash.
    if (rec.hash == h && TextEquals(rec.offset, rec.length, key)) {
      if (std::uint64_t{rec.postingStart} + rec.postingCount > postingCount_) return false;
      start = rec.postingStart;
      count = rec.postingCount;
      return true;
    }
  }
  return false;
}

IndexList Catalog::Find(std::string_view key) const {
  std::uint32_t start = 0;
  std::uint32_t count = 0;
  if (!FindKey(key, start, count)) return {};
  // Without pages the list refers to the catalog's buffer and must not outlive it; with pages it
  // owns the vector filled below. An unknown key gives an empty list in both forms.
  if (!pages_) return IndexList(A::InPlace(*this, postings_, start, count));
  std::vector<std::uint32_t> own(count);
  A::List(*this, postings_, start, count, own.data());
  return IndexList(std::move(own));
}

// Postings hold the locations that have the text as primary key or as label, so the key is
// compared again to leave out those that match by label only. The first match in catalog order
// wins.
std::optional<LocationView> Catalog::FindAsset(std::string_view key,
                                               ResourceProvider provider) const {
  std::uint32_t start = 0;
  std::uint32_t count = 0;
  if (!FindKey(key, start, count)) return std::nullopt;
  // start + count cannot wrap, because FindKey has checked it against the 32-bit posting count.
  for (std::uint32_t p = start; p < start + count; ++p) {
    const std::uint32_t i = A::Posting(*this, p);
    if (i >= locationCount_) continue;
    const LocationRecord r = A::Location(*this, i);
    if (r.provider == static_cast<std::uint8_t>(provider) &&
        TextEquals(r.keyOffset, r.keyLength, key)) {
      return Location(i);
    }
  }
  return std::nullopt;
}

std::optional<std::uint32_t> Catalog::FindLabel(std::string_view label) const {
  // A linear scan that returns the label's index, which the key index does not store.
  for (std::uint32_t i = 0; i < labelCount_; ++i) {
    if (Label(i) == label) return i;
  }
  return std::nullopt;
}

// Adds the location's own bundle, if it has one, and the bundles reachable through its
// dependencies. A bundle already in out is taken as fully walked and not entered again. A bundle
// put in with Insert alone would therefore keep its dependencies out of the result.
void Catalog::AddLocationClosure(std::uint32_t location, BundleSet& out) const {
  // Dependencies always name bundle locations (checked on load), and a bundle enters the set
  // before its own dependencies are walked, so cycles end. What a damaged page of a catalog
  // read from disk gives is checked as it is read: it reads as zeros, which may name the
  // first bundle but nothing beyond the catalog.
  auto& stack = out.stack_;
  stack.clear();
  const LocationRecord start = A::Location(*this, location);
  const std::uint32_t startBundle = BundleOfRecord(start, bundleCount_);
  if (startBundle != NO_BUNDLE) {
    if (out.Insert(startBundle)) stack.push_back(location);
  } else {
    // A location that is not a bundle needs no mark against repeats, since dependencies lead only
    // to bundles and cannot come back to it.
    stack.push_back(location);
  }
  // If an asset needs A, A needs B and B needs A, the walk takes the asset and adds A, takes A and
  // adds B, then takes B, finds A already present and ends.
  while (!stack.empty()) {
    const LocationRecord r = A::Location(*this, stack.back());
    stack.pop_back();
    if (std::uint64_t{r.depStart} + r.depCount > dependencyCount_) continue;
    for (std::uint32_t d = 0; d < r.depCount; ++d) {
      const std::uint32_t dep = A::Dependency(*this, r.depStart + d);
      if (dep >= locationCount_) continue;
      const std::uint32_t bundle = BundleOfRecord(A::Location(*this, dep), bundleCount_);
      if (bundle != NO_BUNDLE && out.Insert(bundle)) stack.push_back(dep);
    }
  }
}

bool Catalog::CollectBundles(std::string_view keyOrLabel, BundleSet& out) const {
  // Resizing empties the set, but a set of matching size keeps its members, so the bundles of
  // several keys can be gathered by repeated calls. A caller who wants one key only has to clear
  // the set first.
  if (out.Universe() != bundleCount_) out.Reset(bundleCount_);
  std::uint32_t start = 0;
  std::uint32_t count = 0;
  if (!FindKey(keyOrLabel, start, count)) return false;
  // The postings a block at a time: a label's list may name every location.
  std::uint32_t block[1024];
  // A list of 2500 postings is taken as 1024, 1024 and 452. For a catalog held whole, block stays
  // unused and the spans point into the file's bytes.
  for (std::uint32_t p = 0; p < count;) {
    const std::uint32_t n = std::min<std::uint32_t>(count - p, std::size(block));
    const std::span<const std::uint32_t> list = A::List(*this, postings_, start + p, n, block);
    for (std::uint32_t location : list) {
      if (location < locationCount_) AddLocationClosure(location, out);
    }
    p += n;
  }
  // True means the key is known, even when its locations need no bundle and nothing was added.
  return count != 0;
}

// The range must lie inside the posting section, as one returned by FindKey does. block needs room
// for count entries when the catalog is read from disk, and the result is then valid only as long
// as block is.
std::span<const std::uint32_t> Catalog::Postings(std::uint32_t start, std::uint32_t count,
                                                std::uint32_t* block) const {
  return A::List(*this, postings_, start, count, block);
}

std::uint64_t Catalog::DownloadSize(const BundleSet& needed, const BundleSet* cached) const {
  std::uint64_t total = 0;
  for (std::uint32_t b : needed.Members()) {
    // Passes over indices beyond this catalog and bundles already cached. For needed sizes 10, 20
    // and 30 with the second one cached, the total is 40; with a null cached set it is 60.
    if (b >= bundleCount_ || (cached != nullptr && cached->Contains(b))) continue;
    total += A::Bundle(*this, b).size;
  }
  return total;
}

// The digests must be sorted ascending, as binary_search gives no useful answer otherwise. Bundles
// are matched by content, so a renamed file with the same bytes still counts as cached. Members
// already in a set of matching size are kept.
void Catalog::MarkCached(std::span<const Digest> sortedDigests, BundleSet& out) const {
  if (out.Universe() != bundleCount_) out.Reset(bundleCount_);
  for (std::uint32_t i = 0; i < bundleCount_; ++i) {
    const Digest d = BundleDigest(i);
    if (std::binary_search(sortedDigests.begin(), sortedDigests.end(), d)) out.Insert(i);
  }
}

// The reverse of Serialize. Locations keep their order, so dependencies can stay plain location
// indices, while label references are turned back into their texts.
CatalogData Catalog::ToData() const {
  CatalogData data;
  for (std::uint32_t i = 0; i < labelCount_; ++i) data.labels.emplace_back(Label(i));
  data.locations.reserve(locationCount_);
  for (std::uint32_t i = 0; i < locationCount_; ++i) {
    const LocationView v = Location(i);
    LocationData& l = data.locations.emplace_back();
    // Copies the text into an owned string, because for a catalog read from disk the view's
    // storage ends with this pass of the loop.
    l.primaryKey = v.primaryKey;
    l.internalId = v.internalId;
    l.provider = v.provider;
    l.dependencies.assign(v.dependencies.begin(), v.dependencies.end());
    for (std::uint32_t label : v.labels) l.labels.emplace_back(Label(label));
    if (v.bundle != NO_BUNDLE) {
      const BundleView b = Bundle(v.bundle);
      l.bundle = BundleOptions{std::string(b.fileName), b.size, *b.digest};
    }
  }
  return data;
}

// Dependencies in data are indices into data.locations, and output follows the input order.
// Contradictory input throws before any bytes are returned. The sections are collected first and
// the header is written last, when their offsets are known.
std::vector<std::uint8_t> Catalog::Serialize(const CatalogData& data) {
  // Keeps real indices below NO_BUNDLE. There are no more bundles than locations, so a bundle
  // index cannot equal the marker either.
  if (data.locations.size() >= NO_BUNDLE) throw ContentFormatError("catalog: too many locations");
  StringTable strings;
  std::vector<StringRef> labels;
  std::unordered_map<std::string, std::uint32_t> labelIndex;
  for (const std::string& label : data.labels) {
    // The map stores the size before the push, which is the position the label is about to take in
    // labels.
    if (!labelIndex.emplace(label, static_cast<std::uint32_t>(labels.size())).second) {
      throw ContentFormatError(fmt::format("catalog: label \"{}\" is declared twice", label));
    }
    labels.push_back(strings.Add(label));
  }

  std::vector<LocationRecord> locations;
  std::vector<BundleRecord> bundles;
  std::vector<std::uint32_t> dependencies;
  std::vector<std::uint32_t> labelRefs;
  locations.reserve(data.locations.size());
  for (std::uint32_t i = 0; i < data.locations.size(); ++i) {
    const LocationData& l = data.locations[i];
    // Zeroing the record also fixes its pad bytes, which go into the file as they are; otherwise
    // equal input could give different output.
    LocationRecord r{};
    const StringRef key = strings.Add(l.primaryKey);
    const StringRef id = strings.Add(l.internalId);
    r.keyOffset = key.offset;
    r.keyLength = key.length;
    r.idOffset = id.offset;
    r.idLength = id.length;
    r.provider = static_cast<std::uint8_t>(l.provider);
    // The start is the list's size before this location adds to it: with 5 entries stored and 2 to
    // come, the range covers 5 and 6.
    r.depStart = static_cast<std::uint32_t>(dependencies.size());
    r.depCount = static_cast<std::uint32_t>(l.dependencies.size());
    for (std::uint32_t d : l.dependencies) {
      // Looks at the input instead of the records built so far, so a location may depend on a
      // bundle that comes later in the list.
      if (d >= data.locations.size() || data.locations[d].provider != ResourceProvider::Bundle) {
        throw ContentFormatError(
            fmt::format("catalog: location \"{}\" depends on location {}, which is not a bundle",
                        l.primaryKey, d));
      }
      dependencies.push_back(d);
    }
    r.labelStart = static_cast<std::uint32_t>(labelRefs.size());
    r.labelCount = static_cast<std::uint32_t>(l.labels.size());
    for (const std::string& label : l.labels) {
      auto it = labelIndex.find(label);
      if (it == labelIndex.end()) {
        throw ContentFormatError(fmt::format("catalog: location \"{}\" has undeclared label \"{}\"",
                                             l.primaryKey, label));
      }
      labelRefs.push_back(it->second);
    }
    const bool isBundle = l.provider == ResourceProvider::Bundle;
    // Exactly the bundle locations must carry bundle options; either mismatch throws.
    if (isBundle != l.bundle.has_value()) {
      throw ContentFormatError(
          fmt::format("catalog: location \"{}\" {} bundle options", l.primaryKey,
                      isBundle ? "is a bundle without" : "is not a bundle but has"));
    }
    r.bundle = NO_BUNDLE;
    if (isBundle) {
      // The same rule that Validate applies, so a name it would refuse does not get into a file.
      if (!IsPlainFileName(l.bundle->fileName) || !IsPlainFileName(l.primaryKey)) {
        throw ContentFormatError(
            fmt::format("catalog: bundle \"{}\" (file \"{}\") is not named by a plain file name",
                        l.primaryKey, l.bundle->fileName));
      }
      BundleRecord b{};
      b.location = i;
      const StringRef name = strings.Add(l.bundle->fileName);
      b.nameOffset = name.offset;
      b.nameLength = name.length;
      b.size = l.bundle->size;
      std::memcpy(b.digest, l.bundle->digest.data(), sizeof b.digest);
      // Taken before the push, so it is the index the new record will have. Together with
      // b.location it forms the two-way link that Validate checks.
      r.bundle = static_cast<std::uint32_t>(bundles.size());
      bundles.push_back(b);
    }
    locations.push_back(r);
  }

  // Key index: every primary key and every label, each with its locations in catalog order.
  std::vector<KeyRecord> keys;
  // Runs parallel to keys: entry k holds the locations of keys[k] until the lists are joined
  // below.
  std::vector<std::vector<std::uint32_t>> keyPostings;
  // The views point at strings inside data, which stay in place during this call. Pointing into
  // the string table would not work, because it grows and may move.
  std::unordered_map<std::string_view, std::uint32_t> keyIndex;
  auto addPosting = [&](std::string_view key, std::uint32_t location) {
    auto [it, inserted] = keyIndex.emplace(key, static_cast<std::uint32_t>(keys.size()));
    if (inserted) {
      const StringRef ref = strings.Add(key);
      keys.push_back(KeyRecord{ref.offset, ref.length, HashKey(key), 0, 0, 0});
      keyPostings.emplace_back();
    }
    auto& list = keyPostings[it->second];
    // Locations arrive in rising order, so comparing with the last one is enough to drop repeats.
    // A location with key ui and label ui gets one posting.
    if (list.empty() || list.back() != location) list.push_back(location);
  };
  for (std::uint32_t i = 0; i < data.locations.size(); ++i) {
    addPosting(data.locations[i].primaryKey, i);
    for (const std::string& label : data.locations[i].labels) addPosting(label, i);
  }
  std::vector<std::uint32_t> postings;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    // Joins the lists into one section: lists of 2 and 3 postings get the starts 0 and 2.
    keys[k].postingStart = static_cast<std::uint32_t>(postings.size());
    keys[k].postingCount = static_cast<std::uint32_t>(keyPostings[k].size());
    postings.insert(postings.end(), keyPostings[k].begin(), keyPostings[k].end());
  }
  std::vector<std::uint32_t> slots;
  if (!keys.empty()) {
    // Load factor at most one half keeps probe sequences short.
    const std::uint32_t slotCount = std::bit_ceil(static_cast<std::uint32_t>(keys.size() * 2));
    // Three keys give bit_ceil(6) = 8 slots and one key gives 2, so there are more slots than
    // keys, as Validate demands.
    slots.assign(slotCount, EMPTY_SLOT);
    for (std::uint32_t k = 0; k < keys.size(); ++k) {
      // Uses the same start slot and step as FindKey. The two must change together, or stored keys
      // would no longer be found.
      std::uint32_t slot = keys[k].hash & (slotCount - 1);
      while (slots[slot] != EMPTY_SLOT) slot = (slot + 1) & (slotCount - 1);
      slots[slot] = k;
    }
  }

  FileHeader h{};
  std::memcpy(h.magic, MAGIC, sizeof MAGIC);
  h.version = VERSION;
  h.headerSize = sizeof(FileHeader);
  h.locationCount = static_cast<std::uint32_t>(locations.size());
  h.bundleCount = static_cast<std::uint32_t>(bundles.size());
  h.labelCount = static_cast<std::uint32_t>(labels.size());
  h.dependencyCount = static_cast<std::uint32_t>(dependencies.size());
  h.labelRefCount = static_cast<std::uint32_t>(labelRefs.size());
  h.keyCount = static_cast<std::uint32_t>(keys.size());
  h.postingCount = static_cast<std::uint32_t>(postings.size());
  h.slotCount = static_cast<std::uint32_t>(slots.size());

  // Zeros hold the header's place, because the offsets are filled in only as the sections are
  // appended.
  std::vector<std::uint8_t> out(sizeof(FileHeader), 0);
  AppendSection(out, h.locationsOffset, locations);
  AppendSection(out, h.bundlesOffset, bundles);
  AppendSection(out, h.labelsOffset, labels);
  AppendSection(out, h.dependenciesOffset, dependencies);
  AppendSection(out, h.labelRefsOffset, labelRefs);
  AppendSection(out, h.keysOffset, keys);
  AppendSection(out, h.postingsOffset, postings);
  AppendSection(out, h.slotsOffset, slots);
  // Follows the steps of AppendSection by hand, since the texts are in a string and not in a
  // vector of records.
  out.resize(Align8(out.size()), 0);
  h.stringsOffset = out.size();
  h.stringBytes = strings.Bytes().size();
  out.insert(out.end(), strings.Bytes().begin(), strings.Bytes().end());
  // Done before the size is taken, so that fileSize includes the padding; Validate compares it
  // with the exact length of the file.
  out.resize(Align8(out.size()), 0);
  h.fileSize = out.size();
  if (h.fileSize > MAX_FILE_SIZE) throw ContentFormatError("catalog: larger than 1 GiB");
  std::memcpy(out.data(), &h, sizeof h);
  return out;
}

}  // namespace velmor::engine::content
