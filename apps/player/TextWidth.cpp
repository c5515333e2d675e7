/*
 * Measures UTF-8 text in terminal columns and cuts it to a given width. Both public functions walk
 * the text with Next, which decodes one character and moves the index on, and ask Columns for its
 * width, which looks it up in two range tables. There is no shared state. Since measuring and
 * cutting use the same two helpers, a text that was cut to a width also measures as fitting it.
 */
#include "apps/player/TextWidth.h"

#include <cstdint>

namespace velmor::player {

namespace {

// Both ends belong to the range. The tables must stay sorted with no overlaps inside a table,
// because In searches them by halves.
struct Range {
  char32_t first;
  char32_t last;
};

// Zero-width: combining marks, joiners, variation selectors.
constexpr Range ZERO[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
    {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0x302A, 0x302D},
    {0x3099, 0x309A}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
};

// Wide and fullwidth.
constexpr Range WIDE[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
    {0x3041, 0x3247},   {0x3250, 0x4DBF},   {0x4E00, 0xA4CF},   {0xA960, 0xA97F},
    {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x17000, 0x18CFF},
    {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E},
    {0x1F191, 0x1F19A}, {0x1F200, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F90C, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x3FFFD},
};

// Binary search over the half-open span lo..hi. A character below the middle range drops the upper
// half, one above it the lower half, and the loop ends with lo == hi when no range holds it.
template <std::size_t N>
bool In(const Range (&table)[N], char32_t c) {
  std::size_t lo = 0, hi = N;
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (c < table[mid].first) {
      hi = mid;
    } else if (c > table[mid].last) {
      lo = mid + 1;
    } else {
      return true;
    }
  }
  return false;
}

// Decodes one character at `i` (advancing it); invalid bytes come back as themselves.
char32_t Next(std::string_view s, std::size_t& i, bool& valid) {
  const auto b = static_cast<unsigned char>(s[i]);
  // The lead byte tells the length: 110xxxxx is 2, 1110xxxx is 3, 11110xxx is 4. A stray
  // continuation byte gets 0 and is invalid, as is a sequence that runs past the end of the text.
  int length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  valid = length > 0 && i + static_cast<std::size_t>(length) <= s.size();
  if (!valid) {
    ++i;
    return b;
  }
  // The shift leaves the payload bits of the lead byte, 0x0F for three bytes. E4 BD A0 starts with
  // 4, becomes 0x13D with the second byte and 0x4F60 with the third.
  char32_t c = length == 1 ? b : b & (0x7F >> length);
  for (int k = 1; k < length; ++k) {
    const auto cont = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    if ((cont >> 6) != 0x2) {
      valid = false;
      // Only the lead byte is skipped, so the byte that broke the sequence is decoded afresh on
      // the next call.
      ++i;
      return b;
    }
    c = (c << 6) | (cont & 0x3F);
  }
  i += static_cast<std::size_t>(length);
  return c;
}

int Columns(char32_t c, bool valid) {
  if (!valid) return 1;
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return 0;  // control characters
  // Must come before the WIDE test: the marks at 0x302A and 0x3099 lie inside wide ranges too and
  // would otherwise count as two columns.
  if (In(ZERO, c)) return 0;
  return In(WIDE, c) ? 2 : 1;
}

}  // namespace

int DisplayWidth(std::string_view utf8) {
  int width = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    bool valid = false;
    const char32_t c = Next(utf8, i, valid);
    width += Columns(c, valid);
  }
  return width;
}

// Text that fits comes back unchanged, without an ellipsis.
std::string FitToWidth(std::string_view utf8, int columns) {
  if (DisplayWidth(utf8) <= columns) return std::string(utf8);
  if (columns <= 0) return {};
  // Room for the ellipsis (one column).
  const int room = columns - 1;
  int width = 0;
  std::size_t end = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    bool valid = false;
    const std::size_t start = i;
    const char32_t c = Next(utf8, i, valid);
    const int w = Columns(c, valid);
    // A wide character that would straddle the limit is left out whole, so the result can be a
    // column short: "你好吗" cut to 4 has room for 3 and becomes "你…", 3 columns. Zero-width marks
    // after the last character that fits are kept with it.
    if (width + w > room) {
      end = start;
      break;
    }
    width += w;
    end = i;
  }
  return std::string(utf8.substr(0, end)) + "…";
}

}  // namespace velmor::player
