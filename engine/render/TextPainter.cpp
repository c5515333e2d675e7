/*
 * Lays text out with Pango, paints it on cairo image surfaces and keeps those surfaces for reuse.
 * Draw turns its arguments into a key and asks Picture for the matching surface, then copies it to
 * the target with the wanted opacity. Picture keeps the hash map, the age list and the byte count
 * in step, dropping the least recently used entries when room is needed. The static queries build
 * a throwaway layout through the same MakeLayout, so their answers rest on the same fonts and
 * language rules as the painting.
 */
#include "engine/render/TextPainter.h"

#include <fmt/format.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

namespace velmor::engine::render {

namespace {

// Keeps the laid-out texts under this many bytes of pictures.
constexpr std::size_t CACHE_BYTES = 16u << 20;

// The CJK family whose regional shapes fit the language.
const char* CjkFamily(const std::string& tag) {
  // Works on a lower-cased copy, so "zh-Hant" and "ZH-TW" both reach the TC face.
  std::string t = tag;
  // The lambda takes an unsigned char because tolower is undefined for negative values other than
  // EOF, which a plain char above 127 can be.
  std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
  if (t.rfind("ja", 0) == 0) return "Noto Sans CJK JP";
  if (t.rfind("ko", 0) == 0) return "Noto Sans CJK KR";
  if (t.rfind("zh", 0) == 0) {
    if (t.find("hant") != std::string::npos || t.find("-tw") != std::string::npos ||
        t.find("-hk") != std::string::npos || t.find("-mo") != std::string::npos) {
      return "Noto Sans CJK TC";
    }
    return "Noto Sans CJK SC";
  }
  return "Noto Sans CJK SC";
}

// Returns a new layout that the caller must release with g_object_unref. Width, wrapping and
// alignment are left at Pango's defaults, so callers that need them set them afterwards.
PangoLayout* MakeLayout(PangoContext* context, const std::string& text,
                        const std::string& languageTag, double pixelSize, bool bold) {
  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* font =
      pango_font_description_from_string(TextPainter::FamiliesFor(languageTag).c_str());
  // An absolute size counts device units instead of points, so the screen resolution has no part
  // in it. Pango wants it times PANGO_SCALE (1024): 28 pixels become 28672. Sizes below one pixel
  // are raised to one.
  pango_font_description_set_absolute_size(font, std::max(1.0, pixelSize) * PANGO_SCALE);
  pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  PangoAttrList* attrs = pango_attr_list_new();
  // The list takes ownership of the attribute, which is why just the list is released below. A new
  // attribute spans the whole text, so it can be set before the text is.
  pango_attr_list_insert(attrs,
                         pango_attr_language_new(pango_language_from_string(languageTag.c_str())));
  pango_layout_set_attributes(layout, attrs);
  pango_attr_list_unref(attrs);
  // CR LF line ends of the launcher texts are one break, not two.
  std::string clean;
  clean.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      // Drops the CR and lets the LF be added on the next round, while a lone CR becomes a break
      // itself: "a\r\nb\rc" ends up as "a\nb\nc".
      if (i + 1 < text.size() && text[i + 1] == '\n') continue;
      clean += '\n';
    } else {
      clean += text[i];
    }
  }
  pango_layout_set_text(layout, clean.c_str(), static_cast<int>(clean.size()));
  return layout;
}

// A context for measuring without a target.
PangoContext* MeasuringContext() {
  // Pango owns the default font map, so it is not released here; the context made from it belongs
  // to the caller.
  static PangoFontMap* map = pango_cairo_font_map_get_default();
  return pango_font_map_create_context(map);
}

}  // namespace

TextPainter::TextPainter() = default;

TextPainter::~TextPainter() {
  // The cache holds the one reference to its surfaces, so they end with the painter.
  for (auto& [key, entry] : cache_) cairo_surface_destroy(entry.surface);
}

