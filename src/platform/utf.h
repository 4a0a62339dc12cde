// platform/utf.h - conversion between UTF-8 (this platform's "ANSI code
// page") and UTF-16, and between UTF-16 and the C library's wchar_t.
//
// Invalid input never fails: malformed UTF-8 sequences and lone surrogates
// become U+FFFD.
#ifndef TALVIK_PLATFORM_UTF_H_
#define TALVIK_PLATFORM_UTF_H_

#include <string>
#include <string_view>

namespace talvik::platform {

std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);
// Null-safe overloads for null-terminated texts.
std::u16string utf8ToUtf16(const char* text);
std::string utf16ToUtf8(const char16_t* text);

// wchar_t is 32-bit here; used only where a C library function demands it.
std::wstring utf16ToWide(std::u16string_view text);
std::u16string wideToUtf16(std::wstring_view text);

}  // namespace talvik::platform

#endif  // TALVIK_PLATFORM_UTF_H_
