#pragma once
// Sets text with pango on cairo: font fallback through fontconfig (the Noto families first),
// shaping by HarfBuzz, line breaking by the script's own rules (Thai included), and the
// regional shapes of Chinese, Japanese and Korean characters chosen by the language tag of the
// text ("zh-Hans", "zh-Hant", "ja", "ko", ...). Laid-out texts are kept as pictures, so an
// unchanged label costs a copy.

#include <cairo.h>

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/ui/Color.h"
#include "engine/ui/Text.h"

namespace velmor::engine::render {

class TextPainter {
 public:
  struct Style {
    float pixelSize = 28;  // font size in screen pixels
    Color color;
    Text::Horizontal horizontal = Text::Horizontal::Center;
    Text::Vertical vertical = Text::Vertical::Middle;
    bool bold = false;
    std::optional<Color> shadow;
    float shadowOffset = 1;  // screen pixels
  };

  TextPainter();
  ~TextPainter();
  TextPainter(const TextPainter&) = delete;
  TextPainter& operator=(const TextPainter&) = delete;

  // Draws text inside the box (x, y, w, h) of cr's user space, clipped to it.
  void Draw(cairo_t* cr, const std::string& text, double x, double y, int w, int h,
            const Style& style, const std::string& languageTag, double alpha);

  // The font families asked for, first to last, for a language tag.
  static std::string FamiliesFor(const std::string& languageTag);
  // How many characters of text would come out as a missing-glyph box in that language.
  static int MissingGlyphs(const std::string& text, const std::string& languageTag);
  // The family of the font that draws the first character of text in that language.
  static std::string FontOfFirstCharacter(const std::string& text,
                                          const std::string& languageTag);

  // Where the lines of text start (byte offsets) when it wraps at `width` pixels.
  static std::vector<int> LineStarts(const std::string& text, const std::string& languageTag,
                                     int width, double pixelSize);

  std::size_t cachedCount() const { return cache_.size(); }

 private:
  struct Entry {
    cairo_surface_t* surface = nullptr;  // w x h, the text already in its place
    std::list<std::string>::iterator age;
  };
  cairo_surface_t* Picture(const std::string& key, const std::string& text, int w, int h,
                           const Style& style, const std::string& languageTag);

  std::unordered_map<std::string, Entry> cache_;
  std::list<std::string> ages_;  // most recent first
  std::size_t cacheBytes_ = 0;
};

}  // namespace velmor::engine::render
