/*
 * Checks how GameBuildConfig parses its text formats, what it reads from the packed resources and
 * how a refresh from the packaged asset directory changes that. Apart from the plain parser tests,
 * a test writes a small package to a temporary directory, installs it with SetUpApplication and
 * only then asks for GameBuildConfig::Instance(), because the first access reads the installed
 * package. The instance is shared by the whole process, so cases that need an untouched one run in
 * a child process and report through its exit code. The refresh tests run once on a folder package
 * and once on a zip package.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/app/FileSystem.h"
#include "host/config/GameBuildConfig.h"
#include "host/config/tests/HostTestPackage.h"

namespace velmor::host {
namespace {

using engine::Prefs;
using testing::BasePackage;
using testing::FileMap;
using testing::LogCapture;
using testing::PackageForm;
using testing::RunToEnd;
using testing::SetUpApplication;
using testing::TempDir;

TEST(GameBuildConfigUrlTest, PackagedAssetUrlKeepsUrlsAndPrefixesPaths) {
  struct Case {
    std::string directory;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"/data/x", "file:///data/x/server.json"},
      {"jar:file:///base.apk!/assets", "jar:file:///base.apk!/assets/server.json"},
      {"relative/assets", "file://relative/assets/server.json"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GameBuildConfig::GetSteamAssetRequestUrl(c.directory, "server.json"), c.expected)
        << c.directory;
  }
}

// Empty pieces are dropped before the pieces are counted. "a\r\nb\r\n" leaves two at CR LF and is
// split there, while "a\r\n" leaves only one and is split at LF instead.
TEST(GameBuildConfigParseTest, GroupTextSplitsAtCrLfOrElseLf) {
  struct Case {
    std::string text;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"a\nb\n\nc", {"a", "b", "c"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"", {}},
      {"\n\n", {}},
      {"single", {"single"}},
      // A CR LF text keeps LF-only breaks inside its names, and names are not trimmed.
      {"a\nb\r\n c ", {"a\nb", " c "}},
      // A single CR LF piece falls back to LF splitting of the whole text, CR left on.
      {"a\r\n", {"a\r"}},
  };
  for (const Case& c : cases) {
    // PrintToString escapes the line breaks, so a failing case can be told from the others in the
    // output.
    EXPECT_EQ(GameBuildConfig::ParseGroupText(c.text), c.names) << ::testing::PrintToString(c.text);
  }
}

// The text is cut at '-' and each piece at '_'; a piece counts only if that gives exactly two
// parts. "com.x.y_1_0" gives three and "novalue" one, so both are dropped, while "_" gives two
// empty parts and is kept. For a repeated key the last value wins: "a_1-a_2" yields a = 2.
TEST(GameBuildConfigParseTest, KeyValueStringKeepsOnlyTwoPartPieces) {
  using Map = std::map<std::string, std::string>;
  struct Case {
    std::optional<std::string> input;
    Map expected;
  };
  const std::vector<Case> cases = {
      {"com.x.y_1.0.3-com.x.z_2.0.0", {{"com.x.y", "1.0.3"}, {"com.x.z", "2.0.0"}}},
      {"com.x.y_1_0-com.x.z_2.0.0", {{"com.x.z", "2.0.0"}}},
      {"a_1-a_2", {{"a", "2"}}},
      {"", {}},
      {std::nullopt, {}},
      {"--a_1--", {{"a", "1"}}},
      {"_-a_", {{"", ""}, {"a", ""}}},
      {"novalue", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GameBuildConfig::ParseKeyValueString(c.input), c.expected)
        << c.input.value_or("<absent>");
  }
}

class GameBuildConfigPackedTest : public ::testing::Test {
 protected:
  // Called by each test itself, so it can choose its files. It must come before the first use of
  // GameBuildConfig::Instance().
  void SetUpWith(const FileMap& files) {
    SetUpApplication(testing::WritePackage(dir_, files, PackageForm::Folder), dir_ / "data");
  }
  // Holds both the package and the data directory, so it has to live as long as the test reads
  // either.
  TempDir dir_;
};

TEST_F(GameBuildConfigPackedTest, ReadsThePackedResources) {
  SetUpWith(BasePackage());
  GameBuildConfig& config = GameBuildConfig::Instance();
  // Both calls must give the same object, not an equal copy.
  EXPECT_EQ(&config, &GameBuildConfig::Instance());
  GameBuildStruct record = config.GetConfig();
  EXPECT_TRUE(record.IsUpdate);
  EXPECT_TRUE(config.IsRel());
  EXPECT_FALSE(config.IsRelLog());
  EXPECT_EQ(config.GetServerIndex(), 1);
  EXPECT_EQ(config.GetAddressableGroupVersion(), "1");
  EXPECT_EQ(record.auditCode, "packed-audit");
  ASSERT_TRUE(config.GetServer());
  // ServerID 1 counts from 0 in `defaults`, which holds p0 and p1. `servers` has a single entry,
  // "all", so a selection from the wrong list would show here.
  EXPECT_EQ(config.GetServer()->serverKey, "p1");
  EXPECT_EQ(config._serverList.servers.size(), 1u);
  EXPECT_TRUE(config.CheckGroup("core"));
  EXPECT_TRUE(config.CheckGroup("texts"));
  // Group names are compared with case; the file lists "core".
  EXPECT_FALSE(config.CheckGroup("Core"));
  EXPECT_FALSE(config.CheckGroup("extras"));
}

TEST_F(GameBuildConfigPackedTest, GroupSetStaysEmptyWithoutATextResource) {
  for (const char* variant : {"absent", "binary"}) {
    SCOPED_TRACE(variant);
    FileMap files = BasePackage();
    files.erase("resources/assetbundle.txt");
    // The same content under the extension .bin is not a text resource, so it has to count as
    // absent.
    if (std::string(variant) == "binary") files["resources/assetbundle.bin"] = "core\n";
    TempDir dir;
    SetUpApplication(testing::WritePackage(dir, files, PackageForm::Folder), dir / "data");
    // A fresh instance per variant: the singleton is process-wide, so build it by hand.
    GameBuildConfig& config = GameBuildConfig::Instance();
    // The instance may still hold names from an earlier read, so the set is emptied and InitGroup
    // is run directly against the package just installed.
    config._groupDictionary.clear();
    config.InitGroup();
    EXPECT_TRUE(config._groupDictionary.empty());
    EXPECT_FALSE(config.CheckGroup("core"));
  }
}

TEST_F(GameBuildConfigPackedTest, BrokenPackedResourcesRaiseFromTheFirstAccessOnly) {
  struct Case {
    const char* name;
    const char* file;
    std::optional<std::string> content;  // nullopt: remove the file
  };
  // The packed list has two default servers, so the valid ServerID values are 0 and 1; 2 is the
  // first one past the end and -1 lies before the start.
  const std::vector<Case> cases = {
      {"buildconfig missing", "resources/buildconfig.json", std::nullopt},
      {"server missing", "resources/server.json", std::nullopt},
      {"server malformed", "resources/server.json", "{\"defaults\": ["},
      {"buildconfig empty", "resources/buildconfig.json", ""},
      {"ServerID past the list", "resources/buildconfig.json", R"({"ServerID": 2})"},
      {"ServerID negative", "resources/buildconfig.json", R"({"ServerID": -1})"},
      {"no default servers", "resources/server.json", R"({"servers": []})"},
  };
  // Each case needs a fresh singleton, so each runs in a child process.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The lambda's return value becomes the exit code of the child: 0 when the first access raised
    // BuildConfigError, 1 when it did not.
    EXPECT_EXIT(std::exit([&c] {  // in a lambda, so the package directory is removed before exit
                  FileMap files = BasePackage();
                  if (c.content) {
                    files[c.file] = *c.content;
                  } else {
                    files.erase(c.file);
                  }
                  TempDir dir;
                  SetUpApplication(testing::WritePackage(dir, files, PackageForm::Folder),
                                   dir / "data");
                  bool raised = false;
                  try {
                    GameBuildConfig::Instance();
                  } catch (const BuildConfigError&) {
                    raised = true;
                  }
                  // The half-read instance stays stored: the next access returns it without
                  // raising.
                  GameBuildConfig::Instance();
                  // Reached only if the second access did not raise; an exception there would
                  // leave the lambda and the child would not exit with 0.
                  return raised ? 0 : 1;
                }()),
                ::testing::ExitedWithCode(0), "");
  }
}

TEST_F(GameBuildConfigPackedTest, AuditModeFollowsTheListedVersionOfThisApplication) {
  SetUpWith(BasePackage());
  // Two record shapes, because CheckAuditMode has to accept audit_ver both as an optional and as a
  // plain string.
  struct RecordWithOptional {
    std::optional<std::string> audit_ver;
  };
  struct RecordWithText {
    std::string audit_ver;
  };
  struct Case {
    std::optional<std::string> auditVer;
    bool expected;
  };
  // The package is com.velmor.test at 1.0.3, and the id and version must both match one listed
  // pair. "com.velmor.test_1.0.3_x" has three parts, so the parser drops the pair and audit mode
  // stays off.
  const std::vector<Case> cases = {
      {"com.velmor.test_1.0.3", true},
      {"com.other_9.9.9-com.velmor.test_1.0.3", true},
      {"com.velmor.test_1.0.2", false},
      {"com.velmor.test_1.0.3_x", false},
      {"com.other_1.0.3", false},
      {std::nullopt, false},
      {"", false},
  };
  GameBuildConfig& config = GameBuildConfig::Instance();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.auditVer.value_or("<absent>"));
    // Start from the opposite state so a stale value can't pass.
    config._isAuditMode = !c.expected;
    // The stored preference is seeded with the wrong value too, so the check below proves that
    // CheckAuditMode wrote it.
    Prefs::SetInt("HC_AUDIT_MODE", c.expected ? 0 : 1);
    config.CheckAuditMode(RecordWithOptional{c.auditVer});
    EXPECT_EQ(config.IsAuditMode(), c.expected);
    // The fallback of -1 separates a missing preference from a stored 0.
    EXPECT_EQ(Prefs::GetInt("HC_AUDIT_MODE", -1), c.expected ? 1 : 0);
    // The plain string form can't be absent, so the absent case is passed as an empty string and
    // must give the same answer.
    config.CheckAuditMode(RecordWithText{c.auditVer.value_or("")});
    EXPECT_EQ(config.IsAuditMode(), c.expected);
  }
}

TEST_F(GameBuildConfigPackedTest, TestDownloadUrlUsesAnHttpBaseOrTheDevServerSetting) {
  struct Case {
    std::string settings;
    std::string baseResVersion;
    std::string expected;
  };
  // A BaseResVersion that is itself an HTTP address wins over devServerBaseUrl; a plain version
  // such as "1" leaves the setting in use. The joining slash is added only where the base lacks
  // one, so the last two rows give the same URL.
  const std::vector<Case> cases = {
      {R"({"devServerBaseUrl": "http://10.0.0.5:8080/"})", "http://dev.local/code",
       "http://dev.local/code/dll_update/Script.dll.bytes"},
      {R"({"devServerBaseUrl": "http://10.0.0.5:8080/"})", "1",
       "http://10.0.0.5:8080/dll_update/Script.dll.bytes"},
      {R"({"devServerBaseUrl": "http://10.0.0.5:8080"})", "1",
       "http://10.0.0.5:8080/dll_update/Script.dll.bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings + " " + c.baseResVersion);
    TempDir dir;
    SetUpApplication(testing::WritePackage(dir, BasePackage(c.settings), PackageForm::Folder),
                     dir / "data");
    GameBuildConfig& config = GameBuildConfig::Instance();
    // Written straight into the record, since the shared instance does not read its packed record
    // again for each case.
    config._versionConfig.BaseResVersion = c.baseResVersion;
    EXPECT_EQ(config.GetWebRequestPathEx("dll_update/Script.dll.bytes"), c.expected);
  }
}

TEST_F(GameBuildConfigPackedTest, FileHelpersWorkInTheWritableDirectoryAndNeverThrow) {
  SetUpWith(BasePackage());
  GameBuildConfig& config = GameBuildConfig::Instance();
  const std::string writable = config.GetWritablePath();
  ASSERT_FALSE(writable.empty());
  // Callers append relative names directly, as this test does with "aa/catalog.json", so the path
  // must end in a slash.
  EXPECT_EQ(writable.back(), '/');
  EXPECT_EQ(writable, engine::Application::writableDataPath() + "/");

  const std::string file = writable + "aa/catalog.json";
  testing::WriteFile(file, "{}");
  EXPECT_TRUE(config.IsFileExist(file));
  config.DeleteFile(file);
  EXPECT_FALSE(config.IsFileExist(file));
  EXPECT_NO_THROW(config.DeleteFile(file));           // already gone
  EXPECT_FALSE(config.IsFileExist(writable + "aa"));  // a directory is not a file

  testing::WriteFile(writable + "aa/full/inner.txt", "x");
  LogCapture log;
  // Deleting a directory that still has content must neither raise nor remove anything inside it.
  EXPECT_NO_THROW(config.DeleteFile(writable + "aa/full"));  // a non-empty directory
  EXPECT_TRUE(engine::FileSystem::Exists(writable + "aa/full/inner.txt"));
}

// --- Refresh from the packaged asset directory, through both package forms ---

class GameBuildConfigRefreshTest : public ::testing::TestWithParam<PackageForm> {
 protected:
  // Sets up the package and reads the packed values.
  GameBuildConfig& SetUpWith(const FileMap& files, bool withMainQueue = true) {
    // With withMainQueue false the HTTP client is not given the main loop's queue, which is how
    // RequestsThatCannotStartFinishWithFalse makes the requests fail to start.
    SetUpApplication(testing::WritePackage(dir_, files, GetParam()), dir_ / "data",
                     engine::RuntimePlatform::Desktop, withMainQueue);
    return GameBuildConfig::Instance();
  }
  TempDir dir_;
};

TEST_P(GameBuildConfigRefreshTest, PackagedFilesReplaceThePackedValues) {
  FileMap files = BasePackage();
  // No IsUpdate member: the refreshed record takes the default, not the packed true.
  files["assets/buildconfig.json"] = R"({"ServerID": 0, "IsRelLog": true, "auditCode": "pkg"})";
  files["assets/server.json"] =
      R"({"defaults": [{"serverKey": "a0", "login_url": "http://127.0.0.1:1/a0"}]})";
  // The packaged group file ends in .bytes, unlike the packed assetbundle.txt, and its LF-only
  // breaks take the fallback path of ParseGroupText.
  files["assets/assetbundle.bytes"] = "extras\ntexts\n";
  GameBuildConfig& config = SetUpWith(files);
  // Confirms the packed value is true first, so that the false after the refresh can only come
  // from the new record.
  ASSERT_TRUE(config.GetConfig().IsUpdate);

  LogCapture log;
  engine::Task<bool> refresh = config.InitConfigFormSteamAsset();
  // RunToEnd drives the frame loop and returns false if the task is still running after its frame
  // limit. Result() is read only after this has passed.
  ASSERT_TRUE(RunToEnd(refresh));
  EXPECT_TRUE(refresh.Result());

  GameBuildStruct record = config.GetConfig();
  EXPECT_FALSE(record.IsUpdate);
  EXPECT_FALSE(record.IsRel);
  EXPECT_TRUE(record.IsRelLog);
  EXPECT_EQ(record.auditCode, "pkg");
  // The packed record had "1". The new record replaces it whole and is not merged, so a member
  // missing from the file falls back to its default.
  EXPECT_EQ(record.BaseResVersion, "");
  EXPECT_EQ(config.GetServer()->serverKey, "a0");
  EXPECT_TRUE(config._serverList.servers.empty());
  EXPECT_TRUE(config.CheckGroup("extras"));
  EXPECT_TRUE(config.CheckGroup("texts"));
  EXPECT_FALSE(config.CheckGroup("core"));  // the packaged group file replaces the packed set

  const std::string assetUrl = config.GetSteamAssetRequestUrl("buildconfig.json");
  EXPECT_TRUE(log.Has(assetUrl));
  EXPECT_EQ(assetUrl.rfind(GetParam() == PackageForm::Zip ? "jar:file://" : "file://", 0), 0u)
      << assetUrl;
  // The server list comes before the build record, because reading the record selects a server by
  // its ServerID and has to find the new list in place.
  const std::vector<std::string> expectedOrder = {
      config.GetSteamAssetRequestUrl("server.json"),
      "InitServerFormSteamAsset suc",
      assetUrl,
      "InitConfigFormSteamAsset suc",
      config.GetSteamAssetRequestUrl("assetbundle.bytes"),
      "InitGrouponfigFormSteamAsset suc"};
  // IndexOf gives -1 for a line that was not logged, which is never greater than `previous`, so a
  // missing line fails as well as one out of order.
  int previous = -1;
  for (const std::string& line : expectedOrder) {
    int at = log.IndexOf(line);
    EXPECT_GT(at, previous) << line;
    previous = at;
  }
}

TEST_P(GameBuildConfigRefreshTest, LoginUrlOverrideHoldsForPackedAndPackagedSelections) {
  FileMap files = BasePackage();
  files["assets/buildconfig.json"] = R"({"ServerID": 0})";
  files["assets/server.json"] =
      R"({"defaults": [{"serverKey": "a0", "login_url": "http://127.0.0.1:1/a0"}]})";
  // Set before the first access, so the selection made from the packed files already carries it.
  GameBuildConfig::SetLoginUrlOverride("http://127.0.0.1:9/dev");
  GameBuildConfig& config = SetUpWith(files);
  EXPECT_EQ(config.GetServer()->login_url, "http://127.0.0.1:9/dev");
  engine::Task<bool> refresh = config.InitConfigFormSteamAsset();
  ASSERT_TRUE(RunToEnd(refresh));
  EXPECT_EQ(config.GetServer()->serverKey, "a0");
  EXPECT_EQ(config.GetServer()->login_url, "http://127.0.0.1:9/dev");
  // The list itself keeps what the files say.
  EXPECT_EQ(config._serverList.defaults[0].login_url, "http://127.0.0.1:1/a0");
}

// A file missing from the asset directory is no error: the refresh logs that the packed value
// stays in use and still finishes with true.
TEST_P(GameBuildConfigRefreshTest, WithoutPackagedFilesThePackedValuesStay) {
  GameBuildConfig& config = SetUpWith(BasePackage());
  GameBuildStruct packed = config.GetConfig();
  // Copied before the refresh, so the comparison below does not look at the same object twice.
  ServerData packedServer = *config.GetServer();

  LogCapture log;
  engine::Task<bool> refresh = config.InitConfigFormSteamAsset();
  ASSERT_TRUE(RunToEnd(refresh));
  EXPECT_TRUE(refresh.Result());
  EXPECT_TRUE(log.Has("InitServerFormSteamAsset in Rescoure"));
  EXPECT_TRUE(log.Has("InitConfigFormSteamAsset in Rescoure"));
  EXPECT_TRUE(log.Has("InitGrouponfigFormSteamAsset in Rescoure"));
  EXPECT_EQ(config.GetConfig(), packed);
  EXPECT_EQ(*config.GetServer(), packedServer);
  EXPECT_TRUE(config.CheckGroup("core"));
}

// The server is selected again only when a packaged build record is read. The list is replaced,
// and its entry 1 is now a1, but without a new record the selection stays on p1.
TEST_P(GameBuildConfigRefreshTest, OnlyAPackagedServerListKeepsThePackedServerSelected) {
  FileMap files = BasePackage();
  files["assets/server.json"] = R"({"defaults": [{"serverKey": "a0"}, {"serverKey": "a1"}]})";
  GameBuildConfig& config = SetUpWith(files);

  engine::Task<bool> refresh = config.InitConfigFormSteamAsset();
  ASSERT_TRUE(RunToEnd(refresh));
  EXPECT_TRUE(refresh.Result());
  ASSERT_EQ(config._serverList.defaults.size(), 2u);
  EXPECT_EQ(config._serverList.defaults[1].serverKey, "a1");
  EXPECT_EQ(config.GetServer()->serverKey, "p1");
  EXPECT_TRUE(config.GetConfig().IsUpdate);
}

// Each case breaks one file. The refresh has to raise an error naming that file, leave the packed
// record and selected server as they were, and stop before the group step.
TEST_P(GameBuildConfigRefreshTest, APackagedFileThatCannotBeMappedRaisesAndChangesNothingOfIt) {
  struct Case {
    const char* name;
    const char* file;
    const char* content;
    const char* named;  // the file the error names
  };
  const std::vector<Case> cases = {
      {"malformed server list", "assets/server.json", "{\"defaults\": [", "server.json"},
      {"server list of the wrong shape", "assets/server.json", R"({"defaults": 3})", "server.json"},
      {"malformed build record", "assets/buildconfig.json", "{IsUpdate: false}",
       "buildconfig.json"},
      {"build record naming no server", "assets/buildconfig.json", R"({"ServerID": 5})",
       "buildconfig.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The exit code tells what went wrong: 8 for a refresh that never finished, otherwise the sum
    // of 1 for the wrong file name, 2 for changed values and 4 for changed groups. An exit code of
    // 5, for instance, means the wrong name and changed groups.
    EXPECT_EXIT(std::exit([this, &c] {  // in a lambda, so the package directory goes before exit
                  FileMap files = BasePackage();
                  files[c.file] = c.content;
                  // A valid group file with a different name in it, so that reading it after the
                  // failure would be noticed.
                  files["assets/assetbundle.bytes"] = "extras\n";
                  TempDir dir;
                  SetUpApplication(testing::WritePackage(dir, files, GetParam()), dir / "data");
                  GameBuildConfig& config = GameBuildConfig::Instance();
                  GameBuildStruct packed = config.GetConfig();
                  engine::Task<bool> refresh = config.InitConfigFormSteamAsset();
                  if (!RunToEnd(refresh)) return 8;
                  std::string message;
                  try {
                    // The error raised inside the refresh comes out here. If none does, `message`
                    // stays empty and the name check fails.
                    refresh.Result();
                  } catch (const BuildConfigError& e) {
                    message = e.what();
                  }
                  bool named = message.find(c.named) != std::string::npos;
                  bool unchanged =
                      config.GetConfig() == packed && config.GetServer()->serverKey == "p1";
                  // The group file comes after the failed step, so it was not read.
                  bool groupsKept = config.CheckGroup("core") && !config.CheckGroup("extras");
                  return (named ? 0 : 1) + (unchanged ? 0 : 2) + (groupsKept ? 0 : 4);
                }()),
                ::testing::ExitedWithCode(0), "");
  }
}

// A request that can't start is not the same as a missing file: the refresh then finishes with
// false and raises nothing.
TEST_P(GameBuildConfigRefreshTest, RequestsThatCannotStartFinishWithFalse) {
  FileMap files = BasePackage();
  files["assets/buildconfig.json"] = R"({"ServerID": 0})";
  GameBuildConfig& config = SetUpWith(files, /*withMainQueue=*/false);

  LogCapture log;
  engine::Task<bool> refresh = config.InitConfigFormSteamAsset();
  ASSERT_TRUE(RunToEnd(refresh));
  EXPECT_FALSE(refresh.Result());
  EXPECT_TRUE(log.Has("InitServerFormSteamAsset no have"));
  EXPECT_TRUE(log.Has("InitConfigFormSteamAsset no have"));
  EXPECT_FALSE(log.Has("InitGrouponfigFormSteamAsset no have"));  // never asked
  // The packaged record asks for server 0, so an index of 1 shows that it was not applied.
  EXPECT_EQ(config.GetServerIndex(), 1);
}

INSTANTIATE_TEST_SUITE_P(BothForms, GameBuildConfigRefreshTest,
                         ::testing::Values(PackageForm::Folder, PackageForm::Zip),
                         [](const ::testing::TestParamInfo<PackageForm>& info) {
                           // Names each run after its package form, so the test names end in
                           // /Folder or /Zip instead of a number.
                           return testing::PackageFormName(info.param);
                         });

}  // namespace
}  // namespace velmor::host
