// The player as a user meets it: a separate process against a real server process
// (velmor-devserver, or nginx with the documented configuration), with real files.

#include <sqlite3.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <algorithm>

#include "apps/player/tests/XvfbServer.h"
#include "tests/e2e/EndToEndSupport.h"

namespace {

using namespace velmor::e2e;  // NOLINT
namespace fs = std::filesystem;
using nlohmann::json;

constexpr int TIMED_OUT = 4;
constexpr int NETWORK_FAILURE = 6;

// --- First install and warm start, through both servers ---

enum class ServerKind { DevServer, Nginx };

class FirstAndWarmStartTest : public PlayerEndToEndTest,
                              public ::testing::WithParamInterface<ServerKind> {};

TEST_P(FirstAndWarmStartTest, DownloadsOnceThenStartsFromTheCache) {
  if (GetParam() == ServerKind::Nginx && std::string(VELMOR_NGINX_EXE).find("NOTFOUND") == 0) {
    GTEST_SKIP() << "nginx is not installed (scripts/setup installs it)";
  }
  const fs::path root = CopyRoot(VELMOR_SAMPLE_CONTENT_ROOT_DIR);
  std::unique_ptr<Server> server;
  if (GetParam() == ServerKind::DevServer) {
    server = std::make_unique<DevServerProcess>(tree_, root);
  } else {
    server = std::make_unique<NginxProcess>(tree_, root);
  }
  server->Start();

  PlayerRun first = RunPlayer(PlayerArgs(*server));
  ASSERT_EQ(first.status, GAME_STARTED) << first.out << first.err;
  EXPECT_NE(first.out.find("game: "), std::string::npos) << first.out;
  EXPECT_GT(first.report.value("downloadSize", std::int64_t{0}), 0) << first.report.dump();
  EXPECT_GT(first.report.value("fetchedBytes", std::int64_t{0}), 0);
  EXPECT_FALSE(first.report["greeting"].get<std::string>().empty());
  // The download ends before (or in the frame that) the launcher's poll sees it, which is after
  // its size was known.
  const json& marks = first.report["marks"];
  ASSERT_TRUE(marks.contains("bundlesDone")) << first.report.dump();
  EXPECT_LE(marks["sizeKnown"].get<double>(), marks["bundlesDone"].get<double>());
  EXPECT_LE(marks["bundlesDone"].get<double>(), marks["downloadDone"].get<double>());
  ExpectOnlyVerifiedBundles();
  EXPECT_EQ(BytesOf(Bundles(), ".part"), 0);

  PlayerRun warm = RunPlayer(PlayerArgs(*server));
  ASSERT_EQ(warm.status, GAME_STARTED) << warm.out << warm.err;
  EXPECT_TRUE(warm.report.value("nothingToDownload", false)) << warm.report.dump();
  EXPECT_EQ(warm.report.value("fetchedBytes", std::int64_t{-1}), 0);
  EXPECT_EQ(warm.report["greeting"], first.report["greeting"]);
  server->Stop();
}

INSTANTIATE_TEST_SUITE_P(Servers, FirstAndWarmStartTest,
                         ::testing::Values(ServerKind::DevServer, ServerKind::Nginx),
                         [](const auto& info) {
                           return info.param == ServerKind::DevServer ? "DevServer" : "Nginx";
                         });

// --- A corrupt bundle on the server ---

TEST_F(PlayerEndToEndTest, CorruptBundleIsRefusedWithANumberedErrorAndLeavesNothingBad) {
  const fs::path root = CopyRoot(VELMOR_SAMPLE_CONTENT_ROOT_DIR);
  // Every bundle the sample downloads, with its bytes flipped but its size kept.
  std::vector<std::pair<fs::path, std::string>> originals;
  for (const auto& entry : fs::directory_iterator(root / "update" / "bundles")) {
    std::string bytes = ReadText(entry.path());
    originals.emplace_back(entry.path(), bytes);
    for (char& c : bytes) c = static_cast<char>(c ^ 0x5a);
    std::ofstream(entry.path(), std::ios::binary) << bytes;
  }
  DevServerProcess server(tree_, root);
  server.Start();

  PlayerRun broken = RunPlayer(PlayerArgs(server, {"--click-tip"}));
  EXPECT_EQ(broken.status, APPLICATION_QUIT) << broken.out << broken.err;
  EXPECT_NE(broken.out.find("热更失败，请重启客户端。("), std::string::npos) << broken.out;
  EXPECT_FALSE(broken.report.value("greeting", std::string()).size());
  ExpectOnlyVerifiedBundles();

  // The server is mended: the next start completes.
  for (const auto& [path, bytes] : originals) std::ofstream(path, std::ios::binary) << bytes;
  PlayerRun mended = RunPlayer(PlayerArgs(server));
  EXPECT_EQ(mended.status, GAME_STARTED) << mended.out << mended.err;
  ExpectOnlyVerifiedBundles();
  server.Stop();
}

// --- Interrupted downloads (the demo content: a few MiB, served slowly) ---

class InterruptedDownloadTest : public PlayerEndToEndTest {
 protected:
  static constexpr std::int64_t RATE = 192 * 1024;  // per response: about 4 s per bundle
  void SetUp() override { root_ = CopyRoot(VELMOR_DEMO_CONTENT_ROOT_DIR); }
  std::int64_t RemoteBundleBytes() const {
    return BytesOf(root_ / "update" / "bundles", ".bundle");
  }
  // The player's own progress lines (plain mode prints one a second while downloading): the
  // part files on disk lag behind their write buffers, so they can't tell.
  static bool DownloadUnderWay(const Process& player) {
    const std::string out = player.Out();
    static const std::regex line(R"(download: (\d+)\.\d%)");
    double last = 0;
    for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it) {
      last = std::stod((*it)[1]);
    }
    return last >= 20 && last <= 60;
  }
  fs::path root_;
};

