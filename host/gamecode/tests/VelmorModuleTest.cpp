/*
 * Checks the plumbing between game code and host: the table's installation, errors crossing into
 * Lua, records as JSON, and callbacks from other threads. A small test library adds Lua functions
 * that call the binding helpers directly, so they are tested without a platform or SDK. The
 * fixture renews the Lua state before each test and then installs the module and this library. The
 * callback tests share one held callback, which Lua fills through hold and the test body posts or
 * calls; posted calls run only when the main queue is drained.
 */
#include <gtest/gtest.h>

#include <lua5.4/lua.hpp>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/code/CodeRuntime.h"
#include "engine/code/CodeRuntimeError.h"
#include "engine/core/FrameLoop.h"
#include "engine/log/Log.h"
#include "host/gamecode/LuaBinding.h"
#include "host/gamecode/VelmorModule.h"

namespace velmor::host {
namespace {

using engine::code::CodeRuntime;

// The one slot through which Lua hands a callback to the test body. It outlives a single test, and
// each hold replaces what was there.
std::shared_ptr<LuaCallback>& Held() {
  static std::shared_ptr<LuaCallback> held;
  return held;
}

// A test library: hold(fn) keeps a callback, tojson(t) returns a table as JSON text,
// fromjson(text) returns it as a table, fail() throws a C++ exception.
void InstallTestLibrary(lua_State* L) {
  lua_pushcfunction(L, [](lua_State* L) {
    return Guarded(L, [](lua_State* L) {
      Held() = LuaCallback::FromArg(L, 1);
      return 0;
    });
  });
  lua_setglobal(L, "hold");
  lua_pushcfunction(L, [](lua_State* L) {
    return Guarded(L, [](lua_State* L) {
      const std::string json = ArgJsonObject(L, 1);
      lua_pushlstring(L, json.data(), json.size());
      return 1;
    });
  });
  lua_setglobal(L, "tojson");
  lua_pushcfunction(L, [](lua_State* L) {
    return Guarded(L, [](lua_State* L) {
      // Text that cannot be parsed is pushed as nil instead of raising an error.
      LuaValue::JsonTable(ArgString(L, 1)).Push(L);
      return 1;
    });
  });
  lua_setglobal(L, "fromjson");
  lua_pushcfunction(L, [](lua_State* L) {
    // The return type must be given, since a body that only throws would be deduced as void.
    return Guarded(L, [](lua_State*) -> int { throw std::runtime_error("host side failed"); });
  });
  lua_setglobal(L, "fail");
  lua_pushcfunction(L, [](lua_State* L) {
    return Guarded(L, [](lua_State* L) {
      const std::int32_t n = ArgInt32(L, 1);
      lua_pushinteger(L, n);
      return 1;
    });
  });
  lua_setglobal(L, "int32");
}

class VelmorModuleTest : public ::testing::Test {
 protected:
  // Both installers are added after the reset and still take effect in the current state, so a
  // test can use the functions right away.
  void SetUp() override {
    CodeRuntime::Reset();
    VelmorModule::Register();
    CodeRuntime::AddLibraryInstaller("test", InstallTestLibrary);
  }
  // Loads the snippet as the global function T and returns its result as text; an error the
  // snippet does not catch leaves here as a CodeRuntimeError.
  std::string Run(const std::string& code) {
    CodeRuntime::Instance().LoadAssembly("t" + std::to_string(++files_),
                                         "function T() " + code + " end");
    return CodeRuntime::Instance().CallFunction("T");
  }
  int files_ = 0;
};

TEST_F(VelmorModuleTest, TableIsInstalledInTheCurrentAndEveryLaterState) {
  EXPECT_EQ(Run("return type(velmor.log.info)"), "function");
  // Register is not called again: the installer it added also serves the new state.
  CodeRuntime::Reset();
  EXPECT_EQ(Run("return type(velmor) .. type(velmor.log)"), "tabletable");
}

TEST_F(VelmorModuleTest, HostFailuresArriveAsLuaErrorsThatGameCodeCanCatch) {
  struct Case {
    std::string call;
    std::string message;
  };
  // The numbers sit just outside what is accepted: 2^31 is 2147483648, one above the largest
  // 32-bit integer, and 1.5 has no integer form. The last table contains itself, so only a depth
  // limit ends the conversion.
  const std::vector<Case> cases = {
      {"velmor.log.info(5)", "bad argument #1 to 'info' (string expected, got number)"},
      {"velmor.log.warning()", "bad argument #1 to 'warning' (string expected, got no value)"},
      {"fail()", "host side failed"},
      {"int32(2^31)", "does not fit a 32-bit integer"},
      {"int32(1.5)", "bad argument #1 to 'int32' (integer expected, got number)"},
      {"hold('x')", "bad argument #1 to 'hold' (function expected, got string)"},
      {"tojson({1, x = 2})", "mixes text keys with other keys"},
      {"local t = {} t.self = t tojson(t)", "nests tables too deeply"},
  };
  for (const Case& c : cases) {
    const std::string got = Run("local ok, err = pcall(function() " + c.call +
                                " end) return tostring(ok) .. ' ' .. tostring(err)");
    EXPECT_NE(got.find("false "), std::string::npos) << c.call << " -> " << got;
    EXPECT_NE(got.find(c.message), std::string::npos) << c.call << " -> " << got;
  }
  // An uncaught one ends the call with the same message.
  try {
    // Without pcall the error ends the call and must reach C++ as an exception; the next line
    // catches the case where none comes.
    Run("velmor.log.error({})");
    FAIL() << "expected a failure";
  } catch (const engine::code::CodeRuntimeError& e) {
    EXPECT_NE(std::string(e.what()).find("string expected, got table"), std::string::npos);
  }
}

TEST_F(VelmorModuleTest, RecordsTravelAsJsonBothWaysWithoutTheirCallbacks) {
  // The function field is left out and the keys come out in sorted order, so the text can be
  // compared exactly.
  EXPECT_EQ(Run("return tojson({title = 'x', count = 3, ok = true, fail = function() end})"),
            R"({"count":3,"ok":true,"title":"x"})");
  // An empty Lua table could be a list or a record; here it becomes a record.
  EXPECT_EQ(Run("return tojson({})"), "{}");
  EXPECT_EQ(Run("return tojson({1, 'two', {a = 0.5}})"), R"([1,"two",{"a":0.5}])");
  // The JSON null leaves the field absent, so z reads as nil; the list keeps its length of 2.
  EXPECT_EQ(Run("local t = fromjson('{\"openId\":\"o\",\"n\":[1,2],\"z\":null}') "
                "return t.openId .. #t.n .. tostring(t.z)"),
            "o2nil");
  EXPECT_EQ(Run("return tostring(fromjson('{broken'))"), "nil");
  // The escapes become plain UTF-8: three bytes for the first character, and four for the
  // surrogate pair, which is a single character.
  EXPECT_EQ(Run("return tojson(fromjson([[{\"text\":\"\\u4e2d\\ud83d\\ude00\"}]]))"),
            "{\"text\":\"\xe4\xb8\xad\xf0\x9f\x98\x80\"}");
}

TEST_F(VelmorModuleTest, CallbacksFromAnyThreadRunOnTheMainLoopAndNeverOnAResetState) {
  Run("got = {} hold(function(a, b, t) got[#got + 1] = tostring(a) .. b .. t.k end)");
  std::thread other([] {
    // Sends a number, a text and a table, one of each kind the callback joins.
    Held()->Post({LuaValue(std::int64_t{7}), "x", LuaValue::JsonTable(R"({"k":"v"})")});
  });
  // Joining first makes sure the post has happened, so the zero below means the call is waiting,
  // not that it was never posted.
  other.join();
  // Nothing runs on the posting thread: the call waits for the main loop.
  EXPECT_EQ(Run("return #got"), "0");
  engine::FrameLoop::Main().Queue().RunPending();
  EXPECT_EQ(Run("return got[1]"), "7xv");

  // A callback that raises is logged and goes no further.
  std::vector<std::string> errors;
  // The hook writes to the local list by reference, so it has to be removed before the test ends.
  auto hook =
      engine::Log::AddHook([&](const std::string& text, const std::string&, engine::LogType type) {
        if (type == engine::LogType::Error) errors.push_back(text);
      });
  Run("hold(function() error('boom') end)");
  // Call runs the function at once on this thread, without the queue, so the error is already
  // logged at the next check.
  Held()->Call({});
  EXPECT_EQ(errors.size(), 1u);
  if (!errors.empty()) {
    EXPECT_NE(errors[0].find("boom"), std::string::npos);
  }
  engine::Log::RemoveHook(hook);

  // After a reset the callback belongs to a state that is gone: it is dropped.
  Run("hold(function() leaked = true end)");
  // Posted while the old state still exists, so the reset happens with the call already in the
  // queue.
  Held()->Post({});
  CodeRuntime::Reset();
  engine::FrameLoop::Main().Queue().RunPending();
  EXPECT_EQ(Run("return tostring(leaked)"), "nil");
  // Lets go of the callback here because the slot outlives the test, then runs whatever that left
  // in the queue.
  Held().reset();
  engine::FrameLoop::Main().Queue().RunPending();
}

}  // namespace
}  // namespace velmor::host
