#include <gtest/gtest.h>

#include <string>

#include "engine/java/JavaText.h"

namespace velmor::engine::java {
namespace {

TEST(JavaTextTest, ValidTextsRoundTripThroughUtf16) {
  const std::string texts[] = {"", "plain", std::string("a\0b", 3), "渠道号", "😀 and 𝄞",
                               "\xEF\xBF\xBD"};
  for (const std::string& text : texts) {
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(text)), text) << text;
  }
  EXPECT_EQ(Utf8ToUtf16("😀"), std::u16string(u"\xD83D\xDE00"));
  EXPECT_EQ(Utf8ToUtf16(std::string("\0", 1)).size(), 1u);
}

TEST(JavaTextTest, MalformedInputBecomesReplacementCharacters) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"a\xFF" "b", u"a\uFFFDb"},          // invalid lead byte
      {"\xE4\xB8", u"\uFFFD"},             // truncated at the end
      {"\xE4\xB8x", u"\uFFFDx"},           // truncated before an ASCII byte
      {"\xC0\xAF", u"\uFFFD"},             // overlong
      {"\xED\xA0\x80", u"\uFFFD"},         // an encoded surrogate
      {"\x80", u"\uFFFD"},                 // a stray continuation byte
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
  EXPECT_EQ(Utf16ToUtf8(u"x\xD800y"), "x\xEF\xBF\xBDy");  // a lone surrogate from Java
}

}  // namespace
}  // namespace velmor::engine::java
