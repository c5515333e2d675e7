#pragma once
// Draws the UI model: every canvas of the live scenes (activated scenes, then the kept one) at
// the screen's size, its objects depth first in hierarchy order, so later siblings and children
// lie on top. Only objects active in the hierarchy and enabled components are drawn.
//
// A canvas covers the screen; its scale factor (its CanvasScaler's, for the current screen)
// turns canvas units into pixels. Each object's rectangle is placed from its UiRect (anchor,
// pivot, position, stretch) inside its parent's; an object without one covers its parent's.
// Images draw their sprite with their fit, fill, corner radius and tint, sprite renderers
// theirs with the fill their material names; a Slider cuts its fill
// child to its value; a Button tints its Image while hovered, pressed or not interactable;
// labels are set by TextPainter in the renderer's language; a playing Animation fades and
// scales the objects its tracks name.
//
// Render() first lists what a frame would draw and compares it with the last frame: when
// nothing changed it returns at once and the picture stays as it was. Pixels are cairo's
// ARGB32 (premultiplied, native byte order: B, G, R, A in memory on little-endian machines).
// Main loop only.

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/render/TextPainter.h"
#include "engine/scene/Ref.h"
#include "engine/ui/Button.h"
#include "engine/ui/Color.h"

namespace velmor::engine::image {
class Texture;
}

namespace velmor::engine::render {

class UiRenderer {
 public:
  // A rectangle in screen pixels.
  struct Box {
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    bool Contains(double px, double py) const {
      return px >= x && py >= y && px < x + w && py < y + h;
    }
    bool operator==(const Box&) const = default;
  };
  enum class Kind { Image, Text };
  // One thing the last frame drew.
  struct Item {
    Kind kind = Kind::Image;
    std::string path;  // "Canvas/popup_layer/updatetips/BtnSure"
    Box box;           // the object's rectangle on screen
    Box clip;          // what of it may show (a slider's fill, the screen)
    double alpha = 1;
    Color color;  // the tint (an image) or the text colour, button state included
    // Image
    const image::Texture* texture = nullptr;
    std::uint64_t textureStamp = 0;
    double srcX = 0, srcY = 0, srcW = 0, srcH = 0;
    int fit = 0;
    int fillMethod = 0;
    float fillAmount = 1;
    bool reverse = false;  // the fill runs from the right, or counter-clockwise
    double radius = 0;
    bool scaling = false;  // an animation scales it: drawn straight from the picture
    // Text
    std::string text;
    TextPainter::Style style;
    bool operator==(const Item& o) const;
  };

  UiRenderer();
  ~UiRenderer();
  UiRenderer(const UiRenderer&) = delete;
  UiRenderer& operator=(const UiRenderer&) = delete;

  // The language tag texts are set in ("en", "zh-Hans", "th" ...): it picks the regional shapes
  // of CJK characters and the order of font fallback.
  void SetLanguage(std::string tag);
  const std::string& language() const { return language_; }
  // Where the pointer is, in screen pixels (nothing: outside the window), and whether it is held
  // down: the button under it shows as hovered or pressed.
  void SetPointer(std::optional<std::pair<double, double>> at, bool down);

  // Draws a frame for the current UI model and screen size. Returns whether the picture changed.
  bool Render();
  // Draws again even if nothing changed (after the target was lost, say).
  void Invalidate() { valid_ = false; }

  int width() const { return width_; }
  int height() const { return height_; }
  int stride() const;
  const std::uint8_t* pixels() const;
  // The frame as straight-alpha RGBA rows, top to bottom.
  std::vector<std::uint8_t> Rgba() const;
  // The RGBA value at a pixel, like Texture::PixelAt.
  std::uint32_t PixelAt(int x, int y) const;
  // Writes the frame as a PNG; false (with errno-style message in `error`) when it can't.
  bool WritePng(const std::string& path, std::string* error = nullptr) const;

  const std::vector<Item>& items() const { return items_; }
  // The item the last frame drew for an object path, if it drew one.
  const Item* ItemAt(const std::string& path) const;
  // The interactable button that a press at this pixel reaches: the topmost drawn image or
  // label there decides (an image with no button on it or above it blocks the press).
  Ref<Button> ButtonAt(double x, double y) const;

  // The number that tells this texture apart from any earlier one at the same address.
  std::uint64_t StampOf(const std::shared_ptr<image::Texture>& texture);

 public:
  struct Pending;

 private:
  friend struct Pending;
  void List(std::vector<Item>& out);
  void Draw();
  void DrawImage(cairo_t* cr, const Item& item);
  cairo_surface_t* SurfaceOf(const image::Texture* texture, std::uint64_t stamp);
  cairo_surface_t* ScaledOf(const Item& item, int w, int h);

  std::string language_ = "en";
  std::optional<std::pair<double, double>> pointer_;
  bool pointerDown_ = false;

  int width_ = 0;
  int height_ = 0;
  cairo_surface_t* target_ = nullptr;
  bool valid_ = false;
  std::vector<Item> items_;
  std::vector<Ref<Button>> itemButtons_;  // per item: the button a press there reaches
  std::vector<bool> itemBlocks_;          // per item: whether it stops a press

  struct TextureEntry {
    std::weak_ptr<image::Texture> owner;
    cairo_surface_t* surface = nullptr;  // the picture at its own size, while needed
    std::optional<Color> solid;          // every pixel the same colour
    bool analysed = false;               // solid is known
    std::uint64_t stamp = 0;
    bool seen = false;
    bool keep = false;  // drawn straight from its surface this frame
  };
  std::unordered_map<const image::Texture*, TextureEntry> textures_;
  struct ScaledEntry {
    cairo_surface_t* surface = nullptr;
    bool seen = false;
  };
  std::unordered_map<std::string, ScaledEntry> scaled_;
  TextPainter text_;
};

}  // namespace velmor::engine::render
