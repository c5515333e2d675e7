// velmor_bench_crash: the player killed (SIGKILL) at random moments of a first start, each
// followed by a start against a good server. A throttled server spreads the first start over
// the version check, the catalog, the downloads, the commit and the code load.
//
//   velmor_bench_crash [--points N] [--seed S] [--rate BYTES_PER_SECOND]
//
// Prints, over all points: completed next starts, corrupt bundles accepted, damaged
// preference stores (PRAGMA integrity_check), and temporary or part files left after the
// completed start; exits 1 unless every next start completed with nothing of those.

#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/FileDigest.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The exit code a start must return to count as completed.
constexpr int GAME_STARTED = 0;

using velmor::support::FreePort;
using velmor::support::Process;
using velmor::support::ReadText;
using velmor::support::Sha256Hex;

// A velmor-devserver process on the content root.
class Server {
 public:
  // Returns once the server has printed its address, so a player started afterwards does not race
  // its start-up. After 20 s without that line it throws, which ends the whole run.
  Server(const fs::path& work, const std::string& name, const fs::path& root, long rate)
      : port_(FreePort()) {
    process_ = std::make_unique<Process>(
        std::vector<std::string>{VELMOR_DEVSERVER_EXE, "--root", root.string(), "--port",
                                 std::to_string(port_), "--rate", std::to_string(rate)},
        work / (name + ".out"));
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (process_->Out().find(" at http") == std::string::npos) {
      if (Clock::now() > until) throw std::runtime_error("devserver did not start");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  std::string BaseUrl() const { return fmt::format("http://127.0.0.1:{}", port_); }

 private:
  int port_;
  std::unique_ptr<Process> process_;
};

// The data folder and the server are the only things that vary between starts, so the start after
// a kill differs from the killed one only in its server. The player's own 60 s limit lies below
// the 120 s that main waits for a full start.
std::vector<std::string> PlayerArgs(const fs::path& data, const Server& server) {
  return {VELMOR_PLAYER_EXE,  "--data",         data.string(), "--login-url",
          server.BaseUrl(),   "--content-host", server.BaseUrl(), "--frame-time",
          "0.0333",           "--quit-after-game-frames", "3", "--max-seconds",
          "60",               "--plain"};
}

// Errors end the walk quietly instead of throwing. A folder that does not exist yet, as after a
// very early kill, simply yields no files.
void ForEachFile(const fs::path& dir, const std::function<void(const fs::path&)>& fn) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec)) fn(it->path());
  }
}

// Cached bundles are named by the SHA-256 of their bytes: one whose bytes differ was accepted
// corrupt.
int CorruptBundles(const fs::path& data) {
  int corrupt = 0;
  ForEachFile(data, [&](const fs::path& file) {
    // 64 is the length of a SHA-256 in hex; a .bundle file with a stem of another length is not
    // checked.
    if (file.extension() == ".bundle" && file.stem().string().size() == 64 &&
        Sha256Hex(file) != file.stem().string()) {
      std::fprintf(stderr, "  corrupt bundle accepted: %s\n", file.c_str());
      ++corrupt;
    }
  });
  return corrupt;
}

bool IsSqlite(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  char magic[16] = {};
  in.read(magic, sizeof magic);
  // The text has 15 characters and the header's 16th byte is a NUL, so comparing 16 bytes takes in
  // the literal's terminator. The gcount test rules out shorter files.
  return in.gcount() == 16 && std::memcmp(magic, "SQLite format 3", 16) == 0;
}

// Every SQLite file of the data folder passes PRAGMA integrity_check.
int DamagedStores(const fs::path& data) {
  int damaged = 0;
  ForEachFile(data, [&](const fs::path& file) {
    if (!IsSqlite(file)) return;
    sqlite3* db = nullptr;
    // Stays in place when opening, preparing or stepping fails, so a store that cannot be checked
    // counts as damaged.
    std::string verdict = "cannot open";
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* statement = nullptr;
      // A sound database gives the single row "ok", and otherwise the first row already describes
      // a problem, so one step is enough.
      if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK &&
          sqlite3_step(statement) == SQLITE_ROW) {
        verdict = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      }
      sqlite3_finalize(statement);
    }
    // SQLite usually hands back a handle even when opening fails, so the close stands outside the
    // success branch; closing null does nothing.
    sqlite3_close(db);
    if (verdict != "ok") {
      std::fprintf(stderr, "  damaged store %s: %s\n", file.c_str(), verdict.c_str());
      ++damaged;
    }
  });
  return damaged;
}

// Meaningful only after the next start has run: a killed download may well leave such files, and
// the question is whether the following start clears them.
int LeftoverFiles(const fs::path& data) {
  int left = 0;
  ForEachFile(data, [&](const fs::path& file) {
    const std::string ext = file.extension().string();
    if (ext == ".part" || ext == ".tmp") {
      std::fprintf(stderr, "  left behind: %s\n", file.c_str());
      ++left;
    }
  });
  return left;
}

