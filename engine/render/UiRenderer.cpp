/*
 * Flattens the active canvases of the live scenes into a list of draw items and repaints an
 * off-screen cairo frame when that list, the screen size or the language has changed. Render
 * drives it: List walks the object trees and resolves layout, animation, clipping and button
 * tints, then Draw paints the items in list order, later ones on top. Textures are converted to
 * cairo surfaces on demand and mostly kept as display-size copies, with seen and keep marks
 * deciding what is released after a pass. ButtonAt and ItemAt read the same list, and the pixel
 * getters and WritePng read the finished frame.
 */
#include "engine/render/UiRenderer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <numbers>

#include "engine/core/Time.h"
#include "engine/image/Texture.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Animation.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Screen.h"
#include "engine/ui/Slider.h"
#include "engine/ui/SpriteRenderer.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiRect.h"

namespace velmor::engine::render {

namespace {

// Boxes that don't meet give a size of zero, never a negative one: spans 0..10 and 20..25 yield x0
// = 20, x1 = 10 and a width of max(0, -10) = 0. Draw relies on this to skip hidden items.
UiRenderer::Box Intersect(const UiRenderer::Box& a, const UiRenderer::Box& b) {
  const double x0 = std::max(a.x, b.x);
  const double y0 = std::max(a.y, b.y);
  const double x1 = std::min(a.x + a.w, b.x + b.w);
  const double y1 = std::min(a.y + a.h, b.y + b.h);
  return {x0, y0, std::max(0.0, x1 - x0), std::max(0.0, y1 - y0)};
}

// A field added to Style has to be compared here too, otherwise a change to it alone would leave
// the old frame standing.
bool SameStyle(const TextPainter::Style& a, const TextPainter::Style& b) {
  return a.pixelSize == b.pixelSize && a.color == b.color && a.horizontal == b.horizontal &&
         a.vertical == b.vertical && a.bold == b.bold && a.shadow == b.shadow &&
         a.shadowOffset == b.shadowOffset;
}

// Ignores alpha, because opacity is applied while painting and needs no tinted copy.
bool IsWhite(const Color& c) { return c.r >= 1 && c.g >= 1 && c.b >= 1; }

// Only adds the outline to the current path; the caller fills it or clips to it. The radius is
// capped at half the shorter side, so a 100x40 box asked for 30 gets 20.
void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  r = std::min({r, w / 2, h / 2});
  if (r <= 0.5) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  const double pi = std::numbers::pi;
  // Without a new sub-path cairo would join the current point to the first arc with a line. The
  // straight sides come from that same joining between the four arcs.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -pi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, pi / 2);
  cairo_arc(cr, x + r, y + h - r, r, pi / 2, pi);
  cairo_arc(cr, x + r, y + r, r, pi, 3 * pi / 2);
  cairo_close_path(cr);
}

// An animation whose tracks name objects below `base`.
struct Animator {
  const Animation* animation;
  std::string base;  // path of the animated object
};

}  // namespace

// Decides whether Render may skip the redraw, so whatever changes the look of an item must be
// compared here. The stamp catches a new texture that happens to sit at the address of an old one.
bool UiRenderer::Item::operator==(const Item& o) const {
  return kind == o.kind && path == o.path && box == o.box && clip == o.clip && alpha == o.alpha &&
         color == o.color && texture == o.texture && textureStamp == o.textureStamp &&
         srcX == o.srcX && srcY == o.srcY && srcW == o.srcW && srcH == o.srcH && fit == o.fit &&
         fillMethod == o.fillMethod && fillAmount == o.fillAmount && reverse == o.reverse && radius == o.radius && scaling == o.scaling &&
         text == o.text && SameStyle(style, o.style);
}

// The walk's state for one object and what lies below it.
struct UiRenderer::Pending {
  // These three run in parallel: entry i of buttons and blocks describes item i, so whoever pushes
  // to one pushes to the others.
  std::vector<Item>& out;
  std::vector<Ref<Button>>& buttons;
  std::vector<bool>& blocks;
  std::unordered_map<const SceneObject*, float> fills;  // slider fill objects and their share
  // Used as a stack: it holds the playing animations of the current object and its ancestors.
  std::vector<Animator> animators;
  Ref<Button> hovered;
  bool pressed = false;
  // Read once for the whole walk, so the tracks of one frame are sampled at the same instant.
  double now = 0;
  UiRenderer* self = nullptr;
};

