// I/O errors while the player stores content: fiu-run preloads libfiu's POSIX wrappers into
// the player, and fiu-ctrl turns a failure point on once the download is under way (the
// catalog is stored by then). From that moment every call of the failing function fails with
// the chosen errno, so which call fails first does not matter to the outcome.

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tests/e2e/EndToEndSupport.h"

namespace {

using namespace velmor::e2e;  // NOLINT
namespace fs = std::filesystem;

constexpr int NETWORK_FAILURE = 6;

struct IoFault {
  const char* name;
  const char* point;   // libfiu failure point(s) of its POSIX preload
  int error;           // errno the failing calls set
  const char* logged;  // what the log says about the file
  int status;          // the player's exit status
};

void PrintTo(const IoFault& f, std::ostream* out) { *out << f.name; }

const IoFault FAULTS[] = {
    {"WriteNoSpace", "posix/io/rw/write", ENOSPC, "cannot write ", DISK_FULL},
    {"WriteIoError", "posix/io/rw/write", EIO, "cannot write ", NETWORK_FAILURE},
    {"FlushIoError", "posix/io/sync/*", EIO, "cannot flush ", NETWORK_FAILURE},
    {"RenameNoSpace", "posix/io/dir/rename", ENOSPC, "cannot move ", DISK_FULL},
    {"RenameIoError", "posix/io/dir/rename", EIO, "cannot move ", NETWORK_FAILURE},
};

class IoFaultTest : public PlayerEndToEndTest, public ::testing::WithParamInterface<IoFault> {
 protected:
  // Per response: the demo's big bundles take about 15 s each, so the fault comes mid-download
  // even when fiu-ctrl is slow to start on a loaded machine (at 5 s a bundle, a run under heavy
  // load once saw the download end before the fault was on).
  static constexpr std::int64_t RATE = 64 * 1024;

  void SetUp() override {
    if (VELMOR_SANITIZED) {
      // libfiu's preload replaces malloc and comes before the sanitizer's run time.
      GTEST_SKIP() << "libfiu's preload does not mix with a sanitizer build";
    }
    if (!fs::exists(VELMOR_FIU_RUN) || !fs::exists(VELMOR_FIU_CTRL)) {
      const std::string why = "fiu-run or fiu-ctrl is missing (scripts/setup installs fiu-utils)";
      const char* ci = std::getenv("CI");
      if (ci != nullptr && std::string(ci) == "true") FAIL() << why;
      GTEST_SKIP() << why;
    }
  }
  std::string Log() const { return ReadText(tree_ / "data" / "player.log"); }
  // A progress line of the player: bytes are arriving, so the catalog is stored.
  static bool Downloading(const Process& player) {
    return player.Out().find("download: ") != std::string::npos;
  }
};

TEST_P(IoFaultTest, FailedStoreIsANumberedErrorAndTheNextStartCompletes) {
  const IoFault& f = GetParam();
  const fs::path root = CopyRoot(VELMOR_DEMO_CONTENT_ROOT_DIR);
  DevServerProcess server(tree_, root, RATE);
  server.Start();

  // The control fifos of fiu-run live in the test's own folder.
  const std::string control = (tree_ / "fiu").string();
  std::vector<std::string> args = {VELMOR_FIU_RUN, "-x", "-f", control};
  for (const std::string& a : PlayerArgs(server)) args.push_back(a);
  Process player(args, tree_ / "faulted.out", tree_ / "faulted.err");
  ASSERT_TRUE(WaitFor([&player] { return Downloading(player); }, 60))
      << player.Out() << player.Err();
  // fiu-run execs the player, so its process id is the one fiu-ctrl names.
  const std::string enable = fmt::format("enable name={},failinfo={}", f.point, f.error);
  PlayerRun ctl =
      RunPlayer({VELMOR_FIU_CTRL, "-f", control, "-c", enable, std::to_string(player.Id())});
  ASSERT_EQ(ctl.status, 0) << ctl.out << ctl.err;
  const std::optional<int> status = player.Wait(120);
  ASSERT_TRUE(status.has_value()) << player.Out();

  const std::string log = Log();
  EXPECT_EQ(*status, f.status) << player.Out() << player.Err() << log;
  // The numbered error of a failed update, and in the log the file and errno.
  EXPECT_NE(player.Err().find("热更失败，请重启客户端。("), std::string::npos) << player.Err();
  const std::size_t at = log.find(f.logged);
  ASSERT_NE(at, std::string::npos) << log;
  const std::string line = log.substr(at, log.find('\n', at) - at);
  EXPECT_NE(line.find(Bundles().string()), std::string::npos) << line;
  EXPECT_NE(line.find(std::strerror(f.error)), std::string::npos) << line;
  EXPECT_NE(line.find(fmt::format("(errno {})", f.error)), std::string::npos) << line;
  // Nothing half-written is in the cache.
  ExpectOnlyVerifiedBundles();

  // Without the fault the next start completes from what is there.
  server.Stop();
  server.SetRate(0);
  server.Start();
  PlayerRun next = RunPlayer(PlayerArgs(server));
  server.Stop();
  EXPECT_EQ(next.status, GAME_STARTED) << next.out << next.err;
  EXPECT_FALSE(next.report.value("greeting", std::string()).empty());
  ExpectOnlyVerifiedBundles();
  EXPECT_EQ(BytesOf(Bundles(), ".part"), 0);
}

INSTANTIATE_TEST_SUITE_P(Points, IoFaultTest, ::testing::ValuesIn(FAULTS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
