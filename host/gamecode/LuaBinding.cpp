/*
 * Moves values and calls between Lua and the host's C++ code. The argument readers check a stack
 * slot's type and throw, leaving Guarded to raise the Lua error; tables leave Lua as JSON text
 * through ToJson, and JSON comes back as tables through PushJson. A LuaCallback keeps a Lua
 * function in the registry with the runtime generation it was made in, so a call or release after
 * a reset does nothing. Post and the destructor reach the Lua state only through the main loop's
 * queue, while Call touches it directly.
 */
#include "host/gamecode/LuaBinding.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <lua5.4/lua.hpp>
#include <nlohmann/json.hpp>
#include <utility>

#include "engine/code/CodeRuntime.h"
#include "engine/core/FrameLoop.h"
#include "engine/log/Log.h"

namespace velmor::host {

using engine::Log;
using engine::code::CodeRuntime;

namespace luabinding {

void PushMessage(lua_State* L, const char* message) { lua_pushstring(L, message); }

void RaiseTop(lua_State* L) {
  lua_error(L);
  // lua_error does not return; this keeps the compiler's noreturn check quiet.
  std::terminate();
}

}  // namespace luabinding

namespace {

// Names the running host function for an error text. Stack level 0 is the C function itself, and
// Lua works out its name from the calling code, so a call that offers no name gets the general
// wording.
std::string Where(lua_State* L) {
  lua_Debug ar;
  if (lua_getstack(L, 0, &ar) && lua_getinfo(L, "n", &ar) && ar.name) {
    return fmt::format("'{}'", ar.name);
  }
  return "a host function";
}

// With a nil first argument to Pay this reads: bad argument #1 to 'Pay' (string expected, got
// nil). An argument left out altogether shows as "no value".
std::string ArgumentProblem(lua_State* L, int index, const char* expected) {
  return fmt::format("bad argument #{} to {} ({} expected, got {})", index, Where(L), expected,
                     luaL_typename(L, index));
}

// Tables at depths 0 to 31 are converted and one at depth 32 is refused, which also ends the
// recursion for a table that contains itself.
constexpr int kMaxJsonDepth = 32;

nlohmann::json ToJson(lua_State* L, int index, int depth) {
  index = lua_absindex(L, index);
  switch (lua_type(L, index)) {
    case LUA_TNIL:
      return nullptr;
    case LUA_TBOOLEAN:
      return static_cast<bool>(lua_toboolean(L, index));
    case LUA_TNUMBER:
      // Integers and floats stay distinct: 3 is written as 3, while 3.0 reaches the last return
      // and is written as 3.0.
      if (lua_isinteger(L, index)) return static_cast<std::int64_t>(lua_tointeger(L, index));
      if (!std::isfinite(lua_tonumber(L, index))) {
        throw GameCodeArgumentError("a record holds a number that is not finite");
      }
      return lua_tonumber(L, index);
    case LUA_TSTRING: {
      std::size_t size = 0;
      const char* text = lua_tolstring(L, index, &size);
      return std::string(text, size);
    }
    case LUA_TTABLE:
      break;
    default:
      throw GameCodeArgumentError(
          fmt::format("a record holds a {} value, which cannot travel", luaL_typename(L, index)));
  }
  if (depth >= kMaxJsonDepth) {
    throw GameCodeArgumentError("a record nests tables too deeply (or refers to itself)");
  }
  // lua_checkstack reports failure by its result, where luaL_checkstack would longjmp past the
  // json objects alive in these frames.
  if (!lua_checkstack(L, 3)) throw GameCodeArgumentError("a record is too deep for the stack");
  const lua_Unsigned length = lua_rawlen(L, index);
  std::size_t count = 0;
  bool allStrings = true;
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    ++count;
    if (lua_type(L, -2) != LUA_TSTRING) allStrings = false;
    lua_pop(L, 1);
  }
  // An empty table could be either kind; it becomes {} and so still reads as a record.
  if (count == 0) return nlohmann::json::object();
  // An array needs an entry count equal to the raw length: {10, 20} has 2 entries and length 2.
  // {10, x = 1} has 2 entries but length 1, so it is refused below.
  if (!allStrings && length == count) {
    nlohmann::json array = nlohmann::json::array();
    for (lua_Unsigned i = 1; i <= length; ++i) {
      lua_rawgeti(L, index, static_cast<lua_Integer>(i));
      // Unlike a function held under a text key, one inside an array makes this call throw.
      array.push_back(ToJson(L, -1, depth + 1));
      lua_pop(L, 1);
    }
    return array;
  }
  if (!allStrings) {
    throw GameCodeArgumentError("a record table mixes text keys with other keys");
  }
  nlohmann::json object = nlohmann::json::object();
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    // Callbacks never travel: a record's function fields stay on the Lua side.
    if (lua_type(L, -1) != LUA_TFUNCTION) {
      // The keys are known to be strings here. That matters because lua_tolstring turns a numeric
      // key into a string in place, which would confuse lua_next.
      std::size_t size = 0;
      const char* key = lua_tolstring(L, -2, &size);
      object[std::string(key, size)] = ToJson(L, -1, depth + 1);
    }
    lua_pop(L, 1);
  }
  return object;
}

