#pragma once
// A picture: width, height and RGBA8 pixels (rows top to bottom), with a name.
//
// A texture made from pixels keeps them. A texture made from a picture file (ImageDecoder)
// keeps the file's bytes instead, a small fraction of the pixels' size, and decodes its pixels
// when something reads them: readers share one decoded copy, and it is freed when the last of
// them lets go. A launcher screen that nobody draws never holds its pictures decoded.
//
// Textures are shared: sprites and views hold them by shared pointer. DestroyTexture frees the
// pixels (and the file bytes) at once while the object stays readable as destroyed (its size
// and name remain), so a late reader sees "destroyed" rather than a dangling pointer; pixels a
// reader still holds stay valid until it lets go. Every texture is registered with
// AssetGarbage, which counts the ones that nothing references any more.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace velmor::engine::image {

// RGBA8 rows of a picture, held for as long as this object (or a copy) lives; empty when the
// texture has none (destroyed).
class PixelData {
 public:
  PixelData() = default;
  PixelData(std::shared_ptr<const std::uint8_t> owner, std::size_t size)
      : owner_(std::move(owner)), size_(owner_ ? size : 0) {}

  const std::uint8_t* data() const { return owner_.get(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const std::uint8_t* begin() const { return data(); }
  const std::uint8_t* end() const { return data() + size_; }
  const std::uint8_t& operator[](std::size_t i) const { return data()[i]; }
  operator std::span<const std::uint8_t>() const { return {data(), size_}; }

 private:
  std::shared_ptr<const std::uint8_t> owner_;
  std::size_t size_ = 0;
};

class Texture {
  struct Key {};

 public:
  // Throws std::invalid_argument unless width and height are positive and `rgba` holds exactly
  // width * height * 4 bytes.
  static std::shared_ptr<Texture> Create(std::string name, int width, int height,
                                         std::vector<std::uint8_t> rgba);
  // A texture of a picture file that decodes, within `maxSide` per side, to width x height.
  // ImageDecoder makes these once it has checked that the file decodes.
  static std::shared_ptr<Texture> CreateEncoded(std::string name, int width, int height,
                                                std::vector<std::uint8_t> encoded, int maxSide);

  Texture(Key, std::string name, int width, int height);

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  int Width() const { return width_; }
  int Height() const { return height_; }
  // The pixels, decoded now unless another reader holds them; empty once destroyed. Hold the
  // result while reading many pixels.
  PixelData Pixels() const;
  // The RGBA value at (x, y), y counted from the top. Throws std::out_of_range outside the
  // picture or after Destroy. A texture of a picture file decodes it for each call unless its
  // pixels are held by a reader.
  std::uint32_t PixelAt(int x, int y) const;
  bool IsDestroyed() const { return destroyed_; }
  // Whether the pixels are in memory now (kept, or decoded for a reader).
  bool PixelsResident() const;

  // Frees the pixels now. Idempotent.
  void Destroy();

 private:
  std::size_t ByteCount() const { return static_cast<std::size_t>(width_) * height_ * 4; }

  std::string name_;
  int width_;
  int height_;
  bool destroyed_ = false;
  std::shared_ptr<const std::uint8_t> kept_;  // pixels given at creation
  std::vector<std::uint8_t> encoded_;         // or the picture file, decoded on demand
  int maxSide_ = 0;
  mutable std::mutex mutex_;
  mutable std::weak_ptr<const std::uint8_t> decoded_;  // the copy readers hold, if any
};

// Frees the texture's pixels at once; a null pointer is ignored.
void DestroyTexture(const std::shared_ptr<Texture>& texture);

}  // namespace velmor::engine::image
