/*
 * Converts reachability values to and from their names for JSON. Parsing compares against the same
 * switch that writes the names, so the two directions agree.
 */
#include "engine/app/NetworkReachability.h"

#include <string>

namespace velmor::engine {

const char* NetworkReachabilityName(NetworkReachability reachability) {
  switch (reachability) {
    case NetworkReachability::Offline:
      return "Offline";
    case NetworkReachability::CarrierData:
      return "CarrierData";
    case NetworkReachability::LocalAreaNetwork:
      return "LocalAreaNetwork";
  }
  // Reached only by a value that is none of the enumerators, such as a cast integer.
  return "Offline";
}

std::optional<NetworkReachability> ParseNetworkReachability(std::string_view name) {
  // A new enumerator belongs in this list too, or its name would be written but refused on
  // reading.
  for (const auto r : {NetworkReachability::Offline, NetworkReachability::CarrierData,
                       NetworkReachability::LocalAreaNetwork})
    if (name == NetworkReachabilityName(r)) return r;
  return std::nullopt;
}

bool JsonCodec<NetworkReachability>::Read(const JsonValue& j, NetworkReachability& out,
                                          JsonDecodeContext& ctx) {
  if (!j.is_string()) return ctx.Mismatch("reachability name", j);
  const auto r = ParseNetworkReachability(j.get_ref<const std::string&>());
  if (!r) return ctx.Fail("unknown reachability \"" + j.get<std::string>() + "\"");
  out = *r;
  return true;
}

}  // namespace velmor::engine
