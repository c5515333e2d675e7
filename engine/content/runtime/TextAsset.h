#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::engine::content {

// A text asset's bytes as they came out of its verified bundle (never re-read from disk).
struct TextAsset {
  std::string name;  // the address it was loaded from
  std::vector<std::uint8_t> bytes;

  std::string_view text() const {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
  }
};

}  // namespace velmor::engine::content