std::string TextPainter::FamiliesFor(const std::string& languageTag) {
  std::string tag = languageTag;
  const bool thai = tag.rfind("th", 0) == 0;
  std::string cjk = CjkFamily(tag);
  // Latin first for the Latin-script languages, the CJK face first for CJK ones (its Latin
  // letters and punctuation then match the CJK characters); Thai has its own face.
  if (thai) return "Noto Sans Thai, Noto Sans, " + cjk + ", sans-serif";
  if (tag.rfind("zh", 0) == 0 || tag.rfind("ja", 0) == 0 || tag.rfind("ko", 0) == 0) {
    return cjk + ", Noto Sans, Noto Sans Thai, sans-serif";
  }
  return "Noto Sans, " + cjk + ", Noto Sans Thai, sans-serif";
}

// Lays the text out at a nominal 28 pixels without a width and lets Pango count the characters for
// which no font in the fallback chain had a glyph.
int TextPainter::MissingGlyphs(const std::string& text, const std::string& languageTag) {
  PangoContext* context = MeasuringContext();
  PangoLayout* layout = MakeLayout(context, text, languageTag, 28, false);
  int unknown = pango_layout_get_unknown_glyphs_count(layout);
  g_object_unref(layout);
  g_object_unref(context);
  return unknown;
}

std::string TextPainter::FontOfFirstCharacter(const std::string& text,
                                              const std::string& languageTag) {
  PangoContext* context = MeasuringContext();
  PangoLayout* layout = MakeLayout(context, text, languageTag, 28, false);
  std::string family;
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  // There is no run when the first line is empty, and the returned family is then an empty string.
  if (PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter)) {
    PangoFontDescription* d = pango_font_describe(run->item->analysis.font);
    // The name belongs to the description, so it has to be copied before the description is freed.
    if (const char* f = pango_font_description_get_family(d)) family = f;
    pango_font_description_free(d);
  }
  pango_layout_iter_free(iter);
  g_object_unref(layout);
  g_object_unref(context);
  return family;
}

std::vector<int> TextPainter::LineStarts(const std::string& text, const std::string& languageTag,
                                        int width, double pixelSize) {
  PangoContext* context = MeasuringContext();
  PangoLayout* layout = MakeLayout(context, text, languageTag, pixelSize, false);
  pango_layout_set_width(layout, width * PANGO_SCALE);
  // Breaks between words where it can, and inside a word that is wider than the line. Picture uses
  // the same mode, which keeps these offsets in agreement with what is painted.
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  std::vector<int> starts;
  // The lines belong to the layout, so their offsets are copied out before it is released.
  for (GSList* l = pango_layout_get_lines_readonly(layout); l; l = l->next) {
    starts.push_back(static_cast<PangoLayoutLine*>(l->data)->start_index);
  }
  g_object_unref(layout);
  g_object_unref(context);
  return starts;
}

