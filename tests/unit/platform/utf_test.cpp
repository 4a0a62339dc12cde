// Tests of the UTF-8 / UTF-16 / wchar_t conversions, above all the handling
// of malformed input.
#include "platform/utf.h"

#include <gtest/gtest.h>

#include <string>

namespace talvik::platform {
namespace {

// U+FFFD, the replacement character, which stands for input that cannot be decoded.
constexpr char16_t R = 0xFFFD;

TEST(UtfTest, EncodesEveryLength) {
  EXPECT_EQ(utf16ToUtf8(u"A"), "A");
  EXPECT_EQ(utf16ToUtf8(u"\u00E9"), "\xC3\xA9");
  EXPECT_EQ(utf16ToUtf8(u"\u20AC"), "\xE2\x82\xAC");
  EXPECT_EQ(utf16ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(utf16ToUtf8(u"\U0010FFFF"), "\xF4\x8F\xBF\xBF");
  // 0x1F600 - 0x10000 = 0xF600. Its upper ten bits, 0x3D, are added to 0xD800 and its lower ten,
  // 0x200, to 0xDC00.
  EXPECT_EQ(utf8ToUtf16("\xF0\x9F\x98\x80"), u"\xD83D\xDE00");
  // The smallest and largest characters of two and of three bytes, where a wrong length limit
  // would show first.
  EXPECT_EQ(utf8ToUtf16("\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"), u"\u0080\u07FF\u0800\uFFFF");
}

TEST(UtfTest, RoundTrips) {
  // The last text is given its length of 12, since a plain literal would end at the embedded zero.
  const std::u16string texts[] = {
      u"",
      u"plain ASCII",
      u"Gr\u00FC\u00DFe \u20AC \u65E5\u672C\u8A9E",
      u"\U0001F600\U00010000\U0010FFFF mixed \U0001D11E",
      std::u16string(u"embedded\0nul", 12),
  };
  for (const auto& text : texts) {
    EXPECT_EQ(utf8ToUtf16(utf16ToUtf8(text)), text);
    EXPECT_EQ(wideToUtf16(utf16ToWide(text)), text);
  }
}

TEST(UtfTest, MalformedUtf8BecomesOneReplacementPerMaximalSubpart) {
  struct Case {
    std::string in;
    std::u16string out;
  };
  // Bytes that begin a valid sequence but are cut off share one replacement, so F0 9F 98 gives
  // one. After E0 the byte 80 is not allowed, so E0 stands alone and each following 80 or AF is
  // replaced by itself. Literals are split before letters such as "A", which would otherwise be
  // read as part of the hex escape.
  const Case cases[] = {
      {"\x80", {R}},
      {"\xFF", {R}},
      {"\xC0\xAF", {R, R}},              // overlong '/'
      {"\xC1\xBF", {R, R}},              // overlong
      {"\xE0\x80\xAF", {R, R, R}},       // overlong, three bytes
      {"\xE0\x9F\xBF", {R, R, R}},       // overlong U+07FF
      {"\xF0\x8F\xBF\xBF", {R, R, R, R}},  // overlong U+FFFF
      {"\xED\xA0\x80", {R, R, R}},       // surrogate D800
      {"\xED\xBF\xBF", {R, R, R}},       // surrogate DFFF
      {"\xF4\x90\x80\x80", {R, R, R, R}},  // U+110000
      {"\xF5\x80", {R, R}},
      {"\xF0\x9F\x98", {R}},             // cut off at the end
      {"\xE2\x82" "A", {R, u'A'}},       // cut off before a character
      {"\xC3", {R}},
      {"a\xF1\x80\x80\xE1\x80\xC2" "b\x80" "c\x80\xBF" "d",
       {u'a', R, R, R, u'b', R, u'c', R, R, u'd'}},
      {"\xF0\x9F\x98\x80\x80", {0xD83D, 0xDE00, R}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8ToUtf16(c.in), c.out) << testing::PrintToString(c.in);
  }
}

TEST(UtfTest, LoneSurrogatesBecomeReplacement) {
  const std::string r = "\xEF\xBF\xBD";
  EXPECT_EQ(utf16ToUtf8(std::u16string{0xD800, u'A'}), r + "A");
  EXPECT_EQ(utf16ToUtf8(std::u16string{u'A', 0xDC00}), "A" + r);
  EXPECT_EQ(utf16ToUtf8(std::u16string{0xDBFF}), r);
  EXPECT_EQ(utf16ToUtf8(std::u16string{0xDC00, 0xD800}), r + r);
  // The first unit has no partner and is replaced. The second must still be tried as the start of
  // a pair, which gives U+10000.
  EXPECT_EQ(utf16ToUtf8(std::u16string{0xD800, 0xD800, 0xDC00}), r + "\xF0\x90\x80\x80");
  EXPECT_EQ(utf16ToWide(std::u16string{0xD83D}), std::wstring(1, wchar_t{0xFFFD}));
}

TEST(UtfTest, Wide) {
  EXPECT_EQ(utf16ToWide(u"\U0001F600x"), L"\U0001F600x");
  EXPECT_EQ(wideToUtf16(L"\U0001F600x"), u"\U0001F600x");
  // A wide character holds a whole code point here, so a surrogate and a value above 0x10FFFF are
  // each invalid by themselves.
  EXPECT_EQ(wideToUtf16(std::wstring{wchar_t{0xD800}, wchar_t{0x110000}, L'a'}),
            (std::u16string{R, R, u'a'}));
}

TEST(UtfTest, NullTexts) {
  // The cast gives nullptr the type of a C string, which selects the form that takes one.
  EXPECT_EQ(utf8ToUtf16(static_cast<const char*>(nullptr)), u"");
  EXPECT_EQ(utf16ToUtf8(static_cast<const char16_t*>(nullptr)), "");
  EXPECT_EQ(utf8ToUtf16("abc"), u"abc");
  EXPECT_EQ(utf16ToUtf8(u"abc"), "abc");
}

}  // namespace
}  // namespace talvik::platform