TEST_F(InterruptedDownloadTest, ServerStoppedMidDownloadResumesWithoutRefetching) {
  DevServerProcess server(tree_, root_, RATE);
  server.Start();
  Process player(PlayerArgs(server, {"--click-tip"}), tree_ / "p1.out", tree_ / "p1.err");
  ASSERT_TRUE(WaitFor([&player] { return DownloadUnderWay(player); }, 60)) << player.Out();
  server.Stop(SIGKILL);
  const std::optional<int> status = player.Wait(120);
  ASSERT_TRUE(status.has_value());
  // The failed download is a numbered error whose button restarts the application.
  EXPECT_EQ(*status, APPLICATION_QUIT) << player.Out() << player.Err();
  EXPECT_NE(player.Out().find("热更失败，请重启客户端。("), std::string::npos) << player.Out();
  const std::int64_t kept = BytesOf(Bundles(), ".part") + BytesOf(Bundles(), ".bundle");
  ASSERT_GT(kept, 0);

  server.SetRate(0);
  server.Start();
  PlayerRun resumed = RunPlayer(PlayerArgs(server));
  server.Stop();
  EXPECT_EQ(resumed.status, GAME_STARTED) << resumed.out << resumed.err;
  ExpectOnlyVerifiedBundles();
  EXPECT_EQ(BytesOf(Bundles(), ".part"), 0);
  // What was already there was not fetched again (catalog files and replies are small).
  const std::int64_t served = server.LastServed();
  ASSERT_GE(served, 0);
  EXPECT_LT(served, RemoteBundleBytes() - kept + 64 * 1024)
      << "served " << served << ", kept " << kept << " of " << RemoteBundleBytes();
  // The player tells resumed bytes from fetched ones: they are no part of its speed.
  const std::int64_t resumedBytes = resumed.report.value("resumedBytes", std::int64_t{0});
  const std::int64_t fetched = resumed.report.value("fetchedBytes", std::int64_t{0});
  EXPECT_GT(resumedBytes, 0) << resumed.out;
  EXPECT_LE(resumedBytes, kept);
  EXPECT_LE(fetched, RemoteBundleBytes() - resumedBytes) << resumed.out;
}

TEST_F(InterruptedDownloadTest, KilledPlayerThenANewStartCompletes) {
  DevServerProcess server(tree_, root_, RATE);
  server.Start();
  {
    Process player(PlayerArgs(server), tree_ / "p1.out", tree_ / "p1.err");
    ASSERT_TRUE(WaitFor([&player] { return DownloadUnderWay(player); }, 60)) << player.Out();
    player.Kill(SIGKILL);
    EXPECT_EQ(player.Wait(20), 128 + SIGKILL);
  }
  ExpectOnlyVerifiedBundles();
  server.Stop();
  server.SetRate(0);
  server.Start();
  PlayerRun again = RunPlayer(PlayerArgs(server));
  server.Stop();
  EXPECT_EQ(again.status, GAME_STARTED) << again.out << again.err;
  ExpectOnlyVerifiedBundles();
  EXPECT_EQ(BytesOf(Bundles(), ".part"), 0);
}

// --- Bad options and broken packages ---

