// The player against a scripted hostile server (the loopback test server with its fault
// model): for each case the player must refuse or repair what it is given, and the next start
// against the mended server must complete with nothing corrupt kept.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/http/testing/TestServer.h"
#include "tests/e2e/EndToEndSupport.h"

namespace {

using namespace velmor::e2e;  // NOLINT
using velmor::engine::httptest::Fault;
using velmor::engine::httptest::TestServer;
using velmor::engine::httptest::WithServerBase;
namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* SAMPLE_ID = "com.velmor.sample";

// The settings file and catalog of a packed content root: its catalog hash.
std::string CatalogHashOf(const fs::path& root) {
  for (const auto& entry : fs::directory_iterator(root / "update" / "catalog")) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("settings_", 0) == 0) return name.substr(9, name.size() - 9 - 5);
  }
  return {};
}

// Members are public: the cases of the table below are free functions.
class HostileServerTest : public PlayerEndToEndTest {
 public:
  void SetUp() override {
    root_ = CopyRoot(VELMOR_SAMPLE_CONTENT_ROOT_DIR);
    hash_ = CatalogHashOf(root_);
    ASSERT_EQ(hash_.size(), 64u);
    server_.ServeFolder("/", root_);
    fs::create_directories(root_ / "update" / "bg");
    std::ofstream(root_ / "update" / "bg" / "bg.png", std::ios::binary) << GreyPng(64, 32);
    goodReply_ = json::parse(ReadText(root_ / "version" / "default.json"));
    SetReply(goodReply_);
  }

  void SetReply(const json& reply) {
    const std::string text = WithServerBase(reply.dump(2), server_.Url(""));
    server_.SetReply("/version",
                     TestServer::Reply::Of(text).Header("Content-Type", "application/json"));
  }
  // The good reply with one member of versionData changed.
  json ReplyWith(const std::string& member, json value) const {
    json reply = goodReply_;
    reply["versionData"][member] = std::move(value);
    return reply;
  }

  // A copy of the sample package with some settings changed.
  fs::path PackageWith(const json& settings) {
    const fs::path package = tree_ / "package";
    if (!fs::exists(package))
      fs::copy(VELMOR_SAMPLE_PACKAGE_DIR, package, fs::copy_options::recursive);
    json manifest = json::parse(ReadText(package / "package.json"));
    for (auto it = settings.begin(); it != settings.end(); ++it)
      manifest["settings"][it.key()] = it.value();
    std::ofstream(package / "package.json") << manifest.dump(2);
    return package;
  }

  // The package copy with the build record's audit hash set (both copies of the record).
  fs::path PackageWithAuditCode(const std::string& hash) {
    const fs::path package = PackageWith(json::object());
    for (const fs::path& record :
         {package / "resources" / "buildconfig.json", package / "assets" / "buildconfig.json"}) {
      if (!fs::exists(record)) continue;
      json config = json::parse(ReadText(record));
      config["auditCode"] = hash;
      std::ofstream(record) << config.dump(2);
    }
    return package;
  }

