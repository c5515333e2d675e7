// The image decoder on downloaded PNG and JPEG bytes: refused input is an ImageDecodeError,
// and a decoded picture has the size its pixels say, within the side limit.

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/image/ImageDecodeError.h"
#include "engine/image/ImageDecoder.h"
#include "engine/image/Texture.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using velmor::engine::image::ImageDecodeError;
  using velmor::engine::image::ImageDecoder;
  try {
    const auto texture = ImageDecoder::Decode(std::span<const std::uint8_t>(data, size), "fuzz");
    velmor::fuzz::Check(texture != nullptr, "a decoded picture without a texture");
    velmor::fuzz::Check(texture->Width() > 0 && texture->Height() > 0 &&
                            texture->Width() <= ImageDecoder::MAX_DIMENSION &&
                            texture->Height() <= ImageDecoder::MAX_DIMENSION,
                        "a decoded picture outside the side limit");
  } catch (const ImageDecodeError&) {
  }
  return 0;
}
