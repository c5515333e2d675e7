/*
 * Exercises Application's static interface: facts drawn from a package and a device profile,
 * profile overrides, key decoding, URL filtering, quitting, and the answers given before Setup.
 * The fixture writes a sample package folder and opens it; a test then edits profile_ and passes
 * both to Application::Setup, after which the static getters answer from them. That state is
 * shared by the whole process, so the fixture calls Reset before and after its tests. Tag mapping
 * and profile JSON decoding need no Setup and run without the fixture.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PackageFixture.h"
#include "engine/app/Application.h"
#include "engine/app/FileSystem.h"
#include "engine/log/Log.h"

using namespace velmor::engine;
namespace t = velmor::engine::testing;

namespace {

// Both constants must stay encodings of the same 32 bytes, since a test compares their decoded
// forms: 64 hex digits at two per byte, or 44 base64 characters including one of padding.
const char* KEY_HEX = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
const char* KEY_B64 = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";

class ApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Application::Reset();
    Log::SetConsole(Log::Console::None);
    t::WriteFolder(dir_ / "pkg", t::SamplePackage());
    package_ = ApplicationPackage::Open(dir_ / "pkg");
    // Neither level exists yet, so Setup has to create the whole path;
    // FactsComeFromPackageAndProfile checks that it did.
    profile_.dataDirectory = dir_ / "data/nested";
  }
  void TearDown() override { Application::Reset(); }

  // Declared first and so destroyed last: package_ drops its reference before the folder under it
  // is deleted.
  t::TempDir dir_;
  std::shared_ptr<ApplicationPackage> package_;
  DeviceProfile profile_;
};

TEST(SystemLanguageTags, MapToLanguages) {
  struct Case {
    const char* tag;
    SystemLanguage language;
  };
  // A script subtag beats the region: "zh-Hans-HK" is simplified although "ZH-hk" alone is
  // traditional. Letter case and '_' versus '-' make no difference. "in" is the older code for
  // Indonesian, and "eng" shows that a tag is not matched by its first two letters.
  const Case cases[] = {
      {"zh-Hans", SystemLanguage::ChineseSimplified},
      {"zh-Hans-HK", SystemLanguage::ChineseSimplified},
      {"zh-CN", SystemLanguage::ChineseSimplified},
      {"zh_SG", SystemLanguage::ChineseSimplified},
      {"zh-Hant", SystemLanguage::ChineseTraditional},
      {"zh-Hant-CN", SystemLanguage::ChineseTraditional},
      {"zh-TW", SystemLanguage::ChineseTraditional},
      {"ZH-hk", SystemLanguage::ChineseTraditional},
      {"zh-MO", SystemLanguage::ChineseTraditional},
      {"zh", SystemLanguage::Chinese},
      {"en", SystemLanguage::English},
      {"en-US", SystemLanguage::English},
      {"ja-JP", SystemLanguage::Japanese},
      {"ko", SystemLanguage::Korean},
      {"vi-VN", SystemLanguage::Vietnamese},
      {"th", SystemLanguage::Thai},
      {"id", SystemLanguage::Indonesian},
      {"in-ID", SystemLanguage::Indonesian},
      {"ms-MY", SystemLanguage::Malay},
      {"fr-FR", SystemLanguage::French},
      {"", SystemLanguage::Unknown},
      {"xx", SystemLanguage::Unknown},
      {"eng", SystemLanguage::Unknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SystemLanguageFromTag(c.tag), c.language)
        << c.tag << " gave " << SystemLanguageName(SystemLanguageFromTag(c.tag));
  }
}

TEST_F(ApplicationTest, FactsComeFromPackageAndProfile) {
  profile_.platform = RuntimePlatform::Android;
  profile_.systemLanguage = "zh-Hant-TW";
  profile_.networkReachability = NetworkReachability::CarrierData;
  Application::Setup(package_, profile_);

  EXPECT_TRUE(Application::IsSetUp());
  EXPECT_EQ(Application::platform(), RuntimePlatform::Android);
  EXPECT_EQ(Application::version(), "1.0.3");
  EXPECT_EQ(Application::identifier(), "com.velmor.test");
  EXPECT_EQ(Application::systemLanguage(), SystemLanguage::ChineseTraditional);
  EXPECT_EQ(Application::networkReachability(), NetworkReachability::CarrierData);
  EXPECT_EQ(Application::writableDataPath(), dir_ / "data/nested");
  EXPECT_TRUE(FileSystem::IsDirectory(Application::writableDataPath()));
  EXPECT_EQ(Application::dataPath(), dir_ / "pkg");
  EXPECT_EQ(Application::packagedAssetsPath(), dir_ / "pkg/assets");
  EXPECT_EQ(Application::productData().at("copyrightHolder"), "Velmor");
  EXPECT_FALSE(Application::isEditor());
  EXPECT_TRUE(Application::isPlaying());
  // Resources are asked for without their extension: "assetbundle" finds
  // resources/assetbundle.txt.
  EXPECT_EQ(Application::package()->LoadResourceText("assetbundle"), "a\nb\n");

  // Reachability can change while running, without a second Setup.
  Application::SetNetworkReachability(NetworkReachability::Offline);
  EXPECT_EQ(Application::networkReachability(), NetworkReachability::Offline);
}

TEST_F(ApplicationTest, ZipPackageGivesTheJarAssetUrl) {
  t::WriteZip(dir_ / "game.apk", t::SamplePackage());
  Application::Setup(ApplicationPackage::Open(dir_ / "game.apk"), profile_);
  EXPECT_EQ(Application::dataPath(), dir_ / "game.apk");
  EXPECT_EQ(Application::packagedAssetsPath(), "jar:file://" + (dir_ / "game.apk") + "!/assets");
}

TEST_F(ApplicationTest, ProfileOverridesVersionIdentifierAndSettings) {
  profile_.appVersion = "2.0.0";
  profile_.appIdentifier = "com.velmor.other";
  profile_.platform = RuntimePlatform::OtherEditor;
  profile_.settings.contentHost = "http://127.0.0.1:5555";
  profile_.settings.httpBodyCap = 42;
  profile_.settings.catalogPublicKey = KEY_B64;
  Application::Setup(package_, profile_);

  EXPECT_EQ(Application::version(), "2.0.0");
  EXPECT_EQ(Application::identifier(), "com.velmor.other");
  EXPECT_TRUE(Application::isEditor());
  // Settings merge field by field: the two values set in the profile win, while those left unset
  // still come from the package manifest.
  const PackageSettings s = Application::settings();
  EXPECT_EQ(s.contentHost, "http://127.0.0.1:5555");
  EXPECT_EQ(s.httpBodyCap, 42);
  EXPECT_EQ(s.devServerBaseUrl, "http://127.0.0.1:8080/");  // not overridden: the package's
  EXPECT_EQ(s.logViewerObjectName, "Reporter");
  // The package declares no key; the override brings one.
  auto key = Application::catalogPublicKey();
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->size(), 32u);
}

TEST_F(ApplicationTest, CatalogKeyInHexOrBase64AndBrokenKeysRefused) {
  PackageSettings hex;
  hex.catalogPublicKey = KEY_HEX;
  PackageSettings b64;
  b64.catalogPublicKey = KEY_B64;
  ASSERT_TRUE(hex.CatalogPublicKeyBytes().has_value());
  EXPECT_EQ(hex.CatalogPublicKeyBytes(), b64.CatalogPublicKeyBytes());
  // The first two hex digits, d7, must become the first byte, which shows that the text was
  // decoded and not taken as raw characters.
  EXPECT_EQ((*hex.CatalogPublicKeyBytes())[0], 0xd7);
  EXPECT_FALSE(PackageSettings{}.CatalogPublicKeyBytes().has_value());
  PackageSettings urlSafe;  // the other alphabet, padding left out
  urlSafe.catalogPublicKey = "11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo";
  EXPECT_EQ(urlSafe.CatalogPublicKeyBytes(), hex.CatalogPublicKeyBytes());

  // A key that does not decode must never read as "no key".
  for (const char* broken : {"", "abc", "d75a98", "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHUR",
                             "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcH-Ro=",  // two alphabets
                             "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=="}) {
    // Some of these are well formed but have the wrong length: "d75a98" is valid hex for only 3
    // bytes, and the 42-character base64 text carries 252 bits where 256 are needed. The last one
    // has a padding character too many.
    profile_.settings.catalogPublicKey = broken;
    // The throw must come from Setup itself, so a bad key stops the start instead of surfacing
    // when the key is first used.
    EXPECT_THROW(Application::Setup(package_, profile_), std::invalid_argument) << broken;
  }
}

TEST_F(ApplicationTest, SetupNeedsADataDirectory) {
  profile_.dataDirectory.clear();
  EXPECT_THROW(Application::Setup(package_, profile_), std::invalid_argument);
  // A regular file where a parent directory should be makes it impossible to create the data
  // directory, even though the path is not empty.
  t::WriteFile(dir_ / "blocker", "x");
  profile_.dataDirectory = dir_ / "blocker/data";
  EXPECT_THROW(Application::Setup(package_, profile_), std::invalid_argument);
  // A Setup that throws must leave the application not set up, with no half-applied state to be
  // seen here.
  EXPECT_FALSE(Application::IsSetUp());
}

TEST_F(ApplicationTest, OpenUrlPassesOnlyWebUrlsToTheOpener) {
  Application::Setup(package_, profile_);
  std::vector<std::string> opened;
  Application::SetUrlOpener([&](const std::string& url) { opened.push_back(url); });
  Application::OpenURL("https://store.test/app");
  // The scheme is matched without regard to case, yet the opener receives the URL exactly as it
  // was given.
  Application::OpenURL("HTTP://Example.test/x");
  Application::OpenURL("file:///etc/passwd");
  Application::OpenURL("javascript:alert(1)");
  Application::OpenURL("intent://x#Intent;end");
  Application::OpenURL("");
  const std::vector<std::string> expected = {"https://store.test/app", "HTTP://Example.test/x"};
  EXPECT_EQ(opened, expected);
  // The record holds only what passed the filter, so refused URLs leave no trace in it.
  EXPECT_EQ(Application::openedUrls(), expected);
}

TEST_F(ApplicationTest, QuitSetsTheFlagAndCallsTheHandlerResetClearsAll) {
  Application::Setup(package_, profile_);
  int calls = 0;
  Application::SetQuitHandler([&] { ++calls; });
  EXPECT_FALSE(Application::quitRequested());
  Application::Quit();
  EXPECT_TRUE(Application::quitRequested());
  EXPECT_EQ(calls, 1);

  // Reset has to drop the handler as well as the flag. The handler captures a local by reference,
  // so keeping it beyond the test would leave it dangling.
  Application::Reset();
  EXPECT_FALSE(Application::quitRequested());
  EXPECT_FALSE(Application::IsSetUp());
  Application::Quit();  // no handler any more
  EXPECT_EQ(calls, 1);
}

TEST_F(ApplicationTest, BeforeSetupLogsOnceAndNeverPointsAtTheRoot) {
  std::vector<std::string> errors;
  // Only errors are collected, so log entries of other types cannot upset the count below.
  auto hook = Log::AddHook([&](const std::string& text, const std::string&, LogType type) {
    if (type == LogType::Error) errors.push_back(text);
  });
  EXPECT_EQ(Application::version(), "");
  EXPECT_EQ(Application::systemLanguage(), SystemLanguage::Unknown);
  EXPECT_EQ(Application::packagedAssetsPath(), "");
  EXPECT_FALSE(Application::isPlaying());
  // With no profile in place this falls back to a directory that really exists. An empty result
  // would be dangerous, because appending "/file" to it would name a path at the root.
  const std::string data = Application::writableDataPath();
  // The hook writes to the local vector, so it must be gone before that vector is.
  Log::RemoveHook(hook);
  EXPECT_FALSE(data.empty());
  EXPECT_NE(data, "/");
  EXPECT_TRUE(FileSystem::IsDirectory(data));
  // Five getters ran before Setup, yet one error is expected: the report is made once and not per
  // call.
  EXPECT_EQ(errors.size(), 1u);
  // The fallback directory is unknown to the fixture's TempDir, so the test removes it itself.
  FileSystem::Delete(data);
}

TEST(DeviceProfileJson, DecodesNamesAndRefusesUnknownOnes) {
  auto p = Json::FromJson<DeviceProfile>(
      R"({"platform": "Ios", "systemLanguage": "ja", "dataDirectory": "/d",
          "networkReachability": "Offline", "settings": {"contentHost": "http://h"}})");
  ASSERT_TRUE(p.HasValue()) << p.Error();
  EXPECT_EQ(p.Value().platform, RuntimePlatform::Ios);
  EXPECT_EQ(p.Value().networkReachability, NetworkReachability::Offline);
  EXPECT_EQ(p.Value().settings.contentHost, "http://h");
  // A setting missing from the JSON stays an empty optional, which lets Setup tell "not given"
  // from a given value and keep the package's own.
  EXPECT_FALSE(p.Value().settings.devServerBaseUrl.has_value());

  auto bad = Json::FromJson<DeviceProfile>(R"({"platform": "Symbian"})");
  ASSERT_TRUE(bad.IsError());
  // The message starts with the field's name, so a bad profile can be traced to the entry at
  // fault.
  EXPECT_EQ(bad.Error(), "platform: unknown platform \"Symbian\"");
  // rfind with position 0 can only match at the start, so this is a prefix test: platform must be
  // the first key, with Desktop as its default.
  EXPECT_EQ(Json::ToJson(DeviceProfile{}).rfind(R"({"platform":"Desktop",)", 0), 0u);
}

}  // namespace