UiRenderer::UiRenderer() = default;

UiRenderer::~UiRenderer() {
  // Draw may have released a surface already and left a null, which cairo_surface_destroy accepts.
  for (auto& [k, e] : textures_) cairo_surface_destroy(e.surface);
  for (auto& [k, e] : scaled_) cairo_surface_destroy(e.surface);
  if (target_) cairo_surface_destroy(target_);
}

void UiRenderer::SetLanguage(std::string tag) {
  if (tag.empty()) tag = "en";
  // The language is not part of an item, so an equal list would hide the change; clearing valid_
  // forces the next Render to draw.
  if (tag != language_) valid_ = false;
  language_ = std::move(tag);
}

void UiRenderer::SetPointer(std::optional<std::pair<double, double>> at, bool down) {
  pointer_ = at;
  pointerDown_ = down;
}

namespace {

void Walk(const Ref<SceneObject>& object, const std::string& parentPath,
          const UiRenderer::Box& parent, const UiRenderer::Box& clipIn, double alphaIn,
          double factor, Ref<Button> button, UiRenderer::Pending& p);

}  // namespace

void UiRenderer::List(std::vector<Item>& out) {
  out.clear();
  itemButtons_.clear();
  itemBlocks_.clear();
  Pending p{out, itemButtons_, itemBlocks_, {}, {}, {}, false, Time::unscaledTime(), this};
  if (pointer_) p.hovered = ButtonAt(pointer_->first, pointer_->second);
  p.pressed = pointerDown_;
  // Clears the marks that StampOf sets again during the walk. Entries still unmarked afterwards
  // belong to textures no item uses any more, and the loop at the end drops them.
  for (auto& [k, e] : textures_) e.seen = false;
  const Box screen{0, 0, static_cast<double>(Screen::width()), static_cast<double>(Screen::height())};
  for (Scene* scene : SceneManager::Instance().LiveScenes()) {
    for (const auto& root : scene->GetRootObjects()) {
      if (!root || !root->isActive()) continue;
      // Without an enabled Canvas on the root its whole tree is left out, since the canvas
      // supplies the scale factor for everything below.
      Ref<Canvas> canvas = root->GetEnabledComponent<Canvas>();
      if (!canvas) continue;
      Walk(root, "", screen, screen, 1.0, canvas->scaleFactor(), {}, p);
    }
  }
  for (auto it = textures_.begin(); it != textures_.end();) {
    if (!it->second.seen) {
      cairo_surface_destroy(it->second.surface);
      it = textures_.erase(it);
    } else {
      ++it;
    }
  }
}

