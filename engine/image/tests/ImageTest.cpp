/*
 * These tests drive the picture code through real round trips: pixels are generated, encoded to
 * PNG or JPEG, decoded again and compared. Others feed it damaged headers and tables, or follow a
 * texture's pixels and its place in the AssetGarbage counts while references come and go. The
 * counts are shared by the whole process, so the fixture resets them before each test. Pattern
 * makes varied pixels, which show up swapped rows or channels; Solid makes one flat colour.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/image/AssetGarbage.h"
#include "engine/image/ImageDecoder.h"
#include "engine/image/ImageEncoder.h"
#include "engine/image/Sprite.h"
#include "engine/image/Texture.h"

using namespace velmor::engine::image;
using ::testing::HasSubstr;

namespace {

// width x height RGBA where every pixel differs, alpha included.
std::vector<std::uint8_t> Pattern(int width, int height) {
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The casts keep the low 8 bits, so larger pictures wrap instead of overflowing: x = 7 gives
      // 280, stored as 24, and y = 3 gives 270, stored as 14.
      rgba.insert(rgba.end(), {static_cast<std::uint8_t>(x * 40), static_cast<std::uint8_t>(y * 90),
                               static_cast<std::uint8_t>(200 - x - y),
                               static_cast<std::uint8_t>(255 - x * 10 - y)});
    }
  }
  return rgba;
}

// The colour is packed with red in the top byte, the same layout PixelAt returns: 0x3080C0FF
// becomes the bytes 30 80 C0 FF, so alpha is FF.
std::vector<std::uint8_t> Solid(int width, int height, std::uint32_t rgba) {
  std::vector<std::uint8_t> out;
  for (int i = 0; i < width * height; ++i) {
    out.insert(out.end(),
               {static_cast<std::uint8_t>(rgba >> 24), static_cast<std::uint8_t>(rgba >> 16),
                static_cast<std::uint8_t>(rgba >> 8), static_cast<std::uint8_t>(rgba)});
  }
  return out;
}

class ImageTest : public ::testing::Test {
 protected:
  // Several tests compare absolute numbers of live or swept textures, so what an earlier test left
  // in the registry must not be counted.
  void SetUp() override { AssetGarbage::Reset(); }
};

TEST_F(ImageTest, PngKeepsSizeAndExactPixels) {
  const auto rgba = Pattern(3, 2);
  const auto png = ImageEncoder::EncodePng(3, 2, rgba);
  auto texture = ImageDecoder::Decode(png, "splash.png");
  EXPECT_EQ(texture->Name(), "splash.png");
  EXPECT_EQ(texture->Width(), 3);
  EXPECT_EQ(texture->Height(), 2);
  // begin and end come from two separate Pixels() calls. They point into the same buffer because
  // both temporaries live until the end of the full expression, so the later call shares the copy
  // that the earlier one still holds.
  EXPECT_EQ(std::vector<std::uint8_t>(texture->Pixels().begin(), texture->Pixels().end()), rgba);
  // Rows run top to bottom: (2, 1) is the last pixel written.
  EXPECT_EQ(texture->PixelAt(2, 1), 0x505AC5EAu);
  EXPECT_THROW(texture->PixelAt(3, 0), std::out_of_range);
}

// JPEG is lossy, so colours are compared within 4 steps per channel. A flat picture read at its
// middle has no edges that could add larger errors.
TEST_F(ImageTest, JpegKeepsSizeAndApproximateColour) {
  const auto jpeg = ImageEncoder::EncodeJpeg(24, 10, Solid(24, 10, 0x3080C0FFu), 95);
  const std::string bytes(jpeg.begin(), jpeg.end());
  auto texture = ImageDecoder::Decode(bytes, "updatebg.jpg");
  EXPECT_EQ(texture->Width(), 24);
  EXPECT_EQ(texture->Height(), 10);
  const std::uint32_t p = texture->PixelAt(12, 5);
  EXPECT_NEAR(static_cast<int>(p >> 24), 0x30, 4);
  EXPECT_NEAR(static_cast<int>((p >> 16) & 0xFF), 0x80, 4);
  EXPECT_NEAR(static_cast<int>((p >> 8) & 0xFF), 0xC0, 4);
  EXPECT_EQ(p & 0xFF, 0xFFu);  // no alpha in JPEG: opaque
}

TEST_F(ImageTest, UndecodableBytesAreRefusedWithTheirName) {
  const auto png = ImageEncoder::EncodePng(8, 8, Pattern(8, 8));
  std::string truncated(png.begin(), png.begin() + static_cast<long>(png.size() / 2));
  std::string corruptData(png.begin(), png.end());
  // The signature and IHDR take the first 33 bytes and the IEND chunk the last 12. Both ends stay
  // intact, so the damage lies in the chunks between them and the file still looks like a PNG.
  for (std::size_t i = 40; i < corruptData.size() - 12; ++i) corruptData[i] = '\x5a';
  // A JPEG whose first Huffman table announces more codes than a table can hold.
  const auto jpeg = ImageEncoder::EncodeJpeg(8, 8, Pattern(8, 8), 90);
  std::string overfullTable(jpeg.begin(), jpeg.end());
  const std::size_t dht = overfullTable.find("\xFF\xC4");
  ASSERT_NE(dht, std::string::npos);
  // After the two marker bytes come a two-byte length and one byte of table class and id, so the
  // 16 code counts start at offset 5. Setting each to 0x20 announces 16 * 32 = 512 codes, while a
  // table holds at most 256.
  for (std::size_t i = 0; i < 16; ++i) overfullTable[dht + 5 + i] = '\x20';
  // A PNG whose image data chunk announces 2 GiB: refused before the decoder takes the memory.
  std::string hugeChunk(png.begin(), png.end());
  const std::size_t idat = hugeChunk.find("IDAT");
  ASSERT_NE(idat, std::string::npos);
  // A chunk's big-endian length stands in the four bytes before its type. The explicit size of 4
  // is needed because the literal contains zero bytes, at which a plain C string would end.
  hugeChunk.replace(idat - 4, 4, std::string("\x80\x00\x00\x00", 4));
  const std::string cases[] = {
      "",
      "hello, not a picture",
      std::string("\x89PNG\r\n\x1a\n", 8) + "junk after the signature",
      truncated,
      corruptData,
      "GIF89a\x01\x00\x01\x00\x00\x00\x00;",  // a real format, but not one the engine decodes
      overfullTable,
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes.size());
    // A try block is used instead of EXPECT_THROW because the message must be examined too. An
    // exception of another type is not caught here and fails the test.
    try {
      ImageDecoder::Decode(bytes, "bg/broken.png");
      ADD_FAILURE() << "decoded";
    } catch (const ImageDecodeError& e) {
      EXPECT_THAT(e.what(), HasSubstr("'bg/broken.png'"));
    }
  }
  try {
    ImageDecoder::Decode(hugeChunk, "bg/huge.png");
    ADD_FAILURE() << "decoded";
  } catch (const ImageDecodeError& e) {
    EXPECT_THAT(e.what(), HasSubstr("a PNG chunk is longer than the file"));
  }
  // None of the refused files may leave a texture behind in the registry.
  EXPECT_EQ(AssetGarbage::LiveTextureCount(), 0u);
}

TEST_F(ImageTest, SideLimitIsInclusiveAndCheckedBeforeDecoding) {
  const int limit = ImageDecoder::MAX_DIMENSION;
  auto wide = ImageDecoder::Decode(ImageEncoder::EncodePng(limit, 1, Solid(limit, 1, 0xFFu)));
  EXPECT_EQ(wide->Width(), limit);
  // Each side is exceeded on its own, so a check that looked at only one of them would be noticed.
  for (auto [w, h] : {std::pair{limit + 1, 1}, std::pair{1, limit + 1}}) {
    const auto png = ImageEncoder::EncodePng(w, h, Solid(w, h, 0xFFu));
    EXPECT_THROW(ImageDecoder::Decode(png, "huge.png"), ImageDecodeError) << w << "x" << h;
  }
  // A header claiming 100000 x 100000 must be refused without trying to take 40 GB.
  auto png = ImageEncoder::EncodePng(2, 2, Pattern(2, 2));
  for (int at : {16, 20}) {  // IHDR width and height, big endian
    // The signature (8), chunk length (4) and chunk type (4) put the width at offset 16 and the
    // height at 20. The bytes 00 01 86 A0 are 65536 + 34304 + 160 = 100000.
    png[at] = 0x00, png[at + 1] = 0x01, png[at + 2] = 0x86, png[at + 3] = 0xA0;
  }
  EXPECT_THROW(ImageDecoder::Decode(png, "lying.png"), ImageDecodeError);
}

TEST_F(ImageTest, APictureFileIsDecodedWhileReadersHoldItsPixels) {
  const auto rgba = Pattern(6, 4);
  auto texture = ImageDecoder::Decode(ImageEncoder::EncodePng(6, 4, rgba), "updatebg.png");
  EXPECT_FALSE(texture->PixelsResident()) << "only the file is kept";
  // Both sides should read 0xC80EC0CA: red 200, green 270 wrapped to 14, blue 192 and alpha 202.
  EXPECT_EQ(texture->PixelAt(5, 3), Texture::Create("x", 6, 4, rgba)->PixelAt(5, 3));
  EXPECT_FALSE(texture->PixelsResident()) << "a single read lets go again";
  {
    // The inner scope ends both readers before residency is checked again after it.
    const PixelData first = texture->Pixels();
    const PixelData second = texture->Pixels();
    EXPECT_TRUE(texture->PixelsResident());
    EXPECT_EQ(first.data(), second.data()) << "readers share one decoded copy";
    EXPECT_EQ(std::vector<std::uint8_t>(first.begin(), first.end()), rgba);
  }
  EXPECT_FALSE(texture->PixelsResident()) << "freed with its last reader";

  // Destroyed while a reader holds the pixels: the reader's stay valid, new readers get none.
  const PixelData held = texture->Pixels();
  DestroyTexture(texture);
  EXPECT_TRUE(texture->Pixels().empty());
  // This holds although `held` still owns its copy: the answer is about the texture, not about
  // memory a reader keeps.
  EXPECT_FALSE(texture->PixelsResident());
  EXPECT_THROW(texture->PixelAt(0, 0), std::out_of_range);
  EXPECT_EQ(std::vector<std::uint8_t>(held.begin(), held.end()), rgba);

  EXPECT_TRUE(Texture::Create("kept", 6, 4, rgba)->PixelsResident()) << "given pixels stay";
}

TEST_F(ImageTest, DestroyFreesPixelsAtOnceButKeepsTheObjectReadable) {
  auto texture = Texture::Create("logo", 4, 4, Solid(4, 4, 0x11223344u));
  auto sprite = Sprite::Create(texture);
  DestroyTexture(texture);
  DestroyTexture(nullptr);
  EXPECT_TRUE(texture->IsDestroyed());
  EXPECT_TRUE(texture->Pixels().empty());
  EXPECT_EQ(texture->Width(), 4);
  EXPECT_EQ(texture->Name(), "logo");
  EXPECT_THROW(texture->PixelAt(0, 0), std::out_of_range);
  EXPECT_TRUE(sprite->GetTexture()->IsDestroyed());
  // Encoding a destroyed texture is an error, not an empty picture.
  EXPECT_THROW(ImageEncoder::EncodePng(*texture), std::invalid_argument);
}

TEST_F(ImageTest, UnloadUnusedAssetsCountsTexturesNothingReferences) {
  auto kept = Texture::Create("kept", 1, 1, Solid(1, 1, 0));
  // The sprite holds the only reference to its texture, so this one counts as used through the
  // sprite alone.
  auto viaSprite = Sprite::Create(Texture::Create("sprite", 1, 1, Solid(1, 1, 0)));
  auto destroyedButHeld = Texture::Create("destroyed", 1, 1, Solid(1, 1, 0));
  DestroyTexture(destroyedButHeld);
  {
    auto dropped1 = Texture::Create("a", 1, 1, Solid(1, 1, 0));
    auto dropped2 = Texture::Create("b", 1, 1, Solid(1, 1, 0));
  }
  // Five textures were made and two have gone out of scope. The destroyed one still counts as
  // live, because what matters is whether the object is referenced, not whether it has pixels.
  EXPECT_EQ(AssetGarbage::LiveTextureCount(), 3u);
  EXPECT_EQ(AssetGarbage::UnloadUnusedAssets(), 2u);
  // A dropped texture is reported by one sweep only, so a second sweep with nothing released in
  // between finds none.
  EXPECT_EQ(AssetGarbage::UnloadUnusedAssets(), 0u);

  // Dropping the sprite releases its texture as well, so together with the next line two more
  // textures become unreferenced and only `kept` remains.
  viaSprite.reset();
  destroyedButHeld.reset();
  EXPECT_EQ(AssetGarbage::UnloadUnusedAssets(), 2u);
  EXPECT_EQ(AssetGarbage::LiveTextureCount(), 1u);
}

TEST_F(ImageTest, CountsSurviveTheRegistrysOwnPruning) {
  // Many short-lived textures between two sweeps: the list prunes itself on the way, and the
  // sweep must still report all of them.
  for (int i = 0; i < 500; ++i) Texture::Create("t", 1, 1, Solid(1, 1, 0));
  auto kept = Texture::Create("kept", 1, 1, Solid(1, 1, 0));
  EXPECT_EQ(AssetGarbage::UnloadUnusedAssets(), 500u);
  EXPECT_EQ(AssetGarbage::LiveTextureCount(), 1u);
}

TEST_F(ImageTest, SpriteRectPivotAndName) {
  auto texture = Texture::Create("atlas", 512, 128, std::vector<std::uint8_t>(512 * 128 * 4));
  Sprite whole(texture);
  EXPECT_EQ(whole.GetRect(), (Sprite::Rect{0, 0, 512, 128}));
  EXPECT_EQ(whole.GetPivot(), (Sprite::Pivot{0.5f, 0.5f}));
  EXPECT_EQ(whole.Name(), "");
  EXPECT_EQ(whole.Width(), 512);

  Sprite part(texture, {128, 64, 256, 32}, {0, 1}, "icon");
  EXPECT_EQ(part.GetRect(), (Sprite::Rect{128, 64, 256, 32}));
  EXPECT_EQ(part.GetPivot(), (Sprite::Pivot{0, 1}));
  EXPECT_EQ(part.Name(), "icon");
  EXPECT_EQ(part.GetTexture(), texture);

  // In order: no width, one column too wide, 400 + 200 = 600 past 512, 100 + 29 = 129 past 128, a
  // negative x, and NaN. Ordered comparisons with NaN are false, so a check that only asks whether
  // a value is too small or too large would let it through.
  const Sprite::Rect bad[] = {{0, 0, 0, 10},    {0, 0, 513, 10}, {400, 0, 200, 10},
                              {0, 100, 10, 29}, {-1, 0, 10, 10}, {0, 0, NAN, 10}};
  for (const Sprite::Rect& r : bad) {
    EXPECT_THROW(Sprite(texture, r, {}), std::invalid_argument) << r.x << "," << r.y;
  }
  EXPECT_THROW(Sprite(nullptr), std::invalid_argument);
}

TEST_F(ImageTest, TextureRefusesMismatchedPixels) {
  // 2 x 2 pixels need 16 bytes, so 15 is one short.
  EXPECT_THROW(Texture::Create("x", 2, 2, std::vector<std::uint8_t>(15)), std::invalid_argument);
  // The empty buffer does match 0 * 2 * 4 = 0 bytes, so only the rule that sides are positive can
  // refuse this.
  EXPECT_THROW(Texture::Create("x", 0, 2, {}), std::invalid_argument);
  EXPECT_THROW(ImageEncoder::EncodePng(2, 2, std::vector<std::uint8_t>(3)), std::invalid_argument);
}

TEST_F(ImageTest, WritePngFileLeavesOnlyTheFinishedFile) {
  // The process id keeps test processes that run at the same time out of each other's directory.
  const auto dir =
      std::filesystem::temp_directory_path() / ("velmor_image_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = dir / "changelogo.png";
  const auto rgba = Pattern(5, 3);
  ImageEncoder::WritePngFile(path, 5, 3, rgba);
  ImageEncoder::WritePngFile(path, 5, 3, rgba);  // replacing an existing file works too

  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator keep the line from being parsed as a function
  // declaration.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto texture = ImageDecoder::Decode(bytes, "changelogo.png");
  EXPECT_EQ(std::vector<std::uint8_t>(texture->Pixels().begin(), texture->Pixels().end()), rgba);
  // Exactly one entry may remain after two writes; a leftover temporary file would make it two.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);

  EXPECT_THROW(ImageEncoder::WritePngFile(dir / "missing" / "x.png", 5, 3, rgba),
               std::runtime_error);
  std::filesystem::remove_all(dir);
}

}  // namespace
