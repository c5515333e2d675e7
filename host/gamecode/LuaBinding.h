#pragma once
// Helpers for the C functions the host module offers the game code.
//
// Lua reports errors by longjmp, which skips C++ destructors, and a C++ exception must never
// cross a Lua frame. So every C function of the module does its work in Guarded: the body uses
// the Arg* readers below (which throw GameCodeArgumentError, never luaL_check*), may throw any
// exception, and returns the number of results it pushed; Guarded turns an exception into a Lua
// error raised only after the body's locals are gone.

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "host/gamecode/GameCodeArgumentError.h"
#include "host/gamecode/LuaValue.h"

struct lua_State;

namespace velmor::host {

namespace luabinding {
// Pushes `message` as a Lua string.
void PushMessage(lua_State* L, const char* message);
// Raises the value on top of the stack as a Lua error (never returns).
[[noreturn]] void RaiseTop(lua_State* L);
}  // namespace luabinding

// `body` should capture nothing with a destructor (a captureless lambda or a plain function): a
// Lua error raised after it ran unwinds through this frame by longjmp.
template <typename Body>
int Guarded(lua_State* L, Body&& body) {
  bool failed = false;
  int results = 0;
  try {
    results = body(L);
  } catch (const std::exception& e) {
    luabinding::PushMessage(L, e.what());
    failed = true;
  } catch (...) {
    luabinding::PushMessage(L, "unknown C++ exception");
    failed = true;
  }
  if (failed) luabinding::RaiseTop(L);
  return results;
}

// Argument readers (1-based Lua stack index). Texts must be Lua strings (numbers are not
// converted); int32 must be integral numbers in range; bools must be booleans.
std::string ArgString(lua_State* L, int index);
std::int32_t ArgInt32(lua_State* L, int index);
bool ArgBool(lua_State* L, int index);
// A Lua table as JSON text (string keys become members; a table with keys 1..n an array;
// numbers integral when they are Lua integers). What the host's JSON mapper reads records from.
std::string ArgJsonObject(lua_State* L, int index);

// A Lua function kept for a later call: callbacks the game code hands to the host.
class LuaCallback : public std::enable_shared_from_this<LuaCallback> {
 public:
  // Throws GameCodeArgumentError when the argument is not a function.
  static std::shared_ptr<LuaCallback> FromArg(lua_State* L, int index);

  // Main loop only: calls the function now. A Lua error inside it is logged (with where it came
  // from) and goes no further; nothing happens when the runtime was reset since.
  void Call(const std::vector<LuaValue>& args) const;
  // Any thread: queues a Call on the main loop.
  void Post(std::vector<LuaValue> args) const;

  ~LuaCallback();
  LuaCallback(const LuaCallback&) = delete;
  LuaCallback& operator=(const LuaCallback&) = delete;

 private:
  LuaCallback(int ref, std::uint64_t generation) : ref_(ref), generation_(generation) {}
  int ref_;
  std::uint64_t generation_;
};

}  // namespace velmor::host