TEST_F(PlayerEndToEndTest, BadOptionsAndBrokenPackagesSayWhatWasWrong) {
  const fs::path noManifest = tree_ / "no-manifest";
  fs::create_directories(noManifest / "resources");
  const fs::path badManifest = tree_ / "bad-manifest";
  fs::create_directories(badManifest);
  std::ofstream(badManifest / "package.json") << "{\"applicationId\": ";
  const fs::path noScene = tree_ / "no-scene";
  fs::copy(VELMOR_SAMPLE_PACKAGE_DIR, noScene, fs::copy_options::recursive);
  fs::remove(noScene / "resources" / "LauncherScene.json");
  const fs::path noWebScene = tree_ / "no-web-scene";
  fs::copy(VELMOR_SAMPLE_PACKAGE_DIR, noWebScene, fs::copy_options::recursive);
  fs::remove(noWebScene / "resources" / "WebLauncherScene.json");
  const fs::path badScene = tree_ / "bad-scene";
  fs::copy(VELMOR_SAMPLE_PACKAGE_DIR, badScene, fs::copy_options::recursive);
  std::ofstream(badScene / "resources" / "LauncherScene.json")
      << R"({"objects": [{"name": "Mgr", "components": [{"type": "NoSuchComponent"}]}]})";
  const fs::path badKey = tree_ / "bad-key";
  fs::copy(VELMOR_SAMPLE_PACKAGE_DIR, badKey, fs::copy_options::recursive);
  {
    json manifest = json::parse(ReadText(badKey / "package.json"));
    manifest["settings"]["catalogPublicKey"] = "not a key";
    std::ofstream(badKey / "package.json") << manifest.dump();
  }
  const std::string data = (tree_ / "data").string();
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{"--platform", "symbian"}, "--platform"},
      {{"--network", "5g"}, "--network"},
      {{"--language", "klingon!"}, "language tag"},
      {{"--login-url", "file:///etc/passwd"}, "http:// or https://"},
      {{"--content-host", "nohost"}, "http:// or https://"},
      {{"--fps", "0"}, "--fps"},
      {{"--unknown-option"}, "--unknown-option"},
      {{"--package", (tree_ / "missing").string()}, "unusable package"},
      {{"--package", noManifest.string()}, "unusable package"},
      {{"--package", badManifest.string()}, "unusable package"},
      {{"--package", noScene.string()}, "no launcher scene"},
      {{"--platform", "webgl", "--package", noWebScene.string()},
       "no launcher scene (resources/WebLauncherScene.json)"},
      {{"--package", badScene.string()}, "NoSuchComponent"},
      {{"--package", badKey.string()}, "unusable package"},
      {{"--app-id", "../escape"}, "cannot name a data folder"},
      {{"--platform", "android", "--sdk-config", (tree_ / "missing.properties").string()},
       "--sdk-config"},
      {{"--platform", "android", "--sdk-record", (tree_ / "missing" / "record.jsonl").string()},
       "cannot write the SDK record"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {VELMOR_PLAYER_EXE, "--max-seconds", "5"};
    // Without --data the data folder comes from the application id.
    if (c.args[0] != "--app-id") args.insert(args.end(), {"--data", data});
    args.insert(args.end(), c.args.begin(), c.args.end());
    PlayerRun run = RunPlayer(args);
    EXPECT_EQ(run.status, BAD_USAGE) << c.args[0] << " " << c.args.back() << ": " << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.args.back() << ": " << run.err;
  }
}

// --- Pictures of a real run, without a display ---

// The width and height a PNG file's header gives.
std::pair<int, int> PngSize(const fs::path& file) {
  const std::string data = ReadText(file);
  if (data.size() < 24 || data.compare(1, 3, "PNG") != 0) return {0, 0};
  auto be32 = [&data](std::size_t at) {
    return (int(static_cast<unsigned char>(data[at])) << 24) |
           (int(static_cast<unsigned char>(data[at + 1])) << 16) |
           (int(static_cast<unsigned char>(data[at + 2])) << 8) |
           int(static_cast<unsigned char>(data[at + 3]));
  };
  return {be32(16), be32(20)};
}

TEST_F(PlayerEndToEndTest, ScreenshotsOnEventsAndAtTheEndWithoutADisplay) {
  DevServerProcess server(tree_, VELMOR_SAMPLE_CONTENT_ROOT_DIR);
  server.Start();
  unsetenv("DISPLAY");
  const fs::path progress = tree_ / "progress.png", game = tree_ / "game.png",
                 start = tree_ / "start.png", end = tree_ / "end.png";
  PlayerRun run = RunPlayer(PlayerArgs(
      server, {"--screen", "720x1280", "--screenshot", progress.string(), "--screenshot-on",
               "progress:10", "--screenshot", start.string(), "--screenshot-at", "0.2",
               "--screenshot", game.string(), "--screenshot-on", "game", "--screenshot",
               end.string()}));
  EXPECT_EQ(run.status, GAME_STARTED) << run.out << run.err;
  for (const fs::path& file : {progress, game, start, end}) {
    EXPECT_EQ(PngSize(file), (std::pair<int, int>{720, 1280})) << file;
    EXPECT_NE(run.out.find("screenshot: " + file.string()), std::string::npos) << run.out;
  }
  EXPECT_EQ(run.err.find("no screenshot"), std::string::npos) << run.err;

  // A second start has nothing to download: the progress picture never comes, and says so.
  const fs::path again = tree_ / "again.png";
  PlayerRun warm = RunPlayer(PlayerArgs(
      server, {"--screenshot", again.string(), "--screenshot-on", "progress:50"}));
  EXPECT_EQ(warm.status, GAME_STARTED) << warm.out << warm.err;
  EXPECT_FALSE(fs::exists(again));
  EXPECT_NE(warm.err.find("no screenshot " + again.string() + ": progress:50 never came"),
            std::string::npos)
      << warm.err;
  server.Stop();
}