namespace {

// Appends the object's own items, then recurses into its children, so children paint over their
// parent. Box, clip, alpha and button pass down by value and can't leak to siblings; animators and
// fills travel in p.
void Walk(const Ref<SceneObject>& object, const std::string& parentPath,
          const UiRenderer::Box& parent, const UiRenderer::Box& clipIn, double alphaIn,
          double factor, Ref<Button> button, UiRenderer::Pending& p) {
  using Box = UiRenderer::Box;
  if (!object || !object->isActive()) return;
  const std::string path = parentPath.empty() ? object->name() : parentPath + "/" + object->name();

  Box box = parent;
  // A stretched object, a canvas and an object without a UiRect simply take over the parent's box.
  if (Ref<UiRect> rect = object->GetComponent<UiRect>(); rect && !rect->stretch &&
                                                          !object->GetComponent<Canvas>()) {
    box.w = rect->size.x * factor;
    box.h = rect->size.y * factor;
    // The anchor picks a point in the parent, position shifts it and the pivot says which point of
    // the box lands there. In a 1920 wide parent at 0 with anchor 0.5, position 10, pivot 0.5,
    // width 200 and factor 1: 0 + 960 + 10 - 100 = 870.
    box.x = parent.x + rect->anchor.x * parent.w + rect->position.x * factor - rect->pivot.x * box.w;
    box.y = parent.y + rect->anchor.y * parent.h + rect->position.y * factor - rect->pivot.y * box.h;
  }

  // The animations above (and on) this object.
  std::size_t animatorsBefore = p.animators.size();
  if (Ref<Animation> anim = object->GetEnabledComponent<Animation>(); anim && anim->playing()) {
    // Pushed before the sampling below, so an animation can also move the object it sits on.
    p.animators.push_back({anim.Get(), path});
  }
  double alpha = alphaIn;
  double scale = 1;
  for (const Animator& a : p.animators) {
    std::string relative;
    // Tracks are looked up by the path below the animated object: with base "Root/Panel", the path
    // "Root/Panel/Icon" gives "Icon", the + 1 skipping the slash. The animated object itself has
    // the empty path.
    if (path.size() > a.base.size()) relative = path.substr(a.base.size() + 1);
    if (std::optional<float> v = a.animation->Sample(relative, "alpha", p.now)) {
      // Factors from several animations multiply, and the clamp means alpha can only fall on the
      // way down the tree.
      alpha *= std::clamp(*v, 0.0f, 1.0f);
    }
    if (std::optional<float> v = a.animation->Sample(relative, "scale", p.now)) scale *= *v;
  }
  // Grows the box about its centre: x 50 and width 100 at scale 1.2 give a centre of 100, a width
  // of 120 and an x of 40.
  if (scale != 1) {
    const double cx = box.x + box.w / 2;
    const double cy = box.y + box.h / 2;
    box.w *= scale;
    box.h *= scale;
    box.x = cx - box.w / 2;
    box.y = cy - box.h / 2;
  }

  Box clip = clipIn;
  // The parent's slider has entered its share before this child is walked. Narrowing the clip, not
  // the box, uncovers the fill from the left without squeezing its picture, and the objects below
  // it are cut as well.
  if (auto fill = p.fills.find(object.Get()); fill != p.fills.end()) {
    clip = Intersect(clip, Box{box.x, box.y, box.w * fill->second, box.h});
  }
  // The nearest enabled button at or above an object answers for its items, so a label inside a
  // button counts as that button.
  if (Ref<Button> own = object->GetEnabledComponent<Button>()) button = own;

  // 0.002 is about half a step of an 8-bit channel. Just the object's own items are skipped; the
  // walk goes on below.
  if (alpha > 0.002) {
    auto picture = [&](const std::shared_ptr<image::Sprite>& sprite, Color color, int fit,
                       int fillMethod, float fillAmount, bool reverse, float cornerRadius) {
      // No item at all is made here, so a missing picture doesn't block the pointer either.
      if (!sprite || !sprite->GetTexture() || sprite->GetTexture()->IsDestroyed()) return;
      const auto& texture = sprite->GetTexture();
      UiRenderer::Item item;
      item.kind = UiRenderer::Kind::Image;
      item.path = path;
      item.box = box;
      item.clip = clip;
      item.alpha = alpha;
      item.color = color;
      // The state colours apply to pictures on the button's own object; the inherited button is
      // merely recorded for hits. Being disabled wins over being hovered or pressed.
      if (Ref<Button> own = object->GetEnabledComponent<Button>()) {
        if (!own->interactable) {
          item.color = item.color * own->disabledColor;
        } else if (p.hovered == own) {
          item.color = item.color * (p.pressed ? own->pressedColor : own->highlightedColor);
        }
      }
      item.texture = texture.get();
      // Besides giving the stamp, this call marks the texture as in use, which saves it from the
      // sweep at the end of List.
      item.textureStamp = p.self->StampOf(texture);
      const auto& r = sprite->GetRect();
      item.srcX = r.x;
      item.srcY = r.y;
      item.srcW = r.width;
      item.srcH = r.height;
      item.fit = fit;
      item.fillMethod = fillMethod;
      item.fillAmount = fillAmount;
      item.reverse = reverse;
      item.radius = cornerRadius * factor * scale;
      item.scaling = scale != 1;
      p.out.push_back(std::move(item));
      p.buttons.push_back(button);
      // A picture stops the pointer from reaching what lies under it, even with no button of its
      // own. Texts record false and let it through.
      p.blocks.push_back(true);
    };
    if (Ref<Image> img = object->GetEnabledComponent<Image>()) {
      picture(img->sprite, img->color, static_cast<int>(img->fit),
              static_cast<int>(img->fillMethod), img->fillAmount, false, img->cornerRadius);
    }
    if (Ref<SpriteRenderer> sr = object->GetEnabledComponent<SpriteRenderer>()) {
      // The fill material's settings: "_Progress" up to which it shows, "_FillMethod" (0
      // radial, 1 horizontal), "_IsOppt" the other way round, "_Tint" a colour.
      const Material& m = sr->material();
      Color tint;
      if (m.HasProperty("_Tint")) {
        const Vector4 v = m.GetVector("_Tint");
        tint = Color{v.x, v.y, v.z, v.w};
      }
      int method = static_cast<int>(Image::FillMethod::None);
      float amount = 1;
      if (m.HasProperty("_Progress")) {
        method = static_cast<int>(m.GetInt("_FillMethod") == 1 ? Image::FillMethod::Horizontal
                                                                : Image::FillMethod::Radial);
        amount = std::clamp(m.GetFloat("_Progress"), 0.0f, 1.0f);
      }
      picture(sr->sprite, tint, static_cast<int>(Image::Fit::Stretch), method, amount,
              m.GetInt("_IsOppt") != 0, 0);
    }
    if (Ref<Text> text = object->GetEnabledComponent<Text>(); text && !text->text.empty()) {
      UiRenderer::Item item;
      item.kind = UiRenderer::Kind::Text;
      item.path = path;
      item.box = box;
      item.clip = clip;
      item.alpha = alpha;
      item.color = text->color;
      item.text = text->text;
      // The animation's scale goes into the font size, so scaled text is laid out anew and stays
      // sharp instead of being stretched.
      item.style.pixelSize = static_cast<float>(text->fontSize * factor * scale);
      item.style.color = text->color;
      item.style.horizontal = text->horizontal;
      item.style.vertical = text->vertical;
      item.style.bold = text->bold;
      item.style.shadow = text->shadow;
      // Two units of the canvas, but at least one screen pixel: a factor of 1.5 gives 3, and 0.4
      // gives 0.8, raised to 1.
      item.style.shadowOffset = static_cast<float>(std::max(1.0, 2 * factor * scale));
      p.out.push_back(std::move(item));
      p.buttons.push_back(button);
      p.blocks.push_back(false);
    }
  }
  if (Ref<Slider> slider = object->GetEnabledComponent<Slider>()) {
    if (Ref<SceneObject> fill = object->FindChild(slider->fillRect)) {
      // Must come before the children are walked, as the fill object looks itself up in this map.
      p.fills[fill.Get()] = std::clamp(slider->normalizedValue(), 0.0f, 1.0f);
    }
  }
  for (const auto& child : object->children()) {
    Walk(child, path, box, clip, alpha, factor, button, p);
  }
  // Takes this object's animation off the stack again, so that siblings aren't animated by it.
  p.animators.resize(animatorsBefore);
}

}  // namespace

