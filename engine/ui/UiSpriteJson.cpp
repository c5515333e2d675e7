/*
 * Turns one sprite description from a scene into an image::Sprite over a texture filled with a
 * single colour. Read checks the name and the sides, fills the pixels from Colour, then applies
 * the optional rect and pivot. The code after each ctx.Fail uses the checked value as valid, so it
 * relies on Fail not returning.
 */
#include "engine/ui/UiSpriteJson.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/image/Texture.h"
#include "engine/scene/SceneLoadContext.h"

namespace velmor::engine {

namespace {

constexpr int MAX_SIDE = 4096;

// The value is compared as long long before it is narrowed, so 5000000000 is refused rather than
// wrapped. A number written as 16.0 is refused too, being a float in JSON.
int Side(const nlohmann::json& v, const char* what, SceneLoadContext& ctx) {
  if (!v.is_number_integer() || v.get<long long>() <= 0 || v.get<long long>() > MAX_SIDE) {
    ctx.Fail(std::string("sprite ") + what + " must be an integer from 1 to " +
             std::to_string(MAX_SIDE));
  }
  return v.get<int>();
}

std::vector<float> Numbers(const nlohmann::json& v, std::size_t count, const char* what,
                           SceneLoadContext& ctx) {
  bool ok = v.is_array() && v.size() == count;
  // The loop stops at the first failure, so a value that is no array, or has the wrong length, is
  // never indexed.
  for (std::size_t i = 0; ok && i < count; ++i) ok = v[i].is_number();
  if (!ok)
    ctx.Fail(std::string("sprite \"") + what + "\" must be " + std::to_string(count) + " numbers");
  std::vector<float> out;
  for (const auto& n : v) out.push_back(n.get<float>());
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::uint32_t Colour(const nlohmann::json& sprite, SceneLoadContext& ctx) {
  auto it = sprite.find("color");
  if (it == sprite.end()) return 0xffffffffu;
  std::string text = it->is_string() ? it->get<std::string>() : std::string();
  bool ok = (text.size() == 7 || text.size() == 9) && text[0] == '#';
  std::uint32_t rgba = 0;
  // Each digit pushes the earlier ones up four bits: "#102030" gives 0x102030, and the missing
  // alpha is then added as ff, giving 0x102030ff.
  for (std::size_t i = 1; ok && i < text.size(); ++i) {
    int d = HexDigit(text[i]);
    ok = d >= 0;
    rgba = (rgba << 4) | static_cast<std::uint32_t>(d < 0 ? 0 : d);
  }
  if (!ok) ctx.Fail("sprite \"color\" must be #rrggbb or #rrggbbaa");
  if (text.size() == 7) rgba = (rgba << 8) | 0xffu;
  return rgba;
}

}  // namespace

std::shared_ptr<image::Sprite> UiSpriteJson::Read(const nlohmann::json& value,
                                                  SceneLoadContext& ctx) {
  if (value.is_null()) return nullptr;
  if (!value.is_object()) ctx.Fail("a sprite must be an object or null");
  auto name = value.find("name");
  if (name == value.end() || !name->is_string()) ctx.Fail("a sprite needs a \"name\" text");

  int width = 0;
  int height = 0;
  // When both forms are present, "texture" wins and "width" and "height" are not looked at.
  if (auto t = value.find("texture"); t != value.end()) {
    if (!t->is_array() || t->size() != 2) ctx.Fail("sprite \"texture\" must be [width, height]");
    width = Side((*t)[0], "texture width", ctx);
    height = Side((*t)[1], "texture height", ctx);
  } else {
    if (!value.contains("width") || !value.contains("height")) {
      ctx.Fail("a sprite needs \"width\" and \"height\" (or \"texture\")");
    }
    width = Side(value.at("width"), "width", ctx);
    height = Side(value.at("height"), "height", ctx);
  }

  std::uint32_t rgba = Colour(value, ctx);
  // Four bytes per pixel in the order red, green, blue, alpha; the largest sides give 4096 x 4096
  // x 4 = 67108864 bytes.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = static_cast<std::uint8_t>(rgba >> 24);
    pixels[i + 1] = static_cast<std::uint8_t>(rgba >> 16);
    pixels[i + 2] = static_cast<std::uint8_t>(rgba >> 8);
    pixels[i + 3] = static_cast<std::uint8_t>(rgba);
  }
  const std::string spriteName = name->get<std::string>();
  auto texture = image::Texture::Create(spriteName, width, height, std::move(pixels));

  image::Sprite::Rect rect{0, 0, static_cast<float>(width), static_cast<float>(height)};
  if (auto r = value.find("rect"); r != value.end()) {
    std::vector<float> n = Numbers(*r, 4, "rect", ctx);
    rect = image::Sprite::Rect{n[0], n[1], n[2], n[3]};
  }
  image::Sprite::Pivot pivot;
  if (auto p = value.find("pivot"); p != value.end()) {
    std::vector<float> n = Numbers(*p, 2, "pivot", ctx);
    pivot = image::Sprite::Pivot{n[0], n[1]};
  }
  // The rect's position is not checked here. Sprite::Create throws for one it cannot take, and the
  // catch turns that into a load failure naming the sprite.
  try {
    return image::Sprite::Create(std::move(texture), rect, pivot, spriteName);
  } catch (const std::invalid_argument& e) {
    ctx.Fail(std::string("sprite \"") + spriteName + "\": " + e.what());
  }
}

}  // namespace velmor::engine
