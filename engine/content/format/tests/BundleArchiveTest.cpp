/*
 * Checks that bundle archives written by BundleWriter read back unchanged, from memory and from a
 * file, and that BundleReader refuses damaged or oversized ones. The corruption test starts from
 * one good sample archive, patches bytes at fixed positions of its layout and expects an error
 * that names both the archive and the fault. Faults in the index must show when the archive is
 * opened, faults in an entry's data when that entry is extracted.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "engine/content/format/BundleReader.h"
#include "engine/content/format/BundleWriter.h"
#include "engine/content/format/ContentFormatError.h"

namespace velmor::engine::content {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Entries are added out of name order on purpose. The index is sorted by name, so record 0 is
// Assets/AssetPackage/binary.bytes, not GameScene, and the corruption cases that patch record 0
// hit the 5000-byte entry.
std::vector<std::uint8_t> SampleArchive() {
  BundleWriter w;
  w.Add("GameScene", std::string_view(R"({"objects":[]})"));
  w.Add("Assets/AssetPackage/dll_update/Script.dll.bytes", std::string_view("print('hi')\n"));
  w.Add("Assets/AssetPackage/empty.txt", std::string_view(""));
  std::vector<std::uint8_t> binary(5000);
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<std::uint8_t>(i * 7);
  w.Add("Assets/AssetPackage/binary.bytes", binary);
  return w.Finish();
}

TEST(BundleArchiveTest, RoundTripFromMemoryAndFromFile) {
  const std::vector<std::uint8_t> archive = SampleArchive();
  const auto path = std::filesystem::path(testing::TempDir()) / "bundle_test.bundle";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before FromFile opens it below.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(archive.data()),
             static_cast<std::streamsize>(archive.size()));

  for (const BundleReader& r :
       {BundleReader::FromBytes(archive), BundleReader::FromFile(path.string())}) {
    ASSERT_EQ(r.EntryCount(), 4u);
    EXPECT_EQ(r.Extract("GameScene"), Bytes(R"({"objects":[]})"));
    EXPECT_EQ(r.Extract("Assets/AssetPackage/dll_update/Script.dll.bytes"), Bytes("print('hi')\n"));
    // An entry with no bytes is still found; a missing name throws instead, as the last check
    // shows.
    EXPECT_TRUE(r.Extract("Assets/AssetPackage/empty.txt").empty());
    const auto binary = r.Extract("Assets/AssetPackage/binary.bytes");
    ASSERT_EQ(binary.size(), 5000u);
    // 4999 * 7 is 34993, which the cast to one byte reduces to 177, the same wrap as when the
    // sample was filled.
    EXPECT_EQ(binary[4999], static_cast<std::uint8_t>(4999 * 7));
    EXPECT_FALSE(r.Find("gamescene"));  // names are exact
    EXPECT_THROW(r.Extract("Missing"), ContentFormatError);
  }
}

TEST(BundleArchiveTest, OutputDependsOnlyOnEntries) {
  BundleWriter a, b;
  a.Add("x", std::string_view("1"));
  a.Add("y", std::string_view("2"));
  b.Add("y", std::string_view("2"));
  b.Add("x", std::string_view("1"));
  EXPECT_EQ(a.Finish(), b.Finish());
  EXPECT_THROW(a.Add("x", std::string_view("again")), ContentFormatError);
  EXPECT_THROW(a.Add("", std::string_view("no name")), ContentFormatError);
}

// Index record i starts at 40 + 64 * i: offset, compressed size, raw size (u64 each), ...
constexpr std::size_t RECORD0 = 40, RAW_SIZE = 16, COMPRESSED_SIZE = 8;

// Copies the bytes in the host's order; memcpy is used because a position in a byte vector need
// not be aligned for a 64-bit value.
void PutU64(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v) {
  std::memcpy(b.data() + at, &v, sizeof v);
}
std::uint64_t GetU64(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint64_t v;
  std::memcpy(&v, b.data() + at, sizeof v);
  return v;
}

TEST(BundleArchiveTest, CorruptArchivesAreRefused) {
  const std::vector<std::uint8_t> good = SampleArchive();
  // The header holds the start of the entry data at byte 24. The first data belongs to
  // binary.bytes, so the damage case, which flips bits 6 bytes further on, expects that name in
  // the message.
  const std::uint64_t dataOffset = GetU64(good, 24);
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> corrupt;
    bool atOpen;  // refused when the index is read, or only when the entry is extracted
    const char* message;
  };
  // Sizes are patched in record 0. An understated raw size of 1 passes the index checks, since it
  // breaks no limit, and fails when 5000 bytes come out; a raw size of 1 << 40 is already refused
  // at opening.
  const Case cases[] = {
      {"truncated", [](auto& b) { b.resize(b.size() - 1); }, true, "truncated"},
      {"shorter than the header", [](auto& b) { b.resize(10); }, true, "shorter than"},
      {"bad magic", [](auto& b) { b[1] = 'X'; }, true, "bad magic"},
      {"entry data past the end", [](auto& b) { PutU64(b, RECORD0 + COMPRESSED_SIZE, 1u << 20); },
       true, "outside the file"},
      {"raw size over the limit", [](auto& b) { PutU64(b, RECORD0 + RAW_SIZE, 1ull << 40); }, true,
       "over the limit"},
      {"names out of order",
       [](auto& b) {
         // swap the name references (offset and length) of the first two records
         std::swap_ranges(b.begin() + RECORD0 + 24, b.begin() + RECORD0 + 32,
                          b.begin() + RECORD0 + 64 + 24);
       },
       true, "out of order"},
      {"raw size understated", [](auto& b) { PutU64(b, RECORD0 + RAW_SIZE, 1); }, false,
       "frame size"},
      // Nothing to copy out of the archive: the empty buffer must not reach memcpy.
      {"entry without compressed bytes", [](auto& b) { PutU64(b, RECORD0 + COMPRESSED_SIZE, 0); },
       false, "frame size"},
      {"compressed data damaged", [dataOffset](auto& b) { b[dataOffset + 6] ^= 0x55; }, false,
       "Assets/AssetPackage/binary"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case keeps one case's damage out of the next.
    std::vector<std::uint8_t> bytes = good;
    c.corrupt(bytes);
    try {
      BundleReader r = BundleReader::FromBytes(bytes, "bundle_x");
      // Getting here means the index was accepted, which is a failure for the cases marked atOpen.
      EXPECT_FALSE(c.atOpen) << "index accepted";
      // Extracts each entry in turn, so the test need not know which one a case has damaged.
      for (std::size_t i = 0; i < r.EntryCount(); ++i) r.ExtractAt(i);
      ADD_FAILURE() << "every entry extracted";
    } catch (const ContentFormatError& e) {
      EXPECT_NE(std::string(e.what()).find("bundle_x: corrupt bundle"), std::string::npos)
          << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(BundleArchiveTest, DecompressionBombIsRefusedBeforeInflating) {
  BundleWriter w;
  w.Add("zeros", std::vector<std::uint8_t>(8u << 20, 0));  // 8 MiB that packs into bytes
  const auto archive = w.Finish();
  ASSERT_LT(archive.size(), 4096u);
  BundleReader::Limits limits;
  limits.maxEntryRawSize = 1u << 20;
  // The throw must come from opening, as Extract is not called: the declared 8 MiB is checked
  // against the 1 MiB entry limit.
  EXPECT_THROW(BundleReader::FromBytes(archive, "bomb", limits), ContentFormatError);
  limits.maxEntryRawSize = 16u << 20;
  // Now the single entry fits its 16 MiB limit, but the sum of raw sizes, 8 MiB, exceeds the total
  // of 4 MiB.
  limits.maxTotalRawSize = 4u << 20;
  EXPECT_THROW(BundleReader::FromBytes(archive, "bomb", limits), ContentFormatError);
  limits.maxTotalRawSize = 16u << 20;
  EXPECT_EQ(BundleReader::FromBytes(archive, "bomb", limits).Extract("zeros").size(), 8u << 20);
}

}  // namespace
}  // namespace velmor::engine::content
