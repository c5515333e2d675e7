#include "engine/image/ImageDecoder.h"

#include <fmt/format.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <memory>

namespace velmor::engine::image {
namespace {

std::string Subject(const std::string& name) {
  return name.empty() ? std::string("image") : fmt::format("image '{}'", name);
}

[[noreturn]] void Fail(const std::string& name, const std::string& why) {
  throw ImageDecodeError(fmt::format("cannot decode {}: {}", Subject(name), why));
}

std::string Reason(const char* fallback) {
  const char* reason = stbi_failure_reason();
  return reason ? fmt::format("{} ({})", fallback, reason) : std::string(fallback);
}

// The decoder builds each Huffman table of a JPEG into arrays of 256 codes without checking
// that the 16 code counts of the table's DHT segment stay within that: a table announcing more
// writes past them. Walks every marker segment (skipping entropy-coded data) and checks each
// table of each DHT segment. Anything else malformed is left to the decoder to refuse.
bool JpegHuffmanTablesFit(std::span<const std::uint8_t> b) {
  constexpr std::uint8_t SOI = 0xD8, EOI = 0xD9, SOS = 0xDA, DHT = 0xC4;
  if (b.size() < 2 || b[0] != 0xFF || b[1] != SOI) return true;
  std::size_t pos = 2;
  while (pos + 4 <= b.size()) {
    if (b[pos] != 0xFF) return true;
    const std::uint8_t marker = b[pos + 1];
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    if (marker == SOI || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      pos += 2;
      continue;
    }
    if (marker == EOI) return true;
    const std::size_t length = (std::size_t{b[pos + 2]} << 8) | b[pos + 3];
    if (length < 2) return true;
    const std::size_t end = std::min(b.size(), pos + 2 + length);
    if (marker == DHT) {
      std::size_t q = pos + 4;
      while (q + 17 <= end) {
        std::size_t codes = 0;
        for (std::size_t i = 0; i < 16; ++i) codes += b[q + 1 + i];
        if (codes > 256) return false;
        q += 17 + codes;
      }
    }
    pos = end;
    if (marker == SOS) {
      // Entropy-coded data up to the next marker other than a stuffed zero or a restart.
      while (pos + 1 < b.size() &&
             !(b[pos] == 0xFF && b[pos + 1] != 0 && b[pos + 1] != 0xFF &&
               !(b[pos + 1] >= 0xD0 && b[pos + 1] <= 0xD7))) {
        ++pos;
      }
    }
  }
  return true;
}

}  // namespace

std::shared_ptr<Texture> ImageDecoder::Decode(std::span<const std::uint8_t> bytes,
                                              std::string name) {
  if (bytes.empty()) Fail(name, "no bytes");
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) Fail(name, "file too large");
  const auto size = static_cast<int>(bytes.size());

  if (!JpegHuffmanTablesFit(bytes)) Fail(name, "a JPEG Huffman table holds more than 256 codes");

  // Read the header first so an absurd size is refused before any pixel memory is taken.
  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_memory(bytes.data(), size, &width, &height, &channels)) {
    Fail(name, Reason("not a PNG or JPEG picture"));
  }
  if (width <= 0 || height <= 0 || width > MAX_DIMENSION || height > MAX_DIMENSION) {
    Fail(name, fmt::format("size {}x{} is outside 1..{} per side", width, height, MAX_DIMENSION));
  }

  int decodedWidth = 0, decodedHeight = 0;
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(bytes.data(), size, &decodedWidth, &decodedHeight, &channels, 4),
      stbi_image_free);
  if (!pixels) Fail(name, Reason("corrupt picture data"));
  if (decodedWidth != width || decodedHeight != height) {
    Fail(name, "decoded size differs from the header");
  }
  const std::size_t byteCount = static_cast<std::size_t>(width) * height * 4;
  std::vector<std::uint8_t> rgba(pixels.get(), pixels.get() + byteCount);
  return Texture::Create(std::move(name), width, height, std::move(rgba));
}

std::shared_ptr<Texture> ImageDecoder::Decode(std::string_view bytes, std::string name) {
  return Decode(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                              bytes.size()),
                std::move(name));
}

}  // namespace velmor::engine::image
