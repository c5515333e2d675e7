/*
 * Starts real server and player processes on loopback and hands their exit status, output and
 * report back to a test. A test creates a server over the fixture's temporary directory, calls
 * Start, passes PlayerArgs to RunPlayer, then calls Stop before reading what the server wrote. The
 * player's data directory lies in that same tree and outlives each run, so a second run within one
 * test meets whatever the first one left on disk.
 */
#pragma once
// What the end-to-end tests share: child processes, the content servers (velmor-devserver,
// nginx with the documented configuration) and the player run with its report.

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/FileDigest.h"
#include "velmor/SamplePaths.h"

namespace velmor::e2e {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

// Statuses of the player (its PlayerExitStatus.h).
constexpr int GAME_STARTED = 0;
constexpr int BAD_USAGE = 2;
constexpr int APPLICATION_QUIT = 3;
constexpr int DISK_FULL = 7;

using velmor::support::Accepts;
using velmor::support::FreePort;
using velmor::support::Process;
using velmor::support::ReadText;
using velmor::support::Sha256Hex;
using velmor::support::WaitFor;

// Owns a fresh directory and deletes it with everything in it on destruction. Pass it by
// reference: a copy would delete the same directory when it dies.
class TempTree {
 public:
  TempTree() {
    // mkdtemp replaces the X's in place, so it needs a writable buffer, and the string then holds
    // the real path. The directory is created with access for its owner only, which is why the
    // permissions are widened below.
    std::string tmpl = (fs::temp_directory_path() / "velmor-e2e-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
    // A root-started nginx serves through its worker user, who must be able to read it.
    fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  }
  ~TempTree() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// A content server process on a loopback port that stays the same across restarts.
class Server {
 public:
  virtual ~Server() = default;
  virtual void Start() = 0;
  virtual void Stop(int signal = SIGTERM) = 0;
  std::string BaseUrl() const { return fmt::format("http://127.0.0.1:{}", port_); }

 protected:
  // Chosen once per object, so BaseUrl is usable before Start and a player's arguments stay valid
  // across Stop and Start.
  int port_ = FreePort();
};

// Rate, fault scenario and request log are only stored by their setters and turned into arguments
// by Start, so changing them does not affect a running server.
class DevServerProcess : public Server {
 public:
  DevServerProcess(const TempTree& tree, fs::path root, std::int64_t rate = 0)
      : tree_(tree), root_(std::move(root)), rate_(rate) {}
  void Start() override {
    // Numbers the output files, so the second run writes devserver-2.out and the wait below cannot
    // match the ready line of the first.
    ++runs_;
    std::vector<std::string> args{VELMOR_DEVSERVER_EXE, "--root", root_.string(), "--port",
                                  std::to_string(port_), "--rate", std::to_string(rate_)};
    if (!faults_.empty()) args.insert(args.end(), {"--faults", faults_.string()});
    if (!requestLog_.empty()) args.insert(args.end(), {"--request-log", requestLog_.string()});
    process_ = std::make_unique<Process>(
        std::move(args), tree_ / fmt::format("devserver-{}.out", runs_),
        tree_ / fmt::format("devserver-{}.err", runs_));
    // The server counts as ready once it has printed its address. A failed ASSERT_TRUE returns
    // from Start alone; the calling test goes on unless it checks for the fatal failure itself.
    ASSERT_TRUE(
        WaitFor([this] { return process_->Out().find(" at http") != std::string::npos; }, 20))
        << process_->Err();
  }
  void Stop(int signal = SIGTERM) override {
    // Makes Stop harmless before Start or when called twice; the output of the last run is then
    // left as it was.
    if (!process_) return;
    process_->Kill(signal);
    process_->Wait(20);
    // Taken after the wait, because the closing line comes at the end of the run, and before the
    // reset, which drops the process object.
    lastOut_ = process_->Out();
    process_.reset();
  }
  void SetRate(std::int64_t rate) { rate_ = rate; }
  // A fault scenario for the next Start (empty: none).
  void SetFaults(fs::path scenario) { faults_ = std::move(scenario); }
  // The file the next Start appends its request log to (empty: none).
  void SetRequestLog(fs::path file) { requestLog_ = std::move(file); }
  // Bytes the last stopped run served, from its closing line.
  std::int64_t LastServed() const {
    // A closing line with "requests, 5120 bytes)" gives 5120. Without such a line, as before the
    // first Stop, the result is -1.
    std::smatch m;
    if (std::regex_search(lastOut_, m, std::regex(R"(requests, (\d+) bytes\))"))) {
      return std::stoll(m[1]);
    }
    return -1;
  }

 private:
  // Held by reference, so the tree must outlive the server.
  const TempTree& tree_;
  fs::path root_;
  std::int64_t rate_;
  fs::path faults_;
  fs::path requestLog_;
  int runs_ = 0;
  std::unique_ptr<Process> process_;
  std::string lastOut_;
};

class NginxProcess : public Server {
 public:
  NginxProcess(const TempTree& tree, fs::path root) : tree_(tree), root_(std::move(root)) {}
  void Start() override {
    const fs::path dir = tree_ / "nginx";
    fs::create_directories(dir / "tmp");
    // Doubled braces come out as literal ones, single ones are fmt fields. The temporary stream
    // closes at the end of this statement, so the file is complete before nginx reads it. "daemon
    // off" keeps nginx in the foreground as the child that Stop signals and waits for.
    std::ofstream(dir / "nginx.conf") << fmt::format(
        R"({user}worker_processes 1;
pid {dir}/nginx.pid;
error_log {dir}/error.log;
daemon off;
events {{ worker_connections 256; }}
http {{
  access_log {dir}/access.log;
  client_body_temp_path {dir}/tmp; proxy_temp_path {dir}/tmp; fastcgi_temp_path {dir}/tmp;
  uwsgi_temp_path {dir}/tmp; scgi_temp_path {dir}/tmp;
  server {{
    listen 127.0.0.1:{port};
    set $velmor_server_base "http://127.0.0.1:{port}";
    root {root};
    include {conf};
  }}
}}
)",
        fmt::arg("user", ::geteuid() == 0 ? "user root;\n" : ""), fmt::arg("dir", dir.string()),
        fmt::arg("port", port_), fmt::arg("root", root_.string()),
        fmt::arg("conf", VELMOR_NGINX_CONTENT_CONF));
    process_ = std::make_unique<Process>(
        std::vector<std::string>{VELMOR_NGINX_EXE, "-c", (dir / "nginx.conf").string(), "-p",
                                 dir.string()},
        dir / "stdout", dir / "stderr");
    // Readiness is probed by connecting to the port, not by looking for a line of output.
    ASSERT_TRUE(WaitFor([this] { return Accepts(port_); }, 20)) << process_->Err();
  }
  void Stop(int signal = SIGTERM) override {
    if (!process_) return;
    process_->Kill(signal);
    process_->Wait(20);
    process_.reset();
  }

 private:
  const TempTree& tree_;
  fs::path root_;
  std::unique_ptr<Process> process_;
};

// A status of -1 means the wait gave no exit status. The report is an empty object when the player
// wrote no file, and a discarded value when the file is not valid JSON.
struct PlayerRun {
  int status = -1;
  std::string out;
  std::string err;
  json report;
};

// Sums file sizes in the whole subtree. The extension includes its dot, as in ".part". A missing
// directory counts as 0, because the iterator then sets the error code and the loop never starts.
inline std::int64_t BytesOf(const fs::path& dir, const std::string& extension) {
  std::int64_t total = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file() && it->path().extension() == extension) {
      total += static_cast<std::int64_t>(it->file_size());
    }
  }
  return total;
}