  PlayerRun Run(std::vector<std::string> extra = {}, int maxSeconds = 90) {
    std::vector<std::string> args = PlayerArgs(server_.Url(""), std::move(extra));
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
      if (args[i] == "--max-seconds") args[i + 1] = std::to_string(maxSeconds);
    }
    return RunPlayer(std::move(args));
  }
  // A run that stops at a retry tip: it ends at its time limit, never in the game.
  PlayerRun RunToTheTip(std::vector<std::string> extra = {}) {
    return Run(std::move(extra), 12);
  }
  std::string Log() const { return ReadText(Data() / "player.log"); }
  fs::path Data() const { return tree_ / "data"; }
  fs::path CatalogDir() const { return Data() / "aa"; }

  // Files the launcher or the content system left half-done or unchecked.
  void ExpectNothingCorrupt() {
    ExpectOnlyVerifiedBundles();
    std::error_code ec;
    for (fs::recursive_directory_iterator it(Data(), ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      EXPECT_FALSE(name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0)
          << "temp file kept: " << it->path();
    }
    EXPECT_EQ(BytesOf(Bundles(), ".part"), 0);
    for (fs::directory_iterator it(CatalogDir(), ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.size() == 64 + 7 && name.compare(64, 7, ".bundle") == 0) {
        EXPECT_EQ(Sha256Hex(it->path()), name.substr(0, 64)) << it->path();
      } else if (name.rfind("settings_", 0) == 0) {
        const json settings = json::parse(ReadText(it->path()), nullptr, false);
        ASSERT_TRUE(settings.is_object()) << it->path();
        EXPECT_EQ(settings.value("catalogHash", ""), name.substr(9, name.size() - 14))
            << it->path();
      }
    }
  }

  // The mended server: no faults, the good reply; the start completes.
  void ExpectGoodStartCompletes(std::vector<std::string> extra = {}) {
    server_.Faults().Clear();
    SetReply(goodReply_);
    PlayerRun good = Run(std::move(extra));
    EXPECT_EQ(good.status, GAME_STARTED) << good.out << good.err << Log();
    EXPECT_FALSE(good.report.value("greeting", std::string()).empty()) << good.report.dump();
    ExpectNothingCorrupt();
  }

  int RangedRequests(const std::string& path) const {
    int n = 0;
    for (const auto& headers : server_.RequestHeaders(path)) n += headers.count("Range") ? 1 : 0;
    return n;
  }
  std::vector<fs::path> ServedBundles() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(root_ / "update" / "bundles")) {
      files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  TestServer server_;
  // Options of the good start that ends each case.
  std::vector<std::string> goodExtra_;
  fs::path root_;
  std::string hash_;
  json goodReply_;
};

struct HostileCase {
  const char* name;
  std::function<void(HostileServerTest&)> hostile;
};

class HostileCaseTest : public HostileServerTest,
                        public ::testing::WithParamInterface<HostileCase> {};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

TEST_P(HostileCaseTest, RefusedOrRepairedThenTheNextStartCompletes) {
  GetParam().hostile(*this);
  if (HasFatalFailure()) return;
  ExpectGoodStartCompletes(goodExtra_);
}

