#pragma once
// Writes RGBA8 pixels as PNG or JPEG: for tests and for generating sample pictures.

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <vector>

#include "engine/image/Texture.h"

namespace velmor::engine::image {

class ImageEncoder {
 public:
  // `rgba` holds width * height * 4 bytes, rows top to bottom. Throws std::invalid_argument for
  // a size mismatch and std::runtime_error when encoding fails.
  static std::vector<std::uint8_t> EncodePng(int width, int height,
                                             std::span<const std::uint8_t> rgba);
  static std::vector<std::uint8_t> EncodePng(const Texture& texture);
  // JPEG has no alpha: it is dropped. Quality 1..100.
  static std::vector<std::uint8_t> EncodeJpeg(int width, int height,
                                              std::span<const std::uint8_t> rgba, int quality = 90);
  // Writes a PNG file through a temp file and a rename, so a reader never sees half a picture.
  static void WritePngFile(const std::filesystem::path& path, int width, int height,
                           std::span<const std::uint8_t> rgba);
};

}  // namespace velmor::engine::image