// Gives a texture a number that stays the same while it lives. The weak owner tells when an
// address has passed to another texture: the old surface and findings are then dropped and a new
// number is drawn. A fresh entry takes the same branch, as its owner is empty.
std::uint64_t UiRenderer::StampOf(const std::shared_ptr<image::Texture>& texture) {
  static std::uint64_t next = 1;
  TextureEntry& e = textures_[texture.get()];
  if (e.owner.lock() != texture) {
    if (e.surface) cairo_surface_destroy(e.surface);
    e = TextureEntry{};
    e.owner = texture;
    e.stamp = next++;
  }
  e.seen = true;
  return e.stamp;
}

// Returns true when the frame was redrawn and false when the previous pixels still stand, so a
// caller can skip passing on an unchanged frame.
bool UiRenderer::Render() {
  const int w = Screen::width();
  const int h = Screen::height();
  std::vector<Item> items;
  List(items);
  if (valid_ && w == width_ && h == height_ && items == items_) return false;
  items_ = std::move(items);
  // The frame surface is reused until the size changes; Draw repaints it from the start anyway.
  if (!target_ || w != width_ || h != height_) {
    if (target_) cairo_surface_destroy(target_);
    target_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    width_ = w;
    height_ = h;
  }
  Draw();
  valid_ = true;
  return true;
}

