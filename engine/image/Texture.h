#pragma once
// A decoded picture: width, height and RGBA8 pixels (rows top to bottom), with a name.
//
// Textures are shared: sprites and views hold them by shared pointer. DestroyTexture frees the
// pixels at once while the object stays readable as destroyed (its size and name remain), so a
// late reader sees "destroyed" rather than a dangling pointer. Every texture is registered with
// AssetGarbage, which counts the ones that nothing references any more.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace velmor::engine::image {

class Texture {
  struct Key {};

 public:
  // Throws std::invalid_argument unless width and height are positive and `rgba` holds exactly
  // width * height * 4 bytes.
  static std::shared_ptr<Texture> Create(std::string name, int width, int height,
                                         std::vector<std::uint8_t> rgba);

  Texture(Key, std::string name, int width, int height, std::vector<std::uint8_t> rgba);

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Empty once destroyed.
  std::span<const std::uint8_t> Pixels() const { return pixels_; }
  // The RGBA value at (x, y), y counted from the top. Throws std::out_of_range outside the
  // picture or after Destroy.
  std::uint32_t PixelAt(int x, int y) const;
  bool IsDestroyed() const { return destroyed_; }

  // Frees the pixels now. Idempotent.
  void Destroy();

 private:
  std::string name_;
  int width_;
  int height_;
  std::vector<std::uint8_t> pixels_;
  bool destroyed_ = false;
};

// Frees the texture's pixels at once; a null pointer is ignored.
void DestroyTexture(const std::shared_ptr<Texture>& texture);

}  // namespace velmor::engine::image
