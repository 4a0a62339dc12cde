// config/config_text.h - the pieces of the configuration text format that
// every line reader shares: finding fields, splitting a line into fields,
// mapping a keyword to its line type, and mapping a language text to a
// Windows language identifier.
//
// A configuration text is a null-terminated UTF-16 text of lines ended by LF
// (CR LF accepted); fields are separated by single TABs; the first field of
// a line is its keyword.
#ifndef TALVIK_CONFIG_CONFIG_TEXT_H_
#define TALVIK_CONFIG_CONFIG_TEXT_H_

#include <cstddef>
#include <cstdint>

#include "toolkit/gw_cmn_list.h"
#include "toolkit/gw_cmn_string.h"

namespace talvik {

// The characters that separate fields and end lines.
constexpr char16_t kTab = u'\t';
constexpr char16_t kCr = u'\r';
constexpr char16_t kLf = u'\n';

// What readField found or what stopped it.
constexpr int32_t kFieldFound = 0;     // at least one character passed
constexpr int32_t kFieldLineEnd = 1;   // stopped at CR or LF
constexpr int32_t kFieldTextEnd = 2;   // stopped at the end of the text
constexpr int32_t kFieldEmpty = 3;     // stopped at a TAB

// One field inside a text: not terminated, so it is a start and a length.
struct ConfigField {
  const char16_t* start = nullptr;
  size_t length = 0;
};

// Advances position over every character that is not TAB, CR, LF or the
// terminator and leaves it on that stop character.  When a character was
// passed the field (start, length) is stored and the result is kFieldFound;
// otherwise the result names the stop character.
int32_t readField(const char16_t*& position, ConfigField* field);

// Appends the fields of one line to a list of texts: empty fields between two
// TABs become empty texts, a TAB at the end of the line adds no field.  The
// split ends at CR, LF or the end of the text.  Returns the number of fields
// appended.
uint32_t splitFields(const char16_t* text, GWCmnList& list);

// Equality that takes the ASCII letters A-Z and a-z for each other and
// compares every other character exactly; null counts as the empty text.
// Keywords and placeholder kind words are ASCII, and a fold by the C
// library would depend on the locale (a Turkish one lowers I to a dotless
// i, and most lower the dotted capital I to i).
bool textEqualsAsciiNoCase(const char16_t* a, const char16_t* b);

// Line types of the keyword table.  The database parser reads only DBR, SQL2
// and INIT/SQL_INIT; every other type is skipped.
constexpr int32_t kLineTypeDb = 0;
constexpr int32_t kLineTypeDbr = 1;
constexpr int32_t kLineTypeSql = 2;
constexpr int32_t kLineTypeSql2 = 3;
constexpr int32_t kLineTypeInit = 4;
constexpr int32_t kLineTypeUnknown = 45;

// The line type of a keyword, compared without regard to letter case.  An
// unknown word gives kLineTypeUnknown; unless it is a comment or one of the
// host's trigger words, a toolkit debug line names it (traceId is the
// object identifier of that line).
int32_t lineTypeOf(const char16_t* keyword, const char16_t* traceId);

// Windows language identifiers of the languages the configuration knows.
constexpr int32_t kLanguageEnglish = 1033;
constexpr int32_t kLanguageGerman = 1031;
constexpr int32_t kLanguageSwedish = 1053;
constexpr int32_t kLanguageFrench = 1036;
constexpr int32_t kLanguageItalian = 1040;
constexpr int32_t kLanguageChinese = 2052;
constexpr int32_t kLanguageJapanese = 1041;

// The identifier of a language text: its first two characters are a code
// ("de") or the whole text is a number ("1031"), case-sensitive.  Unknown
// texts give 1033 with *found = 0.
int32_t languageIdOf(const char16_t* text, int32_t* found);

}  // namespace talvik

#endif  // TALVIK_CONFIG_CONFIG_TEXT_H_
