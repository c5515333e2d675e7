// The bundle archive reader, from memory and from a file: a hostile archive gives
// ContentFormatError for the index or for an entry, never an out-of-bounds read, and an entry
// that extracts has exactly the raw size the index claims.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/content/format/BundleReader.h"
#include "engine/content/format/ContentFormatError.h"
#include "fuzz/FuzzSupport.h"

using namespace velmor::engine::content;

namespace {

// Small limits keep each run quick; the checks against them are the same code.
BundleReader::Limits FuzzLimits() {
  BundleReader::Limits limits;
  limits.maxEntryRawSize = 1u << 20;
  limits.maxTotalRawSize = 4u << 20;
  limits.maxEntries = 1u << 12;
  return limits;
}

void ExtractAll(const BundleReader& reader) {
  for (std::size_t i = 0; i < reader.EntryCount(); ++i) {
    const BundleEntry& entry = reader.Entry(i);
    velmor::fuzz::Check(reader.Find(entry.name) == i, "an entry is not found by its name");
    try {
      const std::vector<std::uint8_t> raw = reader.ExtractAt(i);
      velmor::fuzz::Check(raw.size() == entry.rawSize, "extracted size differs from the index");
    } catch (const ContentFormatError&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    ExtractAll(
        BundleReader::FromBytes(std::vector<std::uint8_t>(data, data + size), "fuzz", FuzzLimits()));
  } catch (const ContentFormatError&) {
  }
  // Every eighth input also goes through the file reader, which reads only the head up front.
  if (size == 0 || data[0] % 8 != 0) return 0;
  static const std::string path = "/tmp/velmor_fuzz_bundle_" + std::to_string(::getpid());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  try {
    ExtractAll(BundleReader::FromFile(path, FuzzLimits()));
  } catch (const ContentFormatError&) {
  }
  std::remove(path.c_str());
  return 0;
}
