/*
 * Holds a picture in one of two forms: raw pixels kept for the texture's lifetime, or the encoded
 * file, decoded on demand. Both factories validate, construct and then register the texture with
 * AssetGarbage. Readers go through Pixels(), which returns the kept pixels, reuses a decode
 * someone still holds, or decodes afresh. One mutex guards these buffers, and Destroy() empties
 * them all under it.
 */
#include "engine/image/Texture.h"

#include <fmt/format.h>

#include <stdexcept>

#include "engine/image/AssetGarbage.h"
#include "engine/image/ImageDecoder.h"

namespace velmor::engine::image {
namespace {

void CheckSize(const std::string& name, int width, int height) {
  if (width <= 0 || height <= 0) {
    throw std::invalid_argument(
        fmt::format("texture '{}': size {}x{} is not positive", name, width, height));
  }
}

}  // namespace

std::shared_ptr<Texture> Texture::Create(std::string name, int width, int height,
                                         std::vector<std::uint8_t> rgba) {
  CheckSize(name, width, height);
  // Widened before multiplying: 32768x16384 needs 2,147,483,648 bytes, one more than a 32-bit int
  // can hold.
  const auto expected = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4;
  if (rgba.size() != expected) {
    throw std::invalid_argument(fmt::format("texture '{}': {}x{} needs {} RGBA bytes, got {}", name,
                                            width, height, expected, rgba.size()));
  }
  auto texture = std::make_shared<Texture>(Key{}, std::move(name), width, height);
  auto owner = std::make_shared<const std::vector<std::uint8_t>>(std::move(rgba));
  // An aliasing pointer: it points at the bytes but shares ownership of the whole vector, so the
  // pixels are exposed without a copy.
  texture->kept_ = std::shared_ptr<const std::uint8_t>(owner, owner->data());
  AssetGarbage::Register(texture);
  return texture;
}

std::shared_ptr<Texture> Texture::CreateEncoded(std::string name, int width, int height,
                                                std::vector<std::uint8_t> encoded, int maxSide) {
  CheckSize(name, width, height);
  if (encoded.empty()) throw std::invalid_argument(fmt::format("texture '{}': no file", name));
  auto texture = std::make_shared<Texture>(Key{}, std::move(name), width, height);
  texture->encoded_ = std::move(encoded);
  // Kept because each later decode must apply the same limit that the file was accepted under.
  texture->maxSide_ = maxSide;
  AssetGarbage::Register(texture);
  return texture;
}

Texture::Texture(Key, std::string name, int width, int height)
    : name_(std::move(name)), width_(width), height_(height) {}

PixelData Texture::Pixels() const {
  // Held through the decode as well, so simultaneous readers wait and share one result instead of
  // each decoding the file.
  std::lock_guard<std::mutex> lock(mutex_);
  if (destroyed_) return {};
  if (kept_) return {kept_, ByteCount()};
  if (std::shared_ptr<const std::uint8_t> held = decoded_.lock()) return {held, ByteCount()};
  int width = 0, height = 0;
  std::shared_ptr<const std::uint8_t> owner =
      ImageDecoder::DecodePixels(encoded_, name_, maxSide_, &width, &height);
  // The file was checked when the texture was made, and it has not changed since.
  if (width != width_ || height != height_) {
    throw std::logic_error(fmt::format("texture '{}': its file now decodes to {}x{}, not {}x{}",
                                       name_, width, height, width_, height_));
  }
  // Stored as a weak pointer: the texture itself doesn't keep decoded pixels in memory, and once
  // the last reader lets go the next call decodes again.
  decoded_ = owner;
  return {std::move(owner), ByteCount()};
}

bool Texture::PixelsResident() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !destroyed_ && (kept_ || !decoded_.expired());
}

std::uint32_t Texture::PixelAt(int x, int y) const {
  if (destroyed_) throw std::out_of_range(fmt::format("texture '{}' is destroyed", name_));
  if (x < 0 || y < 0 || x >= width_ || y >= height_) {
    throw std::out_of_range(
        fmt::format("texture '{}': pixel ({}, {}) outside {}x{}", name_, x, y, width_, height_));
  }
  // Pixels() takes the mutex itself, and it isn't recursive, so this method must not hold it here.
  // For an encoded texture whose pixels nobody holds, every call decodes the whole picture; hold a
  // Pixels() result while reading many.
  const PixelData pixels = Pixels();
  // Catches a Destroy() that ran between the first check and the fetch.
  if (pixels.empty()) throw std::out_of_range(fmt::format("texture '{}' is destroyed", name_));
  // Rows are packed: in a 10-wide texture, pixel (1, 2) starts at byte (2 * 10 + 1) * 4 = 84. The
  // cast makes the product size_t. Red lands in the top byte, so FF 00 00 80 reads as 0xFF000080.
  const std::size_t at = (static_cast<std::size_t>(y) * width_ + x) * 4;
  return (std::uint32_t{pixels[at]} << 24) | (std::uint32_t{pixels[at + 1]} << 16) |
         (std::uint32_t{pixels[at + 2]} << 8) | std::uint32_t{pixels[at + 3]};
}

// Name and size survive, and repeating the call is harmless. Resetting kept_ gives up the
// texture's own share, so other owners of those pixels keep them.
void Texture::Destroy() {
  std::lock_guard<std::mutex> lock(mutex_);
  destroyed_ = true;
  kept_.reset();
  decoded_.reset();
  std::vector<std::uint8_t>().swap(encoded_);  // clear() would keep the capacity
}

void DestroyTexture(const std::shared_ptr<Texture>& texture) {
  if (texture) texture->Destroy();
}

}  // namespace velmor::engine::image
