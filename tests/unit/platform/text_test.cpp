// Tests of the UTF-16 text helpers and the original platform's number
// readers (32-bit saturation, 64-bit variants).
#include "platform/text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <locale.h>
#include <cstdlib>
#include <string>

namespace talvik::platform {
namespace {

// A null pointer takes part in length and comparison as an empty text, so null equals u"" and
// sorts before any text with a character in it.
TEST(TextTest, NullReadsAsEmpty) {
  EXPECT_EQ(textLength(nullptr), 0u);
  EXPECT_EQ(textLength(u"abc"), 3u);
  EXPECT_TRUE(textEquals(nullptr, u""));
  EXPECT_TRUE(textEquals(nullptr, nullptr));
  EXPECT_TRUE(textEqualsNoCase(u"", nullptr));
  EXPECT_LT(textCompare(nullptr, u"a"), 0);
  EXPECT_EQ(kEmptyText[0], u'\0');
}

TEST(TextTest, CompareIsByUnsignedCodeUnit) {
  EXPECT_TRUE(textEquals(u"abc", u"abc"));
  EXPECT_FALSE(textEquals(u"abc", u"abd"));
  EXPECT_FALSE(textEquals(u"ab", u"abc"));
  EXPECT_LT(textCompare(u"ab", u"abc"), 0);
  EXPECT_GT(textCompare(u"b", u"abc"), 0);
  // As a signed 16-bit number 0xFFFF would be -1 and sort before 'a'.
  EXPECT_GT(textCompare(u"\xFFFF", u"a"), 0);
  EXPECT_LT(textCompare(u"A", u"a"), 0);
}

TEST(TextTest, NoCaseComparesLowerCase) {
  EXPECT_TRUE(textEqualsNoCase(u"HeLLo", u"hello"));
  EXPECT_FALSE(textEqualsNoCase(u"hello", u"hell"));
  EXPECT_LT(textCompareNoCase(u"abc", u"ABD"), 0);
  // '[' lies between the upper- and lower-case letters: lowering both sides
  // puts it before 'A'.
  EXPECT_LT(textCompareNoCase(u"[", u"A"), 0);
  EXPECT_EQ(toLowerChar(u'Q'), u'q');
  EXPECT_EQ(toUpperChar(u'q'), u'Q');
  EXPECT_EQ(toLowerChar(u'1'), u'1');
  // Half of a surrogate pair is no character by itself, so case mapping must return it unchanged.
  EXPECT_EQ(toLowerChar(0xD800), 0xD800);
  EXPECT_EQ(toUpperChar(0xDFFF), 0xDFFF);
}

TEST(TextTest, CaseMappingFollowsTheLocale) {
  // The string is copied because a later setlocale call may overwrite the one returned here.
  const std::string saved = std::setlocale(LC_CTYPE, nullptr);
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  EXPECT_EQ(toLowerChar(u'\u00C4'), u'\u00E4');
  EXPECT_EQ(toUpperChar(u'\u03B1'), u'\u0391');
  EXPECT_TRUE(textEqualsNoCase(u"\u00C4RGER", u"\u00E4rger"));
  EXPECT_TRUE(isSpaceChar(u'\u3000'));
  // The locale belongs to the whole process, so it is put back for the tests that run afterwards.
  std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(TextTest, Space) {
  for (char16_t c : std::u16string(u" \t\n\r\v\f")) EXPECT_TRUE(isSpaceChar(c)) << int(c);
  EXPECT_FALSE(isSpaceChar(u'a'));
  // The terminator is no space, so a loop that skips spaces stops at the end of the text.
  EXPECT_FALSE(isSpaceChar(u'\0'));
  EXPECT_FALSE(isSpaceChar(0xDC00));
}

TEST(TextTest, Duplicate) {
  // Duplicating null gives null, not an empty copy, unlike the comparisons, where null and empty
  // are the same.
  EXPECT_EQ(textDuplicate(nullptr), nullptr);
  EXPECT_EQ(textDuplicateN(nullptr, 3), nullptr);
  const char16_t* source = u"abcdef";
  char16_t* copy = textDuplicate(source);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, source);
  EXPECT_TRUE(textEquals(copy, source));
  // The caller owns the copy and releases it with free, not delete.
  std::free(copy);
  copy = textDuplicateN(source, 3);
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(textEquals(copy, u"abc"));
  std::free(copy);
  // A length of zero still allocates: the result is an empty, terminated text and not null.
  copy = textDuplicateN(source, 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy[0], u'\0');
  std::free(copy);
}

TEST(TextTest, Find) {
  const char16_t* text = u"hello world";
  EXPECT_EQ(textFindChar(text, u'o'), text + 4);
  EXPECT_EQ(textFindChar(text, u'z'), nullptr);
  // Searching for the terminator finds it at index 11, just behind the last character.
  EXPECT_EQ(textFindChar(text, u'\0'), text + 11);
  EXPECT_EQ(textFindChar(nullptr, u'a'), nullptr);
  EXPECT_EQ(textFindText(text, u"o w"), text + 4);
  EXPECT_EQ(textFindText(text, u"world"), text + 6);
  EXPECT_EQ(textFindText(text, u"worlds"), nullptr);
  EXPECT_EQ(textFindText(text, u""), text);
  EXPECT_EQ(textFindText(text, nullptr), text);
  EXPECT_EQ(textFindText(nullptr, u"a"), nullptr);
  const char16_t* overlap = u"aaab";
  // At index 0 "aa" matches but the third character does not. The search must go on at index 1 and
  // not behind the matched part, or it would miss this hit.
  EXPECT_EQ(textFindText(overlap, u"aab"), overlap + 1);
}

// One reading and its expected outcome, shared by the four integer readers through their result
// type.
template <typename T>
struct NumberCase {
  const char16_t* text;
  int base;
  T expected;
  // Code units from the start of the text to the end pointer, leading spaces and sign included; 0
  // when no number was read.
  size_t consumed;
  bool overflow;
};

template <typename T, typename Reader>
void expectNumbers(Reader read, std::initializer_list<NumberCase<T>> cases) {
  for (const auto& c : cases) {
    const char16_t* end = nullptr;
    // A successful reading need not reset errno, so an ERANGE left by the previous row would
    // otherwise count for this one.
    errno = 0;
    const T value = read(c.text, &end, c.base);
    EXPECT_EQ(value, c.expected) << "base " << c.base;
    // With nothing read the end pointer must be back at the start of the text, even if spaces or a
    // sign were passed, as in u"  -".
    EXPECT_EQ(static_cast<size_t>(end - c.text), c.consumed) << "base " << c.base;
    EXPECT_EQ(errno == ERANGE, c.overflow) << "base " << c.base;
  }
}

TEST(TextTest, Wcstol32) {
  // Base 0 takes the base from the prefix: "017" is octal 15, and "09" stops before the 9. A "0x"
  // without a hex digit reads only its zero. An overflowing number saturates but its digits are
  // still consumed. In base 36 "zZ" is 35 * 36 + 35 = 1295; bases 1 and 37 are refused with
  // nothing read.
  expectNumbers<int32_t>(wcstol32, {
      {u"123", 10, 123, 3, false},
      {u"  -42xyz", 10, -42, 5, false},
      {u"\t+7", 10, 7, 3, false},
      {u"-0", 10, 0, 2, false},
      {u"0x1F", 0, 31, 4, false},
      {u"0X1f", 16, 31, 4, false},
      {u"1F", 16, 31, 2, false},
      {u"017", 0, 15, 3, false},
      {u"09", 0, 0, 1, false},
      {u"0x", 16, 0, 1, false},
      {u"0xg", 0, 0, 1, false},
      {u"101", 2, 5, 3, false},
      {u"zZ", 36, 1295, 2, false},
      {u"2147483647", 10, INT32_MAX, 10, false},
      {u"2147483648", 10, INT32_MAX, 10, true},
      {u"-2147483648", 10, INT32_MIN, 11, false},
      {u"-2147483649", 10, INT32_MIN, 11, true},
      {u"99999999999999999999999x", 10, INT32_MAX, 23, true},
      {u"abc", 10, 0, 0, false},
      {u"", 10, 0, 0, false},
      {u"  -", 10, 0, 0, false},
      {u"12", 1, 0, 0, false},
      {u"12", 37, 0, 0, false},
  });
}

TEST(TextTest, Wcstoul32) {
  // A minus sign negates modulo 2^32, so "-1" is the largest value and "-4294967295" is 1, neither
  // an overflow. Only a magnitude beyond 32 bits saturates, with or without a sign.
  expectNumbers<uint32_t>(wcstoul32, {
      {u"123", 10, 123, 3, false},
      {u"4294967295", 10, UINT32_MAX, 10, false},
      {u"4294967296", 10, UINT32_MAX, 10, true},
      {u"-1", 10, UINT32_MAX, 2, false},
      {u"-4294967295", 10, 1, 11, false},
      {u"-4294967296", 10, UINT32_MAX, 11, true},
      {u"0xFFFFFFFF", 0, UINT32_MAX, 10, false},
      {u"0x100000000", 0, UINT32_MAX, 11, true},
      {u" 8080", 10, 8080, 5, false},
  });
}

TEST(TextTest, Wcstoi64) {
  // The negative limit is one larger in magnitude than the positive one, so the sign decides
  // whether 9223372036854775808 fits. "-077" is octal: -(7 * 8 + 7) = -63.
  expectNumbers<int64_t>(wcstoi64, {
      {u"9223372036854775807", 10, INT64_MAX, 19, false},
      {u"9223372036854775808", 10, INT64_MAX, 19, true},
      {u"-9223372036854775808", 10, INT64_MIN, 20, false},
      {u"-9223372036854775809", 10, INT64_MIN, 20, true},
      {u"0x7FFFFFFFFFFFFFFF", 0, INT64_MAX, 18, false},
      {u"4294967296", 10, 4294967296LL, 10, false},
      {u"-077", 0, -63, 4, false},
  });
}

TEST(TextTest, Wcstoui64) {
  expectNumbers<uint64_t>(wcstoui64, {
      {u"18446744073709551615", 10, UINT64_MAX, 20, false},
      {u"18446744073709551616", 10, UINT64_MAX, 20, true},
      {u"-1", 10, UINT64_MAX, 2, false},
      {u"0xFFFFFFFFFFFFFFFF", 16, UINT64_MAX, 18, false},
      {u"4294967296", 0, 4294967296ULL, 10, false},
  });
}

TEST(TextTest, WcstodReadsAsInTheCLocale) {
  struct DoubleCase {
    const char16_t* text;
    double expected;
    size_t consumed;
  };
  // Consumed counts UTF-16 units and stops before the first one that cannot belong to the number,
  // be it a comma, an accented letter or a surrogate pair.
  const DoubleCase cases[] = {
      {u"1.5", 1.5, 3},          {u"  -2.5e3x", -2500.0, 8}, {u"1,5", 1.0, 1},
      {u"0x1p4", 16.0, 5},       {u".25", 0.25, 3},         {u"abc", 0.0, 0},
      {u"", 0.0, 0},             {u"7\u00e9", 7.0, 1},      {u"2.5\U0001D11E", 2.5, 3},
  };
  // A host may run with a decimal comma; the reading must not follow it.
  locale_t german = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
  // uselocale changes only the calling thread. Where the German locale is not installed, the rows
  // are read under the current one.
  locale_t saved = german != nullptr ? uselocale(german) : static_cast<locale_t>(nullptr);
  for (const DoubleCase& c : cases) {
    const char16_t* end = nullptr;
    EXPECT_EQ(wcstodC(c.text, &end), c.expected);
    EXPECT_EQ(static_cast<size_t>(end - c.text), c.consumed);
  }
  if (german != nullptr) {
    // The locale must no longer be in use by the thread when it is freed.
    uselocale(saved);
    freelocale(german);
  }
}

TEST(TextTest, NumberReadersAcceptNull) {
  // Starts as non-null so that the check below sees the reader set it to null.
  const char16_t* end = u"x";
  EXPECT_EQ(wcstol32(nullptr, &end, 10), 0);
  EXPECT_EQ(end, nullptr);
  EXPECT_EQ(wcstoul32(nullptr, nullptr, 0), 0u);
  EXPECT_EQ(wcstoi64(nullptr, nullptr, 0), 0);
  EXPECT_EQ(wcstoui64(nullptr, nullptr, 0), 0u);
  EXPECT_EQ(wcstodC(nullptr, nullptr), 0.0);
  EXPECT_EQ(wcstol32(u"42", nullptr, 10), 42);
}

}  // namespace
}  // namespace talvik::platform
