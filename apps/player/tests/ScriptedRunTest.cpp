// The parts of a scripted run that decide when the player presses a dialog's button and which
// exit status a failed start gets.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/player/FailureWatch.h"
#include "apps/player/PlayerExitStatus.h"
#include "apps/player/TipClicker.h"
#include "engine/log/Log.h"

namespace velmor::player {
namespace {

using engine::LogType;

// Built from the watch's own constant, so the test lines keep matching if the prefix changes.
const std::string PREFIX(FailureWatch::UPDATE_ERROR_PREFIX);

// Feeds the lines straight to OnLogLine, without the engine's log. An error line only leaves a
// cause behind; the launcher's message that follows turns it into the latest failure.
TEST(FailureWatchTest, TheLinesBeforeALauncherMessageGiveItsKind) {
  struct Line {
    LogType type;
    std::string text;
  };
  struct Case {
    const char* name;
    std::vector<Line> lines;
    FailureKind kind;
    int status;
  };
  // The same launcher text, ending in "(1)", appears after a full disk and after a corrupt bundle
  // and gives a different kind each time, so the earlier error lines decide. Without such a line
  // the message's own words count: the reply-data row has no error before it, and a plain start-up
  // failure falls back to Network. The download-size question carries the prefix too, yet must
  // stay None.
  const Case cases[] = {
      {"refused version request",
       {{LogType::Error, "version request ConnectionError: Connection refused"},
        {LogType::Log, PREFIX + "Poor network connection. Please check and try again."}},
       FailureKind::Network,
       EXIT_NETWORK_FAILURE},
      {"a message with no cause before it is a network failure",
       {{LogType::Log, PREFIX + "资源初始化失败，请重启客户端。(0)"}},
       FailureKind::Network,
       EXIT_NETWORK_FAILURE},
      {"full disk during a download",
       {{LogType::Error,
         "Failed to download bundle core_1.bundle from http://h/x: cannot write /d/core.part: "
         "No space left on device"},
        {LogType::Error, "content download failed: cannot write: No space left on device"},
        {LogType::Log, PREFIX + "网络状况不佳，热更失败，请重启客户端。(1)"}},
       FailureKind::DiskFull,
       EXIT_DISK_FULL},
      {"a corrupt bundle outranks the network errors around it",
       {{LogType::Error, "Failed to download bundle a.bundle from http://h/a: timed out"},
        {LogType::Error, "Bundle b.bundle failed verification and was deleted: digest"},
        {LogType::Log, PREFIX + "网络状况不佳，热更失败，请重启客户端。(1)"}},
       FailureKind::ContentIntegrity,
       EXIT_CONTENT_INTEGRITY},
      {"catalog digest mismatch",
       {{LogType::Error, "Failed to load content catalog_x: digest mismatch (the settings ...)"},
        {LogType::Log, PREFIX + "初始化异常，请重试。(1)"}},
       FailureKind::ContentIntegrity,
       EXIT_CONTENT_INTEGRITY},
      {"undecodable reply",
       {{LogType::Log, PREFIX + "热更数据错误，请联系客服！(0)"}},
       FailureKind::ReplyData,
       EXIT_REPLY_DATA_ERROR},
      {"game scene that does not load",
       {{LogType::Error, "EnterGame: loading the game code failed: Script.dll.bytes:3: boom"},
        {LogType::Log, PREFIX + "切换场景失败，请重启尝试。(1)"}},
       FailureKind::GameCode,
       EXIT_GAME_CODE_FAILURE},
      {"the download-size question is no failure",
       {{LogType::Log, PREFIX + "当前网络为非wifi下，此次更新内容大小为... 120.0M,是否下载?"}},
       FailureKind::None,
       EXIT_GAME_NOT_STARTED},
      {"a cause is forgotten once its message was shown",
       {{LogType::Error, "Bundle b.bundle failed verification and was deleted: digest"},
        {LogType::Log, PREFIX + "网络状况不佳，热更失败，请重启客户端。(1)"},
        {LogType::Log, PREFIX + "Poor network connection. Please check and try again."}},
       FailureKind::Network,
       EXIT_NETWORK_FAILURE},
      {"a warning names no cause",
       {{LogType::Warning, "Could not cache content catalog_x: No space left on device"},
        {LogType::Log, PREFIX + "网络状况不佳，热更失败，请重启客户端。(0)"}},
       FailureKind::Network,
       EXIT_NETWORK_FAILURE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new watch for each case, so that no cause left by one row colours the next.
    FailureWatch watch;
    for (const Line& l : c.lines) watch.OnLogLine(l.text, l.type);
    EXPECT_EQ(watch.Latest(), c.kind);
    EXPECT_EQ(ExitStatusOf(watch.Latest()), c.status);
    if (c.kind != FailureKind::None) {
      // LatestMessage gives the text without the prefix, so it is put back for the comparison. The
      // last line of each failing row must therefore be a launcher message.
      EXPECT_EQ(PREFIX + watch.LatestMessage(), c.lines.back().text);
    }
  }
}

// Both the wording and the number count: "(1)" after the resource-check text means Network, while
// "(1)" after another text gives None. Numbers 1 and 2 share a kind, and 3 is a data error.
TEST(FailureWatchTest, TheWebStartTipGivesItsKindByItsNumber) {
  EXPECT_EQ(ClassifyWebStartTip("检测资源失败，请检查网络并重试！(1)"), FailureKind::Network);
  EXPECT_EQ(ClassifyWebStartTip("检测资源失败，请检查网络并重试！(2)"), FailureKind::Network);
  EXPECT_EQ(ClassifyWebStartTip("检测资源失败，请检查网络并重试！(3)"), FailureKind::ReplyData);
  EXPECT_EQ(ClassifyWebStartTip("网络状况不佳，热更失败，请重启客户端。(1)"), FailureKind::None);
  EXPECT_EQ(ClassifyWebStartTip(""), FailureKind::None);
}

TEST(FailureWatchTest, ReadsTheEngineLogThroughItsHook) {
  // The watch has to exist before the lines are logged, as it is given none of them by hand.
  FailureWatch watch;
  engine::Log::SetConsole(engine::Log::Console::None);
  engine::Log::Error("加载Script.dll.bytes失败！");
  // The error alone shows up as evidence. After the launcher's message below, the kind has moved
  // to Latest and the evidence is back to None, ready for the next failure.
  EXPECT_EQ(watch.Evidence(), FailureKind::GameCode);
  engine::Log::Info(PREFIX + "初始化异常，请重试。(0)");
  // The console setting belongs to the log as a whole and not to this watch, so it is switched
  // back on for whatever runs next.
  engine::Log::SetConsole(engine::Log::Console::All);
  EXPECT_EQ(watch.Latest(), FailureKind::GameCode);
  EXPECT_EQ(watch.Evidence(), FailureKind::None);
}

// Requires the statuses to run from 0 without gaps or repeats.
TEST(ExitStatusTest, TheTableListsEveryStatusOnceInOrder) {
  int expected = 0;
  for (const ExitStatusInfo& e : ExitStatusTable()) {
    EXPECT_EQ(e.status, expected++);
    EXPECT_NE(std::string(e.meaning), "");
  }
  // After the loop the counter is one past the last status seen: entries 0, 1 and 2 would leave 3.
  // A status added after this last one must therefore be named here as well.
  EXPECT_EQ(expected, EXIT_DATA_FOLDER_UNUSABLE + 1);
}

// One frame per step: whether the dialog shows, its text, the time, and whether the clicker
// should press then.
TEST(TipClickerTest, PressesOncePerAppearanceAfterADoublingPause) {
  struct Step {
    bool shown;
    const char* text;
    double now;
    bool due;
    bool hiddenByPress = true;  // the press hides the dialog (a retry button)
  };
  // Each pause runs from the step in which the dialog appeared: shown at 1.01 with a pause of 2 s
  // it is due from 3.01, so 2.99 is too early and 3.02 is not. The step at exactly 1.0 shows that
  // the end of the pause itself counts as due; later steps lie slightly past it, clear of
  // rounding.
  const Step steps[] = {
      {true, "network", 0.0, false},  // appears: the first pause is 1 s
      {true, "network", 0.99, false},
      {true, "network", 1.0, true},    // pressed; the retry hides it
      {true, "network", 1.01, false},  // back at once with the same text: 2 s now
      {true, "network", 2.99, false},
      {true, "network", 3.02, true},
      {true, "network", 3.03, false},  // 4 s
      {true, "network", 7.02, false},
      {true, "network", 7.04, true},
      {true, "network", 7.05, false},  // 8 s
      {true, "network", 15.06, true},
      {true, "network", 15.07, false},  // 16 s
      {true, "network", 31.08, true},
      {true, "network", 31.09, false},  // 30 s at most, not 32
      {true, "network", 61.10, true},
      {true, "other error", 61.20, false},        // another message starts again at 1 s
      {true, "other error", 62.21, true, false},  // pressed, but the dialog stays up
      {true, "other error", 63.00, false},        // once per appearance: not again while it stays
      {true, "other error", 200.0, false},
      {false, "", 201.0, false},            // hidden, then shown again
      {true, "other error", 201.5, false},  // the same message after a press: 2 s
      {true, "other error", 203.6, true},
  };

  // One clicker goes through the whole table, because each pause depends on the presses before it.
  // Steps cannot be reordered or removed singly, and one wrong answer can make later steps fail
  // too, so the first failure is the one to read.
  TipClicker clicker;
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.text << " at " << s.now);
    const bool due = clicker.Due(s.shown, s.text, s.now);
    EXPECT_EQ(due, s.due);
    // Pressed is told whether the dialog is still up, the reverse of hiddenByPress. After a press
    // that hid it, the next shown step counts as a new appearance, even with no hidden step
    // between them. After one that did not, as at 62.21, nothing is due until a step reports it
    // hidden, here at 201.0.
    if (due) clicker.Pressed(!s.hiddenByPress);
  }
}

}  // namespace
}  // namespace velmor::player
