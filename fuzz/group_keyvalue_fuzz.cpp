// The group file and the key-value texts of the build configuration: both parsers take any
// bytes, and what they return follows their splitting rules.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "host/config/GameBuildConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using velmor::host::GameBuildConfig;
  // Built from pointer and size, since the input has no terminating zero and may hold zero bytes
  // in the middle.
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const std::string& group : GameBuildConfig::ParseGroupText(text)) {
    velmor::fuzz::Check(!group.empty(), "an empty group");
    // Only the pair "\r\n" is ruled out; a lone '\r' or '\n' may stay inside a group.
    velmor::fuzz::Check(group.find("\r\n") == std::string::npos, "a group holds a line break");
    // A group has to be one unbroken piece of the text, so a parser that altered or joined
    // characters would fail here.
    velmor::fuzz::Check(text.find(group) != std::string::npos, "a group not taken from the text");
  }
  for (const auto& [key, value] : GameBuildConfig::ParseKeyValueString(text)) {
    // Both characters count as separators, so neither may remain in a key or, below, in a value.
    velmor::fuzz::Check(key.find('-') == std::string::npos && key.find('_') == std::string::npos,
                        "a key holds a separator");
    velmor::fuzz::Check(value.find('-') == std::string::npos && value.find('_') == std::string::npos,
                        "a value holds a separator");
  }
  // Does not depend on the input: an absent text must give an empty result.
  velmor::fuzz::Check(GameBuildConfig::ParseKeyValueString(std::nullopt).empty(),
                      "an absent text gives pairs");
  return 0;
}
