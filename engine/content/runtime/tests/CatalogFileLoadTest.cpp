#include <fmt/format.h>
#include <gtest/gtest.h>

#include <random>

#include "engine/content/format/Catalog.h"
#include "engine/content/format/ContentSettings.h"
#include "engine/content/format/Sha256.h"
#include "engine/content/runtime/CatalogFileLoad.h"
#include "engine/content/runtime/ContentLocation.h"
#include "engine/content/runtime/LoadedCatalog.h"
#include "engine/content/runtime/tests/ContentFixture.h"

namespace velmor::engine::content::testing {
namespace {

using CatalogFileLoadTest = ContentFixture;

TEST_F(CatalogFileLoadTest, LocalPathIsAFileOnThisDiskOnly) {
  fs::create_directories(dir_ / "folder" / "assets");
  WriteFile(dir_ / "archive.zip", "not a folder");
  const std::string folder = (dir_ / "folder").string();
  const std::string zip = (dir_ / "archive.zip").string();
  struct Case {
    std::string id;
    std::optional<std::string> path;
  } cases[] = {
      {"/data/catalog/a.bundle", "/data/catalog/a.bundle"},
      {"file:///data/catalog/a%20b.bundle", "/data/catalog/a b.bundle"},
      {"jar:file://" + folder + "!/assets/a.bundle", folder + "/assets/a.bundle"},
      // Entries of a zip package and remote files go through the HTTP client.
      {"jar:file://" + zip + "!/assets/a.bundle", std::nullopt},
      {"http://127.0.0.1:1/catalog/a.bundle", std::nullopt},
      {"HTTPS://127.0.0.1:1/catalog/a.bundle", std::nullopt},
      {"jar:file://" + folder + "!/../a.bundle", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(CatalogFileLoad::LocalPath(c.id), c.path);
  }
}

// A catalog read from a local file is checked beside its digest: what the file holds must
// still be refused with the same errors as before, in the same order (digest first).
TEST_F(CatalogFileLoadTest, LocalCatalogFilesKeepEveryCheck) {
  Build();
  const fs::path own = dir_ / "own";
  fs::create_directories(own / "folder.bundle");
  struct Case {
    const char* name;
    std::string file;      // the catalog id the settings give
    std::string bytes;     // written to `file` unless empty
    bool hashMatches;      // the settings name the digest of `bytes`
    const char* expected;  // in the error
  } cases[] = {
      {"digest matches, not a catalog", (own / "garbage.bundle").string(), std::string(200, 'x'),
       true, "corrupt catalog"},
      {"digest matches, cut short", (own / "short.bundle").string(), "VMCATLOG", true,
       "corrupt catalog"},
      {"digest differs", (own / "other.bundle").string(), std::string(200, 'y'), false,
       "digest mismatch"},
      {"missing", (own / "missing.bundle").string(), "", false, "cannot read"},
      {"a folder", (own / "folder.bundle").string(), "", false, "not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.bytes.empty()) WriteFile(c.file, c.bytes);
    ContentSettings settings;
    settings.catalogId = c.file;
    settings.catalogHash = c.hashMatches ? Sha256::ToHex(Sha256::Of(c.bytes))
                                         : Sha256::ToHex(Sha256::Of(std::string("other")));
    const fs::path settingsPath = own / "settings.json";
    WriteFile(settingsPath, settings.ToJson());
    ContentSystem::SetLocationRemapHook([&](const ContentLocation& l) -> std::string {
      if (l.PrimaryKey() == ContentSystem::SETTINGS_KEY) return settingsPath.string();
      return std::string(l.InternalId());
    });
    // Both ways of completing: the main loop, and a wait without frames.
    for (bool frames : {true, false}) {
      OperationHandle init = ContentSystem::StartInitialize();
      const OperationStatus status = frames ? Finish(init) : init.WaitForCompletion();
      EXPECT_EQ(status, OperationStatus::Failed);
      EXPECT_NE(init.OperationException().find(c.expected), std::string::npos)
          << init.OperationException();
      EXPECT_NE(init.OperationException().find("catalog_"), std::string::npos);
      EXPECT_FALSE(ContentSystem::IsInitialized());
    }
  }
}

// The file is read in chunks by several threads and hashed in file order: whatever the size
// (empty, around the 256 KiB chunk boundaries, many chunks), the digest is that of the whole
// file and the bytes checked are the file's. The same holds for a file too large to be held
// whole, which is read page by page as used.
TEST_F(CatalogFileLoadTest, ReadsInChunksGiveTheWholeFilesDigest) {
  for (const std::uint64_t heldWholeUpTo : {CatalogFileLoad::HELD_WHOLE_UP_TO, std::uint64_t{0}}) {
    SCOPED_TRACE(heldWholeUpTo == 0 ? "read as used" : "held whole");
    constexpr std::size_t K = 1024;
    std::mt19937 random(7);
    auto run = [&](const fs::path& path) {
      CatalogFileLoad::Request request;
      request.path = path.string();
      request.maxBytes = Catalog::MAX_FILE_SIZE;
      request.heldWholeUpTo = heldWholeUpTo;
      request.name = "catalog_test";
      CatalogFileLoad::Result out;
      auto load = CatalogFileLoad::Start(std::move(request), [&](CatalogFileLoad::Result& r) {
        out = std::move(r);
      });
      load->RunBlocking();
      EXPECT_TRUE(load->Finished());
      return out;
    };
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, 256 * K - 1, 256 * K, 256 * K + 1,
                             5 * 256 * K + 123}) {
      SCOPED_TRACE(size);
      std::string bytes(size, '\0');
      for (char& c : bytes) c = static_cast<char>(random());
      const fs::path path = dir_ / "raw.bundle";
      WriteFile(path, bytes);
      CatalogFileLoad::Result r = run(path);
      EXPECT_TRUE(r.ok) << r.error;
      EXPECT_EQ(Sha256::ToHex(r.digest), Sha256::ToHex(Sha256::Of(bytes)));
      EXPECT_EQ(r.catalog, nullptr);
      EXPECT_NE(r.formatError.find("corrupt catalog"), std::string::npos) << r.formatError;
    }

    // A real catalog over many chunks: validated and indexed from the same bytes.
    CatalogData data;
    data.labels = {"all"};
    for (int i = 0; i < 20000; ++i) {
      LocationData& l = data.locations.emplace_back();
      l.primaryKey = "Assets/asset" + std::to_string(i) + ".bytes";
      l.internalId = l.primaryKey;
      l.labels = {"all"};
    }
    const std::vector<std::uint8_t> file = Catalog::Serialize(data);
    ASSERT_GT(file.size(), 4 * 256 * K);
    const fs::path path = dir_ / "big.bundle";
    WriteFile(path, std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
    CatalogFileLoad::Result r = run(path);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.digest, Sha256::Of(file.data(), file.size()));
    ASSERT_NE(r.catalog, nullptr) << r.formatError;
    const Catalog& catalog = r.catalog->catalog();
    EXPECT_EQ(catalog.LocationCount(), data.locations.size());
    EXPECT_EQ(catalog.Find("all").size(), data.locations.size());
    ASSERT_EQ(catalog.Find("Assets/asset19999.bytes").size(), 1u);
    EXPECT_EQ(r.catalog->InternalId(19999), "Assets/asset19999.bytes");
    EXPECT_EQ(catalog.Paged(), heldWholeUpTo == 0);
    if (catalog.Paged()) {
      EXPECT_EQ(catalog.ComputeDigest(), r.digest);
    } else {
      EXPECT_TRUE(
          std::equal(file.begin(), file.end(), catalog.Bytes().begin(), catalog.Bytes().end()));
    }
  }
}

// The locations of a loaded catalog expand a leading root placeholder exactly as the settings
// do, for either root and either form of the root's end; other ids stay as they are.
TEST(LoadedCatalogTest, LocationsExpandTheirRootAsTheSettingsDo) {
  const char* ids[] = {"{ContentRoot}/bundles/a.bundle", "{PackageRoot}/bundles/b.bundle",
                       "{ContentRoot}bundles/c.bundle", "Assets/AssetPackage/{ContentRoot}",
                       "{Other}/x", "GameScene"};
  CatalogData data;
  for (const char* id : ids) {
    LocationData& l = data.locations.emplace_back();
    l.primaryKey = std::string("key:") + id;
    l.internalId = id;
  }
  for (const char* contentRoot : {"http://127.0.0.1:8080/update/", "http://127.0.0.1:8080/update"}) {
    auto catalog = std::make_shared<const LoadedCatalog>(
        Catalog::FromBytes(Catalog::Serialize(data)), ContentSettings{}, "hash", contentRoot,
        "/pkg/assets/");
    for (std::uint32_t i = 0; i < std::size(ids); ++i) {
      SCOPED_TRACE(fmt::format("{} under {}", ids[i], contentRoot));
      const std::string expected = ContentSettings::ExpandId(ids[i], contentRoot, "/pkg/assets/");
      EXPECT_EQ(catalog->InternalId(i), expected);
      ContentLocation location = ContentLocation::FromCatalog(catalog, i);
      // A location keeps its text after its catalog has gone.
      catalog.reset();
      EXPECT_EQ(location.InternalId(), expected);
      EXPECT_EQ(location.PrimaryKey(), std::string("key:") + ids[i]);
      catalog = location.SourceCatalog();
    }
  }
}

}  // namespace
}  // namespace velmor::engine::content::testing