TEST_F(PlayerEndToEndTest, AWindowCountsAsAPersonForADialog) {
  // Nothing answers at this address: the launcher shows its poor-network tip.
  const std::vector<std::string> base = {VELMOR_PLAYER_EXE,       "--data",
                                         (tree_ / "data").string(), "--login-url",
                                         "http://127.0.0.1:9/",     "--max-seconds",
                                         "4"};
  // Without a person the run ends at the dialog, whose picture is still taken.
  unsetenv("DISPLAY");
  const fs::path tip = tree_ / "tip.png";
  std::vector<std::string> alone = base;
  alone.insert(alone.end(), {"--screenshot", tip.string(), "--screenshot-on", "tip"});
  PlayerRun ended = RunPlayer(alone);
  EXPECT_EQ(ended.status, NETWORK_FAILURE) << ended.out << ended.err;
  EXPECT_EQ(PngSize(tip), (std::pair<int, int>{1080, 1920})) << ended.out << ended.err;

  // With a window the dialog waits for a click, here until --max-seconds.
  velmor::player::testing::XvfbServer xvfb(1280, 1024);
  std::vector<std::string> windowed = base;
  windowed.push_back("--window");
  PlayerRun waited = RunPlayer(windowed);
  EXPECT_EQ(waited.status, TIMED_OUT) << waited.out << waited.err;
  EXPECT_NE(waited.err.find("Poor network connection"), std::string::npos) << waited.err;
}

TEST_F(PlayerEndToEndTest, WindowWithoutADisplayIsAUsageError) {
  unsetenv("DISPLAY");
  setenv("SDL_VIDEODRIVER", "x11", 1);
  PlayerRun run = RunPlayer({VELMOR_PLAYER_EXE, "--data", (tree_ / "data").string(), "--window",
                             "--max-seconds", "5"});
  unsetenv("SDL_VIDEODRIVER");
  EXPECT_EQ(run.status, BAD_USAGE) << run.out << run.err;
  EXPECT_NE(run.err.find("--window needs a display"), std::string::npos) << run.err;
}

// --- A server that misbehaves: the fault table is in FaultTableTest.cpp ---

// --- Disk full ---

// A tmpfs of a given size mounted on a folder (needs root), unmounted again at the end.
class SmallDisk {
 public:
  SmallDisk(const fs::path& at, const std::string& size) : at_(at) {
    fs::create_directories(at_);
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    if (!mounted_) error_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) ::umount(at_.c_str());
  }
  bool Mounted() const { return mounted_; }
  const std::string& Error() const { return error_; }
  bool Resize(const std::string& size) {
    return ::mount("tmpfs", at_.c_str(), "tmpfs", MS_REMOUNT, ("size=" + size).c_str()) == 0;
  }

 private:
  fs::path at_;
  bool mounted_ = false;
  std::string error_;
};

TEST_F(PlayerEndToEndTest, FullDiskIsANumberedErrorAndTheNextStartWithSpaceCompletes) {
  const fs::path root = CopyRoot(VELMOR_DEMO_CONTENT_ROOT_DIR);
  DevServerProcess server(tree_, root);
  server.Start();
  // Room for the catalog but not the bundles; room for the first bundles but not the rest.
  for (const char* size : {"256k", "1m", "3m"}) {
    SCOPED_TRACE(size);
    const fs::path data = tree_ / "data";
    fs::remove_all(data);
    SmallDisk disk(data, size);
    if (!disk.Mounted()) {
      const std::string why = "cannot mount a small tmpfs (" + disk.Error() + "): needs root";
      if (std::getenv("CI") != nullptr && std::string(std::getenv("CI")) == "true") FAIL() << why;
      GTEST_SKIP() << why;
    }
    PlayerRun full = RunPlayer(PlayerArgs(server, {"--click-tip"}));
    EXPECT_EQ(full.status, APPLICATION_QUIT) << full.out << full.err;
    EXPECT_NE(full.out.find("热更失败，请重启客户端。("), std::string::npos) << full.out;
    // The error names what could not be written and why.
    EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
    EXPECT_TRUE(full.report.value("greeting", std::string()).empty());
    ExpectOnlyVerifiedBundles();

    ASSERT_TRUE(disk.Resize("64m"));
    PlayerRun roomy = RunPlayer(PlayerArgs(server));
    EXPECT_EQ(roomy.status, GAME_STARTED) << roomy.out << roomy.err;
    EXPECT_FALSE(roomy.report.value("greeting", std::string()).empty());
    ExpectOnlyVerifiedBundles();
    EXPECT_EQ(BytesOf(Bundles(), ".part"), 0);
  }
  server.Stop();
}


// --- The mini-game start flow (--platform webgl) ---

// Rows in every table of a preferences file (0 when there is none).
std::int64_t PreferenceRows(const fs::path& file) {
  if (!fs::exists(file)) return 0;
  sqlite3* db = nullptr;
  std::int64_t rows = 0;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    std::vector<std::string> tables;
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
  } else {
    rows = -1;
  }
  sqlite3_close(db);
  return rows;
}

class WebStartTest : public PlayerEndToEndTest, public ::testing::WithParamInterface<ServerKind> {
 protected:
  std::unique_ptr<Server> StartServer(const fs::path& root) {
    std::unique_ptr<Server> server;
    if (GetParam() == ServerKind::DevServer) {
      server = std::make_unique<DevServerProcess>(tree_, root);
    } else {
      server = std::make_unique<NginxProcess>(tree_, root);
    }
    server->Start();
    return server;
  }
  bool NginxMissing() const {
    return GetParam() == ServerKind::Nginx && std::string(VELMOR_NGINX_EXE).find("NOTFOUND") == 0;
  }
};

