// platform/utf.cpp - UTF-8, UTF-16 and wchar_t conversions.
//
// Decoding is strict: overlong forms, surrogates encoded in UTF-8, values
// above U+10FFFF and cut-off sequences are all rejected.  Each maximal
// subpart of an ill-formed sequence becomes one U+FFFD (the practice the
// Unicode standard recommends), so the same bad input always gives the same
// text and valid characters next to it are never swallowed.
#include "platform/utf.h"

#include <cstdint>

namespace talvik::platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void appendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Reads one code point of UTF-16 at text[*i], advancing *i; a lone surrogate
// reads as U+FFFD.
char32_t nextUtf16(std::u16string_view text, size_t* i) {
  const char32_t c = text[(*i)++];
  if (isHighSurrogate(c)) {
    if (*i < text.size() && isLowSurrogate(text[*i])) {
      const char32_t low = text[(*i)++];
      return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
    }
    return kReplacement;
  }
  if (isLowSurrogate(c)) return kReplacement;
  return c;
}

}  // namespace

std::u16string utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    // The number of continuation bytes and the range the first of them must
    // lie in; narrowing that range is what rejects overlong forms (E0, F0),
    // surrogates (ED) and values past U+10FFFF (F4).
    size_t more;
    unsigned char low = 0x80, high = 0xBF;
    char32_t c;
    if (lead >= 0xC2 && lead <= 0xDF) {
      more = 1;
      c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      more = 2;
      c = lead & 0x0F;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      more = 3;
      c = lead & 0x07;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      out.push_back(static_cast<char16_t>(kReplacement));
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool complete = true;
    for (size_t k = 0; k < more; ++k, ++j) {
      if (j >= text.size() || byte(j) < low || byte(j) > high) {
        complete = false;
        break;
      }
      c = (c << 6) | (byte(j) & 0x3F);
      low = 0x80;
      high = 0xBF;
    }
    // On failure j is the first byte not part of the subpart: decoding
    // resumes there.
    appendUtf16(out, complete ? c : kReplacement);
    i = j;
  }
  return out;
}

std::string utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) appendUtf8(out, nextUtf16(text, &i));
  return out;
}

std::u16string utf8ToUtf16(const char* text) {
  return text ? utf8ToUtf16(std::string_view(text)) : std::u16string();
}

std::string utf16ToUtf8(const char16_t* text) {
  return text ? utf16ToUtf8(std::u16string_view(text)) : std::string();
}

std::wstring utf16ToWide(std::u16string_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) out.push_back(static_cast<wchar_t>(nextUtf16(text, &i)));
  return out;
}

std::u16string wideToUtf16(std::wstring_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (const wchar_t w : text) {
    const auto c = static_cast<char32_t>(w);
    const bool valid = c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
    appendUtf16(out, valid ? c : kReplacement);
  }
  return out;
}

}  // namespace talvik::platform
