#include "engine/encoding/Encoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velmor::engine {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes B(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(HexTest, WritesLowerCaseAndReadsEitherCase) {
  const Bytes bytes{0x00, 0x7f, 0xab, 0xff};
  EXPECT_EQ(ToHex(bytes), "007fabff");
  EXPECT_EQ(ToHex(Bytes{}), "");
  EXPECT_EQ(FromHex("007FabFF"), bytes);
  EXPECT_EQ(FromHex(""), Bytes{});
  EXPECT_EQ(FromHex(ToHex(bytes), 4), bytes);
}

TEST(HexTest, RejectsAnythingButWholePairsOfDigits) {
  for (const char* text : {"0", "abc", "0g", "g0", " 00", "00 ", "0x00", "00:ff", "+1", "ab\n"}) {
    EXPECT_EQ(FromHex(text), std::nullopt) << text;
  }
  EXPECT_EQ(FromHex("00ff", 3), std::nullopt);  // two bytes where three are wanted
  EXPECT_EQ(FromHex("00ff", 1), std::nullopt);
}

TEST(Base64Test, EncodesBothAlphabetsWithAndWithoutPadding) {
  struct Case {
    Bytes bytes;
    Base64Alphabet alphabet;
    bool padded;
    std::string text;
  };
  const Case cases[] = {
      {B("foobar"), Base64Alphabet::Standard, true, "Zm9vYmFy"},
      {B("fo"), Base64Alphabet::Standard, true, "Zm8="},
      {B("f"), Base64Alphabet::Standard, true, "Zg=="},
      {B("f"), Base64Alphabet::Standard, false, "Zg"},
      {Bytes{0xfb, 0xff}, Base64Alphabet::Standard, true, "+/8="},
      {Bytes{0xfb, 0xff}, Base64Alphabet::UrlSafe, true, "-_8="},
      {Bytes{0xfb, 0xff}, Base64Alphabet::UrlSafe, false, "-_8"},
      {Bytes{}, Base64Alphabet::Standard, true, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToBase64(c.bytes, c.alphabet, c.padded), c.text);
    EXPECT_EQ(FromBase64(c.text), c.bytes) << c.text;
  }
}

TEST(Base64Test, RejectsMixedAlphabetsWrongPaddingAndStrayText) {
  for (const char* text : {
           "+_8=",      // both alphabets
           "-/8",       // both alphabets, unpadded
           "Zg=",       // one '=' short
           "Zg===",     // one '=' too many
           "Zm8==",     // padding a length that needs one
           "Zm9v=",     // padding a length that needs none
           "Zg==Zg==",  // padding inside the text
           "=",         // padding alone
           "Zh==",      // unused bits not zero
           "Z",         // a lone digit is no byte
           " Zg==",     // spaces
           "Zg==\n",    // a line end
           "Zm9v!mFy",  // not base64
       }) {
    EXPECT_EQ(FromBase64(text), std::nullopt) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace velmor::engine