void PushJson(lua_State* L, const nlohmann::json& value, int depth) {
  luaL_checkstack(L, 3, "JSON value too deep");
  switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      lua_pushnil(L);
      return;
    case nlohmann::json::value_t::boolean:
      lua_pushboolean(L, value.get<bool>());
      return;
    case nlohmann::json::value_t::number_integer:
      lua_pushinteger(L, static_cast<lua_Integer>(value.get<std::int64_t>()));
      return;
    case nlohmann::json::value_t::number_unsigned: {
      const auto u = value.get<std::uint64_t>();
      // Lua integers are signed 64-bit, so 9223372036854775807 still fits and 9223372036854775808
      // becomes a float.
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<lua_Integer>::max())) {
        lua_pushinteger(L, static_cast<lua_Integer>(u));
      } else {
        lua_pushnumber(L, static_cast<lua_Number>(u));
      }
      return;
    }
    case nlohmann::json::value_t::number_float:
      lua_pushnumber(L, value.get<double>());
      return;
    case nlohmann::json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      lua_pushlstring(L, text.data(), text.size());
      return;
    }
    case nlohmann::json::value_t::binary:
      lua_pushnil(L);
      return;
    case nlohmann::json::value_t::array: {
      lua_createtable(L, static_cast<int>(value.size()), 0);
      lua_Integer i = 1;
      for (const auto& item : value) {
        PushJson(L, item, depth + 1);
        // The index advances for null items too, so [1, null, 3] keeps 3 at index 3 and leaves
        // index 2 empty.
        lua_rawseti(L, -2, i++);
      }
      return;
    }
    case nlohmann::json::value_t::object:
      lua_createtable(L, 0, static_cast<int>(value.size()));
      for (const auto& [key, item] : value.items()) {
        lua_pushlstring(L, key.data(), key.size());
        PushJson(L, item, depth + 1);
        // Pops the key and value. A null member stores nil, so the Lua table has no such key.
        lua_rawset(L, -3);
      }
      return;
  }
  lua_pushnil(L);
}

// Carries Call's data into CallBody through one light userdata. It points into Call's frame, so it
// is valid only while that lua_pcall runs.
struct CallContext {
  int ref;
  const std::vector<LuaValue>* args;
};

// Runs inside Call's lua_pcall, so an error raised while pushing the arguments is caught the same
// way as one from the callback itself.
int CallBody(lua_State* L) {
  auto* c = static_cast<CallContext*>(lua_touserdata(L, 1));
  lua_rawgeti(L, LUA_REGISTRYINDEX, c->ref);
  const int nargs = static_cast<int>(c->args->size());
  luaL_checkstack(L, nargs + 2, "too many callback arguments");
  for (int i = 0; i < nargs; ++i) (*c->args)[static_cast<std::size_t>(i)].Push(L);
  lua_call(L, nargs, 0);
  return 0;
}

// lua_pcall runs this before the stack unwinds, so the traceback still shows where the error
// arose. Level 1 leaves the handler itself out.
int MessageHandler(lua_State* L) {
  const char* message = lua_tostring(L, 1);
  luaL_traceback(L, L, message ? message : "(error object is not a string)", 1);
  return 1;
}

}  // namespace

LuaValue LuaValue::JsonTable(std::string jsonText) {
  LuaValue value;
  value.value_ = Json{std::move(jsonText)};
  return value;
}

void LuaValue::Push(lua_State* L) const {
  if (std::holds_alternative<std::monostate>(value_)) {
    lua_pushnil(L);
  } else if (const bool* b = std::get_if<bool>(&value_)) {
    lua_pushboolean(L, *b);
  } else if (const std::int64_t* i = std::get_if<std::int64_t>(&value_)) {
    lua_pushinteger(L, static_cast<lua_Integer>(*i));
  } else if (const double* d = std::get_if<double>(&value_)) {
    lua_pushnumber(L, *d);
  } else if (const std::string* s = std::get_if<std::string>(&value_)) {
    lua_pushlstring(L, s->data(), s->size());
  } else if (const Json* j = std::get_if<Json>(&value_)) {
    nlohmann::json parsed = nlohmann::json::parse(j->text, nullptr, false);
    if (parsed.is_discarded()) {
      Log::WarningF("game code: a JSON value for a callback is malformed ({} bytes); nil passed",
                    j->text.size());
      lua_pushnil(L);
    } else {
      PushJson(L, parsed, 0);
    }
  }
}