void UiRenderer::Draw() {
  for (auto& [k, e] : scaled_) e.seen = false;
  for (auto& [k, e] : textures_) e.keep = false;
  cairo_t* cr = cairo_create(target_);
  cairo_set_source_rgb(cr, 0, 0, 0);
  // SOURCE replaces the old pixels with opaque black whatever they held; OVER then blends the
  // items on top.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  for (const Item& item : items_) {
    // Skipping unseen items also leaves their textures undecoded, and their scaled copies fall to
    // the sweep below.
    const Box c = Intersect(item.clip, item.box);
    if (c.w <= 0 || c.h <= 0) continue;
    cairo_save(cr);
    // Clips on whole pixels, so a slider's fill ends on the pixel its value names.
    const double x0 = std::round(item.clip.x), y0 = std::round(item.clip.y);
    const double x1 = std::round(item.clip.x + item.clip.w);
    const double y1 = std::round(item.clip.y + item.clip.h);
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    cairo_clip(cr);
    if (item.kind == Kind::Image) {
      DrawImage(cr, item);
    } else {
      // The text is cut at its own box because its picture has just that size; the clip set above
      // adds the limits of the ancestors.
      text_.Draw(cr, item.text, std::round(item.box.x), std::round(item.box.y),
                 static_cast<int>(std::lround(item.box.w)),
                 static_cast<int>(std::lround(item.box.h)), item.style, language_, item.alpha);
    }
    cairo_restore(cr);
  }
  cairo_destroy(cr);
  cairo_surface_flush(target_);
  // A picture at its own size is kept only while an animation scales it every frame: the
  // display-size copies are what the next frames draw.
  for (auto& [k, e] : textures_) {
    if (e.surface && !e.keep) {
      cairo_surface_destroy(e.surface);
      e.surface = nullptr;
    }
  }
  // Copies not drawn in this pass go, so the map doesn't grow with sizes and tints that are no
  // longer shown.
  for (auto it = scaled_.begin(); it != scaled_.end();) {
    if (!it->second.seen) {
      cairo_surface_destroy(it->second.surface);
      it = scaled_.erase(it);
    } else {
      ++it;
    }
  }
}

// Returns the texture as a premultiplied cairo surface, converting it on first use. The surface
// may be released between uses and is then built again, while analysed and solid outlive it in the
// entry.
cairo_surface_t* UiRenderer::SurfaceOf(const image::Texture* texture, std::uint64_t) {
  TextureEntry& e = textures_[texture];
  if (e.surface) return e.surface;
  const int w = texture->Width();
  const int h = texture->Height();
  e.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  // Cairo asks for a flush before its memory is written directly and for mark_dirty afterwards.
  cairo_surface_flush(e.surface);
  std::uint8_t* dst = cairo_image_surface_get_data(e.surface);
  const int stride = cairo_image_surface_get_stride(e.surface);
  // Held while it is read: a picture file decodes for this and lets go after.
  const image::PixelData src = texture->Pixels();
  if (src.size() != std::size_t(w) * h * 4) {  // destroyed meanwhile: nothing to show
    std::memset(dst, 0, std::size_t(stride) * h);
    cairo_surface_mark_dirty(e.surface);
    e.analysed = true;
    return e.surface;
  }
  bool solid = true;
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(dst + std::size_t(y) * stride);
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* s = &src[(std::size_t(y) * w + x) * 4];
      const std::uint32_t a = s[3];
      // ARGB32 holds colours multiplied by alpha: 200 at alpha 128 becomes (25600 + 127) / 255 =
      // 100.
      const std::uint32_t r = (s[0] * a + 127) / 255;
      const std::uint32_t g = (s[1] * a + 127) / 255;
      const std::uint32_t b = (s[2] * a + 127) / 255;
      row[x] = (a << 24) | (r << 16) | (g << 8) | b;
      // One pixel unlike the first, alpha included, settles that the texture isn't a single
      // colour, and the comparing stops.
      if (solid && std::memcmp(s, src.data(), 4) != 0) solid = false;
    }
  }
  cairo_surface_mark_dirty(e.surface);
  if (solid) {
    // Kept unmultiplied, as cairo_set_source_rgba expects its colour that way.
    e.solid = Color{src[0] / 255.0f, src[1] / 255.0f, src[2] / 255.0f, src[3] / 255.0f};
  }
  e.analysed = true;
  return e.surface;
}

