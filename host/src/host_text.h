// host_text.h - UTF-8 and UTF-16 conversion for the hosts (the plug-in speaks UTF-16).
#ifndef TALVIK_HOST_HOST_TEXT_H_
#define TALVIK_HOST_HOST_TEXT_H_

#include <string>
#include <string_view>

namespace talvik::host {

std::u16string toUtf16(std::string_view text);
std::string toUtf8(std::u16string_view text);
std::string toUtf8(const char16_t* text);  // null gives ""

}  // namespace talvik::host

#endif  // TALVIK_HOST_HOST_TEXT_H_
