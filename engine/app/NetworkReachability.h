#pragma once
// How the device reaches the internet, as the device profile reports it.

#include <optional>
#include <string_view>

#include "engine/json/JsonCodec.h"

namespace velmor::engine {

enum class NetworkReachability {
  Offline,
  CarrierData,
  LocalAreaNetwork,
};

const char* NetworkReachabilityName(NetworkReachability reachability);
std::optional<NetworkReachability> ParseNetworkReachability(std::string_view name);

template <>
struct JsonCodec<NetworkReachability> {
  static bool Read(const JsonValue& j, NetworkReachability& out, JsonDecodeContext& ctx);
  static JsonValue Write(NetworkReachability v) { return NetworkReachabilityName(v); }
};

}  // namespace velmor::engine