struct Options {
  int points = 200;
  unsigned seed = 1;
  long rate = 256 * 1024;
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Moves i on to the value, so the loop's own increment then skips it: for "--points 50" at
    // index 1 it returns argv[2], and parsing resumes at index 3.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--points") {
      options.points = std::stoi(value());
    } else if (arg == "--seed") {
      options.seed = static_cast<unsigned>(std::stoul(value()));
    } else if (arg == "--rate") {
      options.rate = std::stol(value());
    } else {
      throw std::invalid_argument("unknown option " + arg);
    }
  }
  // Zero points would pass without testing anything, since 0 completed equals 0 asked for. A rate
  // of 0 is what main gives the good server, so it cannot serve as the throttled one.
  if (options.points < 1 || options.rate < 1) throw std::invalid_argument("bad --points/--rate");
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  try {
    options = ParseOptions(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velmor_bench_crash: %s\nusage: velmor_bench_crash [--points N] "
                         "[--seed S] [--rate BYTES_PER_SECOND]\n", e.what());
    return 2;
  }
  std::string tmpl = (fs::temp_directory_path() / "velmor-crash-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so the path is copied into `work` only afterwards.
  if (mkdtemp(tmpl.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path work = tmpl;
  // Stays 1 when an exception leaves the block below, so that path reports failure and still
  // reaches the clean-up.
  int status = 1;
  try {
    // Both servers belong to the try block and are destroyed before the work folder is removed.
    const Server slow(work, "slow", VELMOR_DEMO_CONTENT_ROOT_DIR, options.rate);
    const Server good(work, "good", VELMOR_DEMO_CONTENT_ROOT_DIR, 0);

    // How long an uninterrupted first start takes through the throttled server: the kill
    // moments are spread over it.
    const auto started = Clock::now();
    {
      Process whole(PlayerArgs(work / "calibrate", slow), work / "calibrate.out");
      const std::optional<int> exit = whole.Wait(120);
      // An empty result, meaning no exit within 120 s, also differs from GAME_STARTED and is
      // treated as a failure.
      if (exit != GAME_STARTED) {
        throw std::runtime_error("an uninterrupted first start did not complete:\n" + whole.Out());
      }
    }
    const double span = std::chrono::duration<double>(Clock::now() - started).count();
    fs::remove_all(work / "calibrate");
    std::printf("velmor_bench_crash: %d points over a %.1f s first start (%ld bytes/s, seed %u)\n",
                options.points, span, options.rate, options.seed);
    // Shows the heading before the long loop even when stdout is a pipe and buffered.
    std::fflush(stdout);

    // The seed fixes the relative moments, while the seconds scale with the measured span: a draw
    // a quarter of the way into an 8 s span kills at 2 s.
    std::mt19937 random(options.seed);
    std::uniform_real_distribution<double> moment(0.0, span);
    int completed = 0, corrupt = 0, damaged = 0, leftovers = 0, finishedBeforeKill = 0;
    for (int point = 0; point < options.points; ++point) {
      const fs::path data = work / fmt::format("data-{}", point);
      const double killAt = moment(random);
      {
        Process first(PlayerArgs(data, slow), work / "killed.out");
        // The wait doubles as the delay before the kill. A start that ends earlier is counted but
        // still goes through the checks.
        if (first.Wait(killAt).has_value()) ++finishedBeforeKill;
        first.Kill(SIGKILL);
        // The player must be gone before its folder is examined, or files could still change
        // during the checks.
        first.Wait(30);
      }
      // Checked before the next start as well, because that start could replace a bad file and
      // hide it. A file that stays bad is counted twice, which does not alter the verdict.
      corrupt += CorruptBundles(data);
      damaged += DamagedStores(data);
      Process next(PlayerArgs(data, good), work / "next.out");
      const std::optional<int> exit = next.Wait(120);
      if (exit == GAME_STARTED) {
        ++completed;
      } else {
        // -1 stands for a start that had not ended after 120 s.
        std::fprintf(stderr, "  point %d (killed at %.2f s): next start ended %d\n%s\n", point,
                     killAt, exit.value_or(-1), next.Out().c_str());
      }
      corrupt += CorruptBundles(data);
      damaged += DamagedStores(data);
      leftovers += LeftoverFiles(data);
      fs::remove_all(data);
    }
    std::printf("  next starts completed:           %d of %d\n", completed, options.points);
    std::printf("  first starts done before kill:   %d\n", finishedBeforeKill);
    std::printf("  corrupt bundles accepted:        %d\n", corrupt);
    std::printf("  damaged preference stores:       %d\n", damaged);
    std::printf("  temp/part files after the start: %d\n", leftovers);
    // Starts that finished before their kill are reported but do not affect the result.
    const bool ok = completed == options.points && corrupt == 0 && damaged == 0 && leftovers == 0;
    std::printf("%d passed, %d failed\n", ok ? 1 : 0, ok ? 0 : 1);
    status = ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velmor_bench_crash: %s\n", e.what());
  }
  std::error_code ec;
  fs::remove_all(work, ec);
  return status;
}
