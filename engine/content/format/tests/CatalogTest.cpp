/*
 * Checks the binary catalog: building it from CatalogData, looking up keys and labels, collecting
 * the bundles a key needs, and refusing inconsistent or damaged input. A small hand-made catalog
 * gives results that can be worked out by hand, while a large one forces reads from disk to go
 * through page eviction. The same serialised bytes are loaded both into memory and through
 * CatalogPages, and the two catalogs must agree. The last part covers files changed, cut or
 * removed while open, the JSON dump and moved catalogs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include "engine/content/format/Catalog.h"
#include "engine/content/format/CatalogJson.h"
#include "engine/content/format/CatalogPages.h"
#include "engine/content/format/ContentFormatError.h"

namespace velmor::engine::content {
namespace {

Digest DigestOf(std::string_view s) { return Sha256::Of(s); }

// The digest is taken of the name, not of any bundle content, so a test can work out the expected
// digest of a bundle from its name alone.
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

// The first dependency is the bundle that holds the asset. It is a location index, which in these
// catalogs equals the bundle index because the bundles are added first.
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
  // The sizes 1000, 200 and 30 give a different sum for each combination of bundles, so a wrong
  // set cannot produce the right download size.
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

// Members come in the order the walk added them, which is no part of what the tests check, so they
// are sorted before comparing.
std::vector<std::uint32_t> Sorted(const BundleSet& s) {
  std::vector<std::uint32_t> v = s.Members();
  std::sort(v.begin(), v.end());
  return v;
}

std::filesystem::path TempFile(const std::string& name) {
  return std::filesystem::path(testing::TempDir()) / name;
}

// Truncates and rewrites an existing file in place rather than replacing it, so a descriptor that
// is already open on it sees the new bytes. The damage test relies on this when it restores its
// file. The stream closes on return.
void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// `bytes` written to `file` and read from there as used, with the page digests that a
// verified read of the whole file takes.
Catalog PagedFromBytes(const std::vector<std::uint8_t>& bytes, const std::string& file,
                       std::string_view name = "catalog") {
  const auto path = TempFile(file);
  WriteBytes(path, bytes);
  std::vector<Digest> digests;
  for (std::size_t at = 0; at < bytes.size(); at += CatalogPages::PAGE_BYTES) {
    // The last page is usually short, and its digest covers just the bytes that exist. An empty
    // file gives no digests at all.
    digests.push_back(
        Sha256::Of(bytes.data() + at, std::min(CatalogPages::PAGE_BYTES, bytes.size() - at)));
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // An ASSERT macro returns without a value and so cannot be used in a function that returns a
  // Catalog.
  EXPECT_GE(fd, 0);
  return Catalog::FromPages(
      std::make_shared<const CatalogPages>(fd, bytes.size(), std::move(digests)), name);
}

TEST(CatalogTest, RoundTripKeepsEveryLocationAndLooksUpKeysAndLabels) {
  const CatalogData data = SmallCatalog();
  const Catalog catalog = Catalog::FromBytes(Catalog::Serialize(data));
  EXPECT_EQ(catalog.ToData(), data);
  ASSERT_EQ(catalog.BundleCount(), 3u);

  const auto scene = catalog.FindAsset("GameScene", ResourceProvider::Scene);
  ASSERT_TRUE(scene);
  // The three bundles take locations 0 to 2, so the first asset is location 3.
  EXPECT_EQ(scene->index, 3u);
  EXPECT_EQ(scene->internalId, "GameScene");
  // The key exists but belongs to a scene, so asking for it as a text must find nothing.
  EXPECT_FALSE(catalog.FindAsset("GameScene", ResourceProvider::TextAsset));

  // Bundle takes a bundle index, not a location index, so the location's own bundle field is used
  // to get from one to the other.
  const BundleView shared = catalog.Bundle(catalog.Location(1).bundle);
  EXPECT_EQ(shared.fileName, "shared_2233.bundle");
  EXPECT_EQ(shared.size, 200u);
  EXPECT_EQ(*shared.digest, DigestOf("shared_2233.bundle"));
  // The bundle field says which bundle a location is, not which one holds it. An asset therefore
  // has NO_BUNDLE and reaches its bundle through its dependencies.
  EXPECT_EQ(catalog.Location(3).bundle, Catalog::NO_BUNDLE);

  // std::span has no equality operator, so the results are copied into vectors to compare them.
  auto ids = [](std::span<const std::uint32_t> s) {
    return std::vector<std::uint32_t>(s.begin(), s.end());
  };
  // Find answers for labels and primary keys alike. Location 4 carries both labels and so appears
  // in both lists.
  EXPECT_EQ(ids(catalog.Find("extra")), (std::vector<std::uint32_t>{4, 5}));
  EXPECT_EQ(ids(catalog.Find("default")), (std::vector<std::uint32_t>{3, 4}));
  EXPECT_EQ(ids(catalog.Find("shared_2233.bundle")), (std::vector<std::uint32_t>{1}));
  EXPECT_TRUE(catalog.Find("Assets/AssetPackage/missing.txt").empty());
  EXPECT_TRUE(catalog.Find("").empty());
  // Label indexes follow the order of declaration, default then extra.
  EXPECT_EQ(catalog.FindLabel("extra"), 1u);

  // Serialisation is deterministic.
  EXPECT_EQ(Catalog::Serialize(data), Catalog::Serialize(data));
}

TEST(CatalogTest, ClosureFollowsDependenciesAndDownloadSizeSkipsCachedBundles) {
  const Catalog catalog = Catalog::FromBytes(Catalog::Serialize(SmallCatalog()));
  BundleSet needed;
  EXPECT_TRUE(catalog.CollectBundles("default", needed));
  EXPECT_EQ(Sorted(needed), (std::vector<std::uint32_t>{0, 1}));  // 1 through 0's dependency
  // 1000 for the scene bundle plus 200 for the shared one. The shared bundle is reached twice,
  // from a.txt and from bundle 0, but counted once.
  EXPECT_EQ(catalog.DownloadSize(needed), 1200u);

  EXPECT_TRUE(catalog.CollectBundles("extra", needed));  // adds to the same set
  // The extra label leads to locations 4 and 5, in bundles 1 and 2. Bundle 1 is already in the
  // set, so only 2 is new.
  EXPECT_EQ(Sorted(needed), (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_FALSE(catalog.CollectBundles("no such label", needed));

  // Half of the bundles cached, given as sorted digests the way a cache index lists them.
  std::vector<Digest> cached = {DigestOf("shared_2233.bundle"), DigestOf("extra_4455.bundle"),
                                DigestOf("not in this catalog")};
  // The digests must be sorted before MarkCached sees them. The one that matches no bundle must be
  // passed over without an effect.
  std::sort(cached.begin(), cached.end());
  BundleSet cachedSet;
  catalog.MarkCached(cached, cachedSet);
  EXPECT_EQ(Sorted(cachedSet), (std::vector<std::uint32_t>{1, 2}));
  // Of the needed bundles 0, 1 and 2, the cached 1 and 2 are left out, which leaves the 1000 bytes
  // of bundle 0.
  EXPECT_EQ(catalog.DownloadSize(needed, &cachedSet), 1000u);

  // Reuse after Clear starts from empty.
  needed.Clear();
  EXPECT_TRUE(catalog.CollectBundles("Assets/AssetPackage/b.txt", needed));
  // Without a working Clear, bundles 0 and 1 from the earlier calls would still be here.
  EXPECT_EQ(Sorted(needed), (std::vector<std::uint32_t>{2}));
}

TEST(CatalogTest, DependencyCycleBetweenBundlesEnds) {
  CatalogData d;
  d.locations.push_back(BundleLocation("a.bundle", 1, {1}));
  // Bundle 1 needs 0 and 0 needs 1. The walk from b.bundle must stop when it meets a bundle that
  // is already in the set, or it would never end.
  d.locations.push_back(BundleLocation("b.bundle", 2, {0}));
  const Catalog catalog = Catalog::FromBytes(Catalog::Serialize(d));
  BundleSet needed;
  // A bundle's own key is a valid start and brings in the bundle itself, not just what it depends
  // on.
  EXPECT_TRUE(catalog.CollectBundles("b.bundle", needed));
  EXPECT_EQ(Sorted(needed), (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(catalog.DownloadSize(needed), 3u);
}

TEST(CatalogTest, EmptyCatalogLoads) {
  const Catalog catalog = Catalog::FromBytes(Catalog::Serialize(CatalogData{}));
  EXPECT_EQ(catalog.LocationCount(), 0u);
  EXPECT_TRUE(catalog.Find("GameScene").empty());
  BundleSet s;
  // With no locations the lookup must still end and report that nothing was found.
  EXPECT_FALSE(catalog.CollectBundles("default", s));
}

TEST(CatalogTest, SerializeRefusesInconsistentData) {
  struct Case {
    const char* name;
    void (*mutate)(CatalogData&);
    const char* message;
  };
  // Each change breaks one rule of SmallCatalog. Locations 0 to 2 are bundles and 3 to 5 assets,
  // so a dependency on 3 is in range but of the wrong kind, while 99 is out of range; both get the
  // same message.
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
    // Built anew for each case, so that the changes do not add up.
    CatalogData d = SmallCatalog();
    c.mutate(d);
    try {
      Catalog::Serialize(d);
      ADD_FAILURE() << "accepted";
    } catch (const ContentFormatError& e) {
      // The type of the exception alone would also accept a refusal for another reason, so the
      // message must name the rule that the case breaks.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// Header field positions, as documented in the file layout.
constexpr std::size_t VERSION_AT = 8, SLOT_COUNT_AT = 44, LOCATIONS_AT = 56, DEPENDENCIES_AT = 80,
                      POSTINGS_AT = 104, STRINGS_AT = 120, POSTING_COUNT_AT = 40;

template <typename T>
T Get(const std::vector<std::uint8_t>& b, std::size_t at) {
  // Copied with memcpy because a position in the byte vector need not be aligned for T.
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
  // The section positions in the header are themselves 64-bit offsets, so the cases that damage a
  // record first read the offset and then write at the place it names. Index 3 is the game scene,
  // so a dependency on it is in range but no bundle; 77 lies past the six locations.
  const Case cases[] = {
      {"empty file", [](std::vector<std::uint8_t>& b) { b.clear(); }, "shorter than"},
      {"header only", [](std::vector<std::uint8_t>& b) { b.resize(136); }, "truncated"},
      {"last byte cut", [](std::vector<std::uint8_t>& b) { b.pop_back(); }, "truncated"},
      {"bad magic", [](std::vector<std::uint8_t>& b) { b[0] = 'X'; }, "bad magic"},
      {"unknown version",
       [](std::vector<std::uint8_t>& b) { Put<std::uint32_t>(b, VERSION_AT, 9); }, "version 9"},
      {"string table past the end",
       [](std::vector<std::uint8_t>& b) {
         // Moves the section start 4096 bytes on while its size stays, so its end falls outside
         // the file.
         Put<std::uint64_t>(b, STRINGS_AT, Get<std::uint64_t>(b, STRINGS_AT) + 4096);
       },
       "string section"},
      {"location key outside the strings",
       [](std::vector<std::uint8_t>& b) {
         // The first four bytes of a location record refer to its key text; a value near the
         // 32-bit maximum points far outside the string table.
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
         // Turns scene_0011 into scene/0011 without changing its length, so the offsets stay right
         // and just the file name rule can object.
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
    // Keeps the message from the in-memory load, so that the load from disk can be held to exactly
    // the same text.
    std::string held;
    try {
      Catalog::FromBytes(bytes, "catalog_test");
      ADD_FAILURE() << "accepted";
    } catch (const ContentFormatError& e) {
      held = e.what();
      EXPECT_NE(held.find("catalog_test: corrupt catalog"), std::string::npos);
      EXPECT_NE(held.find(c.message), std::string::npos) << held;
    }
    // Read from disk as used, the same file is refused with the same words.
    try {
      // The page digests are taken from the already damaged bytes, so the pages pass their check
      // and the refusal must come from the catalog's own structure checks.
      PagedFromBytes(bytes, "corrupt.bundle", "catalog_test");
      ADD_FAILURE() << "accepted when read from disk";
    } catch (const ContentFormatError& e) {
      EXPECT_EQ(e.what(), held);
    }
  }
}

// Every single-byte change either loads into a catalog whose queries stay in bounds or is
// refused; none may crash or hang.
TEST(CatalogTest, AnyFlippedByteLoadsSafelyOrIsRefused) {
  const std::vector<std::uint8_t> good = Catalog::Serialize(SmallCatalog());
  for (std::size_t i = 0; i < good.size(); ++i) {
    // Changes the lowest bit, the highest bit or the whole byte. A byte 0x12 becomes 0x13, 0x92
    // and 0xed in turn, which gives small steps as well as large jumps in counts and offsets.
    for (std::uint8_t flip : {std::uint8_t{0x01}, std::uint8_t{0x80}, std::uint8_t{0xff}}) {
      std::vector<std::uint8_t> bytes = good;
      bytes[i] ^= flip;
      try {
        const Catalog catalog = Catalog::FromBytes(std::move(bytes));
        // One set collects the results of all four keys, so the download size is also computed
        // over whatever a changed catalog returned.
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

// Large enough for many pages and for the page cache to evict: bundles that depend on others,
// assets with labels, a key longer than a page and a dependency list across pages.
CatalogData ManyPagesCatalog() {
  CatalogData d;
  d.labels = {"default", "even", "extra"};
  constexpr std::uint32_t BUNDLES = 5000;
  for (std::uint32_t i = 0; i < BUNDLES; ++i) {
    std::vector<std::uint32_t> deps;
    // Makes chains that halve the index at each step: bundle 9 needs 4, then 2, 1 and 0. Bundle 0
    // has no dependency and ends them.
    if (i > 0) deps.push_back(i / 2);
    d.locations.push_back(BundleLocation(fmt::format("bundle_{:05d}.bundle", i), 1000 + i, deps));
  }
  // Item i lives in bundle i and becomes location 5000 + i, which later tests use to find an item
  // by its number.
  for (std::uint32_t i = 0; i < BUNDLES; ++i) {
    std::vector<std::string> labels = {"default"};
    if (i % 2 == 0) labels.push_back("even");
    d.locations.push_back(Asset(fmt::format("Assets/AssetPackage/item_{:05d}.txt", i),
                                ResourceProvider::TextAsset, i, labels));
  }
  // The key is 40011 characters long and becomes location 10000.
  d.locations.push_back(Asset("Assets/" + std::string(40000, 'k') + ".txt",
                              ResourceProvider::TextAsset, 7, {"extra"}));
  LocationData wide = Asset("WideScene", ResourceProvider::Scene, 0, {"extra"});
  // Adds 3000 entries to the first dependency on bundle 0. The steps up to 4999 give 1, 4, 7 and
  // so on; from 5002 the remainder gives 2, 5, 8 and so on, so no bundle is listed twice.
  for (std::uint32_t i = 1; i < 9000; i += 3) wide.dependencies.push_back(i % BUNDLES);
  d.locations.push_back(wide);
  return d;
}

std::vector<std::uint32_t> List(std::span<const std::uint32_t> s) { return {s.begin(), s.end()}; }

// Everything a catalog answers is the same whether it is held in memory or read from disk
// page by page, and a view keeps its texts while the pages it came from are evicted.
TEST(CatalogTest, ReadFromDiskItAnswersAsWhenHeldInMemory) {
  const CatalogData data = ManyPagesCatalog();
  const std::vector<std::uint8_t> bytes = Catalog::Serialize(data);
  // The file must be larger than one and a half times what the page cache holds. Otherwise pages
  // might never be evicted and the test would prove nothing about it.
  ASSERT_GT(bytes.size(), 3 * CatalogPages::CACHED_PAGES * CatalogPages::PAGE_BYTES / 2);
  const Catalog held = Catalog::FromBytes(bytes);
  const Catalog paged = PagedFromBytes(bytes, "paged.bundle");
  ASSERT_TRUE(paged.Paged());
  EXPECT_FALSE(held.Paged());
  // Both views are taken before the loops below and checked after them, when the pages they were
  // read from have long been replaced.
  const LocationView early = paged.Location(9);
  const BundleView earlyBundle = paged.Bundle(9);

  ASSERT_EQ(paged.LocationCount(), held.LocationCount());
  ASSERT_EQ(paged.BundleCount(), held.BundleCount());
  ASSERT_EQ(paged.LabelCount(), held.LabelCount());
  for (std::uint32_t i = 0; i < held.LocationCount(); ++i) {
    const LocationView a = held.Location(i);
    const LocationView b = paged.Location(i);
    ASSERT_EQ(b.primaryKey, a.primaryKey) << i;
    ASSERT_EQ(b.internalId, a.internalId) << i;
    ASSERT_EQ(b.provider, a.provider) << i;
    ASSERT_EQ(b.bundle, a.bundle) << i;
    ASSERT_EQ(List(b.dependencies), List(a.dependencies)) << i;
    ASSERT_EQ(List(b.labels), List(a.labels)) << i;
    ASSERT_EQ(List(paged.Find(a.primaryKey)), List(held.Find(a.primaryKey))) << i;
    std::vector<std::uint32_t> deps;
    paged.Dependencies(i, deps);
    ASSERT_EQ(deps, List(a.dependencies)) << i;
    // The vector still holds the answer of the paged catalog. Dependencies must replace its
    // content, as appending would double the list.
    held.Dependencies(i, deps);
    ASSERT_EQ(deps, List(a.dependencies)) << i;
    ASSERT_EQ(paged.BundleOf(i), a.bundle) << i;
    ASSERT_EQ(held.BundleOf(i), a.bundle) << i;
    // Keys are unique here, so looking up a location's key with its own provider must lead back to
    // one location. The loop runs over bundles as well as assets.
    const auto asset = paged.FindAsset(a.primaryKey, a.provider);
    ASSERT_TRUE(asset) << i;
    EXPECT_EQ(asset->index, held.FindAsset(a.primaryKey, a.provider)->index);
  }
  for (std::uint32_t i = 0; i < held.BundleCount(); ++i) {
    const BundleView a = held.Bundle(i);
    const BundleView b = paged.Bundle(i);
    ASSERT_EQ(b.fileName, a.fileName) << i;
    ASSERT_EQ(b.size, a.size) << i;
    ASSERT_EQ(*b.digest, *a.digest) << i;
    ASSERT_EQ(b.location, a.location) << i;
    // The accessors for single fields must agree with the full view, in memory and from disk
    // alike.
    for (const Catalog* c : {&held, &paged}) {
      ASSERT_EQ(c->BundleLocation(i), a.location) << i;
      ASSERT_EQ(c->BundleSize(i), a.size) << i;
      ASSERT_EQ(c->BundleDigest(i), *a.digest) << i;
    }
  }
  // Covers labels, an asset, a bundle, the empty key and an unknown one, so the failing lookups
  // are compared as well as the successful ones.
  for (const char* key : {"default", "even", "extra", "WideScene", "bundle_04999.bundle", "", "no"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(List(paged.Find(key)), List(held.Find(key)));
    BundleSet a;
    BundleSet b;
    EXPECT_EQ(paged.CollectBundles(key, b), held.CollectBundles(key, a));
    EXPECT_EQ(Sorted(b), Sorted(a));
    EXPECT_EQ(paged.DownloadSize(b), held.DownloadSize(a));
  }
  for (std::uint32_t i = 0; i < held.LabelCount(); ++i) EXPECT_EQ(paged.Label(i), held.Label(i));
  EXPECT_EQ(paged.FindLabel("extra"), held.FindLabel("extra"));
  std::vector<Digest> some = {DigestOf("bundle_00003.bundle"), DigestOf("bundle_04000.bundle")};
  std::sort(some.begin(), some.end());
  BundleSet a;
  BundleSet b;
  held.MarkCached(some, a);
  paged.MarkCached(some, b);
  EXPECT_EQ(Sorted(b), Sorted(a));
  EXPECT_EQ(paged.ToData(), data);
  // The digest must be that of the whole file, although a paged catalog holds no such buffer and
  // returns empty Bytes.
  EXPECT_EQ(paged.ComputeDigest(), Sha256::Of(bytes.data(), bytes.size()));
  EXPECT_TRUE(paged.Bytes().empty());
  EXPECT_FALSE(paged.Damaged());

  EXPECT_EQ(early.primaryKey, "bundle_00009.bundle");
  // Bundle 9 depends on 9 / 2, which is 4.
  EXPECT_EQ(List(early.dependencies), (std::vector<std::uint32_t>{4}));
  EXPECT_EQ(earlyBundle.fileName, "bundle_00009.bundle");
  EXPECT_EQ(*earlyBundle.digest, DigestOf("bundle_00009.bundle"));
  // A moved catalog keeps reading from its file.
  Catalog moved = PagedFromBytes(bytes, "moved.bundle");
  const Catalog target = std::move(moved);
  // Location 5000 is the first asset after the 5000 bundles.
  EXPECT_EQ(target.Location(5000).primaryKey, "Assets/AssetPackage/item_00000.txt");
}

// A catalog read from disk never uses bytes that differ from those it checked: a page changed
// or cut off on the disk afterwards reads as zeros and marks it damaged, and the rest of it
// still answers. A file removed from its folder is still read.
TEST(CatalogTest, ReadFromDiskAPageChangedAfterTheCheckIsNeverUsed) {
  const CatalogData data = ManyPagesCatalog();
  const std::vector<std::uint8_t> bytes = Catalog::Serialize(data);
  const auto path = TempFile("damaged.bundle");
  const Catalog catalog = PagedFromBytes(bytes, "damaged.bundle");
  const std::string key = "Assets/AssetPackage/item_04321.txt";
  // Item 4321 follows the 5000 bundles, so it is location 9321.
  const std::uint32_t target = 5000 + 4321;
  // Reads about a hundred locations spread over the catalog, so that their pages push out the
  // cached ones and the next read of the target goes to the disk. Without this a cached page could
  // hide the change.
  auto evictAll = [&] {
    for (std::uint32_t i = 0; i < catalog.LocationCount(); i += 97) (void)catalog.Location(i);
  };

  std::vector<std::uint8_t> changed = bytes;
  auto at = std::search(changed.begin(), changed.end(), key.begin(), key.end());
  ASSERT_NE(at, changed.end());
  std::fill(at, at + static_cast<std::ptrdiff_t>(key.size()), 'X');
  {
    // In place, as a process writing into the file would.
    std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
    // The distance in the serialised bytes is also the position in the file, as the file is an
    // exact copy of them.
    out.seekp(at - changed.begin());
    out.write(std::string(key.size(), 'X').data(), static_cast<std::streamsize>(key.size()));
  }
  evictAll();
  const LocationView damaged = catalog.Location(target);
  // The length of the key is stored apart from its text, in a page that did not change. The result
  // is therefore 34 zero characters rather than an empty key.
  EXPECT_EQ(damaged.primaryKey, std::string(key.size(), '\0'));
  EXPECT_TRUE(catalog.Damaged());
  // The changed text is on the disk, but its page fails the digest check, so no lookup may ever
  // match it.
  EXPECT_TRUE(catalog.Find(std::string(key.size(), 'X')).empty());
  // A key on an unchanged page is still served, so one bad page does not take the catalog down.
  EXPECT_EQ(catalog.Location(3).primaryKey, "bundle_00003.bundle");

  // Back as it was, the page is used again.
  WriteBytes(path, bytes);
  evictAll();
  // A failed page is not given up for good: once evicted it is read and checked again, and now its
  // digest matches.
  EXPECT_EQ(catalog.Location(target).primaryKey, key);

  // Cut short: what is gone reads as zeros, and nothing reads outside the catalog.
  std::filesystem::resize_file(path, bytes.size() / 3);
  evictAll();
  BundleSet set;
  catalog.CollectBundles("default", set);
  // Index fields that read as zeros become index 0, which is in range. The checks here and below
  // make sure that no answer leads outside the catalog, even with two thirds of the file gone.
  for (std::uint32_t b : set.Members()) EXPECT_LT(b, catalog.BundleCount());
  for (std::uint32_t i = 0; i < catalog.LocationCount(); i += 7) {
    const LocationView v = catalog.Location(i);
    // Either the marker for no bundle or a real index is acceptable, since the record itself may
    // lie in the lost part.
    EXPECT_TRUE(v.bundle == Catalog::NO_BUNDLE || v.bundle < catalog.BundleCount());
    for (std::uint32_t d : v.dependencies) EXPECT_LT(d, catalog.LocationCount());
  }
  (void)catalog.DownloadSize(set);

  // Removed from its folder, the open file is still read.
  const Catalog removed = PagedFromBytes(bytes, "removed.bundle");
  // On POSIX systems the data of a removed file stays until its last descriptor is closed, so the
  // pages can still be read and checked.
  std::filesystem::remove(TempFile("removed.bundle"));
  EXPECT_EQ(removed.Location(target).primaryKey, key);
  EXPECT_FALSE(removed.Damaged());
}

TEST(CatalogTest, FileLoadingAndJsonDump) {
  const CatalogData data = SmallCatalog();
  const auto path = std::filesystem::path(testing::TempDir()) / "catalog_test.bundle";
  {
    // Written by a temporary stream, which closes the file before FromFile reads it.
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
  // Unlike the cut-off text above, this is well-formed JSON; it is refused because it has no list
  // of locations.
  EXPECT_THROW(CatalogJson::Parse("{\"format\":\"velmor-catalog-json\",\"labels\":[]}"),
               ContentFormatError);

  EXPECT_THROW(Catalog::FromFile((path.parent_path() / "missing.bundle").string()),
               ContentFormatError);
}

TEST(CatalogTest, MovedCatalogKeepsWorking) {
  Catalog a = Catalog::FromBytes(Catalog::Serialize(SmallCatalog()));
  Catalog b = std::move(a);
  // Locations 4 and 5 carry the label, so the moved-to catalog must still find two.
  EXPECT_EQ(b.Find("extra").size(), 2u);
  EXPECT_EQ(a.LocationCount(), 0u);  // NOLINT: moved-from is empty by contract
  // The moved-from catalog must also answer lookups with nothing, rather than follow offsets into
  // bytes it gave away.
  EXPECT_TRUE(a.Find("extra").empty());
}

}  // namespace
}  // namespace velmor::engine::content