std::string ArgString(lua_State* L, int index) {
  // The type is tested first because lua_tolstring would accept a number and change it to a string
  // in place.
  if (lua_type(L, index) != LUA_TSTRING) {
    throw GameCodeArgumentError(ArgumentProblem(L, index, "string"));
  }
  std::size_t size = 0;
  const char* text = lua_tolstring(L, index, &size);
  return std::string(text, size);
}

std::int32_t ArgInt32(lua_State* L, int index) {
  int isInteger = 0;
  const lua_Integer value = lua_tointegerx(L, index, &isInteger);
  // lua_tointegerx also accepts numeric strings, hence the type test: 3 and 3.0 pass, while "3"
  // and 3.5 are refused.
  if (lua_type(L, index) != LUA_TNUMBER || !isInteger) {
    throw GameCodeArgumentError(ArgumentProblem(L, index, "integer"));
  }
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    throw GameCodeArgumentError(
        fmt::format("bad argument #{} to {} ({} does not fit a 32-bit integer)", index, Where(L),
                    static_cast<long long>(value)));
  }
  return static_cast<std::int32_t>(value);
}

bool ArgBool(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TBOOLEAN) {
    throw GameCodeArgumentError(ArgumentProblem(L, index, "boolean"));
  }
  return lua_toboolean(L, index) != 0;
}

std::string ArgJsonObject(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TTABLE) {
    throw GameCodeArgumentError(ArgumentProblem(L, index, "table"));
  }
  // ToJson can throw halfway through a table walk with keys and values still pushed, so the stack
  // height is noted for both ways out.
  const int top = lua_gettop(L);
  nlohmann::json value;
  try {
    value = ToJson(L, index, 0);
  } catch (...) {
    lua_settop(L, top);
    throw;
  }
  lua_settop(L, top);
  return value.dump();
}

std::shared_ptr<LuaCallback> LuaCallback::FromArg(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TFUNCTION) {
    throw GameCodeArgumentError(ArgumentProblem(L, index, "function"));
  }
  // luaL_ref pops what it stores, so a copy is pushed and the caller's stack is left as it was.
  // The slot number means something only within this state, which is why the generation is stored
  // beside it.
  lua_pushvalue(L, index);
  const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  return std::shared_ptr<LuaCallback>(new LuaCallback(ref, CodeRuntime::Instance().Generation()));
}

void LuaCallback::Call(const std::vector<LuaValue>& args) const {
  CodeRuntime& runtime = CodeRuntime::Instance();
  if (runtime.Generation() != generation_) return;  // the state it belonged to is gone
  lua_State* L = runtime.LuaState();
  const int top = lua_gettop(L);
  CallContext context{ref_, &args};
  lua_pushcfunction(L, MessageHandler);
  lua_pushcfunction(L, CallBody);
  lua_pushlightuserdata(L, &context);
  // The handler sits at top + 1, below CallBody and its one argument, and lua_pcall finds it by
  // that position.
  const int status = lua_pcall(L, 1, 0, top + 1);
  if (status != LUA_OK) {
    const char* message = lua_tostring(L, -1);
    Log::ErrorF("game code: a callback failed: {}", message ? message : "(no message)");
  }
  lua_settop(L, top);
}

void LuaCallback::Post(std::vector<LuaValue> args) const {
  // The queued task owns a share of the callback, so it stays alive until the call even if other
  // owners let go. This needs the object to be held by a shared_ptr, which FromArg provides.
  std::shared_ptr<const LuaCallback> self = shared_from_this();
  engine::FrameLoop::Main().Queue().Post([self, args = std::move(args)]() { self->Call(args); });
}

LuaCallback::~LuaCallback() {
  // The last owner may let go on any thread: free the registry slot on the main loop.
  const int ref = ref_;
  const std::uint64_t generation = generation_;
  try {
    engine::FrameLoop::Main().Queue().Post([ref, generation]() {
      CodeRuntime& runtime = CodeRuntime::Instance();
      // After a reset the same slot number may belong to another function in the new state, so it
      // must not be freed there.
      if (runtime.Generation() == generation) {
        luaL_unref(runtime.LuaState(), LUA_REGISTRYINDEX, ref);
      }
    });
  } catch (...) {
    // Out of memory: the slot stays taken until the state closes.
  }
}

}  // namespace velmor::host
