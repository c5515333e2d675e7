/*
 * Runs the game code's entry function when the component starts, and keeps the outcome in two
 * file-level variables that outlive the component.
 */
#include "engine/code/GameEntry.h"

#include <exception>

#include "engine/code/CodeRuntime.h"
#include "engine/log/Log.h"
#include "engine/scene/ComponentRegistry.h"

namespace velmor::engine::code {

namespace {

int startedCount = 0;
std::string lastResult;

}  // namespace

void GameEntry::Register() { ComponentRegistry::Register<GameEntry>(TYPE_NAME); }

int GameEntry::StartedCount() { return startedCount; }

const std::string& GameEntry::LastResult() { return lastResult; }

void GameEntry::Start() {
  CodeRuntime& runtime = CodeRuntime::Instance();
  try {
    // A missing entry gets its own message with the loaded-file count; HasFunction can throw too,
    // so it sits inside the try.
    if (!runtime.HasFunction(ENTRY_FUNCTION)) {
      Log::ErrorF("GameEntry: the game code has no global function {} ({} code files loaded)",
                  ENTRY_FUNCTION, runtime.LoadedFiles().size());
      return;
    }
    std::string result = runtime.CallFunction(ENTRY_FUNCTION);
    Log::InfoF("GameEntry: {} returned \"{}\"", ENTRY_FUNCTION, result);
    // Reached only when the call did not throw, so a failed start leaves both values as they were.
    lastResult = std::move(result);
    ++startedCount;
  } catch (const std::exception& e) {
    Log::ErrorF("GameEntry: {} failed: {}", ENTRY_FUNCTION, e.what());
  }
}

}  // namespace velmor::engine::code