// Gives the sprite at display size with its tint worked in, from the cache if it was drawn before.
// Opacity isn't in the key, so a fade keeps using one copy. The map owns the surface.
cairo_surface_t* UiRenderer::ScaledOf(const Item& item, int w, int h) {
  const std::string key =
      fmt::format("{}#{}|{},{},{},{}|{}x{}|{:.4f},{:.4f},{:.4f}", fmt::ptr(item.texture),
                  item.textureStamp, item.srcX, item.srcY, item.srcW, item.srcH, w, h,
                  item.color.r, item.color.g, item.color.b);
  ScaledEntry& e = scaled_[key];
  e.seen = true;
  if (e.surface) return e.surface;
  cairo_surface_t* source = SurfaceOf(item.texture, item.textureStamp);
  e.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(e.surface);
  cairo_scale(cr, w / item.srcW, h / item.srcH);
  cairo_set_source_surface(cr, source, -item.srcX, -item.srcY);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_rectangle(cr, item.srcX, item.srcY, item.srcW, item.srcH);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(e.surface);
  // The picture at its own size goes at once, before the next one is decoded, unless an
  // animation draws it straight this frame.
  if (TextureEntry& t = textures_[item.texture]; !t.keep) {
    cairo_surface_destroy(t.surface);
    t.surface = nullptr;
  }
  // Done once per copy, so that later frames just blit it.
  if (!IsWhite(item.color)) {
    // The tint multiplies every channel; premultiplied values take it as they are.
    std::uint8_t* data = cairo_image_surface_get_data(e.surface);
    const int stride = cairo_image_surface_get_stride(e.surface);
    // Fixed point with 256 as one: a tint of 0.5 is 128 and turns 200 into 200 * 128 >> 8 = 100,
    // while 1.0 leaves a channel as it is. The alpha byte stays, since the tint's alpha is applied
    // when painting.
    const std::uint32_t tr = std::lround(item.color.r * 256), tg = std::lround(item.color.g * 256),
                        tb = std::lround(item.color.b * 256);
    for (int y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * stride);
      for (int x = 0; x < w; ++x) {
        const std::uint32_t p = row[x];
        row[x] = (p & 0xff000000u) | ((((p >> 16) & 0xffu) * tr >> 8) << 16) |
                 ((((p >> 8) & 0xffu) * tg >> 8) << 8) | (((p & 0xffu) * tb) >> 8);
      }
    }
    cairo_surface_mark_dirty(e.surface);
  }
  return e.surface;
}

