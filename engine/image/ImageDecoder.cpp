#include "engine/image/ImageDecoder.h"

#include <fmt/format.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <climits>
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

std::shared_ptr<Texture> ImageDecoder::Decode(std::span<const std::uint8_t> bytes,
                                              std::string name, int maxSide) {
  const int limit = std::clamp(maxSide, 1, MAX_DIMENSION);
  if (bytes.empty()) Fail(name, "no bytes");
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) Fail(name, "file too large");
  const auto size = static_cast<int>(bytes.size());

  // Read the header first so an absurd size is refused before any pixel memory is taken.
  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_memory(bytes.data(), size, &width, &height, &channels)) {
    Fail(name, Reason("not a PNG or JPEG picture"));
  }
  if (width <= 0 || height <= 0 || width > limit || height > limit) {
    Fail(name, fmt::format("size {}x{} is outside 1..{} per side", width, height, limit));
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
