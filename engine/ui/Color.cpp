/*
 * Parses hex colour text by packing its digits into one 32-bit number, which is then cut into four
 * channels.
 */
#include "engine/ui/Color.h"

#include <cstdint>

namespace velmor::engine {

namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::optional<Color> Color::Parse(const std::string& text) {
  if ((text.size() != 7 && text.size() != 9) || text[0] != '#') return std::nullopt;
  std::uint32_t v = 0;
  for (std::size_t i = 1; i < text.size(); ++i) {
    int d = HexDigit(text[i]);
    if (d < 0) return std::nullopt;
    v = (v << 4) | static_cast<std::uint32_t>(d);
  }
  // Without alpha digits the colour is made opaque: #ff8000 becomes 0xff8000ff, which gives r 1, g
  // 128/255, b 0 and a 1.
  if (text.size() == 7) v = (v << 8) | 0xffu;
  auto channel = [v](int shift) { return static_cast<float>((v >> shift) & 0xffu) / 255.0f; };
  return Color{channel(24), channel(16), channel(8), channel(0)};
}

}  // namespace velmor::engine
