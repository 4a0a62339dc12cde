// platform/text.h - null-terminated UTF-16 text helpers and the number
// readers of the original platform (32-bit wcstol/wcstoul that saturate,
// 64-bit _wcstoi64/_wcstoui64, wcstod in the C locale), all on char16_t,
// and the few helpers on std::u16string that the layers above share.
//
// Every function on a null-terminated text accepts a null text and treats it
// as the empty text.
// Letter-case mapping and white-space tests follow the C library's wide
// functions (towlower, towupper, iswspace) for characters of the BMP.
#ifndef TALVIK_PLATFORM_TEXT_H_
#define TALVIK_PLATFORM_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace talvik::platform {

// The process-wide empty text: never null, never written.
extern const char16_t kEmptyText[1];

// The text, or the empty text for null: for callers that print, copy or
// compare a text that may not have been set.
inline const char16_t* orEmpty(const char16_t* text) { return text != nullptr ? text : kEmptyText; }

size_t textLength(const char16_t* text);

// Exact comparison, character by character; null equals the empty text.
bool textEquals(const char16_t* a, const char16_t* b);
int textCompare(const char16_t* a, const char16_t* b);
// Comparison after lower-casing both sides character by character.
bool textEqualsNoCase(const char16_t* a, const char16_t* b);
int textCompareNoCase(const char16_t* a, const char16_t* b);

char16_t toLowerChar(char16_t c);
char16_t toUpperChar(char16_t c);
bool isSpaceChar(char16_t c);
// The ASCII digits 0-9 only, whatever the locale.
inline bool isDigitChar(char16_t c) { return c >= u'0' && c <= u'9'; }

// Heap copy made with malloc (free with free); null for a null text or when
// memory runs out.  textDuplicateN copies exactly n characters and terminates.
char16_t* textDuplicate(const char16_t* text);
char16_t* textDuplicateN(const char16_t* text, size_t n);

// First occurrence at or after the start of the text, or null.
const char16_t* textFindChar(const char16_t* text, char16_t c);
const char16_t* textFindText(const char16_t* text, const char16_t* what);

// Number readers with the base rules of the C functions (base 0: decimal,
// 0x hexadecimal, leading 0 octal; leading white space and sign accepted).
// end, when given, receives the first character not read.
// The 32-bit readers saturate at the 32-bit limits as the original platform
// does (wcstoul of "-1" gives 0xFFFFFFFF like the C function).
int32_t wcstol32(const char16_t* text, const char16_t** end, int base);
uint32_t wcstoul32(const char16_t* text, const char16_t** end, int base);
int64_t wcstoi64(const char16_t* text, const char16_t** end, int base);
uint64_t wcstoui64(const char16_t* text, const char16_t** end, int base);
// wcstod as it reads in the C locale, whatever locale the process has set:
// the decimal point is always ".", so a host that switched to a locale with a
// decimal comma still reads "1.5" as 1.5.
double wcstodC(const char16_t* text, const char16_t** end);

// Replaces every occurrence of what in text, scanning left to right and
// never looking inside what was put in (so with may contain what).  An
// empty what changes nothing.
void replaceAll(std::u16string& text, std::u16string_view what, std::u16string_view with);

}  // namespace talvik::platform

#endif  // TALVIK_PLATFORM_TEXT_H_
