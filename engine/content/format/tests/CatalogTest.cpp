#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/content/format/Catalog.h"
#include "engine/content/format/CatalogJson.h"
#include "engine/content/format/ContentFormatError.h"

namespace velmor::engine::content {
namespace {

Digest DigestOf(std::string_view s) { return Sha256::Of(s); }

LocationData BundleLocation(std::string name, std::uint64_t size,
                            std::vector<std::uint32_t> deps = {}) {
  LocationData l;
  l.primaryKey = name;
  l.internalId = "{ContentRoot}/bundles/" + name;
  l.provider = ResourceProvider::Bundle;
  l.dependencies = std::move(deps);
  l.bundle = BundleOptions{name, size, DigestOf(name)};
  return l;
}

LocationData Asset(std::string key, ResourceProvider provider, std::uint32_t bundle,
                   std::vector<std::string> labels) {
  LocationData l;
  l.primaryKey = key;
  l.internalId = key;
  l.provider = provider;
  l.dependencies = {bundle};
  l.labels = std::move(labels);
  return l;
}

// Bundles: 0 "scene" (needs 1), 1 "shared", 2 "extra". Assets: the game scene in 0 (default),
// a text in 1 (default and extra), a text in 2 (extra).
CatalogData SmallCatalog() {
  CatalogData d;
  d.labels = {"default", "extra"};
  d.locations.push_back(BundleLocation("scene_0011.bundle", 1000, {1}));
  d.locations.push_back(BundleLocation("shared_2233.bundle", 200));
  d.locations.push_back(BundleLocation("extra_4455.bundle", 30));
  d.locations.push_back(Asset("GameScene", ResourceProvider::Scene, 0, {"default"}));
  d.locations.push_back(
      Asset("Assets/AssetPackage/a.txt", ResourceProvider::TextAsset, 1, {"default", "extra"}));
  d.locations.push_back(
      Asset("Assets/AssetPackage/b.txt", ResourceProvider::TextAsset, 2, {"extra"}));
  return d;
}

std::vector<std::uint32_t> Sorted(const BundleSet& s) {
  std::vector<std::uint32_t> v = s.Members();
  std::sort(v.begin(), v.end());
  return v;
}

TEST(CatalogTest, RoundTripKeepsEveryLocationAndLooksUpKeysAndLabels) {
  const CatalogData data = SmallCatalog();
  const Catalog catalog = Catalog::FromBytes(Catalog::Serialize(data));
  EXPECT_EQ(catalog.ToData(), data);
  ASSERT_EQ(catalog.BundleCount(), 3u);

  const auto scene = catalog.FindAsset("GameScene", ResourceProvider::Scene);
  ASSERT_TRUE(scene);
  EXPECT_EQ(scene->index, 3u);
  EXPECT_EQ(scene->internalId, "GameScene");
  EXPECT_FALSE(catalog.FindAsset("GameScene", ResourceProvider::TextAsset));

  const BundleView shared = catalog.Bundle(catalog.Location(1).bundle);
  EXPECT_EQ(shared.fileName, "shared_2233.bundle");
  EXPECT_EQ(shared.size, 200u);
  EXPECT_EQ(*shared.digest, DigestOf("shared_2233.bundle"));
  EXPECT_EQ(catalog.Location(3).bundle, Catalog::NO_BUNDLE);

  auto ids = [](std::span<const std::uint32_t> s) {
    return std::vector<std::uint32_t>(s.begin(), s.end());
  };
  EXPECT_EQ(ids(catalog.Find("extra")), (std::vector<std::uint32_t>{4, 5}));
  EXPECT_EQ(ids(catalog.Find("default")), (std::vector<std::uint32_t>{3, 4}));
  EXPECT_EQ(ids(catalog.Find("shared_2233.bundle")), (std::vector<std::uint32_t>{1}));
  EXPECT_TRUE(catalog.Find("Assets/AssetPackage/missing.txt").empty());
  EXPECT_TRUE(catalog.Find("").empty());
  EXPECT_EQ(catalog.FindLabel("extra"), 1u);

  // Serialisation is deterministic.
  EXPECT_EQ(Catalog::Serialize(data), Catalog::Serialize(data));
}

TEST(CatalogTest, ClosureFollowsDependenciesAndDownloadSizeSkipsCachedBundles) {
  const Catalog catalog = Catalog::FromBytes(Catalog::Serialize(SmallCatalog()));
  BundleSet needed;
  EXPECT_TRUE(catalog.CollectBundles("default", needed));
  EXPECT_EQ(Sorted(needed), (std::vector<std::uint32_t>{0, 1}));  // 1 through 0's dependency
  EXPECT_EQ(catalog.DownloadSize(needed), 1200u);

  EXPECT_TRUE(catalog.CollectBundles("extra", needed));  // adds to the same set
  EXPECT_EQ(Sorted(needed), (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_FALSE(catalog.CollectBundles("no such label", needed));

  // Half of the bundles cached, given as sorted digests the way a cache index lists them.
  std::vector<Digest> cached = {DigestOf("shared_2233.bundle"), DigestOf("extra_4455.bundle"),
                                DigestOf("not in this catalog")};
  std::sort(cached.begin(), cached.end());
  BundleSet cachedSet;
  catalog.MarkCached(cached, cachedSet);
  EXPECT_EQ(Sorted(cachedSet), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(catalog.DownloadSize(needed, &cachedSet), 1000u);

  // Reuse after Clear starts from empty.
  needed.Clear();
  EXPECT_TRUE(catalog.CollectBundles("Assets/AssetPackage/b.txt", needed));
  EXPECT_EQ(Sorted(needed), (std::vector<std::uint32_t>{2}));
}

TEST(CatalogTest, DependencyCycleBetweenBundlesEnds) {
  CatalogData d;
  d.locations.push_back(BundleLocation("a.bundle", 1, {1}));
  d.locations.push_back(BundleLocation("b.bundle", 2, {0}));
  const Catalog catalog = Catalog::FromBytes(Catalog::Serialize(d));
  BundleSet needed;
  EXPECT_TRUE(catalog.CollectBundles("b.bundle", needed));
  EXPECT_EQ(Sorted(needed), (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(catalog.DownloadSize(needed), 3u);
}

TEST(CatalogTest, EmptyCatalogLoads) {
  const Catalog catalog = Catalog::FromBytes(Catalog::Serialize(CatalogData{}));
  EXPECT_EQ(catalog.LocationCount(), 0u);
  EXPECT_TRUE(catalog.Find("GameScene").empty());
  BundleSet s;
  EXPECT_FALSE(catalog.CollectBundles("default", s));
}

TEST(CatalogTest, SerializeRefusesInconsistentData) {
  struct Case {
    const char* name;
    void (*mutate)(CatalogData&);
    const char* message;
  };
  const Case cases[] = {
      {"undeclared label", [](CatalogData& d) { d.locations[3].labels = {"nope"}; },
       "undeclared label \"nope\""},
      {"dependency on an asset", [](CatalogData& d) { d.locations[4].dependencies = {3}; },
       "not a bundle"},
      {"dependency out of range", [](CatalogData& d) { d.locations[4].dependencies = {99}; },
       "not a bundle"},
      {"bundle without options", [](CatalogData& d) { d.locations[0].bundle.reset(); },
       "bundle without"},
      {"asset with options",
       [](CatalogData& d) {
         d.locations[3].bundle = BundleOptions{"x", 1, {}};
       },
       "has bundle"},
      {"bundle named by a path",
       [](CatalogData& d) { d.locations[0].bundle->fileName = "../scene.bundle"; },
       "not named by a plain file name"},
      {"label declared twice", [](CatalogData& d) { d.labels.push_back("extra"); },
       "declared twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CatalogData d = SmallCatalog();
    c.mutate(d);
    try {
      Catalog::Serialize(d);
      ADD_FAILURE() << "accepted";
    } catch (const ContentFormatError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// Header field positions, as documented in the file layout.
constexpr std::size_t VERSION_AT = 8, SLOT_COUNT_AT = 44, LOCATIONS_AT = 56, DEPENDENCIES_AT = 80,
                      POSTINGS_AT = 104, STRINGS_AT = 120, POSTING_COUNT_AT = 40;

template <typename T>
T Get(const std::vector<std::uint8_t>& b, std::size_t at) {
  T v;
  std::memcpy(&v, b.data() + at, sizeof v);
  return v;
}
template <typename T>
void Put(std::vector<std::uint8_t>& b, std::size_t at, T v) {
  std::memcpy(b.data() + at, &v, sizeof v);
}

TEST(CatalogTest, CorruptFilesAreRefusedWithAClearError) {
  const std::vector<std::uint8_t> good = Catalog::Serialize(SmallCatalog());
  struct Case {
    const char* name;
    void (*corrupt)(std::vector<std::uint8_t>&);
    const char* message;
  };
  const Case cases[] = {
      {"empty file", [](std::vector<std::uint8_t>& b) { b.clear(); }, "shorter than"},
      {"header only", [](std::vector<std::uint8_t>& b) { b.resize(136); }, "truncated"},
      {"last byte cut", [](std::vector<std::uint8_t>& b) { b.pop_back(); }, "truncated"},
      {"bad magic", [](std::vector<std::uint8_t>& b) { b[0] = 'X'; }, "bad magic"},
      {"unknown version",
       [](std::vector<std::uint8_t>& b) { Put<std::uint32_t>(b, VERSION_AT, 9); }, "version 9"},
      {"string table past the end",
       [](std::vector<std::uint8_t>& b) {
         Put<std::uint64_t>(b, STRINGS_AT, Get<std::uint64_t>(b, STRINGS_AT) + 4096);
       },
       "string section"},
      {"location key outside the strings",
       [](std::vector<std::uint8_t>& b) {
         Put<std::uint32_t>(b, Get<std::uint64_t>(b, LOCATIONS_AT), 0xffffff00u);
       },
       "location key 0 text"},
      {"dependency on a scene location",
       [](std::vector<std::uint8_t>& b) {
         Put<std::uint32_t>(b, Get<std::uint64_t>(b, DEPENDENCIES_AT), 3);
       },
       "not a bundle"},
      {"posting out of range",
       [](std::vector<std::uint8_t>& b) {
         Put<std::uint32_t>(b, Get<std::uint64_t>(b, POSTINGS_AT), 77);
       },
       "posting 0 names location 77"},
      {"posting count past its section",
       [](std::vector<std::uint8_t>& b) { Put<std::uint32_t>(b, POSTING_COUNT_AT, 1u << 30); },
       "posting section"},
      {"bundle name turned into a path",
       [](std::vector<std::uint8_t>& b) {
         const std::string_view name = "scene_0011";
         auto at = std::search(b.begin(), b.end(), name.begin(), name.end());
         at[5] = '/';
       },
       "not named by a plain file name"},
      {"slot count not a power of two",
       [](std::vector<std::uint8_t>& b) { Put<std::uint32_t>(b, SLOT_COUNT_AT, 15); },
       "hash index"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes = good;
    c.corrupt(bytes);
    try {
      Catalog::FromBytes(bytes, "catalog_test");
      ADD_FAILURE() << "accepted";
    } catch (const ContentFormatError& e) {
      EXPECT_NE(std::string(e.what()).find("catalog_test: corrupt catalog"), std::string::npos);
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// Every single-byte change either loads into a catalog whose queries stay in bounds or is
// refused; none may crash or hang.
TEST(CatalogTest, AnyFlippedByteLoadsSafelyOrIsRefused) {
  const std::vector<std::uint8_t> good = Catalog::Serialize(SmallCatalog());
  for (std::size_t i = 0; i < good.size(); ++i) {
    for (std::uint8_t flip : {std::uint8_t{0x01}, std::uint8_t{0x80}, std::uint8_t{0xff}}) {
      std::vector<std::uint8_t> bytes = good;
      bytes[i] ^= flip;
      try {
        const Catalog catalog = Catalog::FromBytes(std::move(bytes));
        BundleSet set;
        for (const char* key : {"GameScene", "default", "extra", "Assets/AssetPackage/a.txt"}) {
          catalog.CollectBundles(key, set);
          (void)catalog.FindAsset(key, ResourceProvider::Scene);
        }
        (void)catalog.DownloadSize(set);
        (void)catalog.ToData();
      } catch (const ContentFormatError&) {
      }
    }
  }
}

TEST(CatalogTest, FileLoadingAndJsonDump) {
  const CatalogData data = SmallCatalog();
  const auto path = std::filesystem::path(testing::TempDir()) / "catalog_test.bundle";
  {
    const auto bytes = Catalog::Serialize(data);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  const Catalog catalog = Catalog::FromFile(path.string());
  EXPECT_EQ(catalog.ToData(), data);
  EXPECT_EQ(Sha256::ToHex(catalog.ComputeDigest()).size(), 64u);

  // The JSON dump reads back into the same structures.
  EXPECT_EQ(CatalogJson::Parse(CatalogJson::ToJson(catalog, 2)), data);
  EXPECT_THROW(CatalogJson::Parse("{\"format\":"), ContentFormatError);
  EXPECT_THROW(CatalogJson::Parse("{\"format\":\"velmor-catalog-json\",\"labels\":[]}"),
               ContentFormatError);

  EXPECT_THROW(Catalog::FromFile((path.parent_path() / "missing.bundle").string()),
               ContentFormatError);
}

TEST(CatalogTest, MovedCatalogKeepsWorking) {
  Catalog a = Catalog::FromBytes(Catalog::Serialize(SmallCatalog()));
  Catalog b = std::move(a);
  EXPECT_EQ(b.Find("extra").size(), 2u);
  EXPECT_EQ(a.LocationCount(), 0u);  // NOLINT: moved-from is empty by contract
  EXPECT_TRUE(a.Find("extra").empty());
}

}  // namespace
}  // namespace velmor::engine::content
