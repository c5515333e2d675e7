#pragma once
// Request codes shared with the native SDKs.

#include <cstdint>

namespace velmor::host {

struct AotEventName {
  // Sent with the Android SDK's initialisation request; its result comes back with this code.
  static constexpr std::int32_t Aot_Init_Sdk = 999;
};

}  // namespace velmor::host
