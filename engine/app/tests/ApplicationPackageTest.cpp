/*
 * Tests opening an application package and reading its manifest, resources and assets. The
 * parameterised tests write the same file map once as a folder and once as a zip, so both forms
 * have to behave alike. Two further tests cover what only one form can show: odd entry names in an
 * archive, and paths that hold no package at all.
 */
#include <gtest/gtest.h>

#include "PackageFixture.h"
#include "engine/app/ApplicationPackage.h"

using velmor::engine::ApplicationPackage;
using velmor::engine::PackageError;
namespace t = velmor::engine::testing;

namespace {

enum class Form { Folder, Zip };

// The parameter picks the form on disk. GoogleTest builds a new fixture for each test, so path_
// starts out empty in each.
class PackageForms : public ::testing::TestWithParam<Form> {
 protected:
  // Writes the files in the current form and opens the result. path_ is set before Open runs, so a
  // test can still look for it in the message when Open throws.
  std::shared_ptr<ApplicationPackage> OpenSample(const t::FileMap& files = t::SamplePackage()) {
    if (GetParam() == Form::Folder) {
      path_ = dir_ / "pkg";
      t::WriteFolder(path_, files);
    } else {
      path_ = dir_ / "pkg.zip";
      t::WriteZip(path_, files);
    }
    return ApplicationPackage::Open(path_);
  }
  t::TempDir dir_;
  std::string path_;
};

TEST_P(PackageForms, ManifestFacts) {
  auto pkg = OpenSample();
  EXPECT_EQ(pkg->IsArchive(), GetParam() == Form::Zip);
  EXPECT_EQ(pkg->Path(), path_);
  const auto& m = pkg->Manifest();
  EXPECT_EQ(m.applicationId, "com.velmor.test");
  EXPECT_EQ(m.applicationVersion, "1.0.3");
  EXPECT_EQ(m.productData.at("isbn"), "978-7-0000-0000-0");
  EXPECT_EQ(m.settings.contentHost, "https://cdn.test");
  EXPECT_EQ(m.settings.devServerBaseUrl, "http://127.0.0.1:8080/");
  EXPECT_EQ(m.settings.crashReporterAppId, "crash-1");
  EXPECT_EQ(m.settings.logViewerObjectName, "Reporter");
  EXPECT_EQ(m.settings.httpBodyCap, 1048576);
  EXPECT_FALSE(m.settings.catalogPublicKey.has_value());
  // For a zip the assets path is a URL pointing into the archive; for a folder it is an ordinary
  // path.
  EXPECT_EQ(pkg->PackagedAssetsPath(),
            GetParam() == Form::Zip ? "jar:file://" + path_ + "!/assets" : path_ + "/assets");
}

TEST_P(PackageForms, ResourcesByNameWithoutExtension) {
  auto pkg = OpenSample();
  EXPECT_EQ(pkg->LoadResourceText("buildconfig"), R"({"IsUpdate":true})");
  EXPECT_EQ(pkg->LoadResourceText("assetbundle"), "a\nb\n");
  // Two files share the stem: the first in name order wins.
  auto server = pkg->LoadResource("server");
  // ASSERT leaves the test here, so the optional is not dereferenced when empty.
  ASSERT_TRUE(server.has_value());
  EXPECT_EQ(server->path, "resources/server.json");
  EXPECT_EQ(pkg->LoadResourceText("scenes/Launcher"), R"({"objects":[]})");

  auto splash = pkg->LoadResource("splash");
  ASSERT_TRUE(splash.has_value());
  EXPECT_FALSE(splash->isText);
  EXPECT_EQ(splash->data.size(), 10u);
  // The same resource is refused as text yet loads as bytes, because its extension marks it as
  // binary.
  EXPECT_FALSE(pkg->LoadResourceText("splash").has_value());
  EXPECT_EQ(pkg->LoadResourceBytes("splash")->size(), 10u);

  // A name must match in full: same case, no extension, subfolder included. "scenes/../server" is
  // refused although it would resolve to an existing resource, so names are not normalised first.
  for (const char* name : {"buildconf", "Buildconfig", "buildconfig.json", "Launcher", "",
                           "/server", "../package", "scenes/../server", "scenes//Launcher"}) {
    EXPECT_FALSE(pkg->LoadResource(name).has_value()) << name;
  }
}

TEST_P(PackageForms, AssetsByRelativePath) {
  auto pkg = OpenSample();
  // Paths are relative to the assets folder and sorted, and the files of nested folders are
  // included.
  EXPECT_EQ(pkg->AssetFiles(),
            (std::vector<std::string>{"buildconfig.json", "bundles/a.bundle", "splash.png"}));
  auto bundle = pkg->ReadAsset("bundles/a.bundle");
  ASSERT_TRUE(bundle.has_value());
  // The length is explicit because of the zero byte inside: 3 + 1 + 3 = 7. Without it the string
  // would end after "bin".
  EXPECT_EQ(std::string(bundle->begin(), bundle->end()), std::string("bin\0ary", 7));
  EXPECT_EQ(pkg->ReadAssetText("buildconfig.json"), R"({"IsUpdate":false})");
  EXPECT_TRUE(pkg->HasAsset("splash.png"));
  EXPECT_FALSE(pkg->HasAsset("updatebg.png"));
  // Climbing out, absolute, folder-like and empty paths must fail in both calls, so HasAsset does
  // not promise something ReadAsset refuses.
  for (const char* bad :
       {"../package.json", "/etc/passwd", "bundles/../../package.json", ".", "bundles/", ""}) {
    EXPECT_FALSE(pkg->ReadAsset(bad).has_value()) << bad;
    EXPECT_FALSE(pkg->HasAsset(bad)) << bad;
  }
}

TEST_P(PackageForms, BadManifests) {
  struct Case {
    const char* manifest;
    const char* expect;
  };
  // Each manifest is paired with text the error must contain: the line for broken syntax, the
  // member's name when it is missing, its dotted path when it has the wrong type. The last case is
  // well-formed JSON, so it shows that a malformed key is reported on opening and not at first
  // use.
  const Case cases[] = {
      {"{\"applicationId\": \"a\",", "line 1"},
      {"", "empty manifest"},
      {R"({"applicationVersion": "1"})", "applicationId"},
      {R"({"applicationId": "a"})", "applicationVersion"},
      {R"({"applicationId": "a", "applicationVersion": "1", "settings": {"httpBodyCap": "big"}})",
       "settings.httpBodyCap: expected 64-bit integer, found string"},
      {R"({"applicationId": "a", "applicationVersion": "1", "productData": [1]})", "productData"},
      {R"({"applicationId": "a", "applicationVersion": "1",
           "settings": {"catalogPublicKey": "not-a-key"}})",
       "catalogPublicKey"},
  };
  for (const auto& c : cases) {
    // A new copy for each case leaves the manifest as the only difference from a working package.
    auto files = t::SamplePackage();
    files["package.json"] = c.manifest;
    try {
      OpenSample(files);
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << "opened with manifest " << c.manifest;
    } catch (const PackageError& e) {
      EXPECT_EQ(e.kind(), PackageError::Kind::BadManifest) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << e.what();
      // The message must also name the package, in addition to the cause.
      EXPECT_NE(std::string(e.what()).find(path_), std::string::npos) << e.what();
    }
  }
}

