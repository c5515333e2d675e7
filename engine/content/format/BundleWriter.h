#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::engine::content {

// Builds a bundle archive. Output depends only on the entries (sorted by name) and the
// compression level: no time stamps, single-threaded zstd, so equal input gives equal bytes.
//
// Archive layout (little-endian): header {magic "VMBUNDLE", version u32, entry count u32,
// name table size u64, data offset u64, file size u64}; index of fixed 64-byte records
// {data offset u64 (from the data section), compressed size u64, raw size u64, name offset
// u32, name length u32, SHA-256 of the raw bytes}; name table; padding to 8; the entries,
// each one zstd frame.
class BundleWriter {
 public:
  explicit BundleWriter(int compressionLevel = 19) : level_(compressionLevel) {}

  // Throws ContentFormatError for an empty or duplicate name.
  void Add(std::string name, std::vector<std::uint8_t> bytes);
  void Add(std::string name, std::string_view bytes);

  std::vector<std::uint8_t> Finish() const;

 private:
  struct Pending {
    std::string name;
    std::vector<std::uint8_t> bytes;
  };
  int level_;
  std::vector<Pending> entries_;
};

}  // namespace velmor::engine::content
