#pragma once
// A value passed to or returned by a function of the web page that hosts a mini-game build, or
// handed by the page to an entry point of ours: nothing, a boolean, a 32-bit integer or a text.
// Records travel as JSON texts.

#include <cstdint>
#include <string>
#include <variant>

namespace velmor::engine::page {

using PageValue = std::variant<std::monostate, bool, std::int32_t, std::string>;

// The text of a value; "" for anything that is not a text.
inline std::string PageText(const PageValue& value) {
  const std::string* text = std::get_if<std::string>(&value);
  return text ? *text : std::string();
}

// The boolean of a value; false for anything that is not a boolean.
inline bool PageBool(const PageValue& value) {
  const bool* b = std::get_if<bool>(&value);
  return b && *b;
}

// The integer of a value; 0 for anything that is not an integer.
inline std::int32_t PageInt(const PageValue& value) {
  const std::int32_t* i = std::get_if<std::int32_t>(&value);
  return i ? *i : 0;
}

}  // namespace velmor::engine::page