// Sets clips and transforms freely, because Draw wraps the call in cairo_save and cairo_restore.
// Clips add up: the item's own, then the fill, then the rounded outline.
void UiRenderer::DrawImage(cairo_t* cr, const Item& item) {
  const Box& b = item.box;
  // The fill: only part of the rectangle shows.
  const auto method = static_cast<Image::FillMethod>(item.fillMethod);
  if (method != Image::FillMethod::None && item.fillAmount < 1) {
    if (item.fillAmount <= 0) return;
    if (method == Image::FillMethod::Horizontal) {
      // Ends on a whole pixel: 200 wide at 0.333 is 66.6, so 67 show. In reverse the part hangs on
      // the right edge.
      const double fw = std::round(b.w * item.fillAmount);
      cairo_rectangle(cr, item.reverse ? b.x + b.w - fw : b.x, b.y, fw, b.h);
    } else if (method == Image::FillMethod::Vertical) {
      const double fh = std::round(b.h * item.fillAmount);
      // Grows from the bottom edge upwards, as y points down.
      cairo_rectangle(cr, b.x, b.y + b.h - fh, b.w, fh);
    } else {
      const double cx = b.x + b.w / 2, cy = b.y + b.h / 2;
      // The full diagonal is longer than the way from the centre to a corner, so the wedge always
      // covers the box out to its edges.
      const double r = std::hypot(b.w, b.h);
      // Minus a quarter turn is twelve o'clock. With y pointing down cairo_arc runs clockwise, so
      // 0.25 uncovers the upper right quarter and reverse the upper left one.
      const double start = -std::numbers::pi / 2;
      const double sweep = 2 * std::numbers::pi * item.fillAmount;
      cairo_move_to(cr, cx, cy);
      if (item.reverse) {
        cairo_arc_negative(cr, cx, cy, r, start, start - sweep);
      } else {
        cairo_arc(cr, cx, cy, r, start, start + sweep);
      }
      cairo_close_path(cr);
    }
    cairo_clip(cr);
  }
  // A texture has to be decoded once to learn whether it is one colour. The finding stays in the
  // entry, so solid ones aren't decoded again for later frames.
  if (!textures_[item.texture].analysed) SurfaceOf(item.texture, item.textureStamp);
  const TextureEntry& tex = textures_[item.texture];
  const double x = std::round(b.x), y = std::round(b.y);
  // Rounds both edges instead of the width, so neighbours meet without a gap: 10.4 plus 20.4
  // covers 10 to 31, and a box starting at 30.8 begins at 31.
  const double w = std::round(b.x + b.w) - x, h = std::round(b.y + b.h) - y;
  if (w <= 0 || h <= 0) return;
  // Where the picture goes for its fit.
  double dw = w, dh = h;
  const auto fit = static_cast<Image::Fit>(item.fit);
  if (fit != Image::Fit::Stretch && item.srcW > 0 && item.srcH > 0) {
    const double sx = w / item.srcW, sy = h / item.srcH;
    // For a 100x100 sprite in a 200x100 box the factors are 2 and 1. Contain takes 1 and centres
    // 100x100 at an offset of 50; the larger factor gives 200x200, reaching 50 past the top and
    // bottom.
    const double s = fit == Image::Fit::Contain ? std::min(sx, sy) : std::max(sx, sy);
    dw = std::round(item.srcW * s);
    dh = std::round(item.srcH * s);
  }
  const double dx = std::round(x + (w - dw) / 2), dy = std::round(y + (h - dh) / 2);
  // Leaves out pictures that would vanish and ones whose display-size copy would be enormous.
  if (dw < 1 || dh < 1 || dw > 16384 || dh > 16384) return;
  if (tex.solid) {
    // One colour: a filled shape, no picture to scale. Contain shrinks it to the sprite's
    // aspect ratio; cover reaches past the rectangle, which clips it back to the rectangle.
    const Color c = *tex.solid * item.color;
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a * item.alpha);
    if (fit == Image::Fit::Contain) {
      RoundedRect(cr, dx, dy, dw, dh, item.radius);
    } else {
      RoundedRect(cr, x, y, w, h, item.radius);
    }
    cairo_fill(cr);
    return;
  }
  // Rounds the corners and cuts off what a covering picture puts outside the rectangle.
  RoundedRect(cr, x, y, w, h, item.radius);
  cairo_clip(cr);
  // A copy per animated size would be used for one frame and thrown away. Tinted pictures still go
  // through ScaledOf, because the tint is worked into the copy there.
  if (item.scaling && IsWhite(item.color)) {
    // A size that changes every frame: scaled on the way, not kept.
    cairo_translate(cr, dx, dy);
    cairo_scale(cr, dw / item.srcW, dh / item.srcH);
    cairo_set_source_surface(cr, SurfaceOf(item.texture, item.textureStamp), -item.srcX,
                             -item.srcY);
    // Keeps the full-size surface past both releases, the one in ScaledOf and the one after the
    // pass, so the next frame needn't decode it again.
    textures_[item.texture].keep = true;
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  } else {
    cairo_surface_t* scaled = ScaledOf(item, static_cast<int>(dw), static_cast<int>(dh));
    cairo_set_source_surface(cr, scaled, dx, dy);
  }
  if (item.alpha * item.color.a >= 1) {
    cairo_paint(cr);
  } else {
    cairo_paint_with_alpha(cr, item.alpha * item.color.a);
  }
}

