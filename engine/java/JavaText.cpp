/*
 * Converts text between UTF-8 and UTF-16 one code point at a time and moves it across JNI as
 * UTF-16 units with an explicit length, so embedded NULs survive. NewJavaString decodes through
 * Utf8ToUtf16; ReadJavaString encodes through Utf16ToUtf8, which builds its bytes with AppendUtf8.
 * The two converters keep no state and do not reject malformed input: they replace it and go on.
 */
#include "engine/java/JavaText.h"

#include "engine/java/JavaError.h"

namespace velmor::engine::java {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// The thresholds pick the shortest form: U+20AC takes three bytes, E2 82 AC. Callers pass no
// surrogates, as both are replaced beforehand.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = s[i];
    char32_t c = 0;
    std::size_t need = 0;
    // The smallest code point that needs this many bytes; a lower result is an overlong form, such
    // as C0 80 for NUL.
    char32_t min = 0;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0) {
      need = 1, c = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      need = 2, c = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      need = 3, c = b & 0x07, min = 0x10000;
    } else {
      c = REPLACEMENT;  // a stray continuation byte or an invalid lead byte
    }
    std::size_t length = 1;
    if (need > 0) {
      std::size_t k = 1;
      for (; k <= need && i + k < n && (s[i + k] & 0xC0) == 0x80; ++k) {
        c = (c << 6) | (s[i + k] & 0x3F);
      }
      if (k <= need || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        // A truncated or overlong sequence, or an encoded surrogate: one U+FFFD for what was
        // read of it.
        c = REPLACEMENT;
        // Skips only the bytes accepted so far, so the byte that broke the sequence is decoded
        // afresh: E2 82 41 gives U+FFFD, then "A".
        length = k;
      } else {
        length = need + 1;
      }
    }
    if (c >= 0x10000) {
      // Beyond the BMP a surrogate pair is needed: U+1F600 leaves 0xF600, giving D83D and DE00.
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += length;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // The bounds test comes before the look at the next unit, so a high surrogate at the end
    // counts as lone.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = REPLACEMENT;
    }
    AppendUtf8(out, c);
  }
  return out;
}

jstring NewJavaString(JNIEnv* env, std::string_view text) {
  const std::u16string units = Utf8ToUtf16(text);
  static_assert(sizeof(jchar) == sizeof(char16_t));
  jstring s = env->NewString(reinterpret_cast<const jchar*>(units.data()),
                             static_cast<jsize>(units.size()));
  if (s == nullptr) {
    // The pending Java error is cleared first, because the C++ exception takes its place.
    env->ExceptionClear();
    throw JavaError("the Java VM could not allocate a string");
  }
  return s;
}

std::string ReadJavaString(JNIEnv* env, jstring text) {
  if (text == nullptr) return {};
  const jsize length = env->GetStringLength(text);
  std::u16string units(static_cast<std::size_t>(length), u'\0');
  env->GetStringRegion(text, 0, length, reinterpret_cast<jchar*>(units.data()));
  return Utf16ToUtf8(units);
}

}  // namespace velmor::engine::java
