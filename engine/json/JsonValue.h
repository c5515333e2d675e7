#pragma once
// The JSON document type of the engine: an object keeps its members in insertion order, so
// records written from C++ keep their declaration order.

#include <nlohmann/json.hpp>

namespace velmor::engine {

using JsonValue = nlohmann::ordered_json;

}  // namespace velmor::engine
