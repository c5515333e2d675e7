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

// The tables of one DHT segment, read as the decoder reads them: while bytes of the segment
// remain, a class/slot byte, 16 code counts and the codes. False when one announces more than
// the 256 codes a table holds (past the end of the input the decoder reads zeros).
bool HuffmanTablesFit(std::span<const std::uint8_t> b, std::size_t q, std::size_t end) {
  while (q < end) {
    std::size_t codes = 0;
    for (std::size_t i = q + 1; i < q + 17 && i < b.size(); ++i) codes += b[i];
    if (codes > 256) return false;
    q += 17 + codes;
  }
  return true;
}

// The decoder builds each Huffman table of a JPEG into arrays of 256 codes without checking
// the code counts of its DHT segment: a table announcing more writes past them. Checks every
// DHT segment the decoder could read: those among the headers (found as it finds them,
// skipping stray bytes between segments), and any after the first scan (progressive pictures
// define tables between scans; the entropy-coded data never holds FF C4). Anything else
// malformed is left to the decoder to refuse.
bool JpegHuffmanTablesFit(std::span<const std::uint8_t> b) {
  constexpr std::uint8_t SOI = 0xD8, EOI = 0xD9, SOS = 0xDA, DHT = 0xC4;
  // The start marker, after any number of fill bytes.
  std::size_t pos = 0;
  while (pos < b.size() && b[pos] == 0xFF) ++pos;
  if (pos == 0 || pos >= b.size() || b[pos] != SOI) return true;
  ++pos;
  auto segmentEnd = [&b](std::size_t at) {
    const std::size_t length = (std::size_t{b[at + 2]} << 8) | b[at + 3];
    return std::min(b.size(), at + 2 + length);
  };
  while (pos + 4 <= b.size()) {
    const std::uint8_t marker = b[pos + 1];
    if (b[pos] != 0xFF || marker == 0xFF) {  // a stray or fill byte
      ++pos;
      continue;
    }
    if (marker == SOI || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      pos += 2;
      continue;
    }
    if (marker == EOI) return true;
    const std::size_t end = segmentEnd(pos);
    if (marker == DHT && !HuffmanTablesFit(b, pos + 4, end)) return false;
    pos = std::max(end, pos + 4);
    if (marker == SOS) break;
  }
  for (; pos + 4 <= b.size(); ++pos) {
    if (b[pos] == 0xFF && b[pos + 1] == DHT && !HuffmanTablesFit(b, pos + 4, segmentEnd(pos))) {
      return false;
    }
  }
  return true;
}

// The decoder sizes its buffer for a PNG's image data by the lengths its chunks announce
// before reading them: a few bytes announcing gigabytes would take that memory. A chunk can
// never be longer than what is left of the file.
bool PngChunksFit(std::span<const std::uint8_t> b) {
  static constexpr std::uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (b.size() < 8 || !std::equal(SIGNATURE, SIGNATURE + 8, b.begin())) return true;
  std::size_t pos = 8;
  while (pos + 8 <= b.size()) {
    const std::uint64_t length = (std::uint64_t{b[pos]} << 24) | (std::uint64_t{b[pos + 1]} << 16) |
                                 (std::uint64_t{b[pos + 2]} << 8) | b[pos + 3];
    // Length, type, data and checksum.
    if (length + 12 > b.size() - pos) return false;
    if (std::equal(b.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                   b.begin() + static_cast<std::ptrdiff_t>(pos + 8), "IEND")) {
      return true;
    }
    pos += 12 + static_cast<std::size_t>(length);
  }
  return true;
}

}  // namespace

std::shared_ptr<Texture> ImageDecoder::Decode(std::span<const std::uint8_t> bytes,
                                              std::string name) {
  return Decode(bytes, std::move(name), MAX_DIMENSION);
}

std::string ImageDecoder::HeaderProblem(std::span<const std::uint8_t> bytes, int maxSide) {
  maxSide = std::clamp(maxSide, 1, MAX_DIMENSION);
  if (bytes.empty()) return "no bytes";
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return "file too large";
  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height,
                             &channels)) {
    return Reason("not a PNG or JPEG picture");
  }
  if (width <= 0 || height <= 0 || width > maxSide || height > maxSide) {
    return fmt::format("size {}x{} is outside 1..{} per side", width, height, maxSide);
  }
  return {};
}

std::shared_ptr<const std::uint8_t> ImageDecoder::DecodePixels(std::span<const std::uint8_t> bytes,
                                                               const std::string& name,
                                                               int maxSide, int* widthOut,
                                                               int* heightOut) {
  const int limit = std::clamp(maxSide, 1, MAX_DIMENSION);
  if (bytes.empty()) Fail(name, "no bytes");
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) Fail(name, "file too large");
  const auto size = static_cast<int>(bytes.size());

  if (!JpegHuffmanTablesFit(bytes)) Fail(name, "a JPEG Huffman table holds more than 256 codes");
  if (!PngChunksFit(bytes)) Fail(name, "a PNG chunk is longer than the file");

  // Read the header first so an absurd size is refused before any pixel memory is taken.
  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_memory(bytes.data(), size, &width, &height, &channels)) {
    Fail(name, Reason("not a PNG or JPEG picture"));
  }
  if (width <= 0 || height <= 0 || width > limit || height > limit) {
    Fail(name, fmt::format("size {}x{} is outside 1..{} per side", width, height, limit));
  }

  int decodedWidth = 0, decodedHeight = 0;
  std::shared_ptr<const std::uint8_t> pixels(
      stbi_load_from_memory(bytes.data(), size, &decodedWidth, &decodedHeight, &channels, 4),
      [](const std::uint8_t* p) { stbi_image_free(const_cast<std::uint8_t*>(p)); });
  if (!pixels) Fail(name, Reason("corrupt picture data"));
  if (decodedWidth != width || decodedHeight != height) {
    Fail(name, "decoded size differs from the header");
  }
  *widthOut = width;
  *heightOut = height;
  return pixels;
}

std::shared_ptr<Texture> ImageDecoder::Decode(std::span<const std::uint8_t> bytes,
                                              std::string name, int maxSide) {
  int width = 0, height = 0;
  // Decoded to be sure it decodes, and let go before the texture takes its copy of the file.
  DecodePixels(bytes, name, maxSide, &width, &height).reset();
  return Texture::CreateEncoded(std::move(name), width, height,
                                std::vector<std::uint8_t>(bytes.begin(), bytes.end()), maxSide);
}

std::shared_ptr<Texture> ImageDecoder::Decode(std::string_view bytes, std::string name) {
  return Decode(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                              bytes.size()),
                std::move(name));
}

}  // namespace velmor::engine::image
