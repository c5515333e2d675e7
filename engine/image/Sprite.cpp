/*
 * Builds sprites whose rectangle is known to lie inside a texture. The whole-texture constructor
 * delegates to the full one, so both pass the same checks, and the factories merely wrap these
 * constructors in a shared pointer.
 */
#include "engine/image/Sprite.h"

#include <fmt/format.h>

#include <stdexcept>

namespace velmor::engine::image {
namespace {

const std::shared_ptr<Texture>& Checked(const std::shared_ptr<Texture>& texture) {
  if (!texture) throw std::invalid_argument("sprite needs a texture");
  return texture;
}

}  // namespace

// The texture is copied, not moved, because the rect argument reads it too and argument order is
// unspecified. Within the braces evaluation runs left to right, so the null check precedes the
// Height() call.
Sprite::Sprite(std::shared_ptr<Texture> texture)
    : Sprite(texture,
             Rect{0, 0, static_cast<float>(Checked(texture)->Width()),
                  static_cast<float>(texture->Height())},
             Pivot{}) {}

Sprite::Sprite(std::shared_ptr<Texture> texture, Rect rect, Pivot pivot, std::string name)
    : texture_(std::move(texture)), rect_(rect), pivot_(pivot), name_(std::move(name)) {
  // Tests the member, since the parameter has been moved from by now.
  Checked(texture_);
  // Touching the edge is allowed: in a 64-wide texture, x 32 with width 32 passes and x 33 fails.
  const auto w = static_cast<float>(texture_->Width());
  const auto h = static_cast<float>(texture_->Height());
  // Written so that NaN fails too.
  if (!(rect_.width > 0 && rect_.height > 0 && rect_.x >= 0 && rect_.y >= 0 &&
        rect_.x + rect_.width <= w && rect_.y + rect_.height <= h)) {
    throw std::invalid_argument(
        fmt::format("sprite '{}': rect ({}, {}, {}, {}) is empty or outside texture '{}' ({}x{})",
                    name_, rect_.x, rect_.y, rect_.width, rect_.height, texture_->Name(), w, h));
  }
}

std::shared_ptr<Sprite> Sprite::Create(std::shared_ptr<Texture> texture) {
  return std::make_shared<Sprite>(std::move(texture));
}

std::shared_ptr<Sprite> Sprite::Create(std::shared_ptr<Texture> texture, Rect rect, Pivot pivot,
                                       std::string name) {
  return std::make_shared<Sprite>(std::move(texture), rect, pivot, std::move(name));
}

}  // namespace velmor::engine::image
