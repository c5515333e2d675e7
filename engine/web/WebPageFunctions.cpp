#include "engine/web/WebPageFunctions.h"

#include <emscripten.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "engine/page/PageEntryPoints.h"

extern "C" {
// From the module's JavaScript library: calls the page function and answers a JSON text made
// with malloc (freed here): {"value": V}, {"missing": true} or {"error": "text"}.
char* velmor_page_call(const char* name, const char* argsJson);
}

namespace velmor::engine::web {

namespace {

nlohmann::json ToJson(const page::PageValue& value) {
  if (const auto* b = std::get_if<bool>(&value)) return *b;
  if (const auto* i = std::get_if<std::int32_t>(&value)) return *i;
  if (const auto* s = std::get_if<std::string>(&value)) return *s;
  return nullptr;
}

page::PageValue FromJson(const nlohmann::json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number_integer()) {
    const auto i = value.get<std::int64_t>();
    if (i >= std::numeric_limits<std::int32_t>::min() &&
        i <= std::numeric_limits<std::int32_t>::max()) {
      return static_cast<std::int32_t>(i);
    }
    return std::to_string(i);
  }
  if (value.is_number()) return value.dump();
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return std::monostate{};
  return value.dump();  // an object or array from the page: its JSON text
}

}  // namespace

page::PageValue WebPageFunctions::Call(std::string_view name,
                                       const std::vector<page::PageValue>& args) {
  nlohmann::json list = nlohmann::json::array();
  for (const page::PageValue& arg : args) list.push_back(ToJson(arg));
  const std::string functionName(name);
  std::unique_ptr<char, decltype(&std::free)> answer(
      velmor_page_call(functionName.c_str(), list.dump().c_str()), &std::free);
  const nlohmann::json reply =
      answer ? nlohmann::json::parse(answer.get(), nullptr, false) : nlohmann::json();
  if (!reply.is_object()) {
    throw std::runtime_error("page function " + functionName + " gave no readable answer");
  }
  if (reply.value("missing", false)) throw page::MissingPageFunctionError(functionName);
  if (reply.contains("error")) {
    throw std::runtime_error("page function " + functionName +
                             " failed: " + reply["error"].get<std::string>());
  }
  return reply.contains("value") ? FromJson(reply["value"]) : page::PageValue{};
}

}  // namespace velmor::engine::web

// The page delivers a result: object name, entry point, and its argument as JSON (a text, a
// number, a boolean or null). Returns 1 when an entry point ran.
extern "C" EMSCRIPTEN_KEEPALIVE int velmor_page_deliver(const char* object, const char* entry,
                                                        const char* argJson) {
  using velmor::engine::page::PageValue;
  const nlohmann::json arg = nlohmann::json::parse(argJson ? argJson : "null", nullptr, false);
  PageValue value;
  if (arg.is_boolean()) {
    value = arg.get<bool>();
  } else if (arg.is_number_integer()) {
    value = static_cast<std::int32_t>(arg.get<std::int64_t>());
  } else if (arg.is_string()) {
    value = arg.get<std::string>();
  }
  return velmor::engine::page::PageEntryPoints::Deliver(object ? object : "", entry ? entry : "",
                                                        value)
             ? 1
             : 0;
}
