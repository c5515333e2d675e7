/*
 * Runs the player twice against one embedded server and one data folder, then compares the two
 * runs in a table. Run wraps RunChecked and turns its exceptions into exit statuses. For each
 * start, RunChecked builds the child's options, waits for the child, and combines the server's
 * counters with the JSON report the child wrote. The small helpers turn those reports into table
 * cells, with a dash where a time mark is absent. Success requires that both children succeed and
 * that the second one fetched nothing.
 */
#include "apps/player/Demo.h"

#include <fmt/format.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "apps/player/PlayerExitStatus.h"
#include "apps/player/RunReport.h"
#include "apps/player/TerminalScreen.h"
#include "engine/app/InstalledFiles.h"
#include "tools/devserver/DevServer.h"
#include "tools/devserver/DevServerError.h"
#include "velmor/PlayerPaths.h"

// POSIX leaves this declaration to the program; RunChild passes it on so the child inherits the
// environment.
extern char** environ;

namespace velmor::player {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// What one child run left behind: its exit status (-1 until it has run), its parsed report, and
// the server traffic during its lifetime.
struct Start {
  const char* title = "";
  int status = -1;
  json report;
  std::int64_t served = 0;
  std::int64_t requests = 0;
};

// Empty when the report lacks the mark, which lets callers tell a phase that was never reached
// from one at time 0.
std::optional<double> Mark(const Start& s, const char* name) {
  const json& marks = s.report.value("marks", json::object());
  if (!marks.contains(name)) return std::nullopt;
  return marks[name].get<double>();
}

std::string Span(const Start& s, const char* from, const char* to) {
  std::optional<double> a = from ? Mark(s, from) : std::optional<double>(0.0);
  std::optional<double> b = Mark(s, to);
  if (!a || !b) return "—";
  return fmt::format("{:.2f} s", *b - *a);
}

}  // namespace

std::string Demo::ContentRoot() {
  const std::string demo =
      engine::InstalledFiles::FindData("demo/content", VELMOR_DEMO_CONTENT_ROOT);
  if (fs::is_directory(demo)) return demo;
  return VELMOR_SAMPLE_CONTENT_ROOT;
}

// The server's own error is caught first to keep its separate status; any other standard exception
// means the game did not start.
int Demo::Run() {
  try {
    return RunChecked();
  } catch (const tools::devserver::DevServerError& e) {
    fmt::print(stderr, "velmor-player: demo server: {}\n", e.what());
    return EXIT_BAD_USAGE;
  } catch (const std::exception& e) {
    fmt::print(stderr, "velmor-player: demo: {}\n", e.what());
    return EXIT_GAME_NOT_STARTED;
  }
}