// Returns the cached surface for key, painting it first on a miss. The cache keeps ownership:
// callers must not destroy the surface, nor hold on to it past the next call, which may evict it.
cairo_surface_t* TextPainter::Picture(const std::string& key, const std::string& text, int w,
                                      int h, const Style& style, const std::string& languageTag) {
  if (auto it = cache_.find(key); it != cache_.end()) {
    // Splicing moves the node to the front without invalidating iterators, so the age stored in
    // the entry stays good.
    ages_.splice(ages_.begin(), ages_, it->second.age);
    return it->second.surface;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout =
      MakeLayout(pango_cairo_create_context(cr), text, languageTag, style.pixelSize, style.bold);
  // MakeLayout took its own reference to the context.
  g_object_unref(pango_layout_get_context(layout));
  pango_cairo_update_layout(cr, layout);
  pango_layout_set_width(layout, w * PANGO_SCALE);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_alignment(layout, style.horizontal == Text::Horizontal::Left
                                         ? PANGO_ALIGN_LEFT
                                         : style.horizontal == Text::Horizontal::Right
                                               ? PANGO_ALIGN_RIGHT
                                               : PANGO_ALIGN_CENTER);
  PangoRectangle ink, logical;
  // The logical height depends on the fonts' line heights and not on the ink, so "ace" and "Apg"
  // in one font sit on the same baseline.
  pango_layout_get_pixel_extents(layout, &ink, &logical);
  double top = 0;
  // A 33 pixel layout in a 40 pixel box gives 3.5, rounded to 4 below so glyphs start on a whole
  // pixel. Text taller than the box gets a negative top and loses as much above as below.
  if (style.vertical == Text::Vertical::Middle) top = (h - logical.height) / 2.0;
  if (style.vertical == Text::Vertical::Lower) top = h - logical.height;
  top = std::round(top);
  // The shadow goes first so that the text itself covers it.
  if (style.shadow) {
    const Color& s = *style.shadow;
    cairo_set_source_rgba(cr, s.r, s.g, s.b, s.a);
    cairo_move_to(cr, style.shadowOffset, top + style.shadowOffset);
    pango_cairo_show_layout(cr, layout);
  }
  cairo_set_source_rgba(cr, style.color.r, style.color.g, style.color.b, style.color.a);
  cairo_move_to(cr, 0, top);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_flush(surface);

  const std::size_t bytes = std::size_t(w) * std::size_t(h) * 4;
  // Evicts from the old end until the newcomer fits. A 1920x1080 picture takes 8294400 bytes, so
  // two fit in the 16777216 and a third pushes out the oldest. A picture bigger than the whole
  // budget empties the cache and is kept all the same.
  while (!ages_.empty() && cacheBytes_ + bytes > CACHE_BYTES) {
    auto old = cache_.find(ages_.back());
    cacheBytes_ -= std::size_t(cairo_image_surface_get_stride(old->second.surface)) *
                   std::size_t(cairo_image_surface_get_height(old->second.surface));
    cairo_surface_destroy(old->second.surface);
    cache_.erase(old);
    ages_.pop_back();
  }
  // The key must be in the list before the entry is made, as the entry stores the iterator to it.
  ages_.push_front(key);
  cache_[key] = Entry{surface, ages_.begin()};
  cacheBytes_ += bytes;
  return surface;
}

void TextPainter::Draw(cairo_t* cr, const std::string& text, double x, double y, int w, int h,
                       const Style& style, const std::string& languageTag, double alpha) {
  // Nothing would show in these cases, and stopping here also keeps empty surfaces out of the
  // cache.
  if (text.empty() || w <= 0 || h <= 0 || alpha <= 0) return;
  const Color& c = style.color;
  // The opacity is left out of the key on purpose: it is applied when copying, so a fading label
  // reuses one picture. The text comes last because it may contain the separator itself.
  std::string key = fmt::format(
      "{}|{}x{}|{:.2f}|{:.3f},{:.3f},{:.3f},{:.3f}|{}{}{}{}|{}", languageTag, w, h, style.pixelSize,
      c.r, c.g, c.b, c.a, static_cast<int>(style.horizontal), static_cast<int>(style.vertical),
      style.bold ? "b" : "",
      style.shadow ? fmt::format("s{:.3f},{:.3f},{:.3f},{:.3f}", style.shadow->r,
                                 style.shadow->g, style.shadow->b, style.shadow->a)
                   : "",
      text);
  cairo_surface_t* picture = Picture(key, text, w, h, style, languageTag);
  cairo_save(cr);
  // Whole-pixel positions let the picture be copied without resampling, which would blur the
  // glyphs.
  cairo_set_source_surface(cr, picture, std::round(x), std::round(y));
  if (alpha >= 1) {
    cairo_paint(cr);
  } else {
    cairo_paint_with_alpha(cr, alpha);
  }
  cairo_restore(cr);
}

}  // namespace velmor::engine::render