const HostileCase CASES[] = {
    // Another build's self-consistent settings and catalog, answered under the selected hash.
    {"AnotherBuildsPairUnderTheSelectedHash",
     [](HostileServerTest& t) {
       const fs::path other = fs::path(VELMOR_DEMO_CONTENT_ROOT_DIR) / "update" / "catalog";
       const std::string otherHash = CatalogHashOf(VELMOR_DEMO_CONTENT_ROOT_DIR);
       ASSERT_NE(otherHash, t.hash_);
       t.server_.Faults().Add(
           {"/update/catalog/settings_" + t.hash_ + ".json",
            Fault::Substitute(ReadText(other / ("settings_" + otherHash + ".json")))});
       t.server_.Faults().Add({"/update/catalog/" + t.hash_ + ".bundle",
                               Fault::Substitute(ReadText(other / (otherHash + ".bundle")))});
       PlayerRun run = t.RunToTheTip();
       EXPECT_NE(run.status, GAME_STARTED) << run.out;
       const std::string log = t.Log();
       EXPECT_NE(log.find("names catalog " + otherHash + ", not the selected " + t.hash_),
                 std::string::npos)
           << log;
       EXPECT_EQ(t.server_.RequestCount("/update/catalog/" + t.hash_ + ".bundle"), 0);
       EXPECT_FALSE(fs::exists(t.CatalogDir() / (t.hash_ + ".bundle")));
       EXPECT_FALSE(fs::exists(t.CatalogDir() / ("settings_" + t.hash_ + ".json")));
     }},
    // The selected build's own settings with another build's catalog (signed or not): the
    // catalog does not hash to what the settings name, and is refused like a corrupt one.
    {"AnotherBuildsCatalogUnderTheSelectedSettings",
     [](HostileServerTest& t) {
       const fs::path other = fs::path(VELMOR_DEMO_CONTENT_ROOT_DIR) / "update" / "catalog";
       const std::string otherHash = CatalogHashOf(VELMOR_DEMO_CONTENT_ROOT_DIR);
       t.server_.Faults().Add({"/update/catalog/" + t.hash_ + ".bundle",
                               Fault::Substitute(ReadText(other / (otherHash + ".bundle")))});
       PlayerRun run = t.Run({"--click-tip"}, 30);
       EXPECT_NE(run.status, GAME_STARTED) << run.out;
       EXPECT_NE(t.Log().find("digest mismatch"), std::string::npos) << t.Log();
       EXPECT_FALSE(fs::exists(t.CatalogDir() / (t.hash_ + ".bundle")));
     }},
    // The same pair, with the hash selected by the reply's entry for this package.
    {"AnotherBuildsPairUnderThePackageOverride",
     [](HostileServerTest& t) {
       const std::string otherHash = CatalogHashOf(VELMOR_DEMO_CONTENT_ROOT_DIR);
       const fs::path other = fs::path(VELMOR_DEMO_CONTENT_ROOT_DIR) / "update" / "catalog";
       t.goodReply_["versionData"]["hash"] = std::string(64, 'e');
       t.goodReply_["versionData"]["dev_hash"] = std::string(64, 'e');
       t.goodReply_["packageDataList"] = json::array({{{"package", SAMPLE_ID}, {"hash", t.hash_}}});
       t.SetReply(t.goodReply_);
       t.server_.Faults().Add(
           {"/update/catalog/settings_" + t.hash_ + ".json",
            Fault::Substitute(ReadText(other / ("settings_" + otherHash + ".json")))});
       t.server_.Faults().Add({"/update/catalog/" + t.hash_ + ".bundle",
                               Fault::Substitute(ReadText(other / (otherHash + ".bundle")))});
       PlayerRun run = t.RunToTheTip();
       EXPECT_NE(run.status, GAME_STARTED) << run.out;
       EXPECT_NE(t.Log().find("packageData Selected!!!"), std::string::npos);
       EXPECT_NE(t.Log().find("not the selected " + t.hash_), std::string::npos) << t.Log();
       EXPECT_FALSE(fs::exists(t.CatalogDir() / (t.hash_ + ".bundle")));
     }},
    // The same pair, with the hash selected by the build record's audit code (audit mode).
    {"AnotherBuildsPairUnderTheAuditHash",
     [](HostileServerTest& t) {
       const std::string otherHash = CatalogHashOf(VELMOR_DEMO_CONTENT_ROOT_DIR);
       const fs::path other = fs::path(VELMOR_DEMO_CONTENT_ROOT_DIR) / "update" / "catalog";
       const fs::path package = t.PackageWithAuditCode(t.hash_);
       t.goodExtra_ = {"--package", package.string()};
       t.goodReply_["versionData"]["hash"] = std::string(64, 'e');
       t.goodReply_["versionData"]["dev_hash"] = std::string(64, 'e');
       t.goodReply_["versionData"]["audit_ver"] = std::string(SAMPLE_ID) + "_1.0.0";
       t.SetReply(t.goodReply_);
       t.server_.Faults().Add(
           {"/update/catalog/settings_" + t.hash_ + ".json",
            Fault::Substitute(ReadText(other / ("settings_" + otherHash + ".json")))});
       PlayerRun run = t.RunToTheTip(t.goodExtra_);
       EXPECT_NE(run.status, GAME_STARTED) << run.out;
       EXPECT_NE(t.Log().find("audit mode!!!"), std::string::npos) << t.Log();
       EXPECT_NE(t.Log().find("not the selected " + t.hash_), std::string::npos) << t.Log();
       EXPECT_FALSE(fs::exists(t.CatalogDir() / ("settings_" + t.hash_ + ".json")));
     }},
    // Background names that are the launcher's own entries, or an existing folder.
    {"BackgroundNameOfTheLaunchersOwnEntries",
     [](HostileServerTest& t) {
       fs::create_directories(t.Data() / "keepsakes");
       for (const char* name : {"aa", "content_bundles", "content_catalogs", "prefs.sqlite",
                                "player.log", "keepsakes"}) {
         SCOPED_TRACE(name);
         t.SetReply(t.ReplyWith("changebg", name));
         PlayerRun run = t.Run();
         EXPECT_EQ(run.status, GAME_STARTED) << run.out << run.err;
         EXPECT_NE(
             t.Log().find(fmt::format("changebg \"{}\" is not a usable background name", name)),
             std::string::npos);
         EXPECT_EQ(t.server_.RequestCount(std::string("/update/bg/") + name), 0);
       }
       EXPECT_TRUE(fs::is_directory(t.Data() / "keepsakes"));
     }},
    // Settings files that fail (unparsable, another catalog key, a catalog address the launcher
    // does not use): refused when they arrive, and when kept by an earlier start, deleted and
    // fetched again by the next.
    {"BadSettingsFileIsNotKept",
     [](HostileServerTest& t) {
       const std::string name = "settings_" + t.hash_ + ".json";
       const json good = json::parse(ReadText(t.root_ / "update" / "catalog" / name));
       json otherKey = good;
       otherKey["catalogKey"] = "SomeOtherCatalog";
       json otherAddress = good;
       otherAddress["catalogId"] = t.server_.Url("/elsewhere/" + t.hash_ + ".bundle");
       const std::string bads[] = {"{ not json", otherKey.dump(), otherAddress.dump()};
       t.server_.Faults().Add({"/update/catalog/" + name, Fault::Substitute(bads[0]), 1});
       PlayerRun refused = t.RunToTheTip();
       EXPECT_NE(refused.status, GAME_STARTED) << refused.out;
       EXPECT_NE(t.Log().find("DownCatalogJson: refused: "), std::string::npos) << t.Log();
       EXPECT_FALSE(fs::exists(t.CatalogDir() / name));

       for (const std::string& bad : bads) {
         SCOPED_TRACE(bad);
         PlayerRun warm = t.Run();
         ASSERT_EQ(warm.status, GAME_STARTED) << warm.out;
         std::ofstream(t.CatalogDir() / name, std::ios::binary) << bad;
         const int before = t.server_.RequestCount("/update/catalog/" + name);
         PlayerRun repaired = t.Run();
         EXPECT_EQ(repaired.status, GAME_STARTED) << repaired.out << t.Log();
         EXPECT_EQ(t.server_.RequestCount("/update/catalog/" + name), before + 1);
         EXPECT_EQ(json::parse(ReadText(t.CatalogDir() / name)), good);
         EXPECT_NE(t.Log().find("the cached catalog settings are refused"), std::string::npos);
       }
       EXPECT_EQ(t.server_.RequestCount("/elsewhere/" + t.hash_ + ".bundle"), 0);
     }},
    // Bundle bodies that run past the catalog's size: announced (refused at the head, no part
    // left), or endless (the transfer ends at the first byte past it; only bytes that verify
    // as the bundle are kept, and no part grows past its size).
    {"OverlongBundleBodiesAreNotKeptForResume",
     [](HostileServerTest& t) {
       t.server_.Faults().Add({"/update/bundles/*", Fault::Oversize(4096)});
       PlayerRun run = t.Run({"--click-tip"});
       EXPECT_NE(run.status, GAME_STARTED) << run.out;
       EXPECT_NE(t.Log().find("longer than the expected"), std::string::npos) << t.Log();
       EXPECT_NE(t.Log().find("its part was deleted"), std::string::npos) << t.Log();
       for (const fs::path& file : t.ServedBundles()) {
         EXPECT_FALSE(fs::exists(t.Bundles() / (Sha256Hex(file) + ".part"))) << file;
       }

       t.server_.Faults().Clear();
       t.server_.Faults().Add({"/update/bundles/*", Fault::Endless()});
       run = t.Run({"--click-tip"});
       EXPECT_EQ(BytesOf(t.Bundles(), ".part"), 0);
       t.ExpectOnlyVerifiedBundles();
     }},
    // Endless bodies for the settings file, the catalog and the background; a background that
    // is no image.
    {"FixedPurposeDownloadsStopAtTheirCap",
     [](HostileServerTest& t) {
       t.SetReply(t.ReplyWith("changebg", "bg.png"));
       t.server_.Faults().Add({"/update/bg/bg.png", Fault::Endless()});
       t.server_.Faults().Add({"/update/catalog/settings_" + t.hash_ + ".json", Fault::Endless()});
       // Pressing the retry tip keeps the run going while the background arrives beside it.
       PlayerRun run = t.RunToTheTip({"--click-tip"});
       EXPECT_NE(run.status, GAME_STARTED);
       const std::string log = t.Log();
       EXPECT_NE(log.find("exceeds the cap of 1048576 bytes"), std::string::npos) << log;
       EXPECT_NE(log.find("exceeds the cap of 8388608 bytes"), std::string::npos) << log;
       EXPECT_FALSE(fs::exists(t.Data() / "bg.png"));

       // The catalog's cap is a setting of the package (256 MiB unless it says otherwise).
       const fs::path package = t.PackageWith({{"catalogFileCap", 65536}});
       t.server_.Faults().Clear();
       t.server_.Faults().Add({"/update/catalog/" + t.hash_ + ".bundle", Fault::Endless()});
       t.server_.Faults().Add({"/update/bg/bg.png", Fault::Substitute("not an image at all")});
       run = t.RunToTheTip({"--package", package.string(), "--click-tip"});
       EXPECT_NE(run.status, GAME_STARTED);
       EXPECT_NE(t.Log().find("exceeds the cap of 65536 bytes"), std::string::npos) << t.Log();
       // A background that does not decode is not kept.
       EXPECT_NE(t.Log().find("is not a usable background"), std::string::npos) << t.Log();
       EXPECT_FALSE(fs::exists(t.Data() / "bg.png"));
       EXPECT_FALSE(fs::exists(t.CatalogDir() / (t.hash_ + ".bundle")));
     }},
    // A small PNG that decodes to 16384 x 16384 pixels, downloaded or kept from before.
    {"ImageBombBackgroundIsRefusedBeforeDecoding",
     [](HostileServerTest& t) {
       const std::string bomb = GreyPng(16384, 16384);
       ASSERT_LT(bomb.size(), 2u << 20);
       t.SetReply(t.ReplyWith("changebg", "bg.png"));
       t.server_.Faults().Add({"/update/bg/bg.png", Fault::Substitute(bomb)});
       PlayerRun run = t.Run();
       EXPECT_EQ(run.status, GAME_STARTED) << run.out;
       EXPECT_NE(t.Log().find("16384x16384"), std::string::npos) << t.Log();
       EXPECT_FALSE(fs::exists(t.Data() / "bg.png"));
       // Kept by an older launcher: deleted, fetched again (the mended server's image).
       std::ofstream(t.Data() / "bg.png", std::ios::binary) << bomb;
       t.server_.Faults().Clear();
       PlayerRun repaired = t.Run();
       EXPECT_EQ(repaired.status, GAME_STARTED) << repaired.out;
       EXPECT_NE(t.Log().find("the kept background"), std::string::npos) << t.Log();
       EXPECT_EQ(ReadText(t.Data() / "bg.png"), GreyPng(64, 32));
       t.goodReply_ = t.ReplyWith("changebg", "bg.png");
     }},
    // A killed download's temp file, and a part file no catalog names any more.
    {"StaleTempAndPartFilesAreRemovedAtStart",
     [](HostileServerTest& t) {
       t.server_.Faults().Add({"/update/catalog/settings_" + t.hash_ + ".json", Fault::Stall(100)});
       {
         Process player(t.PlayerArgs(t.server_.Url("")), t.tree_ / "killed.out",
                        t.tree_ / "killed.err");
         auto tempKept = [&t] {
           std::error_code ec;
           for (fs::directory_iterator it(t.CatalogDir(), ec), end; !ec && it != end;
                it.increment(ec)) {
             if (it->path().extension() == ".tmp") return true;
           }
           return false;
         };
         ASSERT_TRUE(WaitFor(tempKept, 30)) << player.Out();
         player.Kill(SIGKILL);
         player.Wait(20);
       }
       // Older than the next start by more than the file system's time stamp granularity.
       std::this_thread::sleep_for(std::chrono::milliseconds(100));
       fs::create_directories(t.Bundles());
       std::ofstream(t.Bundles() / (std::string(64, 'a') + ".part")) << "stale";
       std::ofstream(t.Bundles() / (std::string(64, 'a') + ".part.etag")) << "\"1\"";
       t.server_.Faults().Clear();
       PlayerRun run = t.Run();
       EXPECT_EQ(run.status, GAME_STARTED) << run.out;
       EXPECT_FALSE(fs::exists(t.Bundles() / (std::string(64, 'a') + ".part")));
       EXPECT_FALSE(fs::exists(t.Bundles() / (std::string(64, 'a') + ".part.etag")));
       EXPECT_NE(t.Log().find("removed stale temp files"), std::string::npos) << t.Log();
       EXPECT_NE(t.Log().find("removed stale part"), std::string::npos) << t.Log();
     }},
    // Cached bundles cut short on disk: not cached, fetched again by the next start. (Bytes
    // changed at the same size are found when the bundle is loaded; a start loads none of
    // the downloaded ones, so the content system's own tests show that.)
    {"ShortCachedBundlesAreFetchedAgain",
     [](HostileServerTest& t) {
       PlayerRun first = t.Run();
       ASSERT_EQ(first.status, GAME_STARTED) << first.out;
       int cut = 0;
       for (const auto& entry : fs::directory_iterator(t.Bundles())) {
         if (entry.path().extension() != ".bundle") continue;
         fs::resize_file(entry.path(), 10);
         ++cut;
       }
       ASSERT_GE(cut, 1);
       PlayerRun truncated = t.Run();
       EXPECT_EQ(truncated.status, GAME_STARTED) << truncated.out;
       EXPECT_FALSE(truncated.report.value("nothingToDownload", true));
       EXPECT_NE(t.Log().find("has the wrong size; it counts as not cached"), std::string::npos);
       t.ExpectOnlyVerifiedBundles();
     }},
    // One byte a second: ended by the low-speed limit, resumed three times, then a failure.
    {"TrickleEndsResumesThenFails",
     [](HostileServerTest& t) {
       const fs::path package =
           t.PackageWith({{"lowSpeedBytesPerSecond", 64}, {"lowSpeedSeconds", 2}});
       // The bundle a start downloads (the others are fetched later, by label).
       fs::path bundle;
       for (const fs::path& file : t.ServedBundles()) {
         if (file.filename().string().rfind("texts_", 0) == 0) bundle = file;
       }
       ASSERT_FALSE(bundle.empty());
       const std::string path = "/update/bundles/" + bundle.filename().string();
       t.server_.Faults().Add({"/update/bundles/*", Fault::Trickle(1)});
       PlayerRun run = t.Run({"--package", package.string(), "--click-tip"}, 60);
       EXPECT_EQ(run.status, APPLICATION_QUIT) << run.out << t.Log();
       EXPECT_NE(run.out.find("热更失败，请重启客户端。("), std::string::npos) << run.out;
       EXPECT_EQ(t.server_.RequestCount(path), 4) << t.Log();
       EXPECT_EQ(t.RangedRequests(path), 3);
       EXPECT_NE(t.Log().find("slower than 64 bytes/s"), std::string::npos) << t.Log();
       t.server_.Faults().Clear();
       PlayerRun good = t.Run({"--package", package.string()});
       EXPECT_EQ(good.status, GAME_STARTED) << good.out;
     }},
    // No space left for the bundles (their part files lead to /dev/full).
    {"DiskFullIsReportedAsItsOwnFailure",
     [](HostileServerTest& t) {
       fs::create_directories(t.Bundles());
       for (const fs::path& file : t.ServedBundles()) {
         fs::create_symlink("/dev/full", t.Bundles() / (Sha256Hex(file) + ".part"));
       }
       // The text and number of a failed download, but a failure of its own kind.
       PlayerRun run = t.Run();
       EXPECT_EQ(run.status, DISK_FULL) << run.out << run.err;
       EXPECT_NE(run.err.find("热更失败，请重启客户端。("), std::string::npos) << run.err;
       EXPECT_EQ(run.report.value("failure", ""), "disk-full") << run.report.dump();
       EXPECT_NE(t.Log().find("(errno 28)"), std::string::npos) << t.Log();
       EXPECT_NE(t.Log().find(t.Bundles().string()), std::string::npos);
       for (const fs::path& file : t.ServedBundles()) {
         fs::remove(t.Bundles() / (Sha256Hex(file) + ".part"));
       }
     }},
    // A version reply far longer than any log line should be.
    {"LongReplyIsLoggedInPart",
     [](HostileServerTest& t) {
       json reply = t.goodReply_;
       reply["_padding"] = std::string(300 * 1024, 'p');
       t.SetReply(reply);
       PlayerRun run = t.Run();
       EXPECT_EQ(run.status, GAME_STARTED) << run.out;
       const std::string log = t.Log();
       EXPECT_EQ(log.find(std::string(5000, 'p')), std::string::npos);
       EXPECT_NE(log.find(std::string(1000, 'p')), std::string::npos);
       EXPECT_NE(log.find("bytes in all)"), std::string::npos);
     }},
};

