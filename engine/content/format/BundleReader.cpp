/*
 * Opens a bundle archive from memory or from a file, checks its index once, and then decompresses
 * single entries on request. The FromBytes and FromFile factories both end in ParseIndex, which
 * fills entries_ and proves the ranges that later reads rely on. Extract looks a name up with Find
 * and passes the index to ExtractAt, which gets the stored bytes from ReadCompressed, decompresses
 * them and compares the hash. A reader made from a file keeps only the path and the index, and
 * opens the file again for each entry that has stored bytes.
 */
#include "engine/content/format/BundleReader.h"

#include <fmt/format.h>
#include <zstd.h>

#include <cstring>
#include <fstream>

#include "engine/content/format/BundleArchiveLayout.h"
#include "engine/content/format/ContentFormatError.h"

namespace velmor::engine::content {

using namespace bundle_layout;

namespace {

[[noreturn]] void Corrupt(std::string_view name, const std::string& what) {
  throw ContentFormatError(fmt::format("{}: corrupt bundle: {}", name, what));
}

void ReadAt(std::ifstream& in, std::string_view name, std::uint64_t offset, void* out,
            std::uint64_t size) {
  // Clears flags left by an earlier read; with failbit still set the seek would fail.
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  // read sets failbit when fewer than size bytes arrive, so a short read throws and the caller
  // does not go on with a partly filled buffer.
  if (!in.read(static_cast<char*>(out), static_cast<std::streamsize>(size))) {
    throw ContentFormatError(
        fmt::format("{}: cannot read {} bytes at offset {}", name, size, offset));
  }
}

}  // namespace

BundleReader BundleReader::FromBytes(std::vector<std::uint8_t> bytes, std::string name) {
  return FromBytes(std::move(bytes), std::move(name), Limits{});
}

BundleReader BundleReader::FromBytes(std::vector<std::uint8_t> bytes, std::string name,
                                     const Limits& limits) {
  BundleReader reader;
  reader.name_ = std::move(name);
  reader.memory_ = std::move(bytes);
  // The whole archive is in memory, so head size and file size are the same. name_ is set first
  // because ParseIndex puts it in its error texts.
  reader.ParseIndex(reader.memory_.data(), reader.memory_.size(), reader.memory_.size(), limits);
  return reader;
}

BundleReader BundleReader::FromFile(const std::string& path) { return FromFile(path, Limits{}); }

BundleReader BundleReader::FromFile(const std::string& path, const Limits& limits) {
  BundleReader reader;
  reader.name_ = path;
  reader.path_ = path;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw ContentFormatError(fmt::format("{}: cannot open bundle", path));
  // The stream was opened at its end, so this position is the file size; -1 reports a failure.
  const std::streamoff end = in.tellg();
  if (end < 0) throw ContentFormatError(fmt::format("{}: cannot read bundle size", path));
  const auto fileSize = static_cast<std::uint64_t>(end);
  if (fileSize < sizeof(Header)) {
    Corrupt(path, fmt::format("{} bytes is shorter than the header", fileSize));
  }
  Header h;
  ReadAt(in, path, 0, &h, sizeof h);
  if (std::memcmp(h.magic, MAGIC, sizeof MAGIC) != 0) Corrupt(path, "bad magic");
  if (h.entryCount > limits.maxEntries) {
    Corrupt(path,
            fmt::format("{} entries exceed the limit of {}", h.entryCount, limits.maxEntries));
  }
  // Only the header, index and names are read here; their size is checked against the file
  // size before anything is allocated.
  const std::uint64_t headSize =
      sizeof(Header) + std::uint64_t{h.entryCount} * sizeof(IndexRecord) + h.nameBytes;
  // nameBytes is an unchecked 64-bit value that could make the sum wrap around. Testing it alone
  // against the file size rules that out, since the index part is at most 2^32 records of 64
  // bytes.
  if (h.nameBytes > fileSize || headSize > fileSize) {
    Corrupt(path, fmt::format("index of {} entries and {} name bytes exceeds the {}-byte file",
                              h.entryCount, h.nameBytes, fileSize));
  }
  std::vector<std::uint8_t> head(headSize);
  // Reads from offset 0 again, because ParseIndex expects the header in front of the index and
  // names.
  ReadAt(in, path, 0, head.data(), headSize);
  reader.ParseIndex(head.data(), head.size(), fileSize, limits);
  return reader;
}

// head must hold the header, the index and the name table, while fileSize covers the whole
// archive. Names are checked against the first and entry data against the second, which lets
// FromFile pass only the front of the file.
void BundleReader::ParseIndex(const std::uint8_t* head, std::size_t headSize,
                              std::uint64_t fileSize, const Limits& limits) {
  if (headSize < sizeof(Header)) {
    Corrupt(name_, fmt::format("{} bytes is shorter than the header", headSize));
  }
  Header h;
  std::memcpy(&h, head, sizeof h);
  if (std::memcmp(h.magic, MAGIC, sizeof MAGIC) != 0) Corrupt(name_, "bad magic");
  if (h.version != VERSION) {
    Corrupt(name_, fmt::format("version {} is not the supported version {}", h.version, VERSION));
  }
  if (h.fileSize != fileSize) {
    Corrupt(name_, fmt::format("truncated or padded: header says {} bytes, file has {}", h.fileSize,
                               fileSize));
  }
  if (h.entryCount > limits.maxEntries) {
    Corrupt(name_,
            fmt::format("{} entries exceed the limit of {}", h.entryCount, limits.maxEntries));
  }
  const std::uint64_t indexEnd = sizeof(Header) + std::uint64_t{h.entryCount} * sizeof(IndexRecord);
  // Subtracting after the first test avoids a sum that could wrap. Two entries give indexEnd 40 +
  // 2 * 64 = 168, so with 20 name bytes a head of 188 bytes passes and one of 187 is refused.
  if (h.nameBytes > headSize || indexEnd > headSize - h.nameBytes) {
    Corrupt(name_, "index and name table exceed the file");
  }
  const std::uint64_t namesEnd = indexEnd + h.nameBytes;
  // A gap after the names is allowed for padding, and an offset equal to the file size means an
  // empty data section.
  if (h.dataOffset < namesEnd || h.dataOffset > fileSize) {
    Corrupt(name_,
            fmt::format("data offset {} is outside [{}, {}]", h.dataOffset, namesEnd, fileSize));
  }
  dataOffset_ = h.dataOffset;
  fileSize_ = fileSize;
  const char* names = reinterpret_cast<const char*>(head + indexEnd);
  const std::uint64_t dataSize = fileSize - h.dataOffset;
  std::uint64_t total = 0;
  entries_.clear();
  entries_.reserve(h.entryCount);
  for (std::uint32_t i = 0; i < h.entryCount; ++i) {
    IndexRecord r;
    std::memcpy(&r, head + sizeof(Header) + std::size_t{i} * sizeof(IndexRecord), sizeof r);
    // The sum is taken in 64 bits; in 32 bits an offset of 0xffffffff plus a length of 2 would
    // wrap to 1 and pass.
    if (r.nameLength == 0 || std::uint64_t{r.nameOffset} + r.nameLength > h.nameBytes) {
      Corrupt(name_, fmt::format("entry {} has a name outside the name table", i));
    }
    BundleEntry e;
    e.name.assign(names + r.nameOffset, r.nameLength);
    // Strictly rising names are what the bisection in Find depends on, and they also exclude
    // duplicates.
    if (!entries_.empty() && !(entries_.back().name < e.name)) {
      Corrupt(name_, fmt::format("entry \"{}\" is out of order or repeated", e.name));
    }
    // The offset is tested first so that the subtraction cannot wrap. With 100 data bytes, an
    // entry at 90 may hold 10 compressed bytes but not 11.
    if (r.offset > dataSize || r.compressedSize > dataSize - r.offset) {
      Corrupt(name_, fmt::format("entry \"{}\" data ({} bytes at {}) lies outside the file", e.name,
                                 r.compressedSize, r.offset));
    }
    if (r.rawSize > limits.maxEntryRawSize) {
      Corrupt(name_, fmt::format("entry \"{}\" claims {} raw bytes, over the limit of {}", e.name,
                                 r.rawSize, limits.maxEntryRawSize));
    }
    total += r.rawSize;
    if (total > limits.maxTotalRawSize) {
      Corrupt(name_,
              fmt::format("entries claim more than {} raw bytes in total", limits.maxTotalRawSize));
    }
    e.offset = r.offset;
    e.compressedSize = r.compressedSize;
    e.rawSize = r.rawSize;
    std::memcpy(e.sha256.data(), r.sha256, e.sha256.size());
    entries_.push_back(std::move(e));
  }
}

// Bisects the half-open range [lo, hi). Among a, c, e a search for d looks at c, sets lo to 2,
// looks at e, sets hi to 2 and ends with nullopt.
std::optional<std::size_t> BundleReader::Find(std::string_view name) const {
  std::size_t lo = 0, hi = entries_.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const int c = std::string_view(entries_[mid].name).compare(name);
    if (c == 0) return mid;
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return std::nullopt;
}

std::vector<std::uint8_t> BundleReader::Extract(std::string_view name) const {
  const auto index = Find(name);
  if (!index) throw ContentFormatError(fmt::format("{}: no entry \"{}\"", name_, name));
  return ExtractAt(*index);
}

std::vector<std::uint8_t> BundleReader::ReadCompressed(const BundleEntry& entry) const {
  std::vector<std::uint8_t> out(entry.compressedSize);
  // An empty vector's data() may be null, which memcpy must never be given.
  if (out.empty()) return out;
  // path_ is set only by FromFile, so an empty path means the bytes are in memory_.
  if (path_.empty()) {
    std::memcpy(out.data(), memory_.data() + dataOffset_ + entry.offset, out.size());
  } else {
    std::ifstream in(path_, std::ios::binary);
    if (!in) throw ContentFormatError(fmt::format("{}: cannot open bundle", path_));
    ReadAt(in, path_, dataOffset_ + entry.offset, out.data(), out.size());
  }
  return out;
}

std::vector<std::uint8_t> BundleReader::ExtractAt(std::size_t index) const {
  // An index past the end throws std::out_of_range here, not ContentFormatError.
  const BundleEntry& e = entries_.at(index);
  const std::vector<std::uint8_t> compressed = ReadCompressed(e);
  // The frame must announce exactly the raw size of the index, and decompression is bounded
  // by that size, so a frame that would inflate further fails instead of growing a buffer.
  const unsigned long long frameSize =
      ZSTD_getFrameContentSize(compressed.data(), compressed.size());
  // zstd reports an unknown size or an invalid frame as values near 2^64, far above the default
  // raw size limit, so those cases fail here too. An empty entry still needs a frame, as zero
  // stored bytes are not a valid one.
  if (frameSize != e.rawSize) {
    Corrupt(name_, fmt::format("entry \"{}\": frame size does not match the index's {} bytes",
                               e.name, e.rawSize));
  }
  std::vector<std::uint8_t> raw(e.rawSize);
  const std::size_t got =
      ZSTD_decompress(raw.data(), raw.size(), compressed.data(), compressed.size());
  if (ZSTD_isError(got) || got != e.rawSize) {
    Corrupt(name_, fmt::format("entry \"{}\" does not decompress: {}", e.name,
                               ZSTD_isError(got) ? ZSTD_getErrorName(got) : "short output"));
  }
  // The digest covers the raw bytes, so it can be checked only after decompression.
  if (Sha256::Of(raw.data(), raw.size()) != e.sha256) {
    Corrupt(name_, fmt::format("entry \"{}\" fails its SHA-256 check", e.name));
  }
  return raw;
}

}  // namespace velmor::engine::content
