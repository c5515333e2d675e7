#pragma once
// Decodes PNG and JPEG bytes into a texture of the picture's own size, RGBA8.
//
// The texture keeps a copy of the file and decodes its pixels again whenever a reader needs
// them (see Texture); Decode itself decodes the whole picture once, so that a corrupt file is
// refused here, and lets the pixels go at once.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/image/ImageDecodeError.h"
#include "engine/image/Texture.h"

namespace velmor::engine::image {

class ImageDecoder {
 public:
  // Larger sides are refused before any pixel memory is taken.
  static constexpr int MAX_DIMENSION = 16384;

  // Throws ImageDecodeError (naming `name`) for empty, unknown, corrupt or oversized input.
  static std::shared_ptr<Texture> Decode(std::span<const std::uint8_t> bytes,
                                         std::string name = {});
  static std::shared_ptr<Texture> Decode(std::string_view bytes, std::string name = {});
  // The same with a tighter limit per side (at most MAX_DIMENSION): a small file of huge
  // dimensions is refused from its header, before any pixel memory is taken.
  static std::shared_ptr<Texture> Decode(std::span<const std::uint8_t> bytes, std::string name,
                                         int maxSide);
  // The RGBA8 pixels of `bytes` (width * height * 4 of them, sizes in *width and *height),
  // decoded straight into the buffer returned, without a copy. Throws like Decode.
  static std::shared_ptr<const std::uint8_t> DecodePixels(std::span<const std::uint8_t> bytes,
                                                          const std::string& name, int maxSide,
                                                          int* width, int* height);
  // Why `bytes` would not decode within `maxSide` per side, judged from the header alone;
  // empty when the header is a PNG or JPEG of an acceptable size.
  static std::string HeaderProblem(std::span<const std::uint8_t> bytes, int maxSide);
};

}  // namespace velmor::engine::image
