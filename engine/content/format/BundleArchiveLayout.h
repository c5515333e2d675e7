#pragma once

#include <cstdint>

// On-disk records of the bundle archive, shared by BundleWriter and BundleReader.
namespace velmor::engine::content::bundle_layout {

inline constexpr char MAGIC[8] = {'V', 'M', 'B', 'U', 'N', 'D', 'L', 'E'};
inline constexpr std::uint32_t VERSION = 1;

struct Header {
  char magic[8];
  std::uint32_t version;
  std::uint32_t entryCount;
  std::uint64_t nameBytes;
  std::uint64_t dataOffset;
  std::uint64_t fileSize;
};
static_assert(sizeof(Header) == 40);

struct IndexRecord {
  std::uint64_t offset;  // from dataOffset
  std::uint64_t compressedSize;
  std::uint64_t rawSize;
  std::uint32_t nameOffset;
  std::uint32_t nameLength;
  std::uint8_t sha256[32];
};
static_assert(sizeof(IndexRecord) == 64);

}  // namespace velmor::engine::content::bundle_layout