// A PNG of width x height grey pixels, all zero: tiny on the wire, huge once decoded.
inline std::string GreyPng(std::uint32_t width, std::uint32_t height) {
  // PNG stores integers with the most significant byte first: 64 becomes 00 00 00 40.
  auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  // The length field counts the data alone, while the CRC covers type and data. An empty IEND is
  // therefore 12 bytes: length 0, type, CRC.
  auto chunk = [&](const std::string& type, const std::string& data) {
    std::string c = type + data;
    const std::uint32_t crc =
        static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(c.data()), c.size()));
    return be32(static_cast<std::uint32_t>(data.size())) + c + be32(crc);
  };
  z_stream z{};
  deflateInit(&z, 9);
  std::string idat;
  std::vector<unsigned char> row(width + 1, 0);  // filter byte 0, then the pixels
  std::vector<unsigned char> out(1 << 16);
  // Feeds the same zero row once per line, so memory use does not grow with the height of the
  // decoded image; 64 x 32 passes 32 rows of 65 bytes. The height must be at least 1, since only
  // the last row sends Z_FINISH and ends the stream.
  for (std::uint32_t y = 0; y < height; ++y) {
    z.next_in = row.data();
    z.avail_in = static_cast<uInt>(row.size());
    const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
    // A completely filled output buffer may mean deflate has more to give, so it is called again
    // until some space is left over.
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, flush);
      idat.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  std::string ihdr = be32(width) + be32(height) + std::string{8, 0, 0, 0, 0};  // 8-bit grey
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", idat) +
         chunk("IEND", "");
}

