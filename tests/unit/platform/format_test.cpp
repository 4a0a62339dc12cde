// Tests of the UTF-16 printf: the original platform's rules for integer
// widths and the system's own trace and key formats.
#include "platform/format.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/utf.h"

namespace talvik::platform {
namespace {

// The formatted result is stored when the array is built, so arguments need to live only through
// that initialization. The narrow format serves the failure message alone.
struct Case {
  const char* format;
  std::string expected;
  std::u16string actual;
};

// The format is written once and used both as the UTF-16 format and, for
// failure messages, as narrow text.
#define CASE(expected, fmt, ...) \
  Case { fmt, expected, format(u"" fmt __VA_OPT__(, ) __VA_ARGS__) }

// Compares as UTF-8 so that a failure prints readable text, and goes on after a mismatch so that
// one run reports every bad case of the table.
void expectCases(const Case* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    EXPECT_EQ(utf16ToUtf8(cases[i].actual), cases[i].expected)
        << "case " << i << ": format \"" << cases[i].format << "\"";
  }
}

// Makes a pointer argument from a number, since the formatter treats pointers differently from
// integers. The result is only printed, never dereferenced.
const void* address(uintptr_t a) { return reinterpret_cast<const void*>(a); }

// A width equal to the precision gives a fixed column: with %-60.60s, the 7 characters of
// "Context" are followed by 53 spaces. For %8.8lX, the precision is a minimum of digits, so
// 0xA1B2C3 gains two zeros while a 12-digit address is printed in full.
TEST(FormatTest, SystemFormats) {
  const Case cases[] = {
      // Trace identifiers print the whole address, at least 8 digits.
      CASE("[OTH|00A1B2C3| ConfigParser]", "[%s|%8.8lX| %s]", u"OTH", address(0xA1B2C3),
           u"ConfigParser"),
      CASE("[OTH|7FFD12345678| ConfigParser]", "[%s|%8.8lX| %s]", u"OTH",
           address(0x7ffd12345678), u"ConfigParser"),
      CASE("[OTH|00A1B2C3|]", "[%s|%8.8lX|]", u"OTH", address(0xA1B2C3)),
      CASE("    [003] ##### Subscription Item ID: Sub.1 | OCT Item ID: oct.2",
           "    [%3.3lu] ##### Subscription Item ID: %s | OCT Item ID: %s", 3u, u"Sub.1", "oct.2"),
      CASE("I 0001 2024 03-14:05:06.007 Context" + std::string(53, ' ') + " Message\r\n",
           "%c %s %4.4d %2.2d-%2.2d:%2.2d:%2.2d.%3.3d %-60.60s %-1.400s\r\n", u'I', u"0001", 2024, 3,
           14, 5, 6, 7, u"Context", u"Message"),
      CASE("9223372036854775807", "%I64d", INT64_MAX),
      CASE("-9223372036854775808", "%I64d", INT64_MIN),
      CASE("18446744073709551615", "%I64u", UINT64_MAX),
      CASE("UI8(18446744073709551615)", "UI8(%I64u)", UINT64_MAX),
      CASE("UI4(4294967295)", "UI4(%lu)", 0xFFFFFFFFu),
      CASE("VARIANT vt; 0x00000011", "VARIANT vt; 0x%8.8X", 17),
      CASE(" QUALITY 0x00C0", " QUALITY 0x%4.4X", 0xC0),
      CASE("05", "%02.2d", 5),
      CASE("05", "%2.2d", 5),
      CASE("007", "%3.3lu", 7u),
      CASE("0080", "%4.4X", 0x80),
      CASE("00000001", "%8.8X", 1),
      CASE("12:05:09.000042", "%2.2d:%02.2d:%02.2d.%6.6d", 12, 5, 9, 42),
      CASE("[1,-2] (", "[%ld,%ld] (", 1, -2),
  };
  expectCases(cases, std::size(cases));
}

// The argument is cut to the modifier's width first and then read as signed or unsigned by the
// conversion. Here l means 32 bits, while ll and I64 mean 64, so 0x100000005 under %lu leaves 5.
// With %hd, 70000 - 65536 gives 4464, and with %hhd, 300 - 256 gives 44. In the other direction,
// an int -1 is sign-extended, so %llx prints sixteen f's. A pointer under %lu keeps only its low
// half, 0x12345678, which is 305419896.
TEST(FormatTest, IntegersAreCutToTheLengthModifier) {
  const Case cases[] = {
      CASE("5", "%lu", uint64_t{0x100000005}),
      CASE("5", "%u", uint64_t{0x100000005}),
      CASE("-2147483648", "%d", 0x80000000u),
      CASE("-1", "%d", UINT64_MAX),
      CASE("-1", "%ld", int64_t{0xFFFFFFFF}),
      CASE("4294967295", "%u", -1),
      CASE("ffffffff", "%x", -1),
      CASE("FFFFFFFF", "%lX", int64_t{-1}),
      CASE("ffffffffffffffff", "%llx", -1),
      CASE("-1", "%I64d", UINT64_MAX),
      CASE("-9223372036854775808", "%lld", INT64_MIN),
      CASE("7", "%I32d", uint64_t{0x700000007}),
      CASE("4464", "%hd", 70000),
      CASE("-32768", "%hd", 0x8000),
      CASE("65535", "%hu", -1),
      CASE("44", "%hhd", 300),
      CASE("37777777777", "%o", -1),
      CASE("1777777777777777777777", "%llo", -1),
      // A pointer keeps its whole address only for x and X.
      CASE("A1B2C3", "%X", address(0xA1B2C3)),
      CASE("7ffd12345678", "%8.8lx", address(0x7ffd12345678)),
      CASE("305419896", "%lu", address(0x7ffd12345678)),
      CASE("0000000000A1B2C3", "%p", address(0xA1B2C3)),
      CASE("0X7FFD12345678", "%#lX", address(0x7ffd12345678)),
      CASE("3", "%d", 3.9),
  };
  expectCases(cases, std::size(cases));
}

// A scoped enum does not convert to int by itself, so this checks that the formatter accepts one
// and prints its number.
enum class Colour : uint8_t { kRed = 2 };

// Flags can cancel each other: a minus sign overrides zero padding, plus overrides space, and a
// precision on an integer turns zero padding off, so %08.3d of 5 is five spaces and "005". A
// negative width from * means left alignment, and a negative precision counts as none. The width
// includes the prefix: %#08x of 255 is "0x" and six digits. A zero with precision 0 prints
// nothing, except that %#.0o still prints its 0.
TEST(FormatTest, FlagsWidthAndPrecision) {
  const Case cases[] = {
      CASE("+5", "%+d", 5),
      CASE(" 5", "% d", 5),
      CASE("+5", "%+ d", 5),
      CASE("-5", "% d", -5),
      CASE("5", "%+u", 5u),
      CASE("42   |", "%-5d|", 42),
      CASE("-0042", "%05d", -42),
      CASE("42   |", "%-05d|", 42),
      CASE("     005", "%08.3d", 5),
      CASE("", "%.0d", 0),
      CASE("     |", "%5.0d|", 0),
      CASE("0xff", "%#x", 255),
      CASE("0XFF", "%#X", 255),
      CASE("0x0000ff", "%#08x", 255),
      CASE("0x0", "%#x", 0),
      CASE("010", "%#o", 8),
      CASE("0", "%#o", 0),
      CASE("0", "%#.0o", 0),
      CASE("-7", "%i", -7),
      CASE("2", "%d", Colour::kRed),
      CASE("   42", "%*d", 5, 42),
      CASE("42   |", "%-*d|", 5, 42),
      CASE("42   |", "%*d|", -5, 42),
      CASE("007", "%.*d", 3, 7),
      CASE("7", "%.*d", -1, 7),
      CASE("ab", "%.*s", 2, u"abcdef"),
      CASE("  ab", "%*.*s", 4, 2, u"abcdef"),
      CASE("%", "%%"),
      CASE("100% sure", "100%% sure"),
  };
  expectCases(cases, std::size(cases));
}

// Width and precision count UTF-16 units after conversion, not bytes: %.3s of the UTF-8 text gives
// "Gr" and the whole two-byte u-umlaut. A null text becomes "(null)" and is then cut like any
// other, so %.3s leaves "(nu". An empty text under %-1.400s still fills the width of 1 with a
// space. For %c, the number is cut to 16 bits, so 0x120AC prints the same euro sign as 0x20AC.
TEST(FormatTest, TextsAndCharacters) {
  const std::u16string owned = u"owned";
  // The explicit count keeps the embedded terminator; built from the literal alone, the string
  // would end after "a".
  const std::u16string withNul(u"a\0b", 3);
  const std::string utf8 = "Gr\xC3\xBC\xC3\x9F" "e";
  // Typed null pointers, because a bare nullptr has a type of its own; the cases below cover all
  // three.
  const char16_t* nullText16 = nullptr;
  const char* nullText8 = nullptr;
  std::u16string sixty(60, u'x');
  std::u16string seventy = sixty + u"yyyyyyyyyy";
  const Case cases[] = {
      CASE("(null)", "%s", nullText16),
      CASE("(null)", "%s", nullText8),
      CASE("(null)", "%s", nullptr),
      CASE("(nu", "%.3s", nullText16),
      CASE("wide", "%ls", u"wide"),
      CASE("narrow", "%hs", "narrow"),
      CASE("Gr\xC3\xBC\xC3\x9F" "e", "%s", utf8),
      CASE("Gr\xC3\xBC", "%.3s", utf8),
      CASE("owned", "%S", owned),
      CASE("vie", "%s", std::u16string_view(u"view").substr(0, 3)),
      CASE("   ab|", "%5s|", u"ab"),
      CASE("ab   |", "%-5s|", u"ab"),
      CASE("000ab", "%05s", u"ab"),
      CASE("abc" + std::string(57, ' ') + "|", "%-60.60s|", u"abc"),
      CASE("", "%-.25s", u""),
      CASE("abcdefghijklmnopqrstuvwxy", "%-.25s", u"abcdefghijklmnopqrstuvwxyz0123"),
      CASE("x", "%-1.400s", u"x"),
      CASE(" ", "%-1.400s", u""),
      CASE("A", "%c", u'A'),
      CASE("  A", "%3c", u'A'),
      CASE("A  |", "%-3c|", 'A'),
      CASE("\xE2\x82\xAC", "%c", 0x20AC),
      CASE("\xE2\x82\xAC", "%lc", 0x120AC),
  };
  expectCases(cases, std::size(cases));
  // Counted texts are printed to their length, terminator or not.
  EXPECT_EQ(format(u"[%s]", withNul), std::u16string(u"[a\0b]", 5));
  // The precision drops the ten y's, and the remaining 60 characters fill the width without
  // padding.
  EXPECT_EQ(format(u"%-60.60s|", seventy), sixty + u"|");
}

// Arguments that are not doubles are converted, so %f prints the integer 3 as 3.000000. Zero
// padding goes between the sign and the digits, and the sign counts toward the width: %010.2f of
// -3.14159 is ten characters. With %*.*f, the width is taken first, then the precision, then the
// value. The last check expects one digit, the point and 300 decimals, 302 characters in all.
TEST(FormatTest, Doubles) {
  const Case cases[] = {
      CASE("3.500000", "%f", 3.5),
      CASE("3.14", "%.2f", 3.14159),
      CASE("  -1.500", "%8.3f", -1.5),
      CASE("1.234568e+04", "%e", 12345.678),
      CASE("1.234568E+04", "%E", 12345.678),
      CASE("0.0001", "%g", 0.0001),
      CASE("1E-10", "%G", 1e-10),
      CASE("+2.0", "%+.1f", 2.0),
      CASE("-000003.14", "%010.2f", -3.14159),
      CASE("1.5     |", "%-8.1f|", 1.5),
      CASE("3.", "%#.0f", 3.0),
      CASE("3.000000", "%f", 3),
      CASE("0.250", "%.3f", 0.25f),
      CASE("   1.00", "%*.*f", 7, 2, 1.0),
  };
  expectCases(cases, std::size(cases));
  // A precision too long for any small buffer.
  EXPECT_EQ(format(u"%.300f", 1.0).size(), 302u);
}

// A missing argument prints as zero for a number and as nothing for a text or character; width
// still applies, so %5d gives four spaces and a 0. Unknown or unfinished directives are copied as
// written, flags included, and leave the arguments for the next directive. Surplus arguments are
// ignored.
TEST(FormatTest, MissingArgumentsAndUnknownConversions) {
  const Case cases[] = {
      CASE("0 |0", "%d %s|%u"),
      CASE("    0", "%5d"),
      CASE("0.000000", "%f"),
      CASE("[]", "[%c]"),
      CASE("1 0", "%d %d", 1),
      CASE("%y", "%y"),
      CASE("%-5y", "%-5y"),
      CASE("%", "%"),
      CASE("abc%5", "abc%5"),
      CASE("abc%-", "abc%-"),
      CASE("%l", "%l"),
      // An unknown directive takes no argument, not even for its *.
      CASE("%k5", "%k%d", 5),
      CASE("%*k5", "%*k%d", 5),
      // Never the C library's %n.
      CASE("%n", "%n", 5),
      CASE("a", "a", 1, 2, 3),
  };
  expectCases(cases, std::size(cases));
  EXPECT_EQ(formatText(nullptr, {}), u"");
}

// The capacity includes the terminator, while the returned length leaves it out and ignores the
// cut. Refilling the buffer with Z shows whether anything was written past the capacity.
TEST(FormatTest, FormatIntoCutsAtCapacityAndReturnsTheFullLength) {
  char16_t buffer[8];
  std::fill(std::begin(buffer), std::end(buffer), u'Z');
  // Of the 11 characters, four fit before the terminator at index 4, so index 5 must still hold Z.
  EXPECT_EQ(formatInto(buffer, 5, u"Hello %s", {FormatArg(u"world")}), 11u);
  EXPECT_EQ(std::u16string(buffer), u"Hell");
  EXPECT_EQ(buffer[5], u'Z');
  EXPECT_EQ(buffer[7], u'Z');

  std::fill(std::begin(buffer), std::end(buffer), u'Z');
  // The cut falls inside the padding: the number itself is never stored, yet the full width of 20
  // is returned.
  EXPECT_EQ(formatInto(buffer, 4, u"%20d", {FormatArg(7)}), 20u);
  EXPECT_EQ(std::u16string(buffer), u"   ");
  EXPECT_EQ(buffer[4], u'Z');

  std::fill(std::begin(buffer), std::end(buffer), u'Z');
  // An exact fit: seven digits and the terminator use all eight places.
  EXPECT_EQ(formatInto(buffer, 8, u"%7.7d", {FormatArg(42)}), 7u);
  EXPECT_EQ(std::u16string(buffer), u"0000042");

  std::fill(std::begin(buffer), std::end(buffer), u'Z');
  // With room for one unit, only the terminator is stored.
  EXPECT_EQ(formatInto(buffer, 1, u"abc", {}), 3u);
  EXPECT_EQ(buffer[0], u'\0');
  EXPECT_EQ(buffer[1], u'Z');

  // Capacity 0 stores nothing, not even a terminator, so a null buffer is allowed and the call
  // just measures: "123-xy" is 6.
  EXPECT_EQ(formatInto(nullptr, 0, u"%d-%s", {FormatArg(123), FormatArg(u"xy")}), 6u);
  EXPECT_EQ(formatInto(buffer, 0, u"abc", {}), 3u);
  EXPECT_EQ(buffer[0], u'\0');  // untouched since the call before

  std::fill(std::begin(buffer), std::end(buffer), u'Z');
  // A null format acts as an empty one, but the terminator is still written over the Z.
  EXPECT_EQ(formatInto(buffer, 8, nullptr, {}), 0u);
  EXPECT_EQ(buffer[0], u'\0');

  // Cut in the middle of a double's digits.
  std::fill(std::begin(buffer), std::end(buffer), u'Z');
  // The full text is 1234.500000, 11 characters; five of them fit before the terminator.
  EXPECT_EQ(formatInto(buffer, 6, u"%f", {FormatArg(1234.5)}), 11u);
  EXPECT_EQ(std::u16string(buffer), u"1234.");
}

// The address in self differs between runs, so the expected text comes from formatText instead of
// a literal. The buffer is larger than the result, so nothing is cut and both length and text must
// match.
TEST(FormatTest, FormatIntoAgreesWithFormatText) {
  const char16_t* fmt = u"[%s|%8.8lX| %s] %I64d %-10.3s|%5.1f";
  const void* self = &fmt;
  const std::u16string whole =
      formatText(fmt, {FormatArg(u"OTH"), FormatArg(self), FormatArg("x"), FormatArg(INT64_MIN),
                       FormatArg(u"abcdef"), FormatArg(2.25)});
  char16_t buffer[128];
  const size_t n = formatInto(buffer, std::size(buffer), fmt,
                              {FormatArg(u"OTH"), FormatArg(self), FormatArg("x"),
                               FormatArg(INT64_MIN), FormatArg(u"abcdef"), FormatArg(2.25)});
  EXPECT_EQ(n, whole.size());
  EXPECT_EQ(std::u16string(buffer), whole);
}

// The bare %s, %d, %i and %u take a shorter way than the directives with a
// length the formatter ignores (w, L, I32); both must print the same for
// every kind of argument, also a missing one.
TEST(FormatTest, BareDirectivesPrintAsTheirLongerSpellings) {
  const std::u16string counted(u"co\0unted", 8);
  const char16_t* nullText = nullptr;
  const std::u16string surrogates = u"\xD83D\xDE00x";
  const FormatArg args[] = {FormatArg(0),          FormatArg(-1),         FormatArg(INT32_MIN),
                            FormatArg(INT64_MIN),  FormatArg(UINT64_MAX), FormatArg(uint64_t{0x100000005}),
                            FormatArg(int8_t{-8}), FormatArg(3.9),        FormatArg(address(0x7ffd12345678)),
                            FormatArg(u"wide"),    FormatArg(counted),    FormatArg(nullText),
                            FormatArg("Gr\xC3\xBC"), FormatArg(nullptr),   FormatArg(surrogates),
                            FormatArg(u'A')};
  const char16_t* const pairs[][2] = {
      {u"<%s>", u"<%ws>"}, {u"<%ls>", u"<%ws>"}, {u"<%d>", u"<%I32d>"}, {u"<%ld>", u"<%Ld>"},
      {u"<%i>", u"<%wi>"}, {u"<%li>", u"<%I32i>"}, {u"<%u>", u"<%I32u>"}, {u"<%lu>", u"<%wu>"},
  };
  for (const auto& pair : pairs) {
    for (const FormatArg& arg : args) {
      EXPECT_EQ(formatText(pair[0], {arg}), formatText(pair[1], {arg}))
          << utf16ToUtf8(pair[0]) << " against " << utf16ToUtf8(pair[1]) << " for an argument of kind "
          << static_cast<int>(arg.kind());
    }
    EXPECT_EQ(formatText(pair[0], {}), formatText(pair[1], {})) << utf16ToUtf8(pair[0]) << " without argument";
  }
}

// Cut at every capacity, each output is the start of the whole one, always
// terminated, never written past, and the returned length is the whole
// length.  The formats take every way text reaches the buffer: literal runs,
// texts measured while copied, padded texts, counted texts, digits, padding.
TEST(FormatTest, FormatIntoCutsEveryDirectiveAtEveryCapacity) {
  const std::u16string counted(u"co\0unted", 8);
  const char16_t* nullText = nullptr;
  const struct {
    const char16_t* format;
    FormatArgs args;
  } cases[] = {
      {u"literal text only", {}},
      {u"[%s] and [%s]", {FormatArg(u"first"), FormatArg(u"second")}},
      {u"%-12s|%12s|%.3s|%-8.2s|",
       {FormatArg(u"left"), FormatArg(u"right"), FormatArg(u"cut here"), FormatArg(u"xyz")}},
      {u"%s%s", {FormatArg(counted), FormatArg(nullText)}},
      {u"%d %lu %ld %i %u", {FormatArg(1234567), FormatArg(4294967295u), FormatArg(-42), FormatArg(0), FormatArg(7u)}},
      {u"%I64d|%8.8lX|%#o|%+05d|%-6x|",
       {FormatArg(INT64_MIN), FormatArg(address(0xA1B2C3)), FormatArg(8), FormatArg(3), FormatArg(255)}},
      {u"%5c%%%-3c%.2f", {FormatArg(u'a'), FormatArg(u'b'), FormatArg(2.345)}},
      {u"%s|%5s|%-5s", {FormatArg("utf8"), FormatArg("ab"), FormatArg(nullptr)}},
      {u"%k%d%", {FormatArg(5)}},
  };
  for (const auto& c : cases) {
    const FormatArgs args = c.args;
    const std::u16string whole = formatText(c.format, args);
    for (size_t capacity = 0; capacity <= whole.size() + 2; ++capacity) {
      std::u16string buffer(whole.size() + 4, u'Z');
      EXPECT_EQ(formatInto(buffer.data(), capacity, c.format, args), whole.size()) << utf16ToUtf8(c.format);
      if (capacity == 0) {
        EXPECT_EQ(buffer, std::u16string(whole.size() + 4, u'Z')) << utf16ToUtf8(c.format);
        continue;
      }
      const size_t kept = std::min(capacity - 1, whole.size());
      EXPECT_EQ(buffer.substr(0, kept), whole.substr(0, kept)) << utf16ToUtf8(c.format) << " at " << capacity;
      EXPECT_EQ(buffer[kept], u'\0') << utf16ToUtf8(c.format) << " at " << capacity;
      EXPECT_EQ(buffer.substr(capacity), std::u16string(buffer.size() - capacity, u'Z'))
          << utf16ToUtf8(c.format) << " written past capacity " << capacity;
    }
  }
}

// Longer than the first buffer formatText tries.
TEST(FormatTest, FormatTextOfALongOutput) {
  const std::u16string long1(300, u'a');
  EXPECT_EQ(formatText(u"%s|%d", {FormatArg(long1), FormatArg(5)}), long1 + u"|5");
  EXPECT_EQ(formatText(u"%255d", {FormatArg(1)}), std::u16string(254, u' ') + u"1");
  EXPECT_EQ(formatText(u"%256d", {FormatArg(1)}), std::u16string(255, u' ') + u"1");
}

TEST(FormatTest, DecimalText) {
  const struct {
    int64_t value;
    const char16_t* expected;
  } signedCases[] = {{0, u"0"}, {7, u"7"}, {-7, u"-7"}, {10, u"10"}, {99, u"99"}, {100, u"100"},
                     {-1234567890, u"-1234567890"}, {INT64_MAX, u"9223372036854775807"},
                     {INT64_MIN, u"-9223372036854775808"}};
  for (const auto& c : signedCases) {
    char16_t out[kMaxDecimalChars];
    EXPECT_EQ(std::u16string(out, decimalText(out, c.value)), c.expected);
    EXPECT_EQ(std::u16string(out, decimalText(out, c.value)), formatText(u"%I64d", {FormatArg(c.value)}));
  }
  char16_t out[kMaxDecimalChars];
  EXPECT_EQ(std::u16string(out, decimalText(out, UINT64_MAX)), u"18446744073709551615");
  EXPECT_EQ(std::u16string(out, decimalText(out, uint64_t{1000})), u"1000");
}

// A format in the program's constant data and the same format in a string
// of its own print alike, starting at every character of the literal (so at
// every alignment) and with the % and the end at every distance from it.
TEST(FormatTest, LiteralAndHeapFormatsPrintAlike) {
  static constexpr char16_t kLiteral[] =
      u"0123456789abcdefghijklmnopqrstuvwxyz%d|%s|ABCDEFGHIJKLMNOPQRSTUVWXYZ%%0123456789";
  const size_t length = std::size(kLiteral) - 1;
  for (size_t from = 0; from <= length; ++from) {
    const std::u16string copy(kLiteral + from);
    const FormatArgs args = {FormatArg(-12), FormatArg(u"text")};
    const std::u16string fromLiteral = formatText(kLiteral + from, args);
    EXPECT_EQ(fromLiteral, formatText(copy.c_str(), args)) << "from character " << from;
    char16_t buffer[16];
    const size_t n = formatInto(buffer, std::size(buffer), kLiteral + from, args);
    EXPECT_EQ(n, fromLiteral.size());
    EXPECT_EQ(std::u16string(buffer), fromLiteral.substr(0, std::size(buffer) - 1)) << "from character " << from;
  }
  EXPECT_EQ(formatText(kLiteral, {FormatArg(-12), FormatArg(u"text")}),
            u"0123456789abcdefghijklmnopqrstuvwxyz-12|text|ABCDEFGHIJKLMNOPQRSTUVWXYZ%0123456789");
}

// A format of known length prints as the same format measured up to its
// terminator, whatever the length of its literal runs (every start below
// puts the next % or the end at another place in a block of eight).
TEST(FormatTest, FormatsOfKnownLengthPrintAlike) {
  static constexpr char16_t kLiteral[] =
      u"0123456789abcdefghijklmnopqrstuvwxyz%d|%s|ABCDEFGHIJKLMNOPQRSTUVWXYZ%%0123456789%5.2s";
  const size_t length = std::size(kLiteral) - 1;
  const FormatArgs args = {FormatArg(-12), FormatArg(u"text"), FormatArg(u"cut")};
  for (size_t from = 0; from <= length; ++from) {
    const std::u16string expected = formatText(kLiteral + from, args);
    for (size_t capacity : {size_t{128}, size_t{16}}) {
      char16_t buffer[128];
      const size_t n = formatInto(buffer, capacity, kLiteral + from, length - from, args);
      EXPECT_EQ(n, expected.size()) << "from character " << from;
      EXPECT_EQ(std::u16string(buffer), expected.substr(0, capacity - 1)) << "from character " << from;
    }
  }
  // A character 0 inside ends the format, as it does without a length.
  static constexpr char16_t kStopped[] = u"ab\0cdefghijklmnop%d";
  char16_t buffer[32];
  EXPECT_EQ(formatInto(buffer, std::size(buffer), kStopped, std::size(kStopped) - 1, {FormatArg(1)}), 2u);
  EXPECT_EQ(std::u16string(buffer), u"ab");
}

// A format that ends where readable memory ends is read no further, with
// or without its length: the page after it cannot be read at all.
TEST(FormatTest, FormatsAreNotReadPastTheirEnd) {
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  auto* base = static_cast<char*>(map);
  ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);
  static constexpr char16_t kText[] = u"a literal run of some length, then %d and more literal text";
  const size_t length = std::size(kText) - 1;
  for (size_t tail = 0; tail < 9; ++tail) {
    // The terminator is the last character of the page; each tail puts the
    // end of the last literal run at another place in a block of eight.
    const size_t chars = length - tail + 1;
    auto* format = reinterpret_cast<char16_t*>(base + page) - chars;
    std::memcpy(format, kText + tail, chars * sizeof(char16_t));
    const std::u16string expected = formatText(kText + tail, {FormatArg(7)});
    char16_t buffer[128];
    EXPECT_EQ(formatInto(buffer, std::size(buffer), format, chars - 1, {FormatArg(7)}), expected.size());
    EXPECT_EQ(std::u16string(buffer), expected);
    EXPECT_EQ(formatInto(buffer, std::size(buffer), format, {FormatArg(7)}), expected.size());
    EXPECT_EQ(std::u16string(buffer), expected);
  }
  munmap(map, 2 * page);
}

}  // namespace
}  // namespace talvik::platform
