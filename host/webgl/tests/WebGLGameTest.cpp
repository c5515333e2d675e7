// The mini-game start flow on the sample package: its web start scene runs with the real
// content system, HTTP client and preferences against a loopback version service and content
// host, with the sample content's catalog and code.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "SampleContentPaths.h"
#include "engine/app/Application.h"
#include "engine/app/ApplicationPackage.h"
#include "engine/code/GameEntry.h"
#include "engine/content/runtime/ContentSystem.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Time.h"
#include "engine/http/HttpClient.h"
#include "engine/http/testing/TestServer.h"
#include "engine/log/Log.h"
#include "engine/prefs/Prefs.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiComponents.h"
#include "host/config/tests/HostTestPackage.h"
#include "host/sdk/AotBaseSdk.h"
#include "host/sdk/AotSdkMgr.h"
#include "host/webgl/WebGLGame.h"
#include "velmor/SamplePaths.h"

namespace velmor::host::Script::Update {
namespace {

namespace fs = std::filesystem;
using engine::LogType;
using engine::content::ContentSystem;
using engine::httptest::TestServer;

// Reads in binary mode, so the bytes arrive unchanged. A file that cannot be opened gives an empty
// string, not an error.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The sample content's catalog hash (the one settings file velmor-pack wrote).
std::string SampleHash() {
  for (const auto& entry :
       fs::directory_iterator(fs::path(VELMOR_SAMPLE_CONTENT_UPDATE_DIR) / "catalog")) {
    const std::string name = entry.path().filename().string();
    // The prefix "settings_" has 9 characters and the ending 5. With a 64-character hash the name
    // is 78 long, and 78 - 9 - 5 = 64 characters are taken.
    if (name.rfind("settings_", 0) == 0) return name.substr(9, name.size() - 9 - 5);
  }
  return {};
}

// nlohmann::json reads a braced list of pairs that each start with a string as an object, so this
// gives {"versionData":{"hash":...,"dev_hash":...}}.
std::string Reply(const std::string& hash, const std::string& devHash) {
  return nlohmann::json{{"versionData", {{"hash", hash}, {"dev_hash", devHash}}}}.dump();
}

// An SDK that keeps every analytics text it is handed.
struct RecordingSdk : AotBaseSdk {
  // Static because the SDK manager gets its instance from a factory and the tests hold none to
  // ask. The list is not cleared between tests, so a report from an earlier test in the same
  // process would show as well.
  static inline std::vector<std::string> reports;
  void GameReport(const std::string& jsonStr) override { reports.push_back(jsonStr); }
};

// The field order matters: the parameter tables fill this by position, so {true, true, "2", 5}
// means updates on, release, resource version "2", server 5. The defaults describe a development
// build with the key "wx_0_0".
struct BuildRecord {
  bool isUpdate = true;
  bool isRel = false;
  std::string baseResVersion = "1.0.0";
  std::int32_t serverId = 0;
};

// Log lines with the game time they were written at.
class TimedLog {
 public:
  TimedLog() {
    // The hook captures `this`, so the object must stay where it is while registered; its mutex
    // member already rules out copying. The lock lets lines be written and read on different
    // threads.
    id_ = engine::Log::AddHook([this](const std::string& text, const std::string&, LogType type) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back({text, type, engine::Time::time(), engine::Time::unscaledTime()});
    });
  }
  // Runs before the members are destroyed, so the hook is gone before the mutex and the list it
  // uses.
  ~TimedLog() { engine::Log::RemoveHook(id_); }
  struct Line {
    std::string text;
    LogType type;
    double time;
    double unscaledTime;
  };
  // Returns a copy, so callers can walk the lines without the lock while more are being written.
  std::vector<Line> Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // Compares the whole text and ignores the type. The short reply error is therefore not confused
  // with the longer line that starts the same and goes on about hash and dev_hash.
  std::vector<Line> Matching(const std::string& text) const {
    std::vector<Line> found;
    for (const Line& l : Lines()) {
      if (l.text == text) found.push_back(l);
    }
    return found;
  }
  int Count(const std::string& text) const { return static_cast<int>(Matching(text).size()); }
  // Looser than Matching on the text, where a part is enough, but stricter on the type, which must
  // agree.
  bool Has(LogType type, const std::string& part) const {
    for (const Line& l : Lines()) {
      if (l.type == type && l.text.find(part) != std::string::npos) return true;
    }
    return false;
  }

