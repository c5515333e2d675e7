// The fault table: each fault of velmor-devserver's scenario files at each stage of a first
// start (version check, catalog settings file, catalog file, background, bundles), through the
// player, then a start against a good server. Each row is a test of its own, so ctest runs
// them side by side.
//
// Every run uses a package whose low-speed limit is 64 bytes/s over 2 s (the rule's own
// settings, shortened), so a stall, a trickle or a server that never answers ends in seconds.

#include <algorithm>
#include <map>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/EndToEndSupport.h"

namespace {

using namespace velmor::e2e;  // NOLINT
namespace fs = std::filesystem;
using nlohmann::json;

// Completes: the faulted start enters the game without a button press. Retried: the error
// dialog's button asks again and the start completes. NumberedError: the start ends in a
// numbered error whose button quits to restart.
enum class Outcome { Completes, Retried, NumberedError };

struct FaultRow {
  const char* stage;
  const char* fault;
  // The scenario's rules, without their "path" (the stage gives it).
  std::vector<const char*> rules;
  Outcome outcome;
  // A text the faulted start's log must hold ("" for none).
  const char* says = "";
  // The faulted start leaves a part file with bytes in it, for the next start to resume.
  bool keepsPart = false;
};

void PrintTo(const FaultRow& row, std::ostream* os) { *os << row.stage << " " << row.fault; }

constexpr const char* VERSION = "VersionCheck";
constexpr const char* SETTINGS = "CatalogSettings";
constexpr const char* CATALOG = "CatalogFile";
constexpr const char* BACKGROUND = "Background";
constexpr const char* BUNDLES = "Bundles";

// A fault the retry button gets past is given once ("times": 1); the others every time.
const FaultRow ROWS[] = {
    // The version check: every failed request shows the dialog, whose button asks again.
    {VERSION, "503", {R"("kind": "status", "status": 503, "times": 1)"}, Outcome::Retried},
    {VERSION, "500", {R"("kind": "status", "status": 500, "times": 1)"}, Outcome::Retried},
    {VERSION,
     "NeverAnswers",
     {R"("kind": "never-answer", "times": 1)"},
     Outcome::Retried,
     "slower than 64 bytes/s"},
    {VERSION,
     "Stalls",
     {R"("kind": "stall", "after": 10, "times": 1)"},
     Outcome::Retried,
     "slower than 64 bytes/s"},
    {VERSION,
     "Trickles",
     {R"("kind": "trickle", "rate": 1, "times": 1)"},
     Outcome::Retried,
     "slower than 64 bytes/s"},
    {VERSION, "Endless", {R"("kind": "endless", "times": 1)"}, Outcome::Retried, "exceeds the cap"},
    {VERSION,
     "ResetMidBody",
     {R"("kind": "reset", "after": 10, "times": 1)"},
     Outcome::Retried,
     "Connection reset by peer"},
    {VERSION,
     "HugeHeaders",
     {R"("kind": "big-headers", "size": 65536, "times": 1)"},
     Outcome::Retried,
     "head is longer than"},
    {VERSION,
     "RedirectSameHost",
     {R"("kind": "redirect", "location": "{ServerBase}{Path}", "times": 1)"},
     Outcome::Completes},
    {VERSION,
     "RedirectOtherHost",
     {R"("kind": "redirect", "location": "http://localhost:{ServerPort}{Path}", "times": 1)"},
     Outcome::Retried,
     "refused"},
    {VERSION,
     "RedirectToAFile",
     {R"("kind": "redirect", "location": "file:///etc/hostname", "times": 1)"},
     Outcome::Retried,
     "redirect to file:///etc/hostname refused"},

    // The catalog settings file.
    {SETTINGS, "404", {R"("kind": "status", "status": 404, "times": 1)"}, Outcome::Retried},
    // A settings file that is not the selected catalog's is refused like a failed download.
    {SETTINGS,
     "CutShort",
     {R"("kind": "short-length", "length": 10, "times": 1)"},
     Outcome::Retried},
    {SETTINGS,
     "NeverAnswers",
     {R"("kind": "never-answer", "times": 1)"},
     Outcome::Retried,
     "slower than 64 bytes/s"},
    {SETTINGS,
     "Stalls",
     {R"("kind": "stall", "after": 10, "times": 1)"},
     Outcome::Retried,
     "slower than 64 bytes/s"},
    {SETTINGS,
     "Trickles",
     {R"("kind": "trickle", "rate": 1, "times": 1)"},
     Outcome::Retried,
     "slower than 64 bytes/s"},
    {SETTINGS,
     "Endless",
     {R"("kind": "endless", "times": 1)"},
     Outcome::Retried,
     "exceeds the cap of 1048576 bytes"},
    {SETTINGS,
     "ResetMidBody",
     {R"("kind": "reset", "after": 10, "times": 1)"},
     Outcome::Retried,
     "Connection reset by peer"},
    {SETTINGS,
     "HugeHeaders",
     {R"("kind": "big-headers", "size": 65536, "times": 1)"},
     Outcome::Retried,
     "head is longer than"},
    {SETTINGS,
     "RedirectSameHost",
     {R"("kind": "redirect", "location": "{ServerBase}{Path}", "times": 1)"},
     Outcome::Completes},
    {SETTINGS,
     "RedirectOtherHost",
     {R"("kind": "redirect", "location": "http://localhost:{ServerPort}{Path}", "times": 1)"},
     Outcome::Retried,
     "refused"},
    {SETTINGS,
     "RedirectToAFile",
     {R"("kind": "redirect", "location": "file:///etc/hostname", "times": 1)"},
     Outcome::Retried,
     "refused"},

    // The catalog file.
    {CATALOG, "500", {R"("kind": "status", "status": 500, "times": 1)"}, Outcome::Retried},
    {CATALOG,
     "CutShort",
     {R"("kind": "short-length", "length": 10)"},
     Outcome::NumberedError,
     "digest mismatch"},
    {CATALOG,
     "LongerThanAnnounced",
     {R"("kind": "oversize", "extra": 4096)"},
     Outcome::NumberedError},
    {CATALOG,
     "OtherBytes",
     {R"("kind": "substitute", "body": "not a catalog")"},
     Outcome::NumberedError,
     "digest mismatch"},
    {CATALOG,
     "NeverAnswers",
     {R"("kind": "never-answer", "times": 1)"},
     Outcome::Retried,
     "slower than 64 bytes/s"},
    {CATALOG,
     "Stalls",
     {R"("kind": "stall", "after": 100, "times": 1)"},
     Outcome::Retried,
     "slower than 64 bytes/s"},
    {CATALOG,
     "ResetMidBody",
     {R"("kind": "reset", "after": 100, "times": 1)"},
     Outcome::Retried,
     "Connection reset by peer"},
    {CATALOG,
     "HugeHeaders",
     {R"("kind": "big-headers", "size": 65536, "times": 1)"},
     Outcome::Retried,
     "head is longer than"},
    {CATALOG,
     "RedirectOtherHost",
     {R"("kind": "redirect", "location": "http://localhost:{ServerPort}{Path}", "times": 1)"},
     Outcome::Retried,
     "refused"},

    // The background: it never holds up the start; a failed one is not kept.
    {BACKGROUND, "404", {R"("kind": "status", "status": 404)"}, Outcome::Completes},
    {BACKGROUND,
     "NotAnImage",
     {R"("kind": "substitute", "body": "not an image")"},
     Outcome::Completes,
     "is not a usable background"},
    {BACKGROUND, "CutShort", {R"("kind": "short-length", "length": 10)"}, Outcome::Completes},
    {BACKGROUND,
     "Stalls",
     {R"("kind": "stall", "after": 10)"},
     Outcome::Completes,
     "slower than 64 bytes/s"},
    {BACKGROUND,
     "NeverAnswers",
     {R"("kind": "never-answer")"},
     Outcome::Completes,
     "slower than 64 bytes/s"},
    {BACKGROUND,
     "Endless",
     {R"("kind": "endless")"},
     Outcome::Completes,
     "exceeds the cap of 8388608 bytes"},
    {BACKGROUND,
     "ResetMidBody",
     {R"("kind": "reset", "after": 10)"},
     Outcome::Completes,
     "Connection reset by peer"},
    {BACKGROUND,
     "HugeHeaders",
     {R"("kind": "big-headers", "size": 65536)"},
     Outcome::Completes,
     "head is longer than"},
    {BACKGROUND,
     "RedirectOtherHost",
     {R"("kind": "redirect", "location": "http://localhost:{ServerPort}{Path}")"},
     Outcome::Completes,
     "refused"},

    // The bundles: a failed download resumes up to three times, then the numbered error.
    {BUNDLES, "404", {R"("kind": "status", "status": 404)"}, Outcome::NumberedError},
    {BUNDLES, "416", {R"("kind": "status", "status": 416)"}, Outcome::NumberedError},
    {BUNDLES, "503", {R"("kind": "status", "status": 503)"}, Outcome::NumberedError},
    {BUNDLES, "CutShort", {R"("kind": "short-length", "length": 10)"}, Outcome::NumberedError},
    {BUNDLES,
     "ClosedBeforeTheAnnouncedEnd",
     {R"("kind": "long-length", "extra": 10)"},
     Outcome::NumberedError},
    {BUNDLES,
     "LongerThanAnnounced",
     {R"("kind": "oversize", "extra": 100000)"},
     Outcome::NumberedError,
     "longer than the expected"},
    // The next start resumes after the wrong bytes kept: the whole file is fetched again.
    {BUNDLES, "OtherBytes", {R"("kind": "substitute", "body": "x")"}, Outcome::NumberedError},
    // Headers, then silence, every time: the low-speed limit ends each attempt; after three
    // resumes, the numbered error.
    {BUNDLES,
     "Stalls",
     {R"("kind": "stall", "after": 0)"},
     Outcome::NumberedError,
     "slower than 64 bytes/s"},
    // A stall after 100 bytes, once: the low-speed limit ends it and the resume asks for the
    // rest by a range.
    {BUNDLES,
     "StallsOnce",
     {R"("kind": "stall", "after": 100, "times": 1)"},
     Outcome::Completes,
     "resuming (1 of 3)"},
    {BUNDLES,
     "Trickles",
     {R"("kind": "trickle", "rate": 1)"},
     Outcome::NumberedError,
     "slower than 64 bytes/s"},
    {BUNDLES,
     "NeverAnswers",
     {R"("kind": "never-answer")"},
     Outcome::NumberedError,
     "slower than 64 bytes/s"},
    // The bundle's bytes repeated without end: the transfer ends at the first byte past the
    // bundle's size, and the bytes before it verify.
    {BUNDLES, "Endless", {R"("kind": "endless")"}, Outcome::Completes},
    // A reset is a failed download (no resume within the start); the next start resumes.
    {BUNDLES,
     "ResetMidBody",
     {R"("kind": "reset", "after": 100)"},
     Outcome::NumberedError,
     "Connection reset by peer",
     true},
    {BUNDLES,
     "HugeHeaders",
     {R"("kind": "big-headers", "size": 65536)"},
     Outcome::NumberedError,
     "head is longer than"},
    {BUNDLES,
     "RedirectOtherHost",
     {R"("kind": "redirect", "location": "http://localhost:{ServerPort}{Path}")"},
     Outcome::NumberedError,
     "refused"},
    {BUNDLES,
     "RedirectToAFile",
     {R"("kind": "redirect", "location": "file:///etc/hostname")"},
     Outcome::NumberedError,
     "refused"},
    {BUNDLES,
     "RedirectSameHost",
     {R"("kind": "redirect", "location": "{ServerBase}{Path}", "times": 1)"},
     Outcome::Completes},
    // A stall, then a resume answered with the whole file (200): the part starts again from
    // byte zero and the start completes.
    {BUNDLES,
     "WholeFileToARange",
     {R"("kind": "stall", "after": 100, "times": 1)", R"("kind": "ignore-range")"},
     Outcome::Completes},
    // A stall, then the resource under another ETag: the If-Range of the resume does not
    // match, the whole file comes, and the part starts again from zero.
    {BUNDLES,
     "EtagChangesBetweenAttempts",
     {R"("kind": "stall", "after": 100, "times": 1)", R"("kind": "etag-change")"},
     Outcome::Completes},
    // A stall, then a reset of the resume: the part keeps the bytes of both.
    {BUNDLES,
     "StallThenReset",
     {R"("kind": "stall", "after": 100, "times": 1)", R"("kind": "reset", "after": 50)"},
     Outcome::NumberedError,
     "Connection reset by peer",
     true},
};

// One request-log line of velmor-devserver.
struct Logged {
  std::string path;
  std::string range;  // "-" when none
  int status = 0;
};

std::vector<Logged> ReadRequestLog(const fs::path& file) {
  std::vector<Logged> lines;
  std::istringstream in(ReadText(file));
  const std::regex line(R"(^GET (\S+?)(\?\S*)? range=(\S+) (\d+) )");
  for (std::string text; std::getline(in, text);) {
    std::smatch m;
    if (std::regex_search(text, m, line)) lines.push_back({m[1], m[3], std::stoi(m[4])});
  }
  return lines;
}

class FaultTableTest : public PlayerEndToEndTest, public ::testing::WithParamInterface<FaultRow> {
 public:
  void SetUp() override {
    root_ = CopyRoot(VELMOR_SAMPLE_CONTENT_ROOT_DIR);
    for (const auto& entry : fs::directory_iterator(root_ / "update" / "catalog")) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("settings_", 0) == 0) hash_ = name.substr(9, 64);
    }
    ASSERT_EQ(hash_.size(), 64u);
    for (const auto& entry : fs::directory_iterator(root_ / "update" / "bundles")) {
      servedBundle_[Sha256Hex(entry.path())] =
          "/update/bundles/" + entry.path().filename().string();
    }
    if (std::string(GetParam().stage) == BACKGROUND) {
      fs::create_directories(root_ / "update" / "bg");
      std::ofstream(root_ / "update" / "bg" / "bg.png", std::ios::binary) << GreyPng(64, 32);
      json reply = json::parse(ReadText(root_ / "version" / "default.json"));
      reply["versionData"]["changebg"] = "bg.png";
      std::ofstream(root_ / "version" / "default.json") << reply.dump(2);
    }
    // The sample package with a low-speed limit of 2 s.
    package_ = tree_ / "package";
    fs::copy(VELMOR_SAMPLE_PACKAGE_DIR, package_, fs::copy_options::recursive);
    json manifest = json::parse(ReadText(package_ / "package.json"));
    manifest["settings"]["lowSpeedBytesPerSecond"] = 64;
    manifest["settings"]["lowSpeedSeconds"] = 2;
    std::ofstream(package_ / "package.json") << manifest.dump(2);
  }

  std::string PathOf(const std::string& stage) const {
    if (stage == VERSION) return "/version";
    if (stage == SETTINGS) return "/update/catalog/settings_*";
    if (stage == CATALOG) return "/update/catalog/" + hash_ + ".bundle";
    if (stage == BACKGROUND) return "/update/bg/bg.png";
    return "/update/bundles/*";
  }
  fs::path Data() const { return tree_ / "data"; }

  fs::path root_;
  fs::path package_;
  std::string hash_;
  // Served path of each bundle by its digest (the name of its cache file).
  std::map<std::string, std::string> servedBundle_;
};

TEST_P(FaultTableTest, EndsInTheRowsOutcomeAndTheNextStartFetchesNoVerifiedByteTwice) {
  const FaultRow& row = GetParam();
  const fs::path scenario = tree_ / "faults.json";
  {
    std::ofstream out(scenario);
    out << "{\"faults\": [";
    for (std::size_t i = 0; i < row.rules.size(); ++i) {
      out << (i ? ", " : "") << "{\"path\": \"" << PathOf(row.stage) << "\", " << row.rules[i]
          << "}";
    }
    out << "]}";
  }
  DevServerProcess faulty(tree_, root_);
  faulty.SetFaults(scenario);
  faulty.Start();
  PlayerRun run = RunPlayer(PlayerArgs(faulty, {"--click-tip", "--package", package_.string()}));
  faulty.Stop();
  const std::string log = ReadText(Data() / "player.log");
  switch (row.outcome) {
    case Outcome::Completes:
      EXPECT_EQ(run.status, GAME_STARTED) << run.out << run.err;
      EXPECT_EQ(run.out.find("pressed ["), std::string::npos) << run.out;
      break;
    case Outcome::Retried:
      EXPECT_EQ(run.status, GAME_STARTED) << run.out << run.err;
      EXPECT_NE(run.out.find("pressed ["), std::string::npos) << run.out;
      break;
    case Outcome::NumberedError:
      EXPECT_EQ(run.status, APPLICATION_QUIT) << run.out << run.err;
      EXPECT_TRUE(std::regex_search(run.out, std::regex(R"(tip: .*\(\d+\))"))) << run.out;
      EXPECT_TRUE(run.report.value("greeting", std::string()).empty());
      break;
  }
  EXPECT_NE(log.find(row.says), std::string::npos) << log;
  ExpectOnlyVerifiedBundles();
  if (std::string(row.stage) == BACKGROUND && fs::exists(Data() / "bg.png")) {
    EXPECT_EQ(ReadText(Data() / "bg.png"), GreyPng(64, 32));  // only the good one is kept
  }

  // What the faulted start kept: committed bundles, and parts with the bytes they hold.
  std::vector<std::string> committed;
  std::map<std::string, std::int64_t> parts;
  std::error_code ec;
  for (fs::directory_iterator it(Bundles(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string stem = it->path().stem().string();
    if (!servedBundle_.count(stem)) continue;
    if (it->path().extension() == ".bundle") committed.push_back(servedBundle_[stem]);
    if (it->path().extension() == ".part") parts[servedBundle_[stem]] = fs::file_size(it->path());
  }

  if (row.keepsPart) {
    ASSERT_FALSE(parts.empty());
    for (const auto& [path, size] : parts) EXPECT_GT(size, 0) << path;
  }

  DevServerProcess good(tree_, root_);
  good.SetRequestLog(tree_ / "good-requests.log");
  good.Start();
  PlayerRun next = RunPlayer(PlayerArgs(good, {"--package", package_.string()}));
  good.Stop();
  EXPECT_EQ(next.status, GAME_STARTED) << next.out << next.err;
  EXPECT_FALSE(next.report.value("greeting", std::string()).empty()) << next.report.dump();
  ExpectOnlyVerifiedBundles();
  EXPECT_EQ(BytesOf(Bundles(), ".part"), 0);
  if (std::string(row.stage) == BACKGROUND) {
    EXPECT_EQ(ReadText(Data() / "bg.png"), GreyPng(64, 32));
  }

  // No verified byte is fetched twice: a committed bundle is not asked for again, and a part
  // is resumed by a range from where it stopped.
  const std::vector<Logged> requests = ReadRequestLog(tree_ / "good-requests.log");
  ASSERT_FALSE(requests.empty());
  for (const std::string& path : committed) {
    for (const Logged& r : requests) EXPECT_NE(r.path, path) << "committed, fetched again";
  }
  for (const auto& [path, size] : parts) {
    const auto first = std::find_if(requests.begin(), requests.end(),
                                    [&path = path](const Logged& r) { return r.path == path; });
    ASSERT_NE(first, requests.end()) << path;
    if (size > 0) {
      EXPECT_EQ(first->range, fmt::format("bytes={}-", size)) << path;
      EXPECT_EQ(first->status, 206) << path;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ServerFaults, FaultTableTest, ::testing::ValuesIn(ROWS),
                         [](const auto& info) {
                           return std::string(info.param.stage) + "_" + info.param.fault;
                         });

}  // namespace