int Demo::RunChild(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"velmor-player"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> raw;
  // raw points into the strings of argv, so argv must be complete before this loop and must
  // outlive the spawn call. The list ends with a null pointer, as exec requires.
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  pid_t pid = 0;
  // This link names the running executable itself, so the child is the same program whatever path
  // or working directory it was started from.
  if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, raw.data(), environ) != 0) {
    throw std::runtime_error("cannot start the player again (/proc/self/exe)");
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  // Death by a signal follows the shell convention: signal 9 gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int Demo::RunChecked() {
  const std::string root = ContentRoot();
  if (!fs::exists(fs::path(root) / "version")) {
    throw std::runtime_error(
        fmt::format("no demo content at {} (build the targets velmor_demo_content and "
                    "velmor_sample_version_reply first)",
                    root));
  }
  tools::devserver::DevServerOptions serverOptions;
  serverOptions.root = root;
  // A negative rate means none was given, so DEFAULT_RATE applies; 0 is passed on and stands for
  // no throttling.
  serverOptions.bytesPerSecond =
      static_cast<std::int64_t>(options_.demoRate >= 0 ? options_.demoRate : DEFAULT_RATE);
  tools::devserver::DevServer server(serverOptions);
  server.Start();

  std::string work = (fs::temp_directory_path() / "velmor-demo-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, hence the writable string. The reports go into this
  // folder even when the caller names another data folder.
  if (mkdtemp(work.data()) == nullptr) throw std::runtime_error("cannot make a temp folder");
  std::string data = options_.data.empty() ? work + "/data" : options_.data;
  // Leftover files would let the first start skip downloads, and the comparison would mean
  // nothing.
  if (fs::exists(data) && !fs::is_empty(data)) {
    throw std::runtime_error(
        fmt::format("the demo wants a fresh data folder; {} is not empty", data));
  }

  fmt::print("velmor demo: serving {} at {}{}\n", root, server.BaseUrl(),
             serverOptions.bytesPerSecond > 0
                 ? fmt::format(" (throttled to {}/s per response, so the progress shows; "
                               "--demo-rate 0 lifts it)",
                               TerminalScreen::Bytes(serverOptions.bytesPerSecond))
                 : "");
  fmt::print("velmor demo: data folder {}\n", data);
  std::fflush(stdout);

  Start starts[2];
  starts[0].title = "first start (fresh install)";
  starts[1].title = "second start (same install)";
  for (int i = 0; i < 2; ++i) {
    Start& s = starts[i];
    PlayerOptions child = options_;
    // Without this the child would run the demo again and spawn children without end. The rate is
    // reset too, because it concerns only the server in this process.
    child.demo = false;
    child.demoRate = -1;
    child.data = data;
    // Addresses and limits the caller gave win over the demo's. Otherwise the child talks to the
    // embedded server and gets 30 game frames and 180 seconds as its limits, so that it ends by
    // itself.
    child.loginUrl = child.loginUrl.value_or(server.BaseUrl());
    child.contentHost = child.contentHost.value_or(server.BaseUrl());
    child.quitAfterGameFrames = child.quitAfterGameFrames.value_or(30);
    child.maxSeconds = child.maxSeconds.value_or(180);
    child.reportFile = fmt::format("{}/start-{}.json", work, i + 1);
    fmt::print("\n== {}\n", s.title);
    // Flushed so that buffered text of this process comes before the child's output when both go
    // to one pipe or file.
    std::fflush(stdout);
    // The server counts across both starts, so each start's share is a difference: 5000 bytes
    // before and 5200 after give 200.
    const std::int64_t servedBefore = server.BytesServed();
    const std::int64_t requestsBefore = server.RequestCount();
    s.status = RunChild(child.ToArguments());
    s.served = server.BytesServed() - servedBefore;
    s.requests = server.RequestCount() - requestsBefore;
    std::ifstream in(child.reportFile);
    // Parsing without exceptions yields a discarded value for broken JSON. It becomes an empty
    // object because value() throws on anything that is not an object.
    if (in) s.report = json::parse(in, nullptr, false);
    if (s.report.is_discarded()) s.report = json::object();
    // The first failing start decides the exit status. Returning here leaves the work folder in
    // place, so a log inside it can still be read.
    if (s.status != EXIT_GAME_STARTED) {
      fmt::print(stderr, "velmor demo: the {} ended with status {} (log: {}/player.log)\n", s.title,
                 s.status, data);
      return s.status;
    }
  }
  server.Stop();

  const Start& a = starts[0];
  const Start& b = starts[1];
  auto row = [&](const char* name, const std::string& x, const std::string& y) {
    fmt::print("  {:<34}{:>16}{:>16}\n", name, x, y);
  };
  // Shows "nothing" when the child reported no download, the size when it is a number, and a dash
  // otherwise.
  auto sizeOf = [](const Start& s) {
    return s.report.value("nothingToDownload", false)
               ? std::string("nothing")
               : (s.report.contains("downloadSize") && s.report["downloadSize"].is_number()
                      ? TerminalScreen::Bytes(s.report["downloadSize"].get<std::int64_t>())
                      : std::string("—"));
  };
  auto throughput = [](const Start& s) {
    std::optional<double> from = Mark(s, RunReport::SIZE_KNOWN);
    std::optional<double> to = Mark(s, RunReport::DOWNLOAD_DONE);
    // Requiring a positive duration also avoids a division by zero. 1048576 bytes between marks
    // 2.0 and 6.0 give 262144 bytes per second.
    if (!from || !to || *to <= *from) return std::string("—");
    const double bytes = static_cast<double>(s.report.value("fetchedBytes", std::int64_t{0}));
    return TerminalScreen::Bytes(static_cast<std::int64_t>(bytes / (*to - *from))) + "/s";
  };
  fmt::print("\n== summary\n");
  row("", "first start", "second start");
  row("start-up to the version check", Span(a, nullptr, RunReport::VERSION_CHECK),
      Span(b, nullptr, RunReport::VERSION_CHECK));
  row("version check, catalog, content",
      Span(a, RunReport::VERSION_CHECK, RunReport::CONTENT_READY),
      Span(b, RunReport::VERSION_CHECK, RunReport::CONTENT_READY));
  row("download size query", Span(a, RunReport::CONTENT_READY, RunReport::SIZE_KNOWN),
      Span(b, RunReport::CONTENT_READY, RunReport::SIZE_KNOWN));
  row("download", Span(a, RunReport::SIZE_KNOWN, RunReport::DOWNLOAD_DONE),
      Span(b, RunReport::SIZE_KNOWN, RunReport::DOWNLOAD_DONE));
  row("game scene active at", Span(a, nullptr, RunReport::SCENE_ACTIVE),
      Span(b, nullptr, RunReport::SCENE_ACTIVE));
  row("game code started at", Span(a, nullptr, RunReport::GAME_STARTED),
      Span(b, nullptr, RunReport::GAME_STARTED));
  row("to download", sizeOf(a), sizeOf(b));
  row("fetched into the caches",
      TerminalScreen::Bytes(a.report.value("fetchedBytes", std::int64_t{0})),
      TerminalScreen::Bytes(b.report.value("fetchedBytes", std::int64_t{0})));
  row("served (all requests)", fmt::format("{} / {}", TerminalScreen::Bytes(a.served), a.requests),
      fmt::format("{} / {}", TerminalScreen::Bytes(b.served), b.requests));
  row("download throughput", throughput(a), throughput(b));
  row("longest frame while downloading",
      fmt::format("{:.1f} ms", a.report.value("longestDownloadFrameMs", 0.0)), "—");
  fmt::print("  greeting of the game code: {}\n", b.report.value("greeting", std::string()));

  // The defaults are chosen to fail: a report without fetchedBytes counts as 1 byte, so missing
  // data cannot pass as a warm start.
  const bool warmFetchedNothing = b.report.value("nothingToDownload", false) &&
                                  b.report.value("fetchedBytes", std::int64_t{1}) == 0;
  if (!warmFetchedNothing) {
    fmt::print(stderr, "velmor demo: the second start downloaded again\n");
    return EXIT_GAME_NOT_STARTED;
  }
  // An empty option means the data folder lies inside work, so both go together. With a data
  // folder named by the caller, work stays with its reports. A failed removal does not change the
  // exit status.
  if (options_.data.empty()) {
    std::error_code ec;
    fs::remove_all(work, ec);
  }
  return EXIT_GAME_STARTED;
}

}  // namespace velmor::player
