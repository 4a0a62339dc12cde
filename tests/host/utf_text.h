// host/utf_text.h - UTF-8 and UTF-16 conversion for the test host.
//
// The test host stands for an outside program, so it carries its own small
// conversion instead of using the plug-in's.  Malformed input becomes U+FFFD.
#ifndef TALVIK_TESTS_HOST_UTF_TEXT_H_
#define TALVIK_TESTS_HOST_UTF_TEXT_H_

#include <string>
#include <string_view>

namespace talvik::testhost {

std::u16string toUtf16(std::string_view text);
std::string toUtf8(std::u16string_view text);
// Null gives the empty text.
std::string toUtf8(const char16_t* text);

}  // namespace talvik::testhost

#endif  // TALVIK_TESTS_HOST_UTF_TEXT_H_