 private:
  engine::Log::HookId id_ = 0;
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
};

// Sets up one run of the start flow: a private copy of the sample package with a rewritten
// configuration, a loopback server and a log recorder. The constructor prepares the engine's
// process-wide services, and nothing of the flow runs until Start, so replies and the time scale
// are to be set in between.
class WebStart {
 public:
  // `loginUrl` empty: the loopback server's "/login".
  explicit WebStart(BuildRecord record, std::string loginUrl = "") {
    // Quiets the console only. The hook in `log` still receives the information lines that the
    // tests count.
    engine::Log::SetConsole(engine::Log::Console::ErrorsOnly);
    server.ServeFolder("/update/", VELMOR_SAMPLE_CONTENT_UPDATE_DIR);
    const fs::path package = dir / "package";
    fs::copy(VELMOR_SAMPLE_PACKAGE_DIR, package, fs::copy_options::recursive);

    nlohmann::json manifest = nlohmann::json::parse(Slurp(package / "package.json"));
    // The content host becomes the loopback server, which serves the sample content under
    // "/update/".
    manifest["settings"]["contentHost"] = server.Url("");
    testing::WriteFile((package / "package.json").string(), manifest.dump());
    if (loginUrl.empty()) loginUrl = server.Url("/login");
    for (const char* folder : {"assets", "resources"}) {
      // The copy under "resources" carries the values of the test and the one under "assets" the
      // contradicting ones. For the default record the latter says no updates, release, server 99.
      const bool packed = std::string(folder) == "resources";
      const fs::path build = package / folder / "buildconfig.json";
      nlohmann::json b = nlohmann::json::parse(Slurp(build));
      // The packaged copy disagrees in every field the flow reads: it must not be used.
      b["IsUpdate"] = packed ? record.isUpdate : !record.isUpdate;
      b["IsRel"] = packed ? record.isRel : !record.isRel;
      b["BaseResVersion"] = packed ? record.baseResVersion : "packaged";
      b["ServerID"] = packed ? record.serverId : 99;
      testing::WriteFile(build.string(), b.dump());
      const fs::path servers = package / folder / "server.json";
      nlohmann::json list = nlohmann::json::parse(Slurp(servers));
      // One default server per id up to the build's.
      while (list["defaults"].size() <= static_cast<std::size_t>(record.serverId)) {
        list["defaults"].push_back(list["defaults"].back());
      }
      // Both lists get the address, so the flow meets the same login_url whichever of them
      // supplies its server.
      for (const char* key : {"servers", "defaults"}) {
        for (auto& entry : list[key]) {
          entry["login_url"] = packed ? loginUrl : "http://127.0.0.1:1/packaged-copy";
        }
      }
      testing::WriteFile(servers.string(), list.dump());
    }
    sceneJson_ = Slurp(package / "resources" / "WebLauncherScene.json");

    engine::DeviceProfile profile;
    profile.platform = engine::RuntimePlatform::WebGl;
    profile.dataDirectory = dir / "data";
    engine::Application::Setup(engine::ApplicationPackage::Open(package.string()), profile);
    engine::Prefs::Open(profile.dataDirectory);
    engine::HttpClient::SetMainQueue(engine::FrameLoop::Main().Queue());
    // Each frame advances unscaled time by exactly 1/30 s, however long it really takes. The
    // timing tests rely on this step for their one-frame tolerance.
    engine::FrameLoop::Main().UseFixedStep(1.0 / 30.0);
    engine::UiComponents::Register();
    // The component types must be known before Start loads the scene that names them.
    WebGLGame::Register();
    engine::code::GameEntry::Register();
    AotSdkMgr::SetPlatformSdkFactory(
        [](engine::RuntimePlatform) { return std::make_unique<RecordingSdk>(); });
  }

