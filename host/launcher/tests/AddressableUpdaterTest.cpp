/*
 * These tests drive the launcher component from scene load to its version gate, the point where it
 * either runs the version check or starts the game directly. Each start-up test writes a temporary
 * package, loads a launcher scene and steps the frame loop, then judges the result mostly by the
 * captured log and by the launcher's private fields. The order matters: package and preferences
 * first, then any replacement of the SDK factory, then the scene, because loading it sets the
 * start-up going. Parameterised suites cover the package forms, the gate's branches and the log
 * viewer's visibility. Single tests cover a broken server list, the SDK wait, the log hook and the
 * crash reporter's id check.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/scene/SceneManager.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/UiComponents.h"
#include "host/config/GameBuildConfig.h"
#include "host/config/tests/HostTestPackage.h"
#include "host/launcher/AddressableUpdater.h"
#include "host/launcher/CrashReporter.h"
#include "host/launcher/LoggingCrashReporter.h"
#include "host/platform/UFuncMgr.h"
#include "host/sdk/AotSdkMgr.h"
#include "host/ui/AotCanvasScalerMatchReso.h"
#include "host/ui/AotResolutionFitRoot.h"
#include "host/ui/UpdateView.h"

#if VELMOR_HAVE_SAMPLE_PACKAGE
#include "velmor/SamplePaths.h"
#endif

namespace velmor::host {

// Reads the launcher's private state.
struct AddressableUpdaterTestPeer {
  // Returns a reference to the live list, not a copy, so it must not be used after the launcher is
  // gone.
  static const std::vector<std::string>& SceneObjList(const AddressableUpdater& u) {
    return u.sceneObjList;
  }
  static const std::shared_ptr<ServerData>& Server(const AddressableUpdater& u) { return u.server; }
  // Lets a test arm the flag that the launcher's log hook depends on, without having to catch a
  // real initialisation in progress.
  static void SetCheckingUpdate(AddressableUpdater& u, bool on) { u.checkingUpdate = on; }
  static bool CheckingUpdate(const AddressableUpdater& u) { return u.checkingUpdate; }
  static const engine::Ref<UpdateView>& View(const AddressableUpdater& u) { return u.view; }
};

namespace {

using engine::FrameLoop;
using engine::Prefs;
using engine::Ref;
using engine::RuntimePlatform;
using engine::SceneObject;
using Peer = AddressableUpdaterTestPeer;
using testing::BasePackage;
using testing::FileMap;
using testing::LogCapture;
using testing::PackageForm;
using testing::TempDir;

// What each branch of the version gate leaves in the log. The version check is still a stand-in
// that only logs; the direct start creates the content-system manager.
const char* VERSION_CHECK_MARK = "StartCheckVersion";
const char* DIRECT_START_MARK = "AddressableMgr init";

// The smallest scene the start-up can run on. The component's `mgr` field names the object that
// carries it, and the object names are what the tests look up later. No UpdateView is listed here,
// so the view is checked only with the sample scene.
const char* LAUNCHER_SCENE = R"({"objects": [
  {"name": "Mgr", "components": [{"type": "AddressableUpdater", "fields": {"mgr": "Mgr"}}]},
  {"name": "EventSystem"}, {"name": "Directional Light"}, {"name": "Canvas"},
  {"name": "Camera"}, {"name": "Reporter"}]})";

// Shared fixture: a test calls SetUpPackage, adjusts preferences or SDK factories if it needs to,
// then starts the scene and runs to the gate. StartAndRunToGate does the last two steps at once;
// tests that must look at a state before the gate call StartScene and RunUntilGate separately.
class LauncherTest : public ::testing::Test {
 protected:
  // Installs the package and its preferences; the launcher scene is loaded by Start().
  void SetUpPackage(const FileMap& files, PackageForm form = PackageForm::Folder,
                    RuntimePlatform platform = RuntimePlatform::Desktop) {
    // Package and data folder share one temporary directory, so preferences written by one test
    // can't reach the next.
    testing::SetUpApplication(testing::WritePackage(dir_, files, form), dir_ / "data", platform);
    // The scene JSON names the component by its type string, so the type has to be registered
    // before StartScene.
    AddressableUpdater::Register();
  }
  // Loads the launcher scene and runs frames until the version gate has been taken.
  bool StartAndRunToGate(int maxFrames = 300) {
    StartScene();
    return RunUntilGate(maxFrames);
  }
  void StartScene(const std::string& sceneJson = LAUNCHER_SCENE) {
    engine::SceneManager::Instance().LoadScene("Launcher", sceneJson, true);
  }
  bool RunUntilGate(int maxFrames) {
    // Reaching the gate is detected from the log alone: the predicate looks for the gate line
    // again until it appears or the frames run out. A false result therefore means the line was
    // never logged, which the SDK wait test relies on.
    return FrameLoop::Main().RunUntil([this] { return GateLine().has_value(); }, maxFrames);
  }
  std::optional<std::string> GateLine() const {
    for (const std::string& line : log_.Lines()) {
      // rfind with position 0 can only match at the start of the line, so text that merely
      // contains the phrase is not taken for the gate. The whole line is returned because its last
      // digit, as in "iEnterGame , is1", is what the tests compare.
      if (line.rfind("iEnterGame , is", 0) == 0) return line;
    }
    // An empty optional never equals a string, so a comparison in a test fails cleanly when the
    // gate was not reached.
    return std::nullopt;
  }
  // Looks the object up anew on each call and gives an empty Ref when "Mgr" can't be found, so
  // callers check the result before using it.
  Ref<AddressableUpdater> Launcher() const {
    Ref<SceneObject> mgr = SceneObject::Find("Mgr");
    return mgr ? mgr->GetComponent<AddressableUpdater>() : Ref<AddressableUpdater>();
  }

  TempDir dir_;
  // Capturing begins when the fixture is built, before the test body runs, so lines logged during
  // set-up are kept too.
  LogCapture log_;
};

// Replaces only the build record under resources/. The copy under assets/ stays as BasePackage
// made it, and a test that needs the two to differ sets that one itself.
FileMap WithRecord(const std::string& buildconfig, const std::string& settings = "{}") {
  FileMap files = BasePackage(settings);
  files["resources/buildconfig.json"] = buildconfig;
  return files;
}

// --- Start-up, through both package forms ---

class LauncherStartUpTest : public LauncherTest,
                            public ::testing::WithParamInterface<PackageForm> {};

// Checks the order of the start-up steps, the server finally chosen and which objects are moved to
// the kept scene, once for each package form.
TEST_P(LauncherStartUpTest, RunsFromSceneStartToTheVersionGate) {
  FileMap files = BasePackage();
  // The packaged copies select another server: `server` must be taken after the refresh.
  files["assets/buildconfig.json"] = R"({"IsUpdate": true, "ServerID": 0})";
  // The packed list leads to server "p1", as the broken list test below shows. Finding "a0" at the
  // end therefore proves that the launcher took its server from the assets copies and not from the
  // first selection.
  files["assets/server.json"] = R"({"defaults": [{"serverKey": "a0"}]})";
  SetUpPackage(files, GetParam());
  ASSERT_TRUE(StartAndRunToGate());

  const std::vector<std::string> order = {
      "InitConfigFormSteamAsset suc", "UpdateHelp init",  "velmor ,initSDk isFalse",
      "velmor ,initSDk2 isTrue",      "iEnterGame , is1", VERSION_CHECK_MARK};
  // Starting at -1 lets the first expected line sit at index 0. Each later line must have a
  // strictly higher index than the one before, while unrelated lines may stand in between.
  int previous = -1;
  for (const std::string& line : order) {
    int at = log_.IndexOf(line);
    EXPECT_GT(at, previous) << line;
    previous = at;
  }
  EXPECT_FALSE(log_.Has(DIRECT_START_MARK));

  Ref<AddressableUpdater> launcher = Launcher();
  ASSERT_TRUE(launcher);
  // The list keeps the scene's order and leaves out Canvas, Camera and Reporter.
  EXPECT_EQ(Peer::SceneObjList(*launcher),
            (std::vector<std::string>{"Mgr", "EventSystem", "Directional Light"}));
  ASSERT_TRUE(Peer::Server(*launcher));
  EXPECT_EQ(Peer::Server(*launcher)->serverKey, "a0");
  // This compares shared pointers, so the launcher must hold the very object the configuration
  // holds, not an equal copy.
  EXPECT_EQ(Peer::Server(*launcher), GameBuildConfig::Instance().GetServer());
  for (const char* name : {"Canvas", "Camera"}) {
    Ref<SceneObject> object = SceneObject::Find(name);
    ASSERT_TRUE(object) << name;
    EXPECT_TRUE(object->scene()->isKeptScene()) << name;
  }
  // The counterpart to the loop above: an object on the launcher's list stays in the launcher
  // scene.
  EXPECT_FALSE(SceneObject::Find("EventSystem")->scene()->isKeptScene());
}

INSTANTIATE_TEST_SUITE_P(BothForms, LauncherStartUpTest,
                         ::testing::Values(PackageForm::Folder, PackageForm::Zip),
                         [](const ::testing::TestParamInfo<PackageForm>& info) {
                           // GoogleTest adds this text to the test's name, so it must be unique
                           // within the suite and made of letters, digits or underscores.
                           return testing::PackageFormName(info.param);
                         });

// --- The sample application package ---

class LauncherSampleTest : public LauncherTest,
                           public ::testing::WithParamInterface<PackageForm> {};

TEST_P(LauncherSampleTest, RunsTheSampleLauncherSceneToTheVersionGate) {
#if VELMOR_HAVE_SAMPLE_PACKAGE
  const std::string path =
      GetParam() == PackageForm::Folder ? VELMOR_SAMPLE_PACKAGE_DIR : VELMOR_SAMPLE_PACKAGE_ZIP;
  testing::SetUpApplication(path, dir_ / "data");
  // The sample scene uses real UI components, unlike the small scene above, so their types are
  // registered as well before it is loaded.
  engine::UiComponents::Register();
  UpdateView::Register();
  AotCanvasScalerMatchReso::Register();
  AotResolutionFitRoot::Register();
  AddressableUpdater::Register();
  std::optional<std::string> scene =
      engine::Application::package()->LoadResourceText("LauncherScene");
  // Stops here if the resource is absent, since the next line dereferences the optional.
  ASSERT_TRUE(scene);
  StartScene(*scene);
  ASSERT_TRUE(RunUntilGate(300));

  // The sample is a development build that checks for updates: the version check runs.
  EXPECT_EQ(GateLine(), std::string("iEnterGame , is1"));
  EXPECT_TRUE(log_.Has(VERSION_CHECK_MARK));
  EXPECT_FALSE(log_.Has(DIRECT_START_MARK));
  Ref<AddressableUpdater> launcher = Launcher();
  ASSERT_TRUE(launcher);
  EXPECT_TRUE(Peer::View(*launcher));
  ASSERT_TRUE(Peer::Server(*launcher));
  EXPECT_EQ(Peer::Server(*launcher)->login_url, "http://127.0.0.1:8080");
  // The sample's log viewer is authored hidden; IsRelLog is set in the sample, so it shows.
  Ref<SceneObject> reporter = SceneObject::Find("Reporter");
  // Lookup by name does not find hidden objects, so a viewer that was still hidden would already
  // fail at this point.
  ASSERT_TRUE(reporter);
  EXPECT_TRUE(reporter->isActive());
  EXPECT_TRUE(SceneObject::Find("Canvas")->scene()->isKeptScene());
#else
  // Reports the test as skipped instead of letting an empty body count as a pass.
  GTEST_SKIP() << "the sample package is not part of this build";
#endif
}

INSTANTIATE_TEST_SUITE_P(BothForms, LauncherSampleTest,
                         ::testing::Values(PackageForm::Folder, PackageForm::Zip),
                         [](const ::testing::TestParamInfo<PackageForm>& info) {
                           return testing::PackageFormName(info.param);
                         });

// --- The version gate ---

struct GateCase {
  const char* name;
  RuntimePlatform platform;
  bool isUpdate;
  // Written after the package is installed and before the scene loads. A key that is not listed is
  // left unset.
  std::vector<std::pair<std::string, int>> intPrefs;  // before the start
  std::optional<std::string> iVersion;                // before the start
  // The complete gate line, including the digit that shows the entry flag.
  const char* gateLine;
  // True expects the version check's mark and no direct start, false the reverse. A run that
  // leaves both marks or neither fails in either case.
  bool versionCheck;
  std::vector<std::string> keysGone;  // after the gate
  // Without a value the test expects the key to be absent altogether, which is different from an
  // empty string.
  std::optional<std::string> iVersionAfter;
};

class LauncherGateTest : public LauncherTest, public ::testing::WithParamInterface<GateCase> {};

// Runs one row of the table: it installs a record with the row's IsUpdate, seeds the preferences,
// runs to the gate, then checks the branch taken and what became of the preference keys.
TEST_P(LauncherGateTest, TakesTheBranchOfThePlatformAndTheEntryFlag) {
  const GateCase& c = GetParam();
  // The gate does not depend on a native side: every platform keeps the base SDK and plug-in.
  AotSdkMgr::SetPlatformSdkFactory([](RuntimePlatform) { return std::unique_ptr<AotBaseSdk>(); });
  UFuncMgr::SetPlatformPluginFactory(
      [](RuntimePlatform) { return std::unique_ptr<UFuncPluginsBase>(); });
  // Doubled braces are fmt's escape for literal ones, so for a true flag the text becomes
  // {"IsUpdate": true, "ServerID": 1, "IsRel": true}.
  SetUpPackage(WithRecord(fmt::format(R"({{"IsUpdate": {}, "ServerID": 1, "IsRel": true}})",
                                      c.isUpdate ? "true" : "false")),
               PackageForm::Folder, c.platform);
  // The preferences belong to the data folder that SetUpPackage has just installed, and the
  // launcher reads them during its start, so this is the only place where they can be seeded.
  for (const auto& [key, value] : c.intPrefs) Prefs::SetInt(key, value);
  if (c.iVersion) Prefs::SetString("iVersion", *c.iVersion);

  ASSERT_TRUE(StartAndRunToGate());
  EXPECT_EQ(GateLine(), std::string(c.gateLine));
  // The direct start's callback arrives frames later; the version check logs at once.
  FrameLoop::Main().RunFrames(3);
  EXPECT_EQ(log_.Has(VERSION_CHECK_MARK), c.versionCheck);
  EXPECT_EQ(log_.Has(DIRECT_START_MARK), !c.versionCheck);
  for (const std::string& key : c.keysGone) EXPECT_FALSE(Prefs::HasKey(key)) << key;
  if (c.iVersionAfter) {
    // The fallback text makes a missing key fail with a clear message instead of looking like an
    // empty value.
    EXPECT_EQ(Prefs::GetString("iVersion", "<unset>"), *c.iVersionAfter);
  } else {
    EXPECT_FALSE(Prefs::HasKey("iVersion"));
  }
}

// On Android the flag is kept per version. With iVersion "1.0.2" stored and 1.0.3 running,
// "iEnterGame_1.0.3" is not set, so the gate logs is0 and starts directly, even with updates on;
// "iEnterGame_1.0.2" is deleted and iVersion becomes "1.0.3". With no iVersion stored, the old key
// is the bare "iEnterGame_". Once the current key holds 1 the gate logs is1 and IsUpdate decides.
// The iOS and desktop rows log is1 whatever is stored and leave iVersion as it was.
INSTANTIATE_TEST_SUITE_P(Cases, LauncherGateTest,
                         ::testing::Values(GateCase{"AndroidFirstStartOfAVersion",
                                                    RuntimePlatform::Android,
                                                    true,
                                                    {},
                                                    std::nullopt,
                                                    "iEnterGame , is0",
                                                    false,
                                                    {"iEnterGame_"},
                                                    "1.0.3"},
                                           GateCase{"AndroidLaterStart",
                                                    RuntimePlatform::Android,
                                                    true,
                                                    {{"iEnterGame_1.0.3", 1}},
                                                    "1.0.3",
                                                    "iEnterGame , is1",
                                                    true,
                                                    {},
                                                    "1.0.3"},
                                           GateCase{"AndroidFirstStartAfterAnOlderVersion",
                                                    RuntimePlatform::Android,
                                                    true,
                                                    {{"iEnterGame_1.0.2", 1}},
                                                    "1.0.2",
                                                    "iEnterGame , is0",
                                                    false,
                                                    {"iEnterGame_1.0.2"},
                                                    "1.0.3"},
                                           GateCase{"AndroidNeverSetVersionDeletesTheBareKey",
                                                    RuntimePlatform::Android,
                                                    true,
                                                    {{"iEnterGame_", 1}},
                                                    std::nullopt,
                                                    "iEnterGame , is0",
                                                    false,
                                                    {"iEnterGame_"},
                                                    "1.0.3"},
                                           GateCase{"AndroidWithoutUpdatesStartsDirectly",
                                                    RuntimePlatform::Android,
                                                    false,
                                                    {{"iEnterGame_1.0.3", 1}},
                                                    "1.0.3",
                                                    "iEnterGame , is1",
                                                    false,
                                                    {},
                                                    "1.0.3"},
                                           GateCase{"IosChecksOnTheFirstStartToo",
                                                    RuntimePlatform::Ios,
                                                    true,
                                                    {},
                                                    std::nullopt,
                                                    "iEnterGame , is1",
                                                    true,
                                                    {},
                                                    std::nullopt},
                                           GateCase{"DesktopChecks",
                                                    RuntimePlatform::Desktop,
                                                    true,
                                                    {},
                                                    std::nullopt,
                                                    "iEnterGame , is1",
                                                    true,
                                                    {},
                                                    std::nullopt},
                                           GateCase{"DesktopWithoutUpdatesStartsDirectly",
                                                    RuntimePlatform::Desktop,
                                                    false,
                                                    {{"iEnterGame_1.0.3", 0}},
                                                    "0.9",
                                                    "iEnterGame , is1",
                                                    false,
                                                    {},
                                                    "0.9"}),
                         [](const ::testing::TestParamInfo<GateCase>& info) {
                           return std::string(info.param.name);
                         });

// --- The in-game log viewer ---

// An SDK whose initialisation result comes from "native" code later.
class SilentSdk : public AotBaseSdk {
 public:
  // Does nothing, so no result ever arrives by itself and the start-up stays in its SDK wait until
  // a test calls ExcuteInitSdkCb.
  void InitSdk() override {}
};

struct ViewerCase {
  const char* name;
  RuntimePlatform platform;
  bool isUpdate, isRel, isRelLog;
  // Read while the start-up is held in the SDK wait, before either branch of the gate can have
  // changed it.
  bool shownAtStart;
  // Read a few frames after the gate, when a direct start has had time to change the visibility.
  bool shownAfterGate;
};

class LauncherViewerTest : public LauncherTest, public ::testing::WithParamInterface<ViewerCase> {};

// Looks at the viewer twice in one run, first while the silent SDK holds the start-up and again
// after the gate, to separate what the initial set-up decides from what the direct start adds.
TEST_P(LauncherViewerTest, IsShownByTheFlagsAndInTheWindowsEditor) {
  const ViewerCase& c = GetParam();
  // Gives the JSON spelling of a bool for the record built below.
  auto flag = [](bool b) { return b ? "true" : "false"; };
  SetUpPackage(WithRecord(fmt::format(R"({{"IsUpdate": {}, "IsRel": {}, "IsRelLog": {},
                                          "ServerID": 1}})",
                                      flag(c.isUpdate), flag(c.isRel), flag(c.isRelLog)),
                          R"({"logViewerObjectName": "Reporter"})"),
               PackageForm::Folder, c.platform);
  // Hold the start-up in the SDK wait, so the state InitReporter left can be seen.
  AotSdkMgr::SetPlatformSdkFactory(
      [](RuntimePlatform) -> std::unique_ptr<AotBaseSdk> { return std::make_unique<SilentSdk>(); });
  // StartAndRunToGate would not work here, because the gate can't be reached before the SDK result
  // is delivered by hand.
  StartScene();
  ASSERT_TRUE(
      FrameLoop::Main().RunUntil([this] { return log_.Has("velmor ,initSDk isFalse"); }, 30));
  // By the scene's root list: a hidden object can't be found by name.
  Ref<SceneObject> reporter =
      engine::SceneManager::Instance().GetActiveScene().FindRoot("Reporter");
  ASSERT_FALSE(reporter.Empty());
  EXPECT_EQ(reporter->isActive(), c.shownAtStart);

  // Plays the part of the native code and releases the wait; the gate must then follow within five
  // frames.
  AotSdkMgr::Instance().ExcuteInitSdkCb(true);
  ASSERT_TRUE(RunUntilGate(5));
  // The direct start goes on after the gate line is logged, so the viewer gets two more frames to
  // settle.
  FrameLoop::Main().RunFrames(2);
  EXPECT_EQ(reporter->isActive(), c.shownAfterGate);
}

// IsRelLog or the Windows editor shows the viewer from the start, even in a release build.
// Otherwise it starts hidden, and the direct start shows it only when IsRel is false: the dev
// build row goes from hidden to shown, while the release row with the same IsUpdate stays hidden.
INSTANTIATE_TEST_SUITE_P(
    Cases, LauncherViewerTest,
    ::testing::Values(ViewerCase{"ReleaseDeviceHidesIt", RuntimePlatform::Android, true, true,
                                 false, false, false},
                      ViewerCase{"IsRelLogShowsIt", RuntimePlatform::Desktop, true, true, true,
                                 true, true},
                      ViewerCase{"DirectStartOfADevBuildShowsIt", RuntimePlatform::Desktop, false,
                                 false, false, false, true},
                      ViewerCase{"DirectStartOfAReleaseBuildKeepsItHidden",
                                 RuntimePlatform::Desktop, false, true, false, false, false},
                      ViewerCase{"WindowsEditorShowsItWhateverTheFlags",
                                 RuntimePlatform::WindowsEditor, true, true, false, true, true}),
    [](const ::testing::TestParamInfo<ViewerCase>& info) { return std::string(info.param.name); });

// --- Failures and waits ---

TEST_F(LauncherTest, ABrokenPackagedServerListIsLoggedAndTheStartUpGoesOn) {
  FileMap files = BasePackage();
  // The array and the object are never closed, so parsing this text must fail.
  files["assets/server.json"] = R"({"defaults": [)";
  SetUpPackage(files);
  ASSERT_TRUE(StartAndRunToGate());
  EXPECT_TRUE(log_.HasContaining(engine::LogType::Error, "server.json"));
  EXPECT_EQ(GateLine(), std::string("iEnterGame , is1"));
  // Guards the dereference below: the start-up must leave a server in place even though the
  // refreshed list could not be read.
  ASSERT_TRUE(Peer::Server(*Launcher()));
  EXPECT_EQ(Peer::Server(*Launcher())->serverKey, "p1");  // the packed selection stays
}

TEST_F(LauncherTest, TheSdkWaitHasNoTimeOutAndEndsWithAnyResult) {
  AotSdkMgr::SetPlatformSdkFactory(
      [](RuntimePlatform) -> std::unique_ptr<AotBaseSdk> { return std::make_unique<SilentSdk>(); });
  SetUpPackage(BasePackage());
  StartScene();
  // Far past every start-up limit (30 fps): still waiting, the screen stays.
  EXPECT_FALSE(RunUntilGate(1200));
  EXPECT_TRUE(log_.Has("velmor ,initSDk isFalse"));
  EXPECT_FALSE(log_.Has("velmor ,initSDk2 isTrue"));

  // The result comes from another thread, as a native callback may. Joining first makes sure it
  // has been handed over before the main loop runs again, so five frames are enough to reach the
  // gate.
  std::thread native([] { AotSdkMgr::Instance().ExcuteInitSdkCb(false); });
  native.join();
  ASSERT_TRUE(RunUntilGate(5));
  // The line says isTrue although the result handed in was false: it marks the end of the wait,
  // not the success of the SDK.
  EXPECT_TRUE(log_.Has("velmor ,initSDk2 isTrue"));
}

// Checks which log entries the launcher's hook reacts to, that it reacts once per armed flag, and
// that destroying the launcher removes it.
TEST_F(LauncherTest, TheLogHookLivesFromStartToDestroy) {
  SetUpPackage(BasePackage());
  ASSERT_TRUE(StartAndRunToGate());
  Ref<AddressableUpdater> launcher = Launcher();
  const std::string reaction = "UpdateError,pleas check,msg is初始化异常，请重试。(1)";
  // The version check runs against a closed port and ends in its retry dialog (which clears
  // the initialisation flag); only then arm the flag ourselves.
  ASSERT_TRUE(FrameLoop::Main().RunUntil(
      [&] { return log_.HasContaining(engine::LogType::Log, "UpdateError,pleas check,msg is"); },
      600));

  // Only an error naming a catalog after its first character, during the initialisation.
  Peer::SetCheckingUpdate(*launcher, true);
  // The position would match, but a warning is not an error, so nothing may happen.
  engine::Log::Warning("bad catalog_x");
  // The first match is at index 0 and decides the outcome; the second catalog name later in the
  // line must not count.
  engine::Log::Error("catalog_x at the start, catalog_y again");
  FrameLoop::Main().RunFrames(2);
  EXPECT_FALSE(log_.Has(reaction));
  // Here the name is first found at index 15, so the error qualifies while the flag is set.
  engine::Log::Error("failed to load catalog_x");
  engine::Log::Error("failed to load catalog_y");
  FrameLoop::Main().RunFrames(2);
  // Two qualifying errors give a single reaction, because the first one clears the flag, as the
  // next check confirms.
  EXPECT_EQ(log_.Count(reaction), 1);
  EXPECT_FALSE(Peer::CheckingUpdate(*launcher));

  SceneObject::Destroy(SceneObject::Find("Mgr"));
  // The destruction is given a frame to take effect before its log line is checked.
  FrameLoop::Main().RunFrames(1);
  EXPECT_TRUE(log_.Has("AddressableUpdater OnDestroy"));
  // Arming the flag again rules out a cleared flag as the reason for silence, so an unchanged
  // count shows that the hook itself is gone.
  Peer::SetCheckingUpdate(*launcher, true);
  engine::Log::Error("failed to load catalog_z");
  FrameLoop::Main().RunFrames(2);
  EXPECT_EQ(log_.Count(reaction), 1);
}

// --- The crash reporter ---

TEST_F(LauncherTest, TestCrashReporterTakesTheSettingIdAndTheDebugFlag) {
  struct Case {
    std::string appId;
    bool isRelLog;
    bool initialised;
  };
  // An id is accepted with exactly ten hexadecimal digits in either letter case. The rejected ones
  // have nine digits, eleven digits, a "g" in the last place, or nothing at all.
  const std::vector<Case> cases = {
      {"3fa9c0d2e1", true, true},   {"ABCDEF0123", false, true}, {"3fa9c0d2e", true, false},
      {"3fa9c0d2e1f", true, false}, {"3fa9c0d2eg", true, false}, {"", true, false},
  };
  for (const Case& c : cases) {
    // Names the id in each failure message, since all cases share the same lines.
    SCOPED_TRACE(c.appId);
    // Each case gets its own folder, so the package and data of the previous one can't affect it.
    TempDir dir;
    testing::SetUpApplication(
        testing::WritePackage(
            dir,
            WithRecord(fmt::format(R"({{"ServerID": 1, "IsRelLog": {}}})", c.isRelLog),
                       fmt::format(R"({{"crashReporterAppId": "{}"}})", c.appId)),
            PackageForm::Folder),
        dir / "data");
    // No launcher start runs in this test, so the flag is put into the configuration by hand.
    GameBuildConfig::Instance()._versionConfig.IsRelLog = c.isRelLog;
    // A new reporter for each case, so an earlier accepted id can't make a rejected one look
    // initialised.
    auto reporter = std::make_shared<LoggingCrashReporter>();
    CrashReporter::Install(reporter);
    AddressableUpdater::InitTestCrashReporter();
    EXPECT_EQ(reporter->initialised(), c.initialised);
    if (c.initialised) {
      EXPECT_EQ(reporter->appId(), c.appId);
      EXPECT_EQ(reporter->debugMode(), c.isRelLog);
    }
  }
  // The installed reporter is global state; taking it out keeps it from receiving calls in later
  // tests. The loop uses no fatal assertions, so a failed check does not skip this line.
  CrashReporter::Install(nullptr);
}

}  // namespace
}  // namespace velmor::host
