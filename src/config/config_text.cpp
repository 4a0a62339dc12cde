/*
 * Cuts configuration lines into fields and maps keywords and language texts to numbers by
 * searching fixed tables. readField is the base: it moves a caller's position up to a stop
 * character and reports what it met, and splitFields repeats it across the TABs of one line. The
 * two lookups work on terminated texts, so a field has to be copied out before it is looked up.
 */
#include "config/config_text.h"

#include "platform/text.h"
#include "toolkit/gw_cmn_trace.h"

namespace talvik {

namespace {

bool isFieldStop(char16_t c) { return c == 0 || c == kTab || c == kCr || c == kLf; }

struct Keyword {
  const char16_t* word;
  int32_t type;
};

// Comparison order, which is not the numeric order: the words are matched
// from the top and the first match wins.
constexpr Keyword kKeywords[] = {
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
    {u"FILE_TIMESTAMPFORMAT", 44},
    {u"REST", 32},
    {u"REST_PROXY", 33},
    {u"REST_REQ_PROC", 34},
    {u"REST_TIMEFORMAT", 36},
    {u"REST_TIMESTAMPFORMAT", 37},
    {u"REST_REQ", 35},
    {u"NOSQL", 38},
    {u"NOSQL_PROXY", 39},
    {u"NOSQL_REQ_PROC", 40},
    {u"NOSQL_TIMEFORMAT", 42},
    {u"NOSQL_TIMESTAMPFORMAT", 43},
    {u"NOSQL_REQ", 41},
};

// Words the host writes into trigger texts: they start no line of ours, so
// an unknown-keyword line about them would only be noise.  Exact case.
constexpr const char16_t* kTriggerWords[] = {
    u"SUBSCRIPTION", u"ITEM", u"VARIABLE", u"DATACHANGE", u"TIMER", u"WILDCARD",
};

struct Language {
  const char16_t* code;
  const char16_t* number;
  int32_t id;
};

constexpr Language kLanguages[] = {
    {u"en", u"1033", kLanguageEnglish}, {u"de", u"1031", kLanguageGerman},  {u"sv", u"1053", kLanguageSwedish},
    {u"fr", u"1036", kLanguageFrench},  {u"it", u"1040", kLanguageItalian}, {u"zh", u"2052", kLanguageChinese},
    {u"ja", u"1041", kLanguageJapanese},
};

}  // namespace

// The loop ends at the terminator of a or at the first difference, so b is never read past its own
// terminator. The last comparison is true only when both texts ended together: "DB" against "DBR"
// compares the terminator with R and gives false.
bool textEqualsAsciiNoCase(const char16_t* a, const char16_t* b) {
  auto fold = [](char16_t c) -> char16_t { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
  if (a == nullptr) a = platform::kEmptyText;
  if (b == nullptr) b = platform::kEmptyText;
  for (; *a != 0 && fold(*a) == fold(*b); ++a, ++b) {
  }
  return fold(*a) == fold(*b);
}

// The stop character is not passed: a caller that wants the next field must step over the TAB
// itself, or it gets kFieldEmpty again at the same place. A null field is allowed when only the
// movement matters.
int32_t readField(const char16_t*& position, ConfigField* field) {
  const char16_t* start = position;
  const char16_t* p = start;
  while (!isFieldStop(*p)) ++p;
  position = p;
  if (p != start) {
    if (field != nullptr) {
      field->start = start;
      field->length = static_cast<size_t>(p - start);
    }
    return kFieldFound;
  }
  if (*p == 0) return kFieldTextEnd;
  if (*p == kTab) return kFieldEmpty;
  return kFieldLineEnd;
}

// "a", TAB, TAB, "b", TAB appends "a", "" and "b" and returns 3: after the last TAB readField
// meets the end of the text, which leaves the loop before anything is counted. A null text appends
// nothing.
uint32_t splitFields(const char16_t* text, GWCmnList& list) {
  uint32_t appended = 0;
  if (text == nullptr) return 0;
  const char16_t* position = text;
  for (;;) {
    ConfigField field;
    int32_t result = readField(position, &field);
    if (result == kFieldFound) {
      GWCmnString piece;
      piece.assign(field.start, field.length);
      list.addText(piece.text());
    } else if (result == kFieldEmpty) {
      list.addText(u"");
    } else {
      break;
    }
    ++appended;
    if (*position != kTab) break;
    ++position;
  }
  return appended;
}

int32_t lineTypeOf(const char16_t* keyword, const char16_t* traceId) {
  for (const Keyword& k : kKeywords) {
    if (textEqualsAsciiNoCase(keyword, k.word)) return k.type;
  }
  // A keyword starting with # is a comment; it still gets kLineTypeUnknown, just without the trace
  // line.
  bool silent = keyword != nullptr && keyword[0] == u'#';
  for (const char16_t* word : kTriggerWords) {
    if (silent) break;
    silent = platform::textEquals(keyword, word);
  }
  if (!silent) {
    toolkitTrace(kTraceDebug, kTraceGroupConfig, traceId, u"Line type: %s not supported !", keyword);
  }
  return kLineTypeUnknown;
}

int32_t languageIdOf(const char16_t* text, int32_t* found) {
  const char16_t* t = text != nullptr ? text : platform::kEmptyText;
  for (const Language& language : kLanguages) {
    // Two characters are enough for a code, so "de-DE" and "de" both give 1031, while a number
    // must match as a whole. Testing t[0] against 0 first keeps t[1] within the text.
    bool codeMatches = t[0] == language.code[0] && t[0] != 0 && t[1] == language.code[1];
    if (codeMatches || platform::textEquals(t, language.number)) {
      if (found != nullptr) *found = 1;
      return language.id;
    }
  }
  if (found != nullptr) *found = 0;
  return kLanguageEnglish;
}

}  // namespace talvik
