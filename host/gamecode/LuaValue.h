#pragma once
// A value handed to game code: nil, a boolean, an integer, a number, a text, or a JSON object
// text that arrives in Lua as a table (how records reach the game code).

#include <cstdint>
#include <string>
#include <variant>

struct lua_State;

namespace velmor::host {

class LuaValue {
 public:
  LuaValue() = default;
  LuaValue(bool value) : value_(value) {}                        // NOLINT: implicit on purpose
  LuaValue(std::int64_t value) : value_(value) {}                // NOLINT
  LuaValue(std::int32_t value) : value_(std::int64_t{value}) {}  // NOLINT
  LuaValue(double value) : value_(value) {}                      // NOLINT
  LuaValue(std::string value) : value_(std::move(value)) {}      // NOLINT
  LuaValue(const char* value) : value_(std::string(value)) {}    // NOLINT

  // A JSON text pushed as the Lua value it denotes (objects and arrays as tables, null as nil).
  // Malformed text arrives as nil and is logged.
  static LuaValue JsonTable(std::string jsonText);

  // Pushes the value onto the Lua stack. May raise a Lua memory error: call only where a Lua
  // error may unwind (inside a protected call, with no C++ destructors pending).
  void Push(lua_State* L) const;

 private:
  struct Json {
    std::string text;
  };
  std::variant<std::monostate, bool, std::int64_t, double, std::string, Json> value_;
};

}  // namespace velmor::host
