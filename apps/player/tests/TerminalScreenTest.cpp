// The live block as a terminal shows it, through a model of the terminal, and the real player
// on a pseudo-terminal.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "apps/player/TerminalScreen.h"
#include "apps/player/TextWidth.h"
#include "apps/player/tests/VirtualTerminal.h"

namespace velmor::player {
namespace {

using ::testing::HasSubstr;

TEST(TextWidthTest, WideCharactersTakeTwoColumnsAndCutsKeepCharactersWhole) {
  struct Case {
    std::string text;
    int width;
  };
  const Case cases[] = {
      {"plain", 5},
      {"ネットワーク", 12},
      {"更新中（3.6MB）", 15},  // fullwidth parentheses
      {"e\xcc\x81", 1},         // e + combining acute accent
      {"┃ [ OK ]", 8},          // box drawing is narrow
      {"\xff", 1},              // an invalid byte still takes a column
  };
  for (const Case& c : cases) EXPECT_EQ(DisplayWidth(c.text), c.width) << c.text;

  EXPECT_EQ(FitToWidth("short", 10), "short");
  EXPECT_EQ(FitToWidth("a long status line", 8), "a long …");
  // A wide character that would straddle the limit is left out whole.
  EXPECT_EQ(FitToWidth("ネットワーク", 6), "ネッ…");
  EXPECT_EQ(DisplayWidth(FitToWidth("ネットワーク", 6)), 5);
}

// The screen's output, collected in memory and applied to the terminal model.
class LiveScreen {
 public:
  explicit LiveScreen(int columns) : terminal_(columns) {
    out_ = open_memstream(&buffer_, &size_);
    screen_ = std::make_unique<TerminalScreen>(out_, true, "velmor-player · sample 1.0.0 · ja");
    screen_->SetColumns(columns);
  }
  ~LiveScreen() {
    screen_.reset();
    std::fclose(out_);
    std::free(buffer_);
  }
  TerminalScreen& screen() { return *screen_; }
  // Applies what was written since the last call.
  std::vector<std::string> Seen() {
    std::fflush(out_);
    terminal_.Feed(std::string_view(buffer_ + fed_, size_ - fed_));
    fed_ = size_;
    return terminal_.Screen();
  }
  void Resize(int columns) {
    Seen();
    terminal_.Resize(columns);
    screen_->SetColumns(columns);
  }

