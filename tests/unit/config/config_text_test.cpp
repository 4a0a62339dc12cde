/*
 * Checks how configuration text becomes fields, line types and language ids. Tables of inputs
 * drive the tests, and a scoped trace names the input of a failing row. Reading a single field
 * moves a position through raw text, while splitting a line collects its pieces in a toolkit list.
 * The keyword tests also watch the trace, because an unsupported word shows up there as a debug
 * line. That output goes through a shared sink, which must be released before the object receiving
 * the lines goes out of scope.
 */
#include "config/config_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"
#include "unit/config/config_test_support.h"

namespace talvik {
namespace {

using test::u8;

struct ReadFieldCase {
  const char16_t* text;
  int32_t result;
  std::u16string field;  // when found
  size_t stopIndex;      // where the position is left
};

TEST(ReadField, StopsOnTabLineEndsAndTerminator) {
  const ReadFieldCase cases[] = {
      {u"DBR\tx", kFieldFound, u"DBR", 3},
      {u"abc", kFieldFound, u"abc", 3},
      {u"ab\r\n", kFieldFound, u"ab", 2},
      {u"ab\ncd", kFieldFound, u"ab", 2},
      {u"\tx", kFieldEmpty, u"", 0},
      {u"\r\nx", kFieldLineEnd, u"", 0},
      {u"\nx", kFieldLineEnd, u"", 0},
      {u"", kFieldTextEnd, u"", 0},
      {u" a b ", kFieldFound, u" a b ", 5},
  };
  for (const ReadFieldCase& c : cases) {
    SCOPED_TRACE(u8(c.text));
    // readField moves this pointer and leaves it on the character that ended the field, not behind
    // it. For "ab\r\n" it stops at index 2, on the carriage return. A caller has to step over a
    // tab itself, since a read that starts on one gives an empty field and stays at index 0.
    const char16_t* position = c.text;
    ConfigField field;
    EXPECT_EQ(readField(position, &field), c.result);
    EXPECT_EQ(static_cast<size_t>(position - c.text), c.stopIndex);
    if (c.result == kFieldFound) {
      EXPECT_EQ(std::u16string(field.start, field.length), c.field);
    }
  }
}

// Splits into a new list and copies the texts out as UTF-8. list.next returns the entry at p and
// moves p on, so the loop has no step of its own.
std::vector<std::string> fieldsOf(const char16_t* text, uint32_t* appended) {
  GWCmnList list(GWCmnListParams{kListOfTexts, 10, 17});
  *appended = splitFields(text, list);
  std::vector<std::string> out;
  for (GWCmnList::Position p = list.first(); p != nullptr;) out.push_back(u8(GWCmnList::textOf(list.next(p))));
  return out;
}

struct SplitCase {
  const char16_t* text;
  std::vector<std::string> fields;
};

// An empty piece behind the last tab is not stored, so "\t\t" gives two empty fields, not three.
// Splitting stops at the first line end, for which a lone carriage return is enough: "a\rb\tc"
// gives just "a".
TEST(SplitFields, KeepsInnerEmptyFieldsAndDropsTrailingOne) {
  const SplitCase cases[] = {
      {u"a\tb\tc", {"a", "b", "c"}},
      {u"a\t\tc", {"a", "", "c"}},
      {u"a\tb\t", {"a", "b"}},
      {u"\ta", {"", "a"}},
      {u"\t\t", {"", ""}},
      {u"a\tb\r\nc\td", {"a", "b"}},
      {u"a\tb\nc", {"a", "b"}},
      {u"a\rb\tc", {"a"}},
      {u"", {}},
      {u"\n", {}},
      {u"\"q\"\tx", {"\"q\"", "x"}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(u8(c.text));
    uint32_t appended = 0;
    EXPECT_EQ(fieldsOf(c.text, &appended), c.fields);
    EXPECT_EQ(appended, c.fields.size());
  }
}

// The return value counts the fields added by this call, here 2, and not the entries of the list,
// which come to 3 with the earlier one.
TEST(SplitFields, AppendsToWhatTheListHolds) {
  GWCmnList list(GWCmnListParams{kListOfTexts, 10, 17});
  list.addText(u"before");
  EXPECT_EQ(splitFields(u"x\ty", list), 2u);
  EXPECT_EQ(list.count(), 3u);
}

struct KeywordCase {
  const char16_t* word;
  int32_t type;
};

// INIT and SQL_INIT share type 4, and 18 and 19 do not occur, so the numbers are neither unique
// per word nor free of gaps.
TEST(LineTypeOf, EveryKeywordInAnyLetterCase) {
  const KeywordCase cases[] = {
      {u"DB", 0},
      {u"DBR", 1},
      {u"SQL", 2},
      {u"SQL2", 3},
      {u"INIT", 4},
      {u"SQL_INIT", 4},
      {u"CONDITION", 5},
      {u"FILE_TIMEFORMAT", 6},
      {u"FILE", 7},
      {u"TEXT", 8},
      {u"FILEHEADER", 9},
      {u"FILEFOOTER", 10},
      {u"PROC", 11},
      {u"PROCDATA", 12},
      {u"LOCALE", 13},
      {u"COPY", 14},
      {u"TIMEFORMAT_STORE", 15},
      {u"SQL_COMMANDSTORE", 16},
      {u"SQL_TIMESTAMPFORMAT", 17},
      {u"STOREANDFORWARD", 20},
      {u"STORE_MAXITEMCHANGES", 21},
      {u"STORE_MAXFILESIZE", 22},
      {u"STORE_FOLDER", 23},
      {u"STORE_FILEBASENAME", 24},
      {u"STORE_ROLLOVERVALUES", 25},
      {u"FORWARD", 26},
      {u"FORWARD_MAXCHANGES", 27},
      {u"FORWARD_PACKED_DATA_CHANGES", 28},
      {u"FORWARD_CYCLE_TIME", 29},
      {u"STORE", 30},
      {u"MODIFIER", 31},
      {u"REST", 32},
      {u"REST_PROXY", 33},
      {u"REST_REQ_PROC", 34},
      {u"REST_REQ", 35},
      {u"REST_TIMEFORMAT", 36},
      {u"REST_TIMESTAMPFORMAT", 37},
      {u"NOSQL", 38},
      {u"NOSQL_PROXY", 39},
      {u"NOSQL_REQ_PROC", 40},
      {u"NOSQL_REQ", 41},
      {u"NOSQL_TIMEFORMAT", 42},
      {u"NOSQL_TIMESTAMPFORMAT", 43},
      {u"FILE_TIMESTAMPFORMAT", 44},
  };
  for (const KeywordCase& c : cases) {
    SCOPED_TRACE(u8(c.word));
    EXPECT_EQ(lineTypeOf(c.word, u"[id]"), c.type);
    std::u16string lower(c.word);
    for (char16_t& ch : lower) ch = platform::toLowerChar(ch);
    EXPECT_EQ(lineTypeOf(lower.c_str(), u"[id]"), c.type);
    std::u16string mixed(c.word);
    for (size_t i = 0; i < mixed.size(); i += 2) mixed[i] = platform::toLowerChar(mixed[i]);
    EXPECT_EQ(lineTypeOf(mixed.c_str(), u"[id]"), c.type);
  }
}

struct NoCaseCase {
  const char16_t* a;
  const char16_t* b;
  bool equal;
};

// The pairs [ and {, and @ and `, differ by 0x20 just as A and a do, so a comparison that merely
// ignored that bit would accept them. Each pair is tried in both orders, which also puts the null
// text on either side.
TEST(TextEqualsAsciiNoCase, FoldsAsciiLettersOnly) {
  const NoCaseCase cases[] = {
      {u"SQL_INIT", u"sql_init", true},
      {u"sQl_InIt", u"SQL_INIT", true},
      {u"", u"", true},
      {nullptr, u"", true},
      {u"DBR", u"DB", false},
      {u"DB", u"DBR", false},
      // Characters next to the letters in the code table are not letters.
      {u"[", u"{", false},
      {u"@", u"`", false},
      // Look-alikes outside ASCII: dotted capital I, dotless small i, the
      // Kelvin sign, and a fullwidth capital A.
      {u"\u0130NIT", u"INIT", false},
      {u"\u0131nit", u"INIT", false},
      {u"\u212A", u"k", false},
      {u"\uFF21", u"\uFF41", false},
      {u"\u00C4", u"\u00C4", true},
  };
  for (const NoCaseCase& c : cases) {
    SCOPED_TRACE(u8(c.a) + " / " + u8(c.b));
    EXPECT_EQ(textEqualsAsciiNoCase(c.a, c.b), c.equal);
    EXPECT_EQ(textEqualsAsciiNoCase(c.b, c.a), c.equal);
  }
}

TEST(LineTypeOf, KeywordsIgnoreTheCaseMappingOfTheLocale) {
  // The keywords are ASCII: in a locale whose case mapping covers all of
  // Unicode a look-alike letter still names no keyword, and in a Turkish
  // one a lower-case i still matches an I.
  size_t tried = 0;
  for (const char* name : {"C.UTF-8", "tr_TR.UTF-8"}) {
    test::ThreadLocale locale(name);
    if (!locale.available()) continue;
    ++tried;
    SCOPED_TRACE(name);
    EXPECT_EQ(lineTypeOf(u"init", u"[id]"), kLineTypeInit);
    EXPECT_EQ(lineTypeOf(u"Sql_Init", u"[id]"), kLineTypeInit);
    EXPECT_EQ(lineTypeOf(u"dBr", u"[id]"), kLineTypeDbr);
    EXPECT_EQ(lineTypeOf(u"\u0130NIT", u"[id]"), kLineTypeUnknown);
    EXPECT_EQ(lineTypeOf(u"SQL_\u0130NIT", u"[id]"), kLineTypeUnknown);
    EXPECT_EQ(lineTypeOf(u"f\u0130le", u"[id]"), kLineTypeUnknown);
  }
  // One installed locale is enough for the test to count as run. Without the skip, a system with
  // neither would report a pass with nothing checked.
  if (tried == 0) GTEST_SKIP() << "no UTF-8 locale on this system";
}

struct UnknownCase {
  const char16_t* word;
  bool reported;
};

// The trigger words stay silent in exact upper case alone: ITEM gives no line but Item does,
// although keywords match in any case. A leading blank also makes a word unknown.
TEST(LineTypeOf, UnknownWordsAreReportedExceptCommentsAndTriggerWords) {
  const UnknownCase cases[] = {
      {u"#DBR", false},        {u"#", false},         {u"SUBSCRIPTION", false}, {u"ITEM", false},
      {u"VARIABLE", false},    {u"DATACHANGE", false}, {u"TIMER", false},        {u"WILDCARD", false},
      {u"subscription", true}, {u"Item", true},       {u"DBRX", true},          {u" DBR", true},
      {u"SQL3", true},         {u"", true},
  };
  for (const UnknownCase& c : cases) {
    SCOPED_TRACE(u8(c.word));
    // A new capture per word starts with an empty list, so the counts of 0 and 1 belong to this
    // word. It also opens the masks that would hold the debug line back.
    test::ToolkitTraceCapture capture;
    EXPECT_EQ(lineTypeOf(c.word, u"[OTH|0000ABCD| ConfigDbParser]"), kLineTypeUnknown);
    std::string expected = "Line type: " + u8(c.word) + " not supported !";
    EXPECT_EQ(capture.count(expected), c.reported ? 1u : 0u);
    if (c.reported) {
      EXPECT_EQ(capture.count("[OTH|0000ABCD| ConfigDbParser]"), 1u);
    }
  }
}

TEST(LineTypeOf, UnknownWordLineIsADebugLine) {
  if (GWCmnTrace::instance() == nullptr) GWCmnTrace::create();
  // The default masks keep debug lines of the configuration group closed.
  std::vector<std::string> lines;
  platform::setDebugOutputSink(
      [](const char16_t* text, void* context) {
        static_cast<std::vector<std::string>*>(context)->push_back(platform::utf16ToUtf8(text));
      },
      &lines);
  lineTypeOf(u"NOPE", u"[id]");
  platform::setDebugOutputSink(nullptr, nullptr);
  EXPECT_TRUE(lines.empty());
}

struct LanguageCase {
  const char16_t* text;
  int32_t id;
  int32_t found;
};

// An unmatched text falls back to 1033, which is also the id of "en", so the found flag alone
// tells the two apart. The whole text must match: "10310" and "1031 " with its blank both fail.
TEST(LanguageIdOf, CodesAndNumbersCaseSensitive) {
  const LanguageCase cases[] = {
      {u"en", 1033, 1},   {u"en-US", 1033, 1}, {u"1033", 1033, 1}, {u"de", 1031, 1},    {u"de-AT", 1031, 1},
      {u"1031", 1031, 1}, {u"DE", 1033, 0},    {u"sv", 1053, 1},   {u"1053", 1053, 1},  {u"fr-CH", 1036, 1},
      {u"1036", 1036, 1}, {u"it", 1040, 1},    {u"1040", 1040, 1}, {u"zh-CN", 2052, 1}, {u"2052", 2052, 1},
      {u"ja", 1041, 1},   {u"1041", 1041, 1},  {u"d", 1033, 0},    {u"", 1033, 0},      {u"10310", 1033, 0},
      {u"1031 ", 1033, 0}, {u"xx", 1033, 0},
  };
  for (const LanguageCase& c : cases) {
    SCOPED_TRACE(u8(c.text));
    // Starts at -1, which no row expects, so a call that left it unwritten would fail.
    int32_t found = -1;
    EXPECT_EQ(languageIdOf(c.text, &found), c.id);
    EXPECT_EQ(found, c.found);
  }
  int32_t found = -1;
  EXPECT_EQ(languageIdOf(nullptr, &found), 1033);
  EXPECT_EQ(found, 0);
}

}  // namespace
}  // namespace talvik
