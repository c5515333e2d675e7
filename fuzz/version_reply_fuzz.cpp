// The version service's reply through the JSON record mapper, as the version check decodes
// it: decoding never throws, and a decoded reply encodes to text that decodes to the same
// records.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/json/Json.h"
#include "fuzz/FuzzSupport.h"
#include "host/version/UrlVersionData.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using velmor::engine::Json;
  using velmor::host::UrlVersionData;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto decoded = Json::FromJson<UrlVersionData>(text);
  if (decoded.IsError()) velmor::fuzz::Check(!decoded.Error().empty(), "error without a message");
  if (!decoded.HasValue()) return 0;
  const auto again = Json::FromJson<UrlVersionData>(Json::ToJson(decoded.Value()));
  velmor::fuzz::Check(again.HasValue(), "an encoded reply does not decode");
  velmor::fuzz::Check(again.Value() == decoded.Value(), "round trip changed the reply");
  return 0;
}
