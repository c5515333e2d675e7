#pragma once
// The code runtime: runs the game's downloadable code files in one sandboxed Lua 5.4 state.
//
// Every loaded file is a Lua source chunk named after its file name, run once in the same state,
// so a later file sees the globals an earlier one defined. The sandbox offers the base library
// (without dofile and loadfile, with a text-only load), string, table, math, utf8, coroutine and
// os.time/os.clock/os.difftime; no io, os, package, require or debug. Precompiled chunks are
// always refused. Memory is capped by the state's allocator; an optional instruction budget per
// call stops runaway code.
//
// Main loop only: the runtime has no lock.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/code/CodeLoadError.h"
#include "engine/code/CodeRuntimeError.h"
#include "engine/code/MetadataLoadResult.h"
#include "engine/code/MetadataMode.h"

struct lua_State;
struct lua_Debug;

namespace velmor::engine::code {

class CodeRuntime {
 public:
  struct Settings {
    // Total bytes the Lua state may hold; an allocation beyond it fails with "not enough memory".
    std::size_t memoryLimitBytes = std::size_t{256} * 1024 * 1024;
    // Lua instructions one call into the runtime (a file's top level, a CallFunction) may run,
    // counted in steps of INSTRUCTION_STEP; 0 means no limit.
    std::uint64_t instructionLimit = 0;
  };
  static constexpr int INSTRUCTION_STEP = 1000;

  using PrintHandler = std::function<void(const std::string& line)>;
  // Adds native libraries (global tables of C functions) to a fresh Lua state, after the
  // sandbox is open and before any code file loads. Runs inside a protected call: report
  // failures with lua_error/luaL_error, never a C++ exception.
  using LibraryInstaller = std::function<void(lua_State* state)>;

  // Installers run on every state the runtime creates from now on (Instance, Reset), in the
  // order they were added; an installer added under a name already present replaces it. The
  // current runtime, if one exists, gets the installer at once.
  static void AddLibraryInstaller(const std::string& name, LibraryInstaller installer);

  // The process-wide runtime, created with default settings on first use.
  static CodeRuntime& Instance();
  // Drops the runtime (its state, globals and loaded-file list) and starts a fresh one with
  // `settings`. For tests, and for the player to apply its limits before any code loads.
  static void Reset(const Settings& settings);
  static void Reset();

  explicit CodeRuntime(const Settings& settings);
  ~CodeRuntime();
  CodeRuntime(const CodeRuntime&) = delete;
  CodeRuntime& operator=(const CodeRuntime&) = delete;

  // Loads and runs one code file. Returns false (and logs a warning) when a file of that name was
  // already loaded: a file runs only once. Throws CodeLoadError for precompiled or empty-named
  // input, syntax errors and errors raised while the file's top level runs; a file that failed
  // is not listed as loaded.
  bool LoadAssembly(std::string_view fileName, std::span<const std::uint8_t> bytes);
  bool LoadAssembly(std::string_view fileName, std::string_view bytes);

  // Supplementary metadata for precompiled code: the Lua runtime needs none, so any non-empty
  // bytes are accepted with OK.
  MetadataLoadResult LoadMetadataForAOTAssembly(std::span<const std::uint8_t> bytes,
                                                MetadataMode mode);
  MetadataLoadResult LoadMetadataForAOTAssembly(std::string_view bytes, MetadataMode mode);

  // True when the global `globalName` holds a function.
  bool HasFunction(const std::string& globalName);
  // Calls global function `globalName` with string arguments and returns its first result as
  // text (tostring), or "" when it returned nothing or nil. Throws CodeRuntimeError when the
  // global is not a function or the call raised an error.
  std::string CallFunction(const std::string& globalName,
                           const std::vector<std::string>& args = {});

  // The Lua state, for native libraries that bind functions and keep references in it. Main loop
  // only; never call into it while game code runs except from a C function it called.
  lua_State* LuaState() { return state_.get(); }
  // Different for every runtime made in this process: something kept for one Lua state (a
  // function reference, say) checks it before use, so a Reset runtime is never touched.
  std::uint64_t Generation() const { return generation_; }

  // Names of the files loaded so far, in load order.
  const std::vector<std::string>& LoadedFiles() const { return loadedFiles_; }

  // Lua's print: each line goes to the engine log (information) and, when set, to this handler.
  void SetPrintHandler(PrintHandler handler) { printHandler_ = std::move(handler); }

  // A full garbage collection of the Lua state.
  void CollectGarbage();
  std::size_t MemoryInUse() const { return memory_.used; }
  const Settings& GetSettings() const { return settings_; }

 private:
  struct Memory {
    std::size_t used = 0;
    std::size_t limit = 0;
  };
  struct StateCloser {
    void operator()(lua_State* state) const;
  };

  static void* Allocate(void* ud, void* ptr, std::size_t oldSize, std::size_t newSize);
  static void CountHook(lua_State* state, lua_Debug* ar);
  static int Print(lua_State* state);
  static CodeRuntime& From(lua_State* state);

  static int OpenBody(lua_State* state);
  void OpenSandbox();
  void InstallLibrary(const std::string& name, const LibraryInstaller& installer);
  // Runs `body` protected with `context` as its only argument. Returns the Lua status; on error
  // leaves the message in `message` and the traceback (if any) in `traceback`.
  int RunProtected(int (*body)(lua_State*), void* context, std::string& message,
                   std::string& traceback);

  Settings settings_;
  Memory memory_;  // declared before state_: the allocator needs it until lua_close is done
  std::unique_ptr<lua_State, StateCloser> state_;
  std::uint64_t generation_ = 0;
  std::uint64_t instructionsUsed_ = 0;
  bool running_ = false;
  std::vector<std::string> loadedFiles_;
  PrintHandler printHandler_;
};

}  // namespace velmor::engine::code