INSTANTIATE_TEST_SUITE_P(Faults, HostileCaseTest, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// One GET with a Host header of the client's choosing; the whole reply (head and body).
std::string GetWithHost(int port, const std::string& target, const std::string& host) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    const std::string request = fmt::format(
        "GET {} HTTP/1.1\r\nHost: {}\r\nConnection: close\r\n\r\n", target, host);
    if (::send(s, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
      char buffer[4096];
      for (ssize_t n; (n = ::recv(s, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, n);
    }
  }
  ::close(s);
  return reply;
}

// The version reply names the server by its configured base, whatever Host a request (or a
// cache in front, for everyone after it) sends.
TEST_F(PlayerEndToEndTest, NginxNamesItsConfiguredBaseNotTheRequestsHost) {
  if (std::string(VELMOR_NGINX_EXE).find("NOTFOUND") == 0) {
    GTEST_SKIP() << "nginx is not installed (scripts/setup installs it)";
  }
  const fs::path root = CopyRoot(VELMOR_SAMPLE_CONTENT_ROOT_DIR);
  ASSERT_NE(ReadText(root / "version" / "default.json").find("{ServerBase}"), std::string::npos);
  NginxProcess nginx(tree_, root);
  nginx.Start();
  const int port = std::stoi(nginx.BaseUrl().substr(nginx.BaseUrl().rfind(':') + 1));
  for (const std::string& host : {std::string("evil.example"), fmt::format("127.0.0.1:{}", port)}) {
    SCOPED_TRACE(host);
    const std::string reply = GetWithHost(port, "/version?key=android_0_0", host);
    ASSERT_NE(reply.find(" 200 "), std::string::npos) << reply;
    EXPECT_EQ(reply.find("evil.example"), std::string::npos) << reply;
    EXPECT_NE(reply.find("\"" + nginx.BaseUrl() + "/update/catalog/\""), std::string::npos)
        << reply;
  }
  nginx.Stop();
}

// A content host with a certificate of its own authority (a staging host, say): refused as
// untrusted, accepted once the player is given that certificate with --ca-file.
TEST_F(PlayerEndToEndTest, HostOfAPrivateAuthorityNeedsItsCertificateGiven) {
  TestServer tls(TestServer::Scheme::HttpsUntrusted);
  const fs::path root = CopyRoot(VELMOR_SAMPLE_CONTENT_ROOT_DIR);
  tls.ServeFolder("/", root);
  const std::string reply =
      WithServerBase(ReadText(root / "version" / "default.json"), tls.Url(""));
  tls.SetReply("/version", TestServer::Reply::Of(reply).Header("Content-Type", "application/json"));
  const fs::path ca = tree_ / "staging-ca.pem";
  std::ofstream(ca) << tls.CertificatePem();
  const fs::path notPem = tree_ / "not-a-certificate.pem";
  std::ofstream(notPem) << "hello\n";

  // The launcher retries a failed version check; the run ends at its time limit.
  std::vector<std::string> args = PlayerArgs(tls.Url(""));
  *(std::find(args.begin(), args.end(), "--max-seconds") + 1) = "8";
  PlayerRun untrusted = RunPlayer(args);
  EXPECT_NE(untrusted.status, GAME_STARTED) << untrusted.out << untrusted.err;
  const std::string log = ReadText(tree_ / "data" / "player.log");
  EXPECT_NE(log.find("certificate"), std::string::npos) << log;
  EXPECT_EQ(tls.RequestCount("/version"), 0) << "no request gets past the handshake";

  PlayerRun bad = RunPlayer(PlayerArgs(tls.Url(""), {"--ca-file", notPem.string()}));
  EXPECT_EQ(bad.status, BAD_USAGE) << bad.out << bad.err;
  EXPECT_NE((bad.out + bad.err).find("--ca-file"), std::string::npos) << bad.out << bad.err;
  EXPECT_NE((bad.out + bad.err).find("no PEM certificate"), std::string::npos) << bad.err;

  PlayerRun trusted = RunPlayer(PlayerArgs(tls.Url(""), {"--ca-file", ca.string()}));
  EXPECT_EQ(trusted.status, GAME_STARTED) << trusted.out << trusted.err;
  EXPECT_GT(tls.RequestCount("/version"), 0);
  ExpectOnlyVerifiedBundles();
}

}  // namespace
