/*
 * Exercises the UTF-16 string class, its growable buffer companion and the out-of-memory exception
 * through their public calls. The string tests change a text in place and compare a std::u16string
 * copy of it. Two states are kept apart throughout: a null string, which still reads as an empty
 * text, and an allocated string of length zero. Steps that share one string depend on their order,
 * since each starts from the text the step before left.
 */
#include "toolkit/gw_cmn_string.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "toolkit/gw_cmn_exception.h"

namespace talvik {
namespace {

// Copies up to the first terminator, so characters behind an embedded zero do not show. It also
// takes null strings, because their text() is a readable empty text.
std::u16string str(const GWCmnString& s) { return std::u16string(s.text()); }

TEST(GWCmnStringTest, EmptyStringsNeverReadAsNull) {
  GWCmnString empty;
  EXPECT_TRUE(empty.isNull());
  ASSERT_NE(empty.text(), nullptr);
  EXPECT_EQ(empty.text()[0], u'\0');
  EXPECT_EQ(empty.length(), 0u);
  EXPECT_EQ(empty.isEmpty(), 1);

  GWCmnString fromNull(static_cast<const char16_t*>(nullptr));
  EXPECT_TRUE(fromNull.isNull());

  GWCmnString s(u"x");
  s = static_cast<const char16_t*>(nullptr);
  EXPECT_TRUE(s.isNull());
}

// Copying does not keep the null state: the copy of a null string is empty but allocated. Code
// that tells null from empty must ask the original.
TEST(GWCmnStringTest, CopyOfAnEmptyStringIsAllocated) {
  GWCmnString empty;
  GWCmnString copy(empty);
  EXPECT_FALSE(copy.isNull());
  EXPECT_EQ(copy.isEmpty(), 1);

  GWCmnString text(u"abc");
  GWCmnString other(text);
  EXPECT_EQ(str(other), u"abc");
  // Different pointers prove that each string owns its block, so a change to one cannot reach the
  // other.
  EXPECT_NE(other.text(), text.text());
}

TEST(GWCmnStringTest, AssignTextCharacterAndCount) {
  GWCmnString s;
  s = u'Q';
  EXPECT_EQ(str(s), u"Q");
  s.assign(u"abcdef", 3);
  EXPECT_EQ(str(s), u"abc");
  // The count reads exactly n characters, also past a terminator's place.
  const char16_t raw[] = {u'a', u'\0', u'b'};
  // The array has no terminator after its third character, so reading more than n would run off
  // its end. The length is 1 because it is counted up to the zero at index 1.
  s.assign(raw, 3);
  EXPECT_EQ(s.length(), 1u);
  s.assign(nullptr, 4);
  EXPECT_TRUE(s.isNull());
}

TEST(GWCmnStringTest, AppendAndSelfAppend) {
  GWCmnString s(u"ab");
  s.append(u"cd");
  s += nullptr;
  EXPECT_EQ(str(s), u"abcd");
  // The source lies in the very block that append may have to enlarge, so it must stay readable
  // until it has been copied.
  s.append(s.text());
  EXPECT_EQ(str(s), u"abcdabcd");
  GWCmnString empty;
  empty.append(u"x");
  EXPECT_EQ(str(empty), u"x");
}

TEST(GWCmnStringTest, EqualsIsCaseSensitiveAndNullEqualsEmpty) {
  EXPECT_EQ(textEquals(nullptr, u""), 1);
  EXPECT_EQ(textEquals(u"", nullptr), 1);
  EXPECT_EQ(textEquals(nullptr, nullptr), 1);
  EXPECT_EQ(textEquals(u"A", u"a"), 0);
  EXPECT_EQ(textEquals(u"abc", u"abc"), 1);
  EXPECT_EQ(textEquals(u"abc", u"ab"), 0);
}

// One row of the clipping table: op picks left, right or mid, and b is used by mid alone.
struct ClipCase {
  const char* name;
  char op;  // l, r, m
  int32_t a;
  int32_t b;
  const char16_t* expected;
};

// Counts below zero give an empty text and counts past the end are cut to what is there. A
// negative start of mid counts as 0 without shortening the count: mid(-2, 2) gives "ab".
TEST(GWCmnStringTest, LeftRightMidClip) {
  const ClipCase cases[] = {
      {"left -3", 'l', -3, 0, u""},  {"left 0", 'l', 0, 0, u""},      {"left 2", 'l', 2, 0, u"ab"},
      {"left 5", 'l', 5, 0, u"abc"}, {"right 2", 'r', 2, 0, u"bc"},   {"right -1", 'r', -1, 0, u""},
      {"right 9", 'r', 9, 0, u"abc"}, {"mid 1,10", 'm', 1, 10, u"bc"}, {"mid 3,1", 'm', 3, 1, u""},
      {"mid -2,2", 'm', -2, 2, u"ab"}, {"mid 1,-1", 'm', 1, -1, u""},  {"mid 0,3", 'm', 0, 3, u"abc"},
  };
  const GWCmnString abc(u"abc");
  for (const ClipCase& c : cases) {
    GWCmnString r = c.op == 'l' ? abc.left(c.a) : c.op == 'r' ? abc.right(c.a) : abc.mid(c.a, c.b);
    EXPECT_EQ(str(r), std::u16string(c.expected)) << c.name;
  }
  const GWCmnString null;
  EXPECT_EQ(str(null.left(3)), u"");
  EXPECT_EQ(str(null.mid(0, 3)), u"");
}

// The second argument is the index where the search starts, that index included. The result still
// counts from the beginning of the text: searching "one two one" from 1 gives 8. A start past the
// end finds nothing.
TEST(GWCmnStringTest, FindCharacterAndText) {
  const GWCmnString abc(u"abc");
  EXPECT_EQ(abc.find(u'b', 1), 1);
  EXPECT_EQ(abc.find(u'b', 0), 1);
  EXPECT_EQ(abc.find(u'b', 2), -1);
  EXPECT_EQ(abc.find(u'b', 3), -1);
  EXPECT_EQ(abc.find(u'b', 4), -1);
  EXPECT_EQ(abc.find(u'z'), -1);
  EXPECT_EQ(GWCmnString().find(u'a'), -1);

  const GWCmnString text(u"one two one");
  EXPECT_EQ(text.find(u"one"), 0);
  EXPECT_EQ(text.find(u"one", 1), 8);
  EXPECT_EQ(text.find(u"two", 5), -1);
  EXPECT_EQ(text.find(u"one", 20), -1);
  EXPECT_EQ(GWCmnString().find(u"a"), -1);
}

TEST(GWCmnStringTest, TrimUsesWideWhiteSpace) {
  GWCmnString s(u"  ");
  s.trimRight();
  EXPECT_EQ(s.isEmpty(), 1);

  s = u" a ";
  s.trimLeft();
  EXPECT_EQ(str(s), u"a ");

  s = u"\t\r\n x \t";
  s.trimLeft();
  s.trimRight();
  EXPECT_EQ(str(s), u"x");

  // Trimming a null string leaves it null instead of allocating an empty one.
  GWCmnString null;
  null.trimLeft();
  null.trimRight();
  EXPECT_TRUE(null.isNull());
}

TEST(GWCmnStringTest, ToLowerFromStart) {
  GWCmnString s(u"ABCD");
  s.toLower(1);
  EXPECT_EQ(str(s), u"Abcd");
  s = u"XY";
  s.toLower(10);
  EXPECT_EQ(str(s), u"XY");
  GWCmnString null;
  null.toLower(0);
  EXPECT_TRUE(null.isNull());
}

// The result is the number of characters changed. From index 2 on, the dot at index 1 stays and
// the one at index 3 becomes a comma.
TEST(GWCmnStringTest, ReplaceCharCountsFromStart) {
  GWCmnString s(u"a.b.c");
  EXPECT_EQ(s.replaceChar(u'.', u',', 2), 1);
  EXPECT_EQ(str(s), u"a.b,c");
  EXPECT_EQ(s.replaceChar(u'.', u',', 5), 0);
  EXPECT_EQ(s.replaceChar(u'.', u',', 9), 0);
  EXPECT_EQ(GWCmnString().replaceChar(u'a', u'b', 0), 0);
}

struct ReplaceCase {
  const char16_t* text;
  const char16_t* oldText;
  const char16_t* newText;
  int32_t count;
  const char16_t* expected;
};

// The scan goes on behind each match and never looks at inserted text again: in "aaa" the first
// two characters become "b" and the last one stays, giving "ba". An empty or null search text
// matches nothing, and a null replacement deletes the matches.
TEST(GWCmnStringTest, ReplaceWithoutOverlap) {
  const ReplaceCase cases[] = {
      {u"aaaa", u"aa", u"b", 2, u"bb"},
      {u"aaa", u"aa", u"b", 1, u"ba"},
      {u"x", u"", u"y", 0, u"x"},
      {u"x", nullptr, u"y", 0, u"x"},
      {u"abcabc", u"b", u"XYZ", 2, u"aXYZcaXYZc"},
      {u"abcabc", u"abc", u"", 2, u""},
      {u"abcabc", u"abc", nullptr, 2, u""},
      {u"hello", u"z", u"q", 0, u"hello"},
      {u"#PH##PH#", u"#PH#", u"'v'", 2, u"'v''v'"},
  };
  int index = 0;
  for (const ReplaceCase& c : cases) {
    GWCmnString s(c.text);
    EXPECT_EQ(s.replace(c.oldText, c.newText), c.count) << "case " << index;
    EXPECT_EQ(str(s), std::u16string(c.expected)) << "case " << index;
    ++index;
  }
  GWCmnString empty;
  EXPECT_EQ(empty.replace(u"a", u"b"), 0);
  EXPECT_TRUE(empty.isNull());
}

TEST(GWCmnStringTest, FormatBeyondFirstBuffer) {
  GWCmnString s;
  const std::u16string long150(150, u'x');
  s.format(u"<%s>%d", long150.c_str(), 42);
  EXPECT_EQ(str(s), u"<" + long150 + u">42");

  // Around the edge of the first buffer (255 characters fit, 256 do not)
  // and of the blocks before, growing and shrinking.
  for (size_t n : {99u, 100u, 255u, 256u, 257u, 3u, 256u, 0u, 300u}) {
    // The letter depends on n, so a rest of the text before would show: 255 gives 'v' and 256
    // gives 'w'.
    const std::u16string text(n, static_cast<char16_t>(u'a' + n % 26));
    EXPECT_EQ(str(s.format(u"%s", text.c_str())), text) << n;
    EXPECT_EQ(s.length(), n);
  }
}

// The arguments point into the string's own block, so the result must be complete before the old
// text is overwritten or freed.
TEST(GWCmnStringTest, FormatMayReadItsOwnText) {
  GWCmnString s(u"abc");
  EXPECT_EQ(std::u16string(s.format(u"[%s|%s]", s.text(), s.text())), u"[abc|abc]");
}

// A text set into the string's own block may be a part of its old text.
TEST(GWCmnStringTest, SetFromAPartOfItsOwnText) {
  GWCmnString s(u"abcdefgh");
  s.assign(s.text() + 2, 3);
  EXPECT_EQ(str(s), u"cde");
  s = s.text() + 1;
  EXPECT_EQ(str(s), u"de");
  s.format(u"%s-%s", s.text(), s.text());
  EXPECT_EQ(str(s), u"de-de");
  s.assign(s.text(), 2);
  EXPECT_EQ(str(s), u"de");
  // Assigning an empty literal leaves an allocated empty string, unlike assigning a null pointer.
  s = u"";
  EXPECT_EQ(str(s), u"");
  EXPECT_FALSE(s.isNull());
}

TEST(GWCmnStringTest, ReserveKeepsTextAndGivesRoom) {
  GWCmnString s(u"ab");
  // The room holds ten characters and the terminator, which the writer has to set, as room[10]
  // shows.
  char16_t* room = s.reserve(10);
  ASSERT_NE(room, nullptr);
  EXPECT_EQ(str(s), u"ab");
  for (int i = 0; i < 10; ++i) room[i] = static_cast<char16_t>(u'0' + i);
  room[10] = u'\0';
  EXPECT_EQ(str(s), u"0123456789");
}

TEST(GWCmnStringTest, Utf8InBothDirections) {
  GWCmnString s;
  // The literal is split before the e, which would otherwise be read as another hex digit of \x9F.
  const char utf8[] = "gr\xC3\xBC\xC3\x9F" "e";  // "grüße"
  s.assign8(utf8, sizeof(utf8) - 1);
  EXPECT_EQ(str(s), u"gr\u00FC\u00DFe");
  EXPECT_EQ(s.toUtf8(), std::string(utf8));

  s.assign8(utf8, 3);  // the first three bytes: "gr" and a cut sequence
  EXPECT_EQ(str(s), u"gr\uFFFD");

  s.assign8("ab\xFF" "c", 4);
  EXPECT_EQ(str(s), u"ab\uFFFDc");

  s.assign8(nullptr, 5);
  EXPECT_TRUE(s.isNull());
}

// The string keeps the pointer itself, so the caller must not free it afterwards.
TEST(GWCmnStringTest, AdoptTakesOverAMallocText) {
  auto* raw = static_cast<char16_t*>(std::malloc(3 * sizeof(char16_t)));
  raw[0] = u'h';
  raw[1] = u'i';
  raw[2] = u'\0';
  GWCmnString s;
  s.adopt(raw);
  EXPECT_EQ(s.text(), raw);
  EXPECT_EQ(str(s), u"hi");
}

// The capacity counts the terminator: three characters need 4, and six need 7. A shorter text
// reuses the block, so the capacity stays at 4 for "xy".
TEST(GWCmnStringBufferTest, SetGrowsAndKeepsLength) {
  GWCmnStringBuffer b(u"abc");
  EXPECT_EQ(std::u16string(b.text()), u"abc");
  EXPECT_EQ(b.length(), 3u);
  EXPECT_EQ(b.capacity(), 4u);

  b.set(u"xy", 2);
  EXPECT_EQ(std::u16string(b.text()), u"xy");
  EXPECT_EQ(b.capacity(), 4u);

  b.set(u"123456", 6);
  EXPECT_EQ(b.length(), 6u);
  EXPECT_EQ(b.capacity(), 7u);

  b.set(nullptr, 5);
  EXPECT_EQ(b.length(), 0u);
  EXPECT_EQ(std::u16string(b.text()), u"");

  GWCmnStringBuffer empty(nullptr);
  EXPECT_EQ(empty.length(), 0u);
  EXPECT_EQ(empty.text()[0], u'\0');
  empty.set(nullptr, 0);
  EXPECT_EQ(empty.toAnsiCopy(), nullptr);
}

TEST(GWCmnStringBufferTest, EightBitRoundTrip) {
  GWCmnStringBuffer b;
  // Only the first six bytes are read, so "-word" is left out; they make five characters because
  // C3 A4 is a single one.
  b.assign8("pa\xC3\xA4ss-word", 6);  // "paäs" in UTF-8 is 6 bytes: p a C3 A4 s s
  EXPECT_EQ(std::u16string(b.text()), u"pa\u00E4ss");
  EXPECT_EQ(b.length(), 5u);
  char* copy = b.toAnsiCopy();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::string(copy), "pa\xC3\xA4ss");
  std::free(copy);
}

TEST(GWCmnExceptionTest, OutOfMemoryIsCodeOne) {
  try {
    GWCmnException::throwOutOfMemory();
    // FAIL records the failure and returns; it does not throw, so the handler below is not
    // entered.
    FAIL() << "no exception";
  } catch (const GWCmnException& e) {
    EXPECT_EQ(e.code(), 1);
    EXPECT_EQ(std::u16string(e.text()), u"Out of memory");
  }
}

}  // namespace
}  // namespace talvik