TEST_P(WebStartTest, RunsTheWebStartSceneWithAMiniGameKeyAndWritesNoPreference) {
  if (NginxMissing()) GTEST_SKIP() << "nginx is not installed (scripts/setup installs it)";
  const fs::path root = CopyRoot(VELMOR_SAMPLE_CONTENT_ROOT_DIR);
  // Only the mini-game key of the sample build (development, server 0) has a reply, so a
  // start that completes proves the server was asked for it.
  fs::rename(root / "version" / "default.json", root / "version" / "wx_0_0.json");
  std::unique_ptr<Server> server = StartServer(root);

  PlayerRun run = RunPlayer(PlayerArgs(*server, {"--platform", "webgl"}));
  ASSERT_EQ(run.status, GAME_STARTED) << run.out << run.err;
  EXPECT_EQ(run.report.value("greeting", std::string()),
            "Hello from Velmor sample, content version 1.0.0");
  const std::string log = ReadText(tree_ / "data" / "player.log");
  EXPECT_NE(log.find("checkVersion time = 1"), std::string::npos);
  EXPECT_EQ(log.find("checkVersion time = 2"), std::string::npos);
  EXPECT_NE(log.find(server->BaseUrl() + "/version?key=wx_0_0"), std::string::npos);
  // The sample game code reached the mini-game platform and heard back.
  EXPECT_NE(log.find("Xg.InitSDK: openId=\"\" subChannel=\"\""), std::string::npos) << log;
  EXPECT_NE(log.find("Xg.SecCheck.msgSecCheck: passed"), std::string::npos);
  EXPECT_EQ(PreferenceRows(tree_ / "data" / "prefs.sqlite"), 0);
  if (GetParam() == ServerKind::Nginx) {
    EXPECT_NE(ReadText(tree_ / "nginx" / "access.log").find("/version?key=wx_0_0"),
              std::string::npos);
  }
  server->Stop();
}

TEST_P(WebStartTest, FailedChecksShowTheNumberedTipWhichTheButtonRetries) {
  if (NginxMissing()) GTEST_SKIP() << "nginx is not installed (scripts/setup installs it)";
  const fs::path root = CopyRoot(VELMOR_SAMPLE_CONTENT_ROOT_DIR);
  // No reply for any key: every check ends without a usable reply.
  fs::remove(root / "version" / "default.json");
  std::unique_ptr<Server> server = StartServer(root);

  // Nobody to press the button: the run ends with the tip, as a network failure.
  PlayerRun alone = RunPlayer(PlayerArgs(*server, {"--platform", "webgl"}));
  EXPECT_EQ(alone.status, 6) << alone.out << alone.err;
  EXPECT_NE(alone.err.find("检测资源失败，请检查网络并重试！(2) [确定]"), std::string::npos)
      << alone.err;
  EXPECT_NE(alone.err.find("(network failure)"), std::string::npos) << alone.err;

  const fs::path logFile = tree_ / "click-tip.log";
  std::vector<std::string> args =
      PlayerArgs(*server, {"--platform", "webgl", "--click-tip", "--log", logFile.string()});
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--max-seconds") args[i + 1] = "6";
  }
  PlayerRun run = RunPlayer(args);
  EXPECT_EQ(run.status, 4) << run.out << run.err;  // gave up (--max-seconds)
  EXPECT_NE(run.out.find("检测资源失败，请检查网络并重试！(2)"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("pressed [确定]"), std::string::npos) << run.out;
  const std::string log = ReadText(logFile);
  // The button started the check over: a first attempt after the three of the first round.
  std::size_t first = 0;
  int rounds = 0;
  while ((first = log.find("checkVersion time = 1", first)) != std::string::npos) {
    ++rounds;
    ++first;
  }
  EXPECT_GE(rounds, 2);
  EXPECT_EQ(PreferenceRows(tree_ / "data" / "prefs.sqlite"), 0);
  server->Stop();
}

INSTANTIATE_TEST_SUITE_P(Servers, WebStartTest,
                         ::testing::Values(ServerKind::DevServer, ServerKind::Nginx),
                         [](const auto& info) {
                           return info.param == ServerKind::DevServer ? "DevServer" : "Nginx";
                         });

// --- iOS: the launcher through the native host stand-in, loaded at run time ---

