/*
 * Turns JSON text into a value, nothing or an error message, and values back into text. Parsing
 * goes through a blank check, a nesting scan and then nlohmann's parser, whose exceptions end here
 * as error results. The decode context's functions word the failures that the codecs meet later,
 * when a parsed value is read into a C++ type.
 */
#include "engine/json/Json.h"

#include <fmt/format.h>

namespace velmor::engine {

bool JsonDecodeContext::Mismatch(std::string_view expected, const JsonValue& found) {
  return Fail(fmt::format("expected {}, found {}", expected, JsonKindName(found)));
}

bool JsonDecodeContext::Fail(std::string_view message) {
  // Later failures do not overwrite the first. With an empty path, an array given for a record
  // reads "(root): expected object, found array".
  if (error.empty()) error = fmt::format("{}: {}", path.empty() ? "(root)" : path, message);
  return false;
}

const char* JsonKindName(const JsonValue& value) {
  switch (value.type()) {
    case JsonValue::value_t::null:
      return "null";
    case JsonValue::value_t::boolean:
      return "boolean";
    // Signed and unsigned storage is a library detail, so both get one name.
    case JsonValue::value_t::number_integer:
    case JsonValue::value_t::number_unsigned:
      return "integer";
    case JsonValue::value_t::number_float:
      return "number";
    case JsonValue::value_t::string:
      return "string";
    case JsonValue::value_t::array:
      return "array";
    case JsonValue::value_t::object:
      return "object";
    case JsonValue::value_t::binary:
      return "binary";
    case JsonValue::value_t::discarded:
      break;
  }
  return "invalid value";
}

namespace json_detail {

std::string IntegerTypeName(bool isSigned, std::size_t bytes) {
  // Four unsigned bytes give "unsigned 32-bit integer".
  return fmt::format("{}{}-bit integer", isSigned ? "" : "unsigned ", bytes * 8);
}

}  // namespace json_detail

namespace {

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Finds the first byte where arrays/objects nest deeper than the limit, or npos. Brackets
// inside strings do not count.
std::size_t FindTooDeep(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        // Skips the escaped byte, so that \" does not end the string.
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // With a limit of 512, the offset of the 513th open bracket is returned.
      if (++depth > limit) return i;
    } else if (c == ']' || c == '}') {
      // May go below zero on stray closers; the parser reports those.
      --depth;
    }
  }
  return std::string_view::npos;
}

}  // namespace

JsonResult<JsonValue> Json::Parse(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && IsJsonSpace(text[start])) ++start;
  if (start == text.size()) return JsonResult<JsonValue>::None();

  // Runs before the parser so that no deeper value is ever built for recursive code such as Dump
  // to walk.
  const std::size_t deep = FindTooDeep(text, MAX_DEPTH);
  if (deep != std::string_view::npos) {
    return JsonResult<JsonValue>::Fail(fmt::format(
        "malformed JSON: nesting deeper than {} levels at byte offset {}", MAX_DEPTH, deep));
  }
  try {
    JsonValue value = JsonValue::parse(text.begin(), text.end());
    if (value.is_null()) return JsonResult<JsonValue>::None();
    return JsonResult<JsonValue>::Of(std::move(value));
  } catch (const JsonValue::parse_error& e) {
    // nlohmann's text is "[json.exception.parse_error.101] parse error at line L, column C: ..."
    std::string_view what = e.what();
    const auto close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
    return JsonResult<JsonValue>::Fail(
        fmt::format("malformed JSON: {} (byte offset {})", what, e.byte));
  } catch (const std::exception& e) {
    // Reached by library errors that are not parse errors, such as the number overflow of 1e999;
    // these carry no byte offset.
    return JsonResult<JsonValue>::Fail(fmt::format("malformed JSON: {}", e.what()));
  }
}

std::string Json::Dump(const JsonValue& value) {
  // Indent -1 keeps everything on one line, and false leaves non-ASCII characters unescaped.
  return value.dump(-1, ' ', false, JsonValue::error_handler_t::replace);
}

}  // namespace velmor::engine
