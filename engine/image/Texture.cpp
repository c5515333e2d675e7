#include "engine/image/Texture.h"

#include <fmt/format.h>

#include <stdexcept>

#include "engine/image/AssetGarbage.h"

namespace velmor::engine::image {

std::shared_ptr<Texture> Texture::Create(std::string name, int width, int height,
                                         std::vector<std::uint8_t> rgba) {
  if (width <= 0 || height <= 0) {
    throw std::invalid_argument(
        fmt::format("texture '{}': size {}x{} is not positive", name, width, height));
  }
  const auto expected = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4;
  if (rgba.size() != expected) {
    throw std::invalid_argument(fmt::format("texture '{}': {}x{} needs {} RGBA bytes, got {}", name,
                                            width, height, expected, rgba.size()));
  }
  auto texture = std::make_shared<Texture>(Key{}, std::move(name), width, height, std::move(rgba));
  AssetGarbage::Register(texture);
  return texture;
}

Texture::Texture(Key, std::string name, int width, int height, std::vector<std::uint8_t> rgba)
    : name_(std::move(name)), width_(width), height_(height), pixels_(std::move(rgba)) {}

std::uint32_t Texture::PixelAt(int x, int y) const {
  if (destroyed_) throw std::out_of_range(fmt::format("texture '{}' is destroyed", name_));
  if (x < 0 || y < 0 || x >= width_ || y >= height_) {
    throw std::out_of_range(
        fmt::format("texture '{}': pixel ({}, {}) outside {}x{}", name_, x, y, width_, height_));
  }
  const std::size_t at = (static_cast<std::size_t>(y) * width_ + x) * 4;
  return (std::uint32_t{pixels_[at]} << 24) | (std::uint32_t{pixels_[at + 1]} << 16) |
         (std::uint32_t{pixels_[at + 2]} << 8) | std::uint32_t{pixels_[at + 3]};
}

void Texture::Destroy() {
  destroyed_ = true;
  std::vector<std::uint8_t>().swap(pixels_);  // clear() would keep the capacity
}

void DestroyTexture(const std::shared_ptr<Texture>& texture) {
  if (texture) texture->Destroy();
}

}  // namespace velmor::engine::image
