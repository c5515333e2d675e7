#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/content/format/Sha256.h"

namespace velmor::engine::content {

struct BundleEntry {
  std::string name;          // the asset's address
  std::uint64_t offset = 0;  // from the start of the data section
  std::uint64_t compressedSize = 0;
  std::uint64_t rawSize = 0;
  Digest sha256{};
};

// Reads a bundle archive (see BundleWriter) from memory or from a file. The index is read and
// checked up front (bounds, sorted unique names, raw sizes within the limits); entries are
// decompressed on request and checked against their raw size and SHA-256, so a corrupt or
// hostile archive gives a ContentFormatError, never an out-of-bounds read or a huge buffer.
class BundleReader {
 public:
  struct Limits {
    std::uint64_t maxEntryRawSize = std::uint64_t{256} << 20;
    std::uint64_t maxTotalRawSize = std::uint64_t{2} << 30;
    std::uint32_t maxEntries = 1u << 20;
  };

  static BundleReader FromBytes(std::vector<std::uint8_t> bytes, std::string name = "bundle");
  static BundleReader FromBytes(std::vector<std::uint8_t> bytes, std::string name,
                                const Limits& limits);
  static BundleReader FromFile(const std::string& path);
  static BundleReader FromFile(const std::string& path, const Limits& limits);

  std::size_t EntryCount() const { return entries_.size(); }
  const BundleEntry& Entry(std::size_t index) const { return entries_.at(index); }
  std::optional<std::size_t> Find(std::string_view name) const;

  // Throws ContentFormatError when `name` is not in the archive or its data is corrupt.
  std::vector<std::uint8_t> Extract(std::string_view name) const;
  std::vector<std::uint8_t> ExtractAt(std::size_t index) const;

 private:
  BundleReader() = default;
  void ParseIndex(const std::uint8_t* head, std::size_t headSize, std::uint64_t fileSize,
                  const Limits& limits);
  std::vector<std::uint8_t> ReadCompressed(const BundleEntry& entry) const;

  std::string name_;
  std::string path_;                  // set when reading from a file
  std::vector<std::uint8_t> memory_;  // set when reading from memory
  std::uint64_t dataOffset_ = 0;
  std::uint64_t fileSize_ = 0;
  std::vector<BundleEntry> entries_;
};

}  // namespace velmor::engine::content
