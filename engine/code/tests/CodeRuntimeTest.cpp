/*
 * Exercises the code runtime through its public interface, with small Lua chunks standing for game
 * code. Each test starts from a fresh default runtime, and the tests about limits replace it with
 * one that has their own settings. Results live in Lua globals, so many tests load a chunk that
 * defines a probe function and read the answer back as text through CallFunction. Failures are
 * examined through the exception thrown.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <lua5.4/lua.hpp>
#include <mutex>
#include <string>
#include <vector>

#include "engine/code/CodeRuntime.h"
#include "engine/log/Log.h"

using ::testing::HasSubstr;
using velmor::engine::Log;
using velmor::engine::LogType;
using velmor::engine::code::CodeLoadError;
using velmor::engine::code::CodeRuntime;
using velmor::engine::code::CodeRuntimeError;
using velmor::engine::code::MetadataLoadResult;
using velmor::engine::code::MetadataMode;
using velmor::engine::code::ToString;

namespace {

class CodeRuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::SetConsole(Log::Console::None);
    // The runtime is process-wide: without this reset, globals, limits and loaded names would
    // carry over from the previous test, and a reused file name would be skipped.
    CodeRuntime::Reset();
  }
  // Looked up at each use rather than stored, because a Reset inside a test replaces the runtime
  // object.
  CodeRuntime& Runtime() { return CodeRuntime::Instance(); }

  // Runs `text` as a code file and expects it to fail; returns the error.
  CodeLoadError LoadFails(const std::string& name, const std::string& text) {
    try {
      Runtime().LoadAssembly(name, text);
    } catch (const CodeLoadError& e) {
      return e;
    }
    // ADD_FAILURE records the failure but does not leave the function, so a placeholder error is
    // still returned and the caller's checks run on.
    ADD_FAILURE() << name << " loaded but should have failed";
    return CodeLoadError(name, "", "");
  }
};

// A precompiled chunk, made by a separate, ordinary Lua state.
std::string Precompiled(const char* source) {
  lua_State* L = luaL_newstate();
  // Compiles without running and leaves the function on top of the stack, which is where lua_dump
  // takes it from.
  EXPECT_EQ(luaL_loadstring(L, source), LUA_OK);
  std::string out;
  // lua_dump delivers the chunk in pieces, so the writer appends each one by size, since binary
  // data may hold zero bytes; returning 0 tells it to continue. The final 0 keeps the debug
  // information.
  lua_dump(
      L,
      [](lua_State*, const void* p, size_t size, void* ud) {
        static_cast<std::string*>(ud)->append(static_cast<const char*>(p), size);
        return 0;
      },
      &out, 0);
  lua_close(L);
  return out;
}

TEST_F(CodeRuntimeTest, FilesRunInOrderOnceAndShareGlobals) {
  // `Runs or 0` makes the counter 1 on the first run. Running this text again would make it 2, and
  // running the skipped replacement would make it 100, so the "1" read at the end rules out both.
  EXPECT_TRUE(Runtime().LoadAssembly("dll_update/TEngine.Runtime.dll.bytes",
                                     "Runs = (Runs or 0) + 1\nBase = { greeting = 'hello' }"));
  EXPECT_TRUE(
      Runtime().LoadAssembly("dll_update/Script.dll.bytes",
                             "function GameMain(who) return Base.greeting .. ' ' .. who end"));
  // A second load of the same file is skipped: its top level must not run again.
  EXPECT_FALSE(Runtime().LoadAssembly("dll_update/TEngine.Runtime.dll.bytes", "Runs = 100"));

  EXPECT_EQ(Runtime().LoadedFiles(),
            (std::vector<std::string>{"dll_update/TEngine.Runtime.dll.bytes",
                                      "dll_update/Script.dll.bytes"}));
  EXPECT_EQ(Runtime().CallFunction("GameMain", {"player"}), "hello player");
  Runtime().LoadAssembly("check", "function GetRuns() return Runs end");
  EXPECT_EQ(Runtime().CallFunction("GetRuns"), "1");
}

TEST_F(CodeRuntimeTest, ByteSpanAndUtf8MarkAreAccepted) {
  // The text starts with the three-byte UTF-8 byte order mark, which is not valid Lua source, so
  // it has to be dropped before compiling. The \xBF escape ends by itself because 'V' is not a hex
  // digit.
  const std::string text = "\xEF\xBB\xBFValue = 42";
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  EXPECT_TRUE(Runtime().LoadAssembly("bom.lua", std::span<const std::uint8_t>(bytes)));
  Runtime().LoadAssembly("get", "function Get() return Value end");
  EXPECT_EQ(Runtime().CallFunction("Get"), "42");
}

TEST_F(CodeRuntimeTest, LoadErrorsNameTheFileAndLeaveItUnlisted) {
  struct Case {
    const char* text;
    const char* luaMessage;  // part of the runtime's own message
    const char* phase;
    // False for the syntax error: it is found before anything runs, so there is no stack to trace.
    bool traceback;
  };
  // Lua error values need not be strings: a plain table is reported by its type, while one with
  // __tostring supplies its own text.
  const Case cases[] = {
      {"local x = = 1", "Script.dll.bytes:1:", "compile", false},
      {"local a = 1\nerror('boom')", "Script.dll.bytes:2: boom", "run", true},
      {"local t = nil\nreturn t.field", "Script.dll.bytes:2: attempt to index a nil value", "run",
       true},
      {"error({})", "(error object is a table value)", "run", true},
      {"error(setmetatable({}, {__tostring = function() return 'custom' end}))", "custom", "run",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Every round reuses one file name, which works only while a failed file stays unlisted;
    // otherwise the second round would return false instead of throwing.
    CodeLoadError e = LoadFails("dll_update/Script.dll.bytes", c.text);
    EXPECT_EQ(e.FileName(), "dll_update/Script.dll.bytes");
    EXPECT_THAT(e.what(), HasSubstr("'dll_update/Script.dll.bytes'"));
    EXPECT_THAT(e.what(), HasSubstr(c.phase));
    EXPECT_THAT(e.LuaMessage(), HasSubstr(c.luaMessage));
    EXPECT_EQ(!e.Traceback().empty(), c.traceback) << e.Traceback();
  }
  EXPECT_TRUE(Runtime().LoadedFiles().empty());
  // The state stays usable after errors.
  EXPECT_TRUE(Runtime().LoadAssembly("ok", "Fine = true"));
}

TEST_F(CodeRuntimeTest, PrecompiledChunksAreRefused) {
  const std::string binary = Precompiled("Hacked = true");
  // Confirms the premise first: a binary Lua chunk begins with the escape byte and "Lua". ASSERT
  // ends the test here if that does not hold.
  ASSERT_EQ(binary.substr(0, 4), "\x1bLua");
  // The second input has a byte order mark in front, so the escape byte is no longer first and a
  // look at the very first byte would miss it.
  for (const std::string& bytes : {binary, "\xEF\xBB\xBF" + binary}) {
    CodeLoadError e = LoadFails("evil.bytes", bytes);
    EXPECT_THAT(e.what(), HasSubstr("precompiled"));
  }
  EXPECT_TRUE(Runtime().LoadedFiles().empty());
  EXPECT_FALSE(Runtime().HasFunction("Hacked"));
  // Hacked would be a boolean, for which HasFunction is false as well, so the probe reads the
  // global itself; "nil" shows that the chunk never ran.
  Runtime().LoadAssembly("probe", "function Probe() return tostring(Hacked) end");
  EXPECT_EQ(Runtime().CallFunction("Probe"), "nil");
}

TEST_F(CodeRuntimeTest, SandboxOffersOnlySafeLibraries) {
  // Compiles the expression and returns the type of its value: "os.execute" becomes `return
  // os.execute`, which yields "nil" when the field is absent. For a dotted name the table itself
  // must exist, as indexing nil raises an error.
  Runtime().LoadAssembly("probe", "function TypeOf(e) return type(load('return ' .. e)()) end");
  // The last entry reaches the string library through the metatable of string values, a second
  // route to dump.
  const char* absent[] = {"io",        "package",    "require",   "debug",       "dofile",
                          "loadfile",  "os.execute", "os.remove", "os.rename",   "os.exit",
                          "os.getenv", "os.tmpname", "os.date",   "string.dump", "('').dump"};
  for (const char* e : absent) {
    EXPECT_EQ(Runtime().CallFunction("TypeOf", {e}), "nil") << e;
  }
  const char* present[] = {"os.time",      "os.clock",   "os.difftime",  "string.format",
                           "table.concat", "math.floor", "utf8.char",    "coroutine.wrap",
                           "pcall",        "load",       "setmetatable", "collectgarbage"};
  for (const char* e : present) {
    EXPECT_EQ(Runtime().CallFunction("TypeOf", {e}), "function") << e;
  }
}

TEST_F(CodeRuntimeTest, LoadFromGameCodeIsTextOnly) {
  // load reports failure as nil plus a message instead of raising, so TryLoad turns either outcome
  // into text. FromReader supplies the source in pieces until parts[4] gives nil, which ends the
  // chunk as `return 6*7`.
  Runtime().LoadAssembly("loader", R"(
    function TryLoad(chunk, mode)
      local f, err = load(chunk, 'chunk', mode)
      if f then return 'loaded:' .. tostring(f()) end
      return 'refused:' .. err
    end
    function WithEnv() return load('return x', 'c', 't', { x = 5 })() end
    function FromReader()
      local parts, i = { 'return ', '6', '*7' }, 0
      return load(function() i = i + 1 return parts[i] end)()
    end
  )");
  const std::string binary = Precompiled("return 'bin'");
  // In standard Lua "b" asks for binary chunks and "bt" allows both kinds; neither request may let
  // one through here.
  for (const char* mode : {"b", "bt"}) {
    EXPECT_THAT(Runtime().CallFunction("TryLoad", {binary, mode}),
                HasSubstr("refused:attempt to load a binary chunk"))
        << mode;
  }
  EXPECT_EQ(Runtime().CallFunction("TryLoad", {"return 1 + 1", "t"}), "loaded:2");
  EXPECT_EQ(Runtime().CallFunction("WithEnv"), "5");
  EXPECT_EQ(Runtime().CallFunction("FromReader"), "42");
}

TEST_F(CodeRuntimeTest, MemoryLimitStopsGreedyCodeAndStateRecovers) {
  CodeRuntime::Settings settings;
  // Each stored string is a little over 1000 bytes, so 4 MiB (4,194,304 bytes) runs out within
  // about 4,190 rounds, far short of 1e9.
  settings.memoryLimitBytes = 4 * 1024 * 1024;
  CodeRuntime::Reset(settings);
  CodeLoadError e = LoadFails("greedy.lua", R"(
    Hog = {}
    for i = 1, 1e9 do Hog[i] = string.rep('x', 1000) .. i end
  )");
  EXPECT_THAT(e.LuaMessage(), HasSubstr("not enough memory"));
  EXPECT_LE(Runtime().MemoryInUse(), settings.memoryLimitBytes);

  // Hog is a global, so its strings stay reachable after the failure. Clearing it turns them into
  // garbage, which the full collection below then frees.
  Runtime().LoadAssembly("free", "Hog = nil\nfunction Ping() return 'pong' end");
  Runtime().CollectGarbage();
  EXPECT_LT(Runtime().MemoryInUse(), settings.memoryLimitBytes / 2);
  EXPECT_EQ(Runtime().CallFunction("Ping"), "pong");
}

TEST_F(CodeRuntimeTest, InstructionLimitStopsRunawayCode) {
  CodeRuntime::Settings settings;
  // Counted in steps of 1000 instructions, this is a budget of 200 steps.
  settings.instructionLimit = 200000;
  CodeRuntime::Reset(settings);
  // The last case loops inside a coroutine, which runs on its own Lua thread; the budget has to
  // hold there too.
  const char* runaway[] = {
      "while true do end",
      // Catching the error must not help: the budget stays spent.
      "while true do pcall(function() while true do end end) end",
      "coroutine.wrap(function() while true do end end)()",
  };
  for (const char* text : runaway) {
    CodeLoadError e = LoadFails(text, text);
    EXPECT_THAT(e.LuaMessage(), HasSubstr("instruction limit exceeded")) << text;
  }
  // Every call gets a fresh budget.
  Runtime().LoadAssembly("work",
                         "function Work() local s = 0 for i = 1, 1000 do s = s + i end "
                         "return s end");
  // The sum is 1000 * 1001 / 2 = 500500, and the loop needs only a few thousand instructions, well
  // within the budget of one call.
  EXPECT_EQ(Runtime().CallFunction("Work"), "500500");
  EXPECT_EQ(Runtime().CallFunction("Work"), "500500");
}

TEST_F(CodeRuntimeTest, PrintGoesToLogAndHandler) {
  std::mutex m;
  std::vector<std::string> logged;
  // The hook may see other log lines as well, so it keeps only those of type Log, and the check
  // below searches for the line instead of comparing the whole list. The mutex guards the list
  // between the hook and the test.
  auto hook = Log::AddHook([&](const std::string& text, const std::string&, LogType type) {
    std::lock_guard<std::mutex> lock(m);
    if (type == LogType::Log) logged.push_back(text);
  });
  std::vector<std::string> printed;
  Runtime().SetPrintHandler([&](const std::string& line) { printed.push_back(line); });
  Runtime().LoadAssembly("hello.lua", "print('Hello from game code', 1, nil, true)\nprint()");
  // The hook refers to local variables, so it must be gone before they are destroyed.
  Log::RemoveHook(hook);
  // print turns each argument into text and joins them with tabs, so nil and true appear as words;
  // with no arguments it still yields one empty line.
  EXPECT_EQ(printed, (std::vector<std::string>{"Hello from game code\t1\tnil\ttrue", ""}));
  std::lock_guard<std::mutex> lock(m);
  EXPECT_NE(std::find(logged.begin(), logged.end(), "Hello from game code\t1\tnil\ttrue"),
            logged.end());
}

TEST_F(CodeRuntimeTest, PrintHandlerFailuresStayOutOfGameCode) {
  bool refused = false;
  // The handler runs while p.lua is still executing, so its CallFunction re-enters a busy runtime.
  // That exception is caught on the spot and noted in `refused`, whereas "throw" lets one leave
  // the handler.
  Runtime().SetPrintHandler([&](const std::string& line) {
    if (line == "reenter") {
      try {
        Runtime().CallFunction("Anything");
      } catch (const CodeRuntimeError&) {
        refused = true;
      }
    }
    if (line == "throw") throw std::runtime_error("handler broke");
  });
  // Done is set by the last line, so it becomes true only if neither print stopped the file.
  EXPECT_TRUE(Runtime().LoadAssembly("p.lua", "print('reenter')\nprint('throw')\nDone = true"));
  EXPECT_TRUE(refused);
  Runtime().LoadAssembly("q.lua", "function IsDone() return Done end");
  EXPECT_EQ(Runtime().CallFunction("IsDone"), "true");
}

TEST_F(CodeRuntimeTest, CallFunctionResultsAndErrors) {
  Runtime().LoadAssembly("dll_update/Script.dll.bytes", R"(
    function GameMain(a, b) return a .. '+' .. b end
    function Nothing() end
    function Number() return 7 end
    function Fails() error('game code failed') end
    NotAFunction = 3
  )");
  EXPECT_TRUE(Runtime().HasFunction("GameMain"));
  EXPECT_FALSE(Runtime().HasFunction("NotAFunction"));
  EXPECT_FALSE(Runtime().HasFunction("Missing"));
  EXPECT_EQ(Runtime().CallFunction("GameMain", {"x", "y"}), "x+y");
  EXPECT_EQ(Runtime().CallFunction("Nothing"), "");
  EXPECT_EQ(Runtime().CallFunction("Number"), "7");

  struct Case {
    const char* name;
    const char* expected;
  };
  const Case failing[] = {
      {"Missing", "global 'Missing' is not a function (it is nil)"},
      {"NotAFunction", "(it is number)"},
      {"Fails", "dll_update/Script.dll.bytes:5: game code failed"},
  };
  for (const Case& c : failing) {
    try {
      Runtime().CallFunction(c.name);
      ADD_FAILURE() << c.name;
    } catch (const CodeRuntimeError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.expected)) << c.name;
    }
  }
}

TEST_F(CodeRuntimeTest, HostileGlobalsTableRaisesInsteadOfAborting) {
  // A metamethod on _G runs inside lookups made from C++; its error must come back as an
  // exception, never as an unprotected error that ends the process.
  Runtime().LoadAssembly("strict.lua", R"(
    setmetatable(_G, { __index = function(_, k) error('undefined global ' .. k, 2) end })
  )");
  // __index is consulted only for absent keys, so a missing name is what triggers the error.
  // HasFunction therefore throws here instead of returning false.
  EXPECT_THROW(Runtime().HasFunction("Missing"), CodeRuntimeError);
  EXPECT_THROW(Runtime().CallFunction("Missing"), CodeRuntimeError);
}

TEST_F(CodeRuntimeTest, MetadataIsAcceptedWhenPresent) {
  struct Case {
    std::string bytes;
    MetadataMode mode;
    MetadataLoadResult expected;
    const char* name;
  };
  // MetadataMode has int as its fixed underlying type, so casting 9 is well defined and gives a
  // value that matches no enumerator.
  const Case cases[] = {
      {"meta", MetadataMode::Superset, MetadataLoadResult::OK, "OK"},
      {"meta", MetadataMode::Exact, MetadataLoadResult::OK, "OK"},
      {"", MetadataMode::Superset, MetadataLoadResult::EMPTY_METADATA, "EMPTY_METADATA"},
      {"meta", static_cast<MetadataMode>(9), MetadataLoadResult::UNKNOWN_MODE, "UNKNOWN_MODE"},
  };
  for (const Case& c : cases) {
    const MetadataLoadResult code = Runtime().LoadMetadataForAOTAssembly(c.bytes, c.mode);
    EXPECT_EQ(code, c.expected) << c.name;
    EXPECT_STREQ(ToString(code), c.name);
  }
  EXPECT_EQ(static_cast<int>(MetadataLoadResult::OK), 0);
  EXPECT_STREQ(ToString(MetadataMode::Superset), "Superset");
  EXPECT_STREQ(ToString(MetadataMode::Exact), "Exact");
  // Metadata is not a code file, so accepting it adds no name to the list.
  EXPECT_TRUE(Runtime().LoadedFiles().empty());
}

TEST_F(CodeRuntimeTest, ResetStartsFromACleanState) {
  Runtime().LoadAssembly("a.lua", "Leftover = 1");
  CodeRuntime::Reset();
  EXPECT_TRUE(Runtime().LoadedFiles().empty());
  EXPECT_FALSE(Runtime().HasFunction("Leftover"));
  // This name was loaded before the reset; had the old list survived, the call would return false.
  EXPECT_TRUE(Runtime().LoadAssembly("a.lua", "function Leftover() end"));
}

}  // namespace
