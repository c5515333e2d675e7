// The player as a user meets it: a separate process against a real server process
// (velmor-devserver, or nginx with the documented configuration), with real files.

#include "tests/e2e/EndToEndSupport.h"

namespace {

using namespace velmor::e2e;  // NOLINT
namespace fs = std::filesystem;
using nlohmann::json;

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
      {{"--package", badScene.string()}, "NoSuchComponent"},
      {{"--package", badKey.string()}, "unusable package"},
      {{"--app-id", "../escape"}, "cannot name a data folder"},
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

}  // namespace
