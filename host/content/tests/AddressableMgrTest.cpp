/*
 * Checks location remapping, hash selection, the label list, delayed calls, content start-up and
 * the build locations against the engine with a sample package. Each test creates its
 * ContentFixture before it touches the manager, because the application paths and content come
 * from that package. Where exact log lines are compared, the LogCapture starts after the set-up so
 * that only the lines under test are in it. Delayed calls advance only as the tests run the main
 * frame loop.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/app/Application.h"
#include "engine/content/runtime/ContentSystem.h"
#include "engine/prefs/Prefs.h"
#include "host/content/AddressableMgr.h"
#include "host/content/VlBuild.h"
#include "host/content/VlVersionUtilAot.h"
#include "host/content/tests/ContentTestPackage.h"

namespace velmor::host {
namespace {

using engine::Application;
using engine::FrameLoop;
using engine::LogType;
using engine::content::ContentLocation;
using engine::content::ContentSystem;
using engine::content::OperationStatus;
using testing::ContentFixture;
using testing::LogCapture;

// A bundle location of the initialised catalog whose file name starts with `prefix`.
ContentLocation BundleLocation(const std::string& prefix) {
  // Bundles are reached through the assets that need them: for each address the dependencies are
  // searched first, then the location itself. Non-null Data() marks a bundle, the same test the
  // hook uses.
  for (const char* address : {"GameScene", "default", "extra"}) {
    for (const ContentLocation& location : ContentSystem::Locate(address)) {
      std::vector<ContentLocation> candidates = location.Dependencies();
      candidates.push_back(location);
      for (const ContentLocation& c : candidates) {
        if (c.Data() != nullptr && c.PrimaryKey().substr(0, prefix.size()) == prefix) return c;
      }
    }
  }
  // ASSERT macros need a function returning void, so the failure is only recorded here and the
  // caller goes on with an empty location.
  ADD_FAILURE() << "no bundle " << prefix << " in the sample catalog";
  return {};
}

struct HookCase {
  const char* name;
  std::optional<std::string> hash;
};

// GoogleTest finds this by argument lookup and prints the case name instead of the raw bytes of
// the struct.
void PrintTo(const HookCase& c, std::ostream* os) { *os << c.name; }

class HookTest : public ::testing::TestWithParam<HookCase> {};

// The settings and catalog locations follow the selected hash into the catalog folder; the
// packed bundle always maps into the package; anything else keeps its id.
TEST_P(HookTest, RemapsInRuleOrder) {
  ContentFixture fixture;
  AddressableMgr& mgr = AddressableMgr::Instance();
  // Initialisation has to finish before the hash is set. With "abc" already selected the hook
  // would send the content system to settings_abc.json, which this test never places.
  ASSERT_EQ(ContentSystem::StartInitialize().WaitForCompletion(), OperationStatus::Succeeded);
  const ContentLocation packed = BundleLocation("core_");
  const ContentLocation remote = BundleLocation("texts_");
  // A find() result of 0 means the id starts with the remote content root, so the last check below
  // really covers a bundle outside the package.
  ASSERT_EQ(remote.InternalId().find(ContentSystem::ContentRoot() + "/bundles/texts_"), 0u);

  mgr.SetCatLogHash(GetParam().hash);
  LogCapture log;
  // Made by hand with ids of their own, so an untouched location is easy to tell from a remapped
  // one.
  const ContentLocation settings(ContentLocation::Kind::Settings, "RuntimeData", "own-settings");
  const ContentLocation catalog(ContentLocation::Kind::Catalog,
                                std::string(ContentSystem::MAIN_CATALOG_KEY), "own-catalog");
  const std::string aa = Application::writableDataPath() + "/aa/";
  if (GetParam().hash) {
    EXPECT_EQ(ContentSystem::RemapLocation(settings), aa + "settings_abc.json");
    EXPECT_EQ(ContentSystem::RemapLocation(catalog), aa + "abc.bundle");
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"RuntimeData = " + aa + "settings_abc.json",
                                                     "RuntimeData = " + aa + "abc.bundle"}));
  } else {
    EXPECT_EQ(ContentSystem::RemapLocation(settings), "own-settings");
    EXPECT_EQ(ContentSystem::RemapLocation(catalog), "own-catalog");
    EXPECT_TRUE(log.Lines().empty());
  }
  // Checked with and without a hash, as the bundle rule does not depend on catalogHash.
  EXPECT_EQ(ContentSystem::RemapLocation(packed),
            Application::packagedAssetsPath() + "/bundles/" + std::string(packed.PrimaryKey()));
  EXPECT_EQ(ContentSystem::RemapLocation(remote), remote.InternalId());
}

INSTANTIATE_TEST_SUITE_P(Cases, HookTest,
                         ::testing::Values(HookCase{"NoHash", std::nullopt},
                                           HookCase{"Hash", std::string("abc")}),
                         [](const auto& info) { return info.param.name; });

// A hash from outside never leads the catalog files out of the catalog folder.
TEST(AddressableMgrTest, HashThatIsNoPlainFileNameMapsToNothing) {
  ContentFixture fixture;
  // The name becomes "settings_../../escape.json", whose slashes make it more than a plain file
  // name.
  AddressableMgr::Instance().SetCatLogHash(std::string("../../escape"));
  LogCapture log;
  const ContentLocation settings(ContentLocation::Kind::Settings, "RuntimeData", "own");
  EXPECT_EQ(ContentSystem::RemapLocation(settings), "");
  EXPECT_TRUE(log.HasContaining(LogType::Error, "not make a plain file name"));
}

TEST(AddressableMgrTest, SetCatLogHashKeepsOnEmptyAndClearsOnAbsent) {
  ContentFixture fixture;
  AddressableMgr& mgr = AddressableMgr::Instance();
  EXPECT_FALSE(mgr.catalogHash);
  mgr.SetCatLogHash(std::string("abc"));
  // The literal converts to a present but empty optional, which is a different case from the
  // nullopt further down.
  mgr.SetCatLogHash("");
  EXPECT_EQ(mgr.catalogHash, "abc");
  mgr.SetCatLogHash(std::string("def"));
  EXPECT_EQ(mgr.catalogHash, "def");
  mgr.SetCatLogHash(std::nullopt);
  EXPECT_FALSE(mgr.catalogHash);
}

TEST(AddressableMgrTest, LabelsAreDefaultPlusNewNonEmptyGroupLabels) {
  ContentFixture fixture;
  AddressableMgr& mgr = AddressableMgr::Instance();
  // With the preference unset the text is empty, and the function returns before splitting
  // anything.
  EXPECT_EQ(mgr.GetAddressableLable(), std::vector<std::string>{"default"});

  // Covers a repeated label, an empty piece and a second "default" in one text. Only a and b are
  // new, so only they are logged.
  engine::Prefs::SetString("groub_lables", "a;b;;a;default");
  LogCapture log;
  EXPECT_EQ(mgr.GetAddressableLable(), (std::vector<std::string>{"default", "a", "b"}));
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"a", "b"}));
}

TEST(AddressableMgrTest, InitLogsAndInstallsTheHookOnce) {
  ContentFixture fixture;
  // Capturing has to begin before the first Instance() call, since the init line is logged while
  // the instance is being set up.
  LogCapture log;
  AddressableMgr& first = AddressableMgr::Instance();
  EXPECT_EQ(&AddressableMgr::Instance(), &first);
  EXPECT_EQ(log.Count("AddressableMgr init"), 1);
  EXPECT_TRUE(ContentSystem::GetLocationRemapHook());
}

enum class LauncherState { NoMgr, MgrWithoutLauncher, DestroyedBeforeDue, Alive };

// The field runs is the number of times the callback should have run once the delay is well past.
struct DelayCase {
  const char* name;
  LauncherState state;
  int runs;
};

void PrintTo(const DelayCase& c, std::ostream* os) { *os << c.name; }

class DelayActionTest : public ::testing::TestWithParam<DelayCase> {};

TEST_P(DelayActionTest, RunsOnlyThroughALiveLauncher) {
  ContentFixture fixture;
  engine::Ref<AddressableUpdater> launcher;
  if (GetParam().state == LauncherState::MgrWithoutLauncher) {
    engine::SceneObject::Create("Mgr");
  } else if (GetParam().state != LauncherState::NoMgr) {
    // Covers both remaining states; in the other two launcher stays null and must not be
    // dereferenced.
    launcher = fixture.AddLauncher();
  }
  int runs = 0;
  AddressableMgr::DelayAction(0.2f, [&runs] { ++runs; });
  if (GetParam().state == LauncherState::DestroyedBeforeDue) {
    // Destroyed only after DelayAction has found the launcher, so the call was accepted and is
    // lost together with its launcher.
    engine::Destroy(launcher->sceneObject());
  }
  // Three frames must fall short of the 0.2 second delay and thirteen in all must pass it; a
  // change to the delay or the frame length affects both counts.
  FrameLoop::Main().RunFrames(3);
  EXPECT_EQ(runs, 0) << "ran before its delay";
  FrameLoop::Main().RunFrames(10);
  EXPECT_EQ(runs, GetParam().runs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DelayActionTest,
    ::testing::Values(DelayCase{"NoMgr", LauncherState::NoMgr, 0},
                      DelayCase{"MgrWithoutLauncher", LauncherState::MgrWithoutLauncher, 0},
                      DelayCase{"DestroyedBeforeDue", LauncherState::DestroyedBeforeDue, 0},
                      DelayCase{"Alive", LauncherState::Alive, 1}),
    [](const auto& info) { return info.param.name; });

// The launcher keeps one callback: every pending delay calls the one stored last.
TEST(DelayActionTest, PendingDelaysCallTheLastCallback) {
  ContentFixture fixture;
  fixture.AddLauncher();
  std::vector<char> calls;
  AddressableMgr::DelayAction(0.1f, [&calls] { calls.push_back('a'); });
  AddressableMgr::DelayAction(0.2f, [&calls] { calls.push_back('b'); });
  FrameLoop::Main().RunFrames(12);
  // Two delays still give two calls, so a count alone would look right. The letters show that 'a'
  // was replaced before it was due.
  EXPECT_EQ(calls, (std::vector<char>{'b', 'b'}));
}

enum class Catalogs { Packaged, DownloadedFiles, MissingFiles };

// withLauncher decides whether cb can be reached at all, and catalogs decides which value it gets.
struct InitCase {
  const char* name;
  Catalogs catalogs;
  bool withLauncher;
  std::optional<bool> result;  // what cb reports; nullopt: cb never runs
};

void PrintTo(const InitCase& c, std::ostream* os) { *os << c.name; }

class InitAATest : public ::testing::TestWithParam<InitCase> {};

// Through the real content system: the packaged catalog (direct start), the catalog files of
// a selected hash in the catalog folder, and a hash whose files are missing.
TEST_P(InitAATest, ReportsTheOutcomeOnALaterFrame) {
  const InitCase& c = GetParam();
  ContentFixture fixture;
  if (c.withLauncher) fixture.AddLauncher();
  AddressableMgr& mgr = AddressableMgr::Instance();
  // The files placed below carry this hash in their names, so the same value has to be selected
  // for the hook to find them.
  const std::string hash = testing::SampleCatalogHash();
  if (c.catalogs == Catalogs::DownloadedFiles) {
    fixture.PlaceCatalogFiles(VlBuild::getCatalogPath());
    mgr.SetCatLogHash(hash);
  } else if (c.catalogs == Catalogs::MissingFiles) {
    // The hash is valid but nothing was copied, so the remapped settings path leads to no file and
    // initialisation fails.
    mgr.SetCatLogHash(hash);
  }
  LogCapture log;
  std::vector<bool> results;
  mgr.InitAA([&results](bool ok) { results.push_back(ok); });
  // Without a launcher results never fills, so that case waits for the content system itself. The
  // limit of 600 stops a stuck start from hanging the test.
  FrameLoop::Main().RunUntil(
      [&] { return !results.empty() || (!c.withLauncher && ContentSystem::IsInitialized()); }, 600);
  // Extra frames give a second or late callback the chance to show up before results is compared.
  FrameLoop::Main().RunFrames(10);

  if (c.result) {
    // Comparing the whole vector checks the value and also that cb ran exactly once.
    EXPECT_EQ(results, std::vector<bool>{*c.result});
  } else {
    EXPECT_TRUE(results.empty());
  }
  if (c.result == std::optional<bool>(false)) {
    EXPECT_TRUE(log.HasContaining(LogType::Error, "初始化异常，请重试。(0)"));
  }
  if (c.catalogs == Catalogs::DownloadedFiles) {
    // The log line shows that the hook chose the downloaded settings, and the hash check below
    // shows that the content system then used that catalog.
    EXPECT_TRUE(
        log.Has("RuntimeData = " + VlBuild::getCatalogPath() + "settings_" + hash + ".json"));
    EXPECT_EQ(ContentSystem::CatalogHash(), hash);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InitAATest,
    ::testing::Values(InitCase{"Packaged", Catalogs::Packaged, true, true},
                      InitCase{"DownloadedFiles", Catalogs::DownloadedFiles, true, true},
                      InitCase{"MissingFiles", Catalogs::MissingFiles, true, false},
                      InitCase{"LauncherGone", Catalogs::Packaged, false, std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(VlBuildTest, RootsAndFoldersFollowTheSettings) {
  ContentFixture fixture;
  // The fixture writes this same server address into the package as the content host. The roots
  // are computed once per process, so they match only if their first use happens under this
  // fixture.
  const std::string host = fixture.server.Url("");
  EXPECT_EQ(VlBuild::catalog_url(), host + "/update/catalog/");
  EXPECT_EQ(VlBuild::bg_url(), host + "/update/bg/");
  // Writes through the returned reference and stays in force for the rest of the process, so the
  // default has to be checked first.
  VlBuild::catalog_url() = "https://cdn.example/catalog/";
  EXPECT_EQ(VlBuild::getCatalogURL(), "https://cdn.example/catalog/");
  EXPECT_EQ(VlBuild::getCatalogPath(), Application::writableDataPath() + "/aa/");
  EXPECT_EQ(VlBuild::getAACatalogPath(), ContentSystem::CatalogCachePath() + "/");
  EXPECT_EQ(VlVersionUtilAot::getVersion(), 13);
}

}  // namespace
}  // namespace velmor::host