class IosPlayerEndToEndTest : public PlayerEndToEndTest {
 protected:
  // A copy of the sample content whose only usable reply is the one of the key
  // "ios_<ServerID>_<IsRel>" (the sample: server 0, development), and only through its
  // development iOS member.
  fs::path IosOnlyRoot() {
    const fs::path root = CopyRoot(VELMOR_SAMPLE_CONTENT_ROOT_DIR);
    json reply = json::parse(ReadText(root / "version" / "default.json"));
    const std::string bogus(64, '0');
    for (const char* member : {"hash", "dev_hash", "hash_ios"})
      reply["versionData"][member] = bogus;
    std::ofstream(root / "version" / "ios_0_0.json") << reply.dump();
    fs::remove(root / "version" / "default.json");
    return root;
  }
  std::vector<std::string> IosArgs(const Server& server, int run,
                                   std::vector<std::string> extra = {}) {
    std::vector<std::string> args =
        PlayerArgs(server, {"--platform", "ios", "--plain", "--log", Log(run).string(),
                            "--sdk-record", Record(run).string()});
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  fs::path Log(int run) const { return tree_ / fmt::format("ios-{}.log", run); }
  fs::path Record(int run) const { return tree_ / fmt::format("ios-{}.jsonl", run); }
  std::vector<json> RecordLines(int run) const {
    std::vector<json> lines;
    std::ifstream in(Record(run));
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
  }
  static int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
      ++n;
    }
    return n;
  }
  // The texts the analytics manager handed over for a report type, from its log lines.
  static std::vector<std::string> ReportTexts(const std::string& log, const std::string& type) {
    const std::string marker = "事件打点 TrackOtherBaseEvent typeStr=" + type + " 参数个数jsonStr=";
    std::vector<std::string> texts;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
      const std::size_t at = line.find(marker);
      if (at != std::string::npos) texts.push_back(line.substr(at + marker.size()));
    }
    return texts;
  }
};

TEST_F(IosPlayerEndToEndTest, FirstAndSecondStartRunTheIosSdkThroughTheStandIn) {
  DevServerProcess server(tree_, IosOnlyRoot());
  server.Start();
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run == 1 ? "first start" : "second start");
    PlayerRun started = RunPlayer(IosArgs(server, run));
    ASSERT_EQ(started.status, GAME_STARTED) << started.out << started.err;
    EXPECT_EQ(started.report.value("nothingToDownload", false), run == 2) << started.report.dump();
    const std::string log = ReadText(Log(run));
    EXPECT_NE(log.find("velmor-player: iOS native host " VELMOR_IOS_HOST_STANDIN_LIBRARY),
              std::string::npos);
    EXPECT_NE(started.out.find("ios host: " VELMOR_IOS_HOST_STANDIN_LIBRARY), std::string::npos);
    EXPECT_NE(log.find("/version?key=ios_0_0"), std::string::npos);
    EXPECT_NE(log.find("checkRecordEvent:"), std::string::npos);
    // The sample game code asked the application for its channel.
    EXPECT_NE(log.find("ios channel: [appstore]"), std::string::npos);

    const std::vector<json> record = RecordLines(run);
    ASSERT_GE(record.size(), 3u);
    EXPECT_EQ(record[0].value("call", ""), "initOCCallback");
    EXPECT_EQ(record[1].value("call", ""), "initOC");
    const long mainTid = record[1]["tid"];
    int deliveries = 0;
    std::vector<std::string> roleInfo;
    int channelQueries = 0;
    for (const json& line : record) {
      if (line.value("deliver", "") == "networkcb") {
        ++deliveries;
        EXPECT_EQ(line["thread"], "stand-in");
        EXPECT_NE(line["tid"].get<long>(), mainTid);
        EXPECT_GE(line["ms"].get<int>() - record[1]["ms"].get<int>(), 200);
      }
      if (line.value("call", "") == "setRoleInfo") roleInfo.push_back(line["args"][0]);
      if (line.value("call", "") == "getChannelId") ++channelQueries;
    }
    EXPECT_EQ(deliveries, 1);
    EXPECT_GE(channelQueries, 2);  // the version check, then the game code
    // Every analytics text reached setRoleInfo byte for byte, update_complete included.
    const std::vector<std::string> complete = ReportTexts(log, "update_complete");
    ASSERT_FALSE(complete.empty()) << log;
    for (const std::string& text : complete) {
      EXPECT_NE(std::find(roleInfo.begin(), roleInfo.end(), text), roleInfo.end()) << text;
    }
  }
  server.Stop();
}

TEST_F(IosPlayerEndToEndTest, WithoutALaterNetworkcbTheLauncherWaitsUntilTheRunIsGivenUp) {
  DevServerProcess server(tree_, IosOnlyRoot());
  server.Start();
  struct Case {
    const char* config;
    std::size_t recordLines;  // initOCCallback, initOC and any events sent
  };
  const Case cases[] = {
      {R"({"delivery": "never"})", 2},
      // Sent inside initOC, before the SDK registered its callback.
      {R"({"delivery": "early"})", 3},
      {R"({"event": "sdkinitcb"})", 3},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    ++run;
    const fs::path config = tree_ / fmt::format("waits-{}.json", run);
    std::ofstream(config) << c.config;
    std::vector<std::string> args = IosArgs(server, run, {"--sdk-config", config.string()});
    *(std::find(args.begin(), args.end(), "--max-seconds") + 1) = "3";
    PlayerRun waited = RunPlayer(args);
    EXPECT_EQ(waited.status, TIMED_OUT) << waited.out << waited.err;
    EXPECT_NE(waited.err.find("--max-seconds"), std::string::npos) << waited.err;
    const std::string log = ReadText(Log(run));
    EXPECT_NE(log.find("velmor ,initSDk isFalse"), std::string::npos);
    EXPECT_EQ(log.find("velmor ,initSDk2"), std::string::npos);
    EXPECT_EQ(log.find("/version?key="), std::string::npos);
    // Nothing after the start-up: no call that needs the SDK to be ready.
    EXPECT_EQ(RecordLines(run).size(), c.recordLines) << ReadText(Record(run));
  }
  // An early networkcb and a later one: the later one ends the wait.
  const fs::path twice = tree_ / "early-twice.json";
  std::ofstream(twice) << R"({"delivery": "early", "times": 2})";
  PlayerRun started = RunPlayer(IosArgs(server, ++run, {"--sdk-config", twice.string()}));
  server.Stop();
  EXPECT_EQ(started.status, GAME_STARTED) << started.out << started.err;
  const std::string log = ReadText(Log(run));
  EXPECT_EQ(Count(log, "checkTriggerEventnetworkcb"), 1);
}

