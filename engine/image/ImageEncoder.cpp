/*
 * Turns RGBA8 pixels into PNG or JPEG bytes in memory, and can put a PNG on disk. The size check
 * comes before the stb writer is called, since the writer gets a bare pointer and trusts the
 * dimensions. The writer hands its output to a callback that collects it in a vector. The file
 * path encodes first, so a bad size throws before a temp file exists.
 */
#include "engine/image/ImageEncoder.h"

#include <fmt/format.h>
#include <stb/stb_image_write.h>

#include <fstream>
#include <system_error>

namespace velmor::engine::image {
namespace {

// The stb writer may call this many times for one picture, so each piece goes after the earlier
// ones; `context` is the output vector passed as &out.
void Append(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

void CheckSize(int width, int height, std::span<const std::uint8_t> rgba) {
  // Non-positive sides are ruled out before the casts to unsigned, where a negative would turn
  // huge. The product is taken in 64 bits so it can't wrap as an int: 2x3 needs exactly 24 bytes.
  if (width <= 0 || height <= 0 ||
      rgba.size() != static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4) {
    throw std::invalid_argument(
        fmt::format("image encoder: {}x{} RGBA needs {} bytes, got {}", width, height,
                    static_cast<std::int64_t>(width) * height * 4, rgba.size()));
  }
}

}  // namespace

std::vector<std::uint8_t> ImageEncoder::EncodePng(int width, int height,
                                                  std::span<const std::uint8_t> rgba) {
  CheckSize(width, height, rgba);
  std::vector<std::uint8_t> out;
  // The last argument is the row stride in bytes: rows are tightly packed, four bytes per pixel.
  if (!stbi_write_png_to_func(Append, &out, width, height, 4, rgba.data(), width * 4)) {
    throw std::runtime_error("image encoder: PNG encoding failed");
  }
  return out;
}

std::vector<std::uint8_t> ImageEncoder::EncodePng(const Texture& texture) {
  if (texture.IsDestroyed()) {
    throw std::invalid_argument(
        fmt::format("image encoder: texture '{}' is destroyed", texture.Name()));
  }
  // The pixels are a temporary that lives until the call returns, so they stay held throughout the
  // encoding. Should the texture be destroyed after the check above, they come back empty and the
  // size check throws.
  return EncodePng(texture.Width(), texture.Height(), texture.Pixels());
}

std::vector<std::uint8_t> ImageEncoder::EncodeJpeg(int width, int height,
                                                   std::span<const std::uint8_t> rgba,
                                                   int quality) {
  CheckSize(width, height, rgba);
  if (quality < 1 || quality > 100) {
    throw std::invalid_argument(
        fmt::format("image encoder: JPEG quality {} not in 1..100", quality));
  }
  std::vector<std::uint8_t> out;
  if (!stbi_write_jpg_to_func(Append, &out, width, height, 4, rgba.data(), quality)) {
    throw std::runtime_error("image encoder: JPEG encoding failed");
  }
  return out;
}

void ImageEncoder::WritePngFile(const std::filesystem::path& path, int width, int height,
                                std::span<const std::uint8_t> rgba) {
  const std::vector<std::uint8_t> png = EncodePng(width, height, rgba);
  std::filesystem::path temp = path;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // Closing flushes the buffered bytes, so the test below also catches a write that fails only
    // at the end, such as on a full disk.
    out.close();
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(temp, ignored);
      throw std::runtime_error(fmt::format("image encoder: cannot write '{}'", temp.string()));
    }
  }
  std::error_code error;
  std::filesystem::rename(temp, path, error);
  if (error) {
    std::error_code ignored;
    // The non-throwing overload keeps a failed cleanup from replacing the rename error reported
    // below.
    std::filesystem::remove(temp, ignored);
    throw std::runtime_error(fmt::format("image encoder: cannot rename '{}' to '{}': {}",
                                         temp.string(), path.string(), error.message()));
  }
}

}  // namespace velmor::engine::image
