/*
 * Runs a scene that holds one GameEntry component against four variants of game code and checks
 * what gets started, returned and logged. Each case loads its code into the shared CodeRuntime,
 * loads the scene with activation held back, and steps the main frame loop before and after
 * activating it. An ErrorCapture hooked into Log collects the lines written meanwhile, so the
 * checks can compare the started count, the last result and the error text.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "engine/code/CodeRuntime.h"
#include "engine/code/GameEntry.h"
#include "engine/core/FrameLoop.h"
#include "engine/log/Log.h"
#include "engine/scene/SceneManager.h"

namespace velmor::engine::code {
namespace {

constexpr const char* GAME_SCENE =
    R"({"objects":[{"name":"GameRoot","components":[{"type":"GameEntry","fields":{}}]}]})";

// Error lines written while it lives.
class ErrorCapture {
 public:
  ErrorCapture() {
    // The hook holds this, so the object must stay at one address until the destructor removes the
    // hook.
    id_ = Log::AddHook([this](const std::string& line, const std::string&, LogType type) {
      std::lock_guard<std::mutex> lock(mutex_);
      (type == LogType::Error ? errors_ : infos_).push_back(line);
    });
  }
  ~ErrorCapture() { Log::RemoveHook(id_); }
  std::vector<std::string> Errors() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy made under the lock, so the caller can read it while the hook keeps adding
    // lines.
    return errors_;
  }
  bool HasInfo(const std::string& line) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& l : infos_) {
      if (l == line) return true;
    }
    return false;
  }

 private:
  Log::HookId id_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> errors_;
  std::vector<std::string> infos_;
};

struct EntryCase {
  const char* name;
  const char* code;   // the game code loaded before the scene
  int started;        // StartedCount after the scene's first frames
  const char* error;  // part of the one error line expected, or nullptr for none
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

class GameEntryTest : public ::testing::TestWithParam<EntryCase> {};

// The scene names the component by its registered type; its Start runs the game code only
// once the scene is active, and never lets a failure out.
TEST_P(GameEntryTest, StartsTheGameCodeWhenItsSceneIsActive) {
  const EntryCase& c = GetParam();
  Log::SetConsole(Log::Console::None);
  FrameLoop::Main().UseFixedStep(1.0 / 30.0);
  GameEntry::Register();
  CodeRuntime::Instance().LoadAssembly("Script.dll.bytes", std::string_view(c.code));
  // Created after the code is loaded, so only lines from the scene load onwards are counted.
  ErrorCapture log;

  auto load = SceneManager::Instance().LoadScene("GameScene", GAME_SCENE, false);
  FrameLoop::Main().RunFrames(3);
  EXPECT_EQ(GameEntry::StartedCount(), 0) << "ran before its scene was active";

  load->Activate();
  FrameLoop::Main().RunFrames(3);
  EXPECT_EQ(GameEntry::StartedCount(), c.started);
  const std::vector<std::string> errors = log.Errors();
  if (c.error == nullptr) {
    EXPECT_TRUE(errors.empty()) << errors.front();
    // The 2 comes from the script's own 1 + 1, which shows that the function body was evaluated.
    EXPECT_EQ(GameEntry::LastResult(), "started 2");
    EXPECT_TRUE(log.HasInfo("GameEntry: GameMain returned \"started 2\""));
  } else {
    // ASSERT ends the test here on a wrong count, before errors[0] is read.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
    EXPECT_EQ(GameEntry::LastResult(), "");
  }
}

// Missing leaves GameMain undefined and NotAFunction sets it to 42, yet both expect the same
// message.
INSTANTIATE_TEST_SUITE_P(
    Cases, GameEntryTest,
    ::testing::Values(EntryCase{"Returns", "function GameMain() return 'started ' .. (1 + 1) end",
                                1, nullptr},
                      EntryCase{"Missing", "Script = {}", 0, "no global function GameMain"},
                      EntryCase{"NotAFunction", "GameMain = 42", 0, "no global function GameMain"},
                      EntryCase{"Raises", "function GameMain() error('boom from the game') end", 0,
                                "boom from the game"}),
    [](const ::testing::TestParamInfo<EntryCase>& info) { return info.param.name; });

}  // namespace
}  // namespace velmor::engine::code