 private:
  VirtualTerminal terminal_;
  std::FILE* out_ = nullptr;
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
  std::size_t fed_ = 0;
  std::unique_ptr<TerminalScreen> screen_;
};

LauncherScreenState Downloading(float progress) {
  LauncherScreenState s;
  s.canvas = true;
  s.status = "更新中です（3.65MB/3.74MB）。しばらくお待ちください…97.7%";
  s.progress = progress;
  return s;
}

LauncherScreenState Tip() {
  LauncherScreenState s = Downloading(0.5f);
  s.tipShown = true;
  s.tipTitle = "ご注意";
  s.tipText = "ネットワークの状態が良くありません。接続を確認して、もう一度お試しください。";
  s.tipButton = "確認";
  return s;
}

int Count(const std::vector<std::string>& rows, const std::string& part) {
  int n = 0;
  for (const std::string& r : rows) n += r.find(part) != std::string::npos ? 1 : 0;
  return n;
}

TEST(TerminalScreenTest, NarrowTerminalsAndWideTextsLeaveNothingStale) {
  for (int columns : {40, 80}) {
    SCOPED_TRACE(columns);
    LiveScreen live(columns);
    double now = 0;
    for (int i = 0; i <= 20; ++i) {
      DownloadFigures d;
      d.active = true;
      d.fetched = i * 100000;
      d.resumed = 2 * 1024 * 1024;
      d.speed = 1.0e6;
      d.eta = 3.0 - i * 0.1;
      live.screen().Show(Downloading(static_cast<float>(i) / 20.0f), d, now += 0.2);
      if (i == 7) live.screen().Message("error: 接続がタイムアウトしました (timed out after 30 s)");
      if (i == 10) live.screen().Show(Tip(), DownloadFigures{}, now += 0.2);
    }
    live.screen().Show(Tip(), DownloadFigures{}, now += 0.2);
    const std::vector<std::string> rows = live.Seen();
    for (const std::string& r : rows) EXPECT_LE(DisplayWidth(r), columns) << r;
    // Above the block: the message, once; the block itself once, with the dialog's key.
    EXPECT_EQ(Count(rows, "error: 接続が"), 1) << ::testing::PrintToString(rows);
    EXPECT_EQ(Count(rows, "velmor-player ·"), 1) << ::testing::PrintToString(rows);
    EXPECT_EQ(Count(rows, "Enter: press it"), 1) << ::testing::PrintToString(rows);
    // Nothing but the message (wrapped on as many rows as it needs) and the block.
    const std::size_t messageRows = static_cast<std::size_t>(
        (DisplayWidth("error: 接続がタイムアウトしました (timed out after 30 s)") + columns - 1) /
        columns);
    EXPECT_EQ(rows.size(), messageRows + 4u) << ::testing::PrintToString(rows);
    EXPECT_THAT(rows.front(), ::testing::StartsWith("error: "));
    EXPECT_THAT(rows[messageRows], ::testing::StartsWith("velmor-player ·"));
  }
}

TEST(TerminalScreenTest, ANarrowerTerminalIsRedrawnWithoutLeftovers) {
  LiveScreen live(80);
  live.screen().Show(Tip(), DownloadFigures{}, 0.0);
  live.screen().Line("scene: nothing yet");
  live.Resize(30);
  live.screen().Show(Tip(), DownloadFigures{}, 1.0);
  live.screen().Message("error: after the resize");
  std::vector<std::string> rows = live.Seen();
  EXPECT_EQ(Count(rows, "velmor-player"), 1) << ::testing::PrintToString(rows);
  EXPECT_EQ(Count(rows, "Enter: press it"), 1) << ::testing::PrintToString(rows);
  EXPECT_EQ(Count(rows, "error: after the resize"), 1) << ::testing::PrintToString(rows);
  for (std::size_t r = 1; r < rows.size(); ++r) {
    if (rows[r].find("error: after") == 0) continue;
    EXPECT_LE(DisplayWidth(rows[r]), 30) << rows[r];
  }
}

TEST(TerminalScreenTest, AStalledDownloadShowsStalledNotATimeLeft) {
  LiveScreen live(80);
  DownloadFigures stalled;
  stalled.active = true;
  stalled.fetched = 123456;
  stalled.eta = 500.0;
  stalled.stalled = true;
  live.screen().Show(Downloading(0.3f), stalled, 0.0);
  const std::vector<std::string> rows = live.Seen();
  EXPECT_EQ(Count(rows, "stalled"), 1) << ::testing::PrintToString(rows);
  EXPECT_EQ(Count(rows, "s left"), 0) << ::testing::PrintToString(rows);
}

// --- The real player on a pseudo-terminal ---

struct PtyRun {
  std::string output;
  int status = -1;
};

// Runs the player on a pseudo-terminal of `columns` columns; `during` runs once the output has
// been quiet for a moment (the dialog is up), with the terminal's master side.
PtyRun RunOnPty(const std::vector<std::string>& args, int columns,
                const std::function<void(int master, std::string& output)>& during) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = 40;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    std::vector<char*> argv;
    std::string exe = VELMOR_PLAYER_EXE;
    argv.push_back(exe.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::setenv("COLUMNS", "200", 1);  // the terminal's own answer wins
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  PtyRun run;
  auto readFor = [&](int quietMs, int limitMs) {
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(limitMs)) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, quietMs) <= 0) return true;  // quiet
      char buffer[4096];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) return false;  // the player is gone
      run.output.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  };
  // Until the dialog is up and nothing changes for a while.
  if (readFor(700, 8000) && during) during(master, run.output);
  readFor(20000, 30000);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::vector<std::string> FailingStart(const std::string& data) {
  return {"--data", data, "--login-url", "http://127.0.0.1:9/", "--content-host",
          "http://127.0.0.1:9", "--language", "ja", "--max-seconds", "3"};
}

TEST(PlayerOnATerminalTest, ErrorsStayAboveTheBlockAtFortyColumnsAndAfterAResize) {
  const std::filesystem::path data =
      std::filesystem::path(::testing::TempDir()) / ("pty_" + std::to_string(::getpid()));
  std::filesystem::remove_all(data);
  VirtualTerminal terminal(40);
  const PtyRun run = RunOnPty(FailingStart(data.string()), 40, [&](int master, std::string& out) {
    // What was drawn at 40 columns, then the terminal gets narrower.
    terminal.Feed(out);
    out.clear();
    winsize size{};
    size.ws_col = 32;
    size.ws_row = 40;
    terminal.Resize(32);
    ::ioctl(master, TIOCSWINSZ, &size);
  });
  terminal.Feed(run.output);
  const std::vector<std::string> rows = terminal.Screen();
  const std::string seen = ::testing::PrintToString(rows);
  EXPECT_EQ(run.status, 4) << seen;  // --max-seconds: a person could have answered
  EXPECT_EQ(Count(rows, "velmor-player ·"), 1) << seen;
  EXPECT_EQ(Count(rows, "velmor-player: gave up"), 1) << seen;
  EXPECT_GE(Count(rows, "error: version request"), 1) << seen;
  EXPECT_EQ(Count(rows, "Enter: press it"), 1) << seen;
  // The block, once, its rows within the narrower terminal.
  bool inBlock = false;
  for (const std::string& r : rows) {
    if (r.find("velmor-player ·") == 0) inBlock = true;
    if (inBlock && r.find("velmor-player: gave up") == 0) break;
    if (inBlock) {
      EXPECT_LE(DisplayWidth(r), 32) << r;
    }
  }
  std::filesystem::remove_all(data);
}

}  // namespace
}  // namespace velmor::player
