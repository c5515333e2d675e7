#pragma once
// A sprite: a texture, or a rectangle of it in texture pixels, with a pivot and a name.

#include <memory>
#include <optional>
#include <string>

#include "engine/image/Texture.h"

namespace velmor::engine::image {

class Sprite {
 public:
  // A rectangle in texture pixels, from the texture's top-left corner.
  struct Rect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    bool operator==(const Rect&) const = default;
  };
  // The pivot, relative to the rectangle: (0, 0) one corner, (1, 1) the other, (0.5, 0.5) centre.
  struct Pivot {
    float x = 0.5f;
    float y = 0.5f;
    bool operator==(const Pivot&) const = default;
  };

  // The whole texture with a centred pivot. Throws std::invalid_argument for a null texture, or
  // a rect that is empty or reaches outside the texture.
  explicit Sprite(std::shared_ptr<Texture> texture);
  Sprite(std::shared_ptr<Texture> texture, Rect rect, Pivot pivot, std::string name = {});

  static std::shared_ptr<Sprite> Create(std::shared_ptr<Texture> texture);
  static std::shared_ptr<Sprite> Create(std::shared_ptr<Texture> texture, Rect rect, Pivot pivot,
                                        std::string name = {});

  const std::shared_ptr<Texture>& GetTexture() const { return texture_; }
  const Rect& GetRect() const { return rect_; }
  const Pivot& GetPivot() const { return pivot_; }
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  // The sprite's own size in pixels (its rect), what an image shows at native size.
  float Width() const { return rect_.width; }
  float Height() const { return rect_.height; }

 private:
  std::shared_ptr<Texture> texture_;
  Rect rect_;
  Pivot pivot_;
  std::string name_;
};

}  // namespace velmor::engine::image