  // The single frame lets the scene come up before the component is looked up. The reference is
  // taken here because "WebGL" can no longer be found once the game scene has replaced the start
  // scene.
  void Start() {
    engine::SceneManager::Instance().LoadScene("WebLauncherScene", sceneJson_, true);
    engine::FrameLoop::Main().RunFrame();
    game = engine::SceneObject::Find("WebGL")->GetComponent<WebGLGame>();
  }
  // Stops early when the predicate holds. The default of 900 frames is 30 s of unscaled time at
  // the fixed step; the result is false if the predicate has not held by then.
  bool RunUntil(const std::function<bool()>& pred, int maxFrames = 900) {
    return engine::FrameLoop::Main().RunUntil(pred, maxFrames);
  }
  static bool GameStarted() { return engine::code::GameEntry::StartedCount() > 0; }
  // activeInTree also takes the parents into account, so a tip under a hidden parent does not
  // count as shown.
  bool TipShown() const { return game->tipView && game->tipView->activeInTree(); }
  std::string TipText() const { return game->tipText ? game->tipText->text : "<none>"; }
  std::string VersionUrl(const std::string& key) const {
    return server.Url("/login") + "/version?key=" + key;
  }

  // Rows in every table of the preferences file.
  std::int64_t PreferenceRows() const {
    // The engine's own connection is closed before the file is opened a second time, read-only.
    engine::Prefs::Close();
    std::int64_t rows = 0;
    std::error_code ec;
    // With an error code given, a missing data folder yields an empty range instead of an
    // exception. The result is then 0, just as for a preferences file whose tables have no rows.
    for (const auto& entry : fs::directory_iterator(dir / "data", ec)) {
      if (entry.path().filename() != "prefs.sqlite") continue;
      sqlite3* db = nullptr;
      if (sqlite3_open_v2(entry.path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        std::vector<std::string> tables;
        // The names are collected first and the tables counted afterwards. A callback has to
        // return 0, since any other value makes sqlite3_exec stop.
        sqlite3_exec(
            db, "SELECT name FROM sqlite_master WHERE type = 'table'",
            [](void* out, int, char** values, char**) {
              static_cast<std::vector<std::string>*>(out)->push_back(values[0]);
              return 0;
            },
            &tables, nullptr);
        for (const std::string& table : tables) {
          sqlite3_exec(
              db, ("SELECT COUNT(*) FROM \"" + table + "\"").c_str(),
              [](void* out, int, char** values, char**) {
                *static_cast<std::int64_t*>(out) += std::stoll(values[0]);
                return 0;
              },
              &rows, nullptr);
        }
      }
      // Called after a failed open too, because SQLite usually hands out a handle even then and it
      // has to be closed.
      sqlite3_close(db);
    }
    return rows;
  }

  // Declared first and so destroyed last: the server and the log recorder are gone before the
  // folder object that holds the package copy and the data directory.
  testing::TempDir dir;
  TestServer server;
  TimedLog log;
  engine::Ref<WebGLGame> game;

 private:
  std::string sceneJson_;
};

TEST(WebGLGameTest, DevelopmentBuildUsesDevHashAndEntersTheGameWithoutPreferencesOrEvents) {
  const std::string hash = SampleHash();
  ASSERT_FALSE(hash.empty());
  WebStart s(BuildRecord{});
  // The release hash is not the catalog: only dev_hash leads to a working start.
  s.server.SetReply("/login/version", TestServer::Reply::Of(Reply(std::string(64, '0'), hash)));
  s.Start();
  ASSERT_TRUE(s.RunUntil([] { return WebStart::GameStarted(); })) << s.TipText();
  EXPECT_EQ(engine::code::GameEntry::LastResult(),
            "Hello from Velmor sample, content version 1.0.0");
  EXPECT_EQ(engine::SceneManager::Instance().GetActiveScene().name(), "GameScene");
  EXPECT_EQ(s.server.RequestCount("/login/version"), 1);
  EXPECT_EQ(s.log.Count("checkVersion time = 1"), 1);
  EXPECT_EQ(s.log.Count("checkVersion time = 2"), 0);
  // checkVersion logs the address it is about to request, so the log shows the key without asking
  // the server. Here the version is not "2", the server is 0 and the build is not a release:
  // "wx_0_0".
  EXPECT_EQ(s.log.Count(s.VersionUrl("wx_0_0")), 1);
  EXPECT_EQ(ContentSystem::SettingsFileName(), hash);
  // SettingsFileName shows only what checkVersion stored; CatalogHash shows that the content
  // system really came up with that catalog.
  EXPECT_EQ(ContentSystem::CatalogHash(), hash);
  EXPECT_EQ(s.log.Count("WebGLGame InitAA success"), 1);
  // "Canvas" and "Camera" outlive the start scene; its other objects do not.
  EXPECT_TRUE(engine::SceneObject::Find("Canvas"));
  EXPECT_TRUE(engine::SceneObject::Find("Camera"));
  EXPECT_FALSE(engine::SceneObject::Find("WebGL"));
  EXPECT_FALSE(s.TipShown());
  EXPECT_TRUE(RecordingSdk::reports.empty());
  EXPECT_EQ(s.PreferenceRows(), 0);
}

TEST(WebGLGameTest, WithoutUpdatesNoRequestIsMadeAndTheDefaultSettingsServe) {
  WebStart s(BuildRecord{.isUpdate = false});
  s.Start();
  ASSERT_TRUE(s.RunUntil([] { return WebStart::GameStarted(); })) << s.TipText();
  EXPECT_EQ(s.server.RequestCount("/login/version"), 0);
  // The attempt is logged before IsUpdate is looked at, so the line appears although no address is
  // built and no request is sent.
  EXPECT_EQ(s.log.Count("checkVersion time = 1"), 1);
  EXPECT_EQ(ContentSystem::SettingsFileName(), "");
  EXPECT_EQ(engine::SceneManager::Instance().GetActiveScene().name(), "GameScene");
  EXPECT_EQ(s.PreferenceRows(), 0);

  // A scene load that fails only says so; the scene in place stays.
  s.game->addressGameScene = "NoSuchScene";
  // Called directly, past the version check and the content setup, which the first run has already
  // completed.
  s.game->EnterGame();
  EXPECT_TRUE(s.RunUntil(
      [&] { return s.log.Count("Failed to load scene at address: NoSuchScene") == 1; }, 60));
  EXPECT_TRUE(s.log.Has(LogType::Error, "Failed to load scene at address: NoSuchScene"));
  EXPECT_EQ(engine::SceneManager::Instance().GetActiveScene().name(), "GameScene");
}

// `name` also becomes the suffix of the test name, so it must be unique and made of letters and
// digits.
struct KeyCase {
  const char* name;
  BuildRecord record;
  const char* key;
};
// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the case.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class VersionKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(VersionKeyTest, KeyNamesThePlatformWordServerAndFlavour) {
  WebStart s(GetParam().record);
  s.server.SetReply("/login/version", TestServer::Reply::Of(Reply(SampleHash(), SampleHash())));
  s.Start();
  ASSERT_TRUE(s.RunUntil([] { return WebStart::GameStarted(); })) << s.TipText();
  EXPECT_EQ(s.log.Count(s.VersionUrl(GetParam().key)), 1);
}

// "20" checks that the platform word depends on equality with "2", not on the first character.
// Server 5 makes WebStart extend the default server list.
INSTANTIATE_TEST_SUITE_P(
    Keys, VersionKeyTest,
    ::testing::Values(KeyCase{"XgRelease", {true, true, "2", 5}, "xg_5_1"},
                      KeyCase{"WxDevelopment", {true, false, "1.0.0", 5}, "wx_5_0"},
                      KeyCase{"WxRelease", {true, true, "20", 0}, "wx_0_1"}),
    [](const auto& info) { return std::string(info.param.name); });

// The three attempts of a failing check: 1000 ms and 1500 ms of game time after the end of the
// attempt before, then the tip with the last result; its button starts over.
TEST(WebGLGameTest, UnreachableServiceTriesThreeTimesThenTipsWithTwoAndTheButtonRetries) {
  // The connection to port 1 is expected to fail after sending, not to raise while the request is
  // started, so each attempt ends with 2 and not 1.
  WebStart s(BuildRecord{}, "http://127.0.0.1:1");
  s.Start();
  ASSERT_TRUE(s.RunUntil([&] { return s.TipShown(); }, 3000));
  EXPECT_EQ(s.TipText(), "检测资源失败，请检查网络并重试！(2)");
  const auto starts = [&] {
    std::vector<double> t;
    for (const char* n :
         {"checkVersion time = 1", "checkVersion time = 2", "checkVersion time = 3"}) {
      auto m = s.log.Matching(n);
      // Takes the first occurrence of each attempt. A missing one becomes -1, which fails the
      // lower bounds below instead of reading past an empty list.
      t.push_back(m.empty() ? -1 : m[0].time);
    }
    return t;
  }();
  const std::vector<TimedLog::Line> failures = s.log.Matching("热更接口返回数据错误！");
  ASSERT_EQ(failures.size(), 3u);
  const double frame = 1.0 / 30.0;
  EXPECT_LT(starts[0], 2 * frame);
  // A wait may not end early and may end at most one frame late, since it is noticed on a frame:
  // the second attempt starts 1.0 to about 1.033 s after the first failure. The tiny extra terms
  // absorb floating-point error.
  EXPECT_GE(starts[1] - failures[0].time, 1.0 - 1e-9);
  EXPECT_LE(starts[1] - failures[0].time, 1.0 + frame + 1e-6);
  EXPECT_GE(starts[2] - failures[1].time, 1.5 - 1e-9);
  EXPECT_LE(starts[2] - failures[1].time, 1.5 + frame + 1e-6);
  EXPECT_FALSE(WebStart::GameStarted());

  // The button hides the tip and starts over with a first attempt.
  s.server.SetReply("/login/version", TestServer::Reply::Of(Reply(SampleHash(), SampleHash())));
  ASSERT_TRUE(s.game->tipBtn->Click());
  EXPECT_FALSE(s.TipShown());
  ASSERT_TRUE(s.RunUntil([&] { return s.log.Count("checkVersion time = 1") == 2; }));
  // The build's login address still names port 1, so the second round also goes through three
  // attempts and ends at the tip.
  ASSERT_TRUE(s.RunUntil([&] { return s.TipShown(); }, 3000));
  EXPECT_EQ(s.log.Count("checkVersion time = 3"), 2);
}

// The waits between attempts are game time: at half speed they take twice as long.
TEST(WebGLGameTest, WaitsBetweenAttemptsFollowTheTimeScale) {
  WebStart s(BuildRecord{}, "http://127.0.0.1:1");
  // Set before Start so that the waits run at half speed from the beginning. A frame of 1/30 s
  // then adds only 1/60 s of game time.
  engine::Time::setTimeScale(0.5);
  s.Start();
  ASSERT_TRUE(s.RunUntil([&] { return s.TipShown(); }, 3000));
  const std::vector<TimedLog::Line> failures = s.log.Matching("热更接口返回数据错误！");
  const std::vector<TimedLog::Line> second = s.log.Matching("checkVersion time = 2");
  const std::vector<TimedLog::Line> third = s.log.Matching("checkVersion time = 3");
  ASSERT_EQ(failures.size(), 3u);
  ASSERT_EQ(second.size(), 1u);
  ASSERT_EQ(third.size(), 1u);
  const double frame = 1.0 / 30.0;
  // 1000 ms of game time at scale 0.5 last 2.0 s unscaled, and the 1500 ms before the third
  // attempt last 3.0 s.
  EXPECT_NEAR(second[0].unscaledTime - failures[0].unscaledTime, 2.0, frame + 1e-6);
  EXPECT_NEAR(third[0].unscaledTime - failures[1].unscaledTime, 3.0, frame + 1e-6);
  engine::Time::setTimeScale(1.0);
}

// `line` is the beginning of a log line that each attempt must write with the given type; `result`
// is the number expected in the tip. An empty `reply` function leaves the server without an answer
// for the version path.
struct FailureCase {
  const char* name;
  BuildRecord record;
  std::string loginUrl;  // empty: the loopback service
  std::function<std::string()> reply;
  int result;
  LogType type;
  std::string line;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class CheckFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(CheckFailureTest, EveryAttemptEndsTheSameAndTheTipShowsTheNumber) {
  const FailureCase& c = GetParam();
  WebStart s(c.record, c.loginUrl);
  // The reply is built only here, so the sample folder is not read while the cases are being
  // registered.
  if (c.reply) s.server.SetReply("/login/version", TestServer::Reply::Of(c.reply()));
  s.Start();
  ASSERT_TRUE(s.RunUntil([&] { return s.TipShown(); }, 3000));
  EXPECT_EQ(s.TipText(), "检测资源失败，请检查网络并重试！(" + std::to_string(c.result) + ")");
  int lines = 0;
  for (const TimedLog::Line& l : s.log.Lines()) {
    // Type and beginning must both fit. The short reply error is also the beginning of the longer
    // hash error, and only the type, Log or Error, tells the two apart.
    lines += l.type == c.type && l.text.rfind(c.line, 0) == 0;
  }
  // One line for each of the three attempts.
  EXPECT_EQ(lines, 3) << c.line;
  EXPECT_EQ(s.log.Count("checkVersion time = 3"), 1);
  EXPECT_EQ(ContentSystem::SettingsFileName(), "");
  EXPECT_FALSE(WebStart::GameStarted());
  EXPECT_TRUE(RecordingSdk::reports.empty());
  EXPECT_EQ(s.PreferenceRows(), 0);
}

// An empty record `{}` is the default development build, so those cases select dev_hash. In
// "HashIsAPath" the plain "x" in hash therefore does not help, and the path in dev_hash is what
// gets refused.
INSTANTIATE_TEST_SUITE_P(
    Results, CheckFailureTest,
    ::testing::Values(
        FailureCase{"SendingRaises",
                    {},
                    "gopher://127.0.0.1:1",
                    nullptr,
                    1,
                    LogType::Log,
                    "checkVersion is error"},
        FailureCase{"ReplyIsNotJson",
                    {},
                    "",
                    [] { return std::string("<html>busy</html>"); },
                    2,
                    LogType::Log,
                    "热更接口返回数据错误！"},
        FailureCase{"ReplyLacksVersionData",
                    {},
                    "",
                    [] { return std::string(R"({"apkData":{}})"); },
                    2,
                    LogType::Log,
                    "热更接口返回数据错误！"},
        FailureCase{"ReleaseWithEmptyHash",
                    {true, true, "1.0.0", 0},
                    "",
                    [] { return Reply("", SampleHash()); },
                    3,
                    LogType::Error,
                    "热更接口返回数据错误！hash 或 dev_hash 为null"},
        FailureCase{"DevelopmentWithoutDevHash",
                    {},
                    "",
                    [] {
                      // The reply has a usable hash but no dev_hash member. A development build
                      // does not fall back to the former, so the result is 3.
                      return nlohmann::json{{"versionData", {{"hash", SampleHash()}}}}.dump();
                    },
                    3,
                    LogType::Error,
                    "热更接口返回数据错误！hash 或 dev_hash 为null"},
        // A selected value that is not one plain file name never reaches the content system.
        FailureCase{"HashIsAPath",
                    {},
                    "",
                    [] { return Reply("x", "../../etc/settings"); },
                    2,
                    LogType::Log,
                    "热更接口返回数据错误！"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WebGLGameTest, ContentThatCannotInitialiseEndsTheFlowWithoutATip) {
  // A well-formed hash the content host does not have.
  const std::string missing(64, 'a');
  WebStart s(BuildRecord{});
  // The value is a plain file name, so checkVersion returns 0 and no tip is due. The failure first
  // shows in InitAA, when the content system looks for that settings file.
  s.server.SetReply("/login/version", TestServer::Reply::Of(Reply(missing, missing)));
  s.Start();
  ASSERT_TRUE(s.RunUntil([&] {
    for (const TimedLog::Line& l : s.log.Lines()) {
      if (l.text.find("初始化异常，请重试。(0)") != std::string::npos) return true;
    }
    return false;
  }));
  EXPECT_TRUE(s.log.Has(LogType::Log, "初始化异常，请重试。(0)"));
  // The predicate never holds, so this simply runs 120 more frames, 4 s at the fixed step. They
  // give a late tip, scene load or game start the chance to appear before the checks below.
  s.RunUntil([] { return false; }, 120);
  EXPECT_EQ(ContentSystem::SettingsFileName(), missing);
  // The code loading that follows raises: the flow ends there, logged, before any scene load.
  EXPECT_TRUE(s.log.Has(LogType::Exception, "unobserved task failure"));
  EXPECT_FALSE(s.log.Has(LogType::Error, "Failed to load scene at address: "));
  EXPECT_FALSE(s.TipShown());
  EXPECT_FALSE(WebStart::GameStarted());
}

}  // namespace
}  // namespace velmor::host::Script::Update