TEST_P(PackageForms, NoManifestIsNotAPackage) {
  auto files = t::SamplePackage();
  files.erase("package.json");
  files["assets/package.json"] = t::MANIFEST;  // only the root one counts
  try {
    OpenSample(files);
    FAIL() << "opened without a manifest";
  } catch (const PackageError& e) {
    EXPECT_EQ(e.kind(), PackageError::Kind::NotAPackage);
  }
}

INSTANTIATE_TEST_SUITE_P(FolderAndZip, PackageForms, ::testing::Values(Form::Folder, Form::Zip),
                         [](const auto& info) {
                           // Gives the test instances readable endings, such as ManifestFacts/Zip
                           // in place of ManifestFacts/1.
                           return info.param == Form::Folder ? "Folder" : "Zip";
                         });

// An archive may name entries no folder could hold: the asset list offers only what reads.
TEST(ApplicationPackage, ZipEntriesOutsidePlainPathsAreNotListedAsAssets) {
  t::TempDir dir;
  t::FileMap files = t::SamplePackage();
  // Resolved as a path, this entry would be the manifest at the package root and not an asset.
  files["assets/../package.json"] = "{}";
  files["assets/a//b.txt"] = "x";
  files["assets/./c.txt"] = "x";
  // Only an archive can show this: a file system would store "a//b.txt" simply as a/b.txt.
  t::WriteZip(dir / "odd.zip", files);
  const auto pkg = ApplicationPackage::Open(dir / "odd.zip");
  EXPECT_EQ(pkg->AssetFiles(),
            (std::vector<std::string>{"buildconfig.json", "bundles/a.bundle", "splash.png"}));
  // Whatever is listed must also be readable, which keeps the two calls in agreement.
  for (const std::string& asset : pkg->AssetFiles()) EXPECT_TRUE(pkg->ReadAsset(asset)) << asset;
}

TEST(ApplicationPackage, MissingPathAndNonArchiveFiles) {
  t::TempDir dir;
  struct Case {
    std::string path;
    PackageError::Kind kind;
  };
  // Both files exist but hold no archive, so they must be reported as NotAPackage and not as
  // Missing.
  t::WriteFile(dir / "garbage.zip", std::string(300, 'g'));
  t::WriteFile(dir / "empty.zip", "");
  const Case cases[] = {
      {dir / "nothing-here", PackageError::Kind::Missing},
      {"", PackageError::Kind::Missing},
      {dir / "garbage.zip", PackageError::Kind::NotAPackage},
      {dir / "empty.zip", PackageError::Kind::NotAPackage},
  };
  // An empty path counts as Missing, just like a path where nothing exists.
  for (const auto& c : cases) {
    try {
      ApplicationPackage::Open(c.path);
      ADD_FAILURE() << "opened " << c.path;
    } catch (const PackageError& e) {
      EXPECT_EQ(e.kind(), c.kind) << c.path << ": " << e.what();
    }
  }
}

}  // namespace