TEST_F(IosPlayerEndToEndTest, AnUnusableNativeHostStopsTheStartNamingWhatWasWrong) {
  std::ofstream(tree_ / "bad.json") << R"({"delivery": "sometimes"})";
  const fs::path text = tree_ / "text.so";
  std::ofstream(text) << "not a library";
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> says;
  };
  const Case cases[] = {
      {{"--ios-host", VELMOR_IOS_HOST_LACKING_LIBRARY},
       {"velmor_ios_getOritation", VELMOR_IOS_HOST_LACKING_LIBRARY}},
      {{"--ios-host", text.string()}, {text.string()}},
      {{"--sdk-config", (tree_ / "bad.json").string()}, {"delivery", "bad.json"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {VELMOR_PLAYER_EXE,         "--max-seconds", "5",  "--data",
                                     (tree_ / "data").string(), "--platform",    "ios"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    PlayerRun run = RunPlayer(args);
    EXPECT_EQ(run.status, BAD_USAGE) << c.args.back() << ": " << run.err;
    for (const std::string& part : c.says) {
      EXPECT_NE(run.err.find(part), std::string::npos) << part << ": " << run.err;
    }
  }
}

}  // namespace

// --- Android: the Java VM with the host SDK component ---

class AndroidEndToEndTest : public PlayerEndToEndTest {
 protected:
  // The calls the component received, as "method arg ..." (answers as "answer code message").
  static std::vector<std::string> Calls(const fs::path& record) {
    std::vector<std::string> calls;
    std::istringstream lines(ReadText(record));
    for (std::string line; std::getline(lines, line);) {
      const json j = json::parse(line);
      std::string call = j.contains("call") ? j["call"].get<std::string>()
                                            : "answer " + j["answer"].dump();
      const json args = j.contains("args") ? j["args"] : json::array({j["message"]});
      for (const json& a : args) call += " " + (a.is_string() ? a.get<std::string>() : a.dump());
      calls.push_back(call);
    }
    return calls;
  }
  // The calls with the answer to `request` moved right behind it. The component records an
  // answer once the host's callback has returned, and the host may make its next calls from
  // its own thread before that: the answer's place among them is not the host's order.
  static std::vector<std::string> CallsAnsweredAfter(const fs::path& record,
                                                     const std::string& request,
                                                     const std::string& answer) {
    std::vector<std::string> calls = Calls(record);
    const auto asked = std::find(calls.begin(), calls.end(), request);
    const auto answered = std::find(calls.begin(), calls.end(), answer);
    if (asked == calls.end() || answered == calls.end() || answered < asked) return calls;
    calls.erase(answered);
    calls.insert(std::find(calls.begin(), calls.end(), request) + 1, answer);
    return calls;
  }
};

TEST_F(AndroidEndToEndTest, FirstAndSecondStartRunTheAndroidFlowAgainstTheJavaComponent) {
  const fs::path root = CopyRoot(VELMOR_SAMPLE_CONTENT_ROOT_DIR);
  // The Android reply: its default package record offers a newer package, the record of the
  // channel "official" (what the component's Device plug-in answers) does not. Only a start
  // that asks with the Android key and selects the channel's record enters the game.
  json reply = json::parse(ReadText(root / "version" / "default.json"));
  json channelRecord = reply["apkData"];
  channelRecord["channel"] = "official";
  reply["apkDataList"] = json::array({channelRecord});
  reply["apkData"]["version"] = "9.9.9";
  reply["apkData"]["url"] = "http://127.0.0.1:1/new.apk";
  std::ofstream(root / "version" / "android_0_0.json") << reply.dump(2);
  DevServerProcess server(tree_, root);
  server.Start();

  const std::string update_complete =
      R"({"reportType":"update_complete","level":1,"regTime":1,"serverId":"2","roleId":"0","nickName":"0"})";
  const std::string start_update =
      R"({"reportType":"start_update","level":1,"regTime":1,"serverId":"2","roleId":"0","nickName":"0"})";
  const std::string game_start = R"({"channel":"official","content":"1.0.0","event":"game_start"})";
  const std::vector<std::string> sdkStart = {"getInstance", "setMessageCallback callback",
                                             "getPlugin VlInSdk", "getPlugin VlInSdk",
                                             "initSdk 999", "answer 999 1"};
  const std::vector<std::string> launcherConnect = {"getInstance", "setMessageCallback callback",
                                                    "getPlugin Device", "getChannelId"};

  // First start of the version: no version request; the game code asks the channel.
  PlayerRun first = RunPlayer(PlayerArgs(
      server, {"--platform", "android", "--log", (tree_ / "first.log").string(), "--sdk-record",
               (tree_ / "first.jsonl").string()}));
  ASSERT_EQ(first.status, GAME_STARTED) << first.out << first.err;
  std::vector<std::string> expected = sdkStart;
  expected.push_back("gameReport " + update_complete);
  expected.insert(expected.end(), launcherConnect.begin(), launcherConnect.end());
  expected.push_back("gameReport " + game_start);
  EXPECT_EQ(CallsAnsweredAfter(tree_ / "first.jsonl", "initSdk 999", "answer 999 1"), expected);
  const std::string firstLog = ReadText(tree_ / "first.log");
  EXPECT_EQ(firstLog.find("/version?key="), std::string::npos);
  EXPECT_NE(firstLog.find("AotMessageCallBack的消息处理回调: hashCode=999 message=1"),
            std::string::npos);
  EXPECT_NE(firstLog.find("game channel id: official"), std::string::npos);

  // Second start: the version check asks with the Android key and picks the channel's record.
  PlayerRun second = RunPlayer(PlayerArgs(
      server, {"--platform", "android", "--log", (tree_ / "second.log").string(), "--sdk-record",
               (tree_ / "second.jsonl").string()}));
  ASSERT_EQ(second.status, GAME_STARTED) << second.out << second.err;
  expected = sdkStart;
  expected.push_back("gameReport " + start_update);
  expected.insert(expected.end(), launcherConnect.begin(), launcherConnect.end());
  expected.push_back("gameReport " + update_complete);
  expected.push_back("getChannelId");
  expected.push_back("gameReport " + game_start);
  EXPECT_EQ(CallsAnsweredAfter(tree_ / "second.jsonl", "initSdk 999", "answer 999 1"), expected);
  const std::string secondLog = ReadText(tree_ / "second.log");
  EXPECT_NE(secondLog.find("/version?key=android_0_0"), std::string::npos);
  EXPECT_NE(secondLog.find("channelID:official"), std::string::npos);
  server.Stop();
}

TEST_F(AndroidEndToEndTest, AnAnswerThatCannotEndTheSdkWaitLeavesTheLauncherWaitingUntilMaxSeconds) {
  const fs::path root = CopyRoot(VELMOR_SAMPLE_CONTENT_ROOT_DIR);
  DevServerProcess server(tree_, root);
  server.Start();
  struct Case {
    std::string name;
    std::string properties;
    std::string lastCall;  // the last thing the component received
  };
  const Case cases[] = {
      {"never", "init.mode=never\n", "initSdk 999"},
      {"early", "init.mode=early\ninit.delayMs=0\n", "initSdk 999"},
      {"no-plugin", "plugins.missing=VlInSdk\n", "getPlugin VlInSdk"},
  };
  for (const Case& c : cases) {
    std::ofstream(tree_ / (c.name + ".properties")) << c.properties;
    std::vector<std::string> args = PlayerArgs(
        server, {"--platform", "android", "--sdk-config", (tree_ / (c.name + ".properties")).string(),
                 "--sdk-record", (tree_ / (c.name + ".jsonl")).string(), "--log",
                 (tree_ / (c.name + ".log")).string()});
    // Long enough for the Java VM to start on a busy machine.
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
      if (args[i] == "--max-seconds") args[i + 1] = "4";
    }
    PlayerRun run = RunPlayer(args);
    EXPECT_EQ(run.status, 4) << c.name << run.out << run.err;  // timed out
    EXPECT_NE(run.err.find("--max-seconds"), std::string::npos) << c.name << run.err;
    const std::vector<std::string> calls = Calls(tree_ / (c.name + ".jsonl"));
    ASSERT_FALSE(calls.empty()) << c.name << run.out << run.err;
    EXPECT_EQ(calls.back(), c.lastCall) << c.name;
    EXPECT_EQ(ReadText(tree_ / (c.name + ".log")).find("/version?key="), std::string::npos);
  }
  server.Stop();
}

TEST_F(AndroidEndToEndTest, WithoutAJavaVmTheAndroidPlatformFailsNamingThePackage) {
  const fs::path root = CopyRoot(VELMOR_SAMPLE_CONTENT_ROOT_DIR);
  DevServerProcess server(tree_, root);
  server.Start();
  ::setenv("JAVA_HOME", (tree_ / "no-jdk").c_str(), 1);
  PlayerRun run = RunPlayer(PlayerArgs(server, {"--platform", "android"}));
  ::unsetenv("JAVA_HOME");
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.err.find("--platform android needs a Java VM"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("default-jdk-headless"), std::string::npos) << run.err;
  // Every other platform runs without one.
  ::setenv("JAVA_HOME", (tree_ / "no-jdk").c_str(), 1);
  PlayerRun desktop = RunPlayer(PlayerArgs(server));
  ::unsetenv("JAVA_HOME");
  EXPECT_EQ(desktop.status, GAME_STARTED) << desktop.out << desktop.err;
  server.Stop();
}