// GoogleTest builds a new fixture for each test, so tests share no directory and can run side by
// side.
class PlayerEndToEndTest : public ::testing::Test {
 public:
  // A copy of a content root, so a test may break it.
  fs::path CopyRoot(const fs::path& from) {
    // One copy per test: the target name is fixed, and fs::copy without an overwrite option throws
    // when it meets a file that already exists.
    const fs::path root = tree_ / "root";
    fs::copy(from, root, fs::copy_options::recursive);
    return root;
  }
  std::vector<std::string> PlayerArgs(const Server& server, std::vector<std::string> extra = {}) {
    return PlayerArgs(server.BaseUrl(), std::move(extra));
  }
  std::vector<std::string> PlayerArgs(const std::string& baseUrl,
                                      std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {VELMOR_PLAYER_EXE,
                                     "--data",
                                     (tree_ / "data").string(),
                                     "--login-url",
                                     baseUrl,
                                     "--content-host",
                                     baseUrl,
                                     "--frame-time",
                                     "0.0333",
                                     "--quit-after-game-frames",
                                     "3",
                                     "--max-seconds",
                                     "90",
                                     "--report",
                                     (tree_ / "report.json").string()};
    // Extra arguments go last, after the defaults.
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  PlayerRun RunPlayer(std::vector<std::string> args) {
    ++runs_;
    // Without this, a player that dies before writing its report would appear to have produced the
    // previous run's. Removing a file that is not there is no error.
    fs::remove(tree_ / "report.json");
    Process p(std::move(args), tree_ / fmt::format("player-{}.out", runs_),
              tree_ / fmt::format("player-{}.err", runs_));
    PlayerRun run;
    run.status = p.Wait(150).value_or(-1);
    run.out = p.Out();
    run.err = p.Err();
    std::ifstream in(tree_ / "report.json");
    // With exceptions off, a truncated report yields a discarded value and the test can still show
    // the player's output.
    run.report = in ? json::parse(in, nullptr, false) : json::object();
    return run;
  }
  fs::path Bundles() const { return tree_ / "data" / "content_bundles"; }
  // Every bundle the cache accepted is the one its name promises.
  void ExpectOnlyVerifiedBundles() {
    // If the player never created the directory, the loop does not run and the check passes.
    std::error_code ec;
    for (fs::directory_iterator it(Bundles(), ec), end; !ec && it != end; it.increment(ec)) {
      // Part files hold incomplete downloads, so their digest cannot be expected to match their
      // name yet.
      if (it->path().extension() != ".bundle") continue;
      EXPECT_EQ(Sha256Hex(it->path()), it->path().stem().string()) << it->path();
    }
  }

  TempTree tree_;
  int runs_ = 0;
};

}  // namespace velmor::e2e