int UiRenderer::stride() const { return target_ ? cairo_image_surface_get_stride(target_) : 0; }

// Premultiplied ARGB32 rows, stride() bytes apart, or null before the first frame. The memory
// belongs to target_, so the pointer dies when Render meets a new screen size.
const std::uint8_t* UiRenderer::pixels() const {
  return target_ ? cairo_image_surface_get_data(target_) : nullptr;
}

// Returns red, green, blue and alpha from the highest byte to the lowest, with the colours no
// longer multiplied by alpha. Coordinates outside the frame throw.
std::uint32_t UiRenderer::PixelAt(int x, int y) const {
  if (!target_ || x < 0 || y < 0 || x >= width_ || y >= height_) {
    throw std::out_of_range(fmt::format("pixel ({}, {}) outside the {}x{} frame", x, y, width_,
                                        height_));
  }
  const auto* row = reinterpret_cast<const std::uint32_t*>(pixels() + std::size_t(y) * stride());
  const std::uint32_t p = row[x];
  const std::uint32_t a = p >> 24;
  // Divides the alpha back out, rounding: 100 at alpha 128 gives (25500 + 64) / 128 = 199. Alpha 0
  // has no colour left to recover and would divide by zero, so it gives 0.
  auto un = [a](std::uint32_t v) { return a == 0 ? 0u : std::min(255u, (v * 255 + a / 2) / a); };
  return (un((p >> 16) & 0xffu) << 24) | (un((p >> 8) & 0xffu) << 16) | (un(p & 0xffu) << 8) | a;
}

// Tightly packed rows of R, G, B, A bytes, without the surface's stride and whatever the machine's
// byte order.
std::vector<std::uint8_t> UiRenderer::Rgba() const {
  std::vector<std::uint8_t> out(std::size_t(width_) * height_ * 4);
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      const std::uint32_t v = PixelAt(x, y);
      std::uint8_t* o = &out[(std::size_t(y) * width_ + x) * 4];
      o[0] = v >> 24;
      o[1] = (v >> 16) & 0xffu;
      o[2] = (v >> 8) & 0xffu;
      o[3] = v & 0xffu;
    }
  }
  return out;
}

// On failure returns false, removes the temporary file and fills error if the caller passed one.
bool UiRenderer::WritePng(const std::string& path, std::string* error) const {
  if (!target_) {
    if (error) *error = "nothing drawn yet";
    return false;
  }
  // A temporary name and a rename, so a reader never sees half a picture.
  const std::string temp = path + ".part";
  const cairo_status_t status = cairo_surface_write_to_png(target_, temp.c_str());
  if (status != CAIRO_STATUS_SUCCESS) {
    if (error) *error = cairo_status_to_string(status);
    std::remove(temp.c_str());
    return false;
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    // The reason is read before the clean-up, as std::remove may overwrite errno.
    if (error) *error = std::strerror(errno);
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

// Returns the first match, so for an object with both a picture and a text it is the picture. The
// pointer goes stale when a later Render replaces the list.
const UiRenderer::Item* UiRenderer::ItemAt(const std::string& path) const {
  for (const Item& item : items_) {
    if (item.path == path) return &item;
  }
  return nullptr;
}

Ref<Button> UiRenderer::ButtonAt(double x, double y) const {
  // Runs from the last painted item to the first, so the topmost one decides. Testing before the
  // decrement keeps the unsigned index from wrapping below zero.
  for (std::size_t i = items_.size(); i-- > 0;) {
    const Box visible = Intersect(items_[i].box, items_[i].clip);
    // Nearly invisible items neither take the click nor hold it back from those below.
    if (!visible.Contains(x, y) || items_[i].alpha < 0.05) continue;
    const Ref<Button>& b = itemButtons_[i];
    if (b && b->interactable && b->sceneObject() && b->sceneObject()->activeInTree()) return b;
    // A picture without a usable button swallows the hit, so a disabled button shields whatever
    // lies under it; a text lets the search go on.
    if (itemBlocks_[i]) return {};
  }
  return {};
}

}  // namespace velmor::engine::render
