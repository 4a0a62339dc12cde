// support/published_lines.h - the trace line a published format writes,
// for tests that compare what the plug-in traced with the exact text.
#ifndef TALVIK_TESTS_SUPPORT_PUBLISHED_LINES_H_
#define TALVIK_TESTS_SUPPORT_PUBLISHED_LINES_H_

#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "hostlink/published_texts.h"

namespace talvik::test {

// The line `format` writes with its conversions filled in order by
// `fields`, each the text its conversion turns into ("%%" is "%").  Given
// fewer fields than conversions, the line stops before the first conversion
// left unfilled: the part of the line a test knows before the plug-in's own
// content (an error text, an object's id) begins.
inline std::string traceLine(const published::PublishedText& format,
                             std::initializer_list<std::string_view> fields = {}) {
  const std::string_view text = format.view();
  std::string line;
  const std::string_view* field = fields.begin();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      line += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '%') {
      line += '%';
      ++i;
      continue;
    }
    if (field == fields.end()) break;
    // Flags, width, precision and length, then the conversion itself.
    size_t end = i + 1;
    while (end < text.size() && std::strchr("-+ #0123456789.lhz", text[end]) != nullptr) ++end;
    line += *field++;
    i = end;
  }
  return line;
}

// A pattern for std::regex that matches the lines `format` writes: its own
// text matched as it stands, each conversion by the pattern given for it in
// order (a conversion with none given matches anything).
inline std::string traceLinePattern(const published::PublishedText& format,
                                    std::initializer_list<std::string_view> fieldPatterns) {
  const std::string_view text = format.view();
  std::string pattern;
  const std::string_view* field = fieldPatterns.begin();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] != '%') {
      size_t end = i + 1;
      while (end < text.size() && std::strchr("-+ #0123456789.lhz", text[end]) != nullptr) ++end;
      pattern += field != fieldPatterns.end() ? std::string(*field++) : std::string(".*");
      i = end;
      continue;
    }
    if (text[i] == '%') ++i;
    if (std::strchr("\\^$.|?*+()[]{}", text[i]) != nullptr) pattern += '\\';
    pattern += text[i];
  }
  return pattern;
}

}  // namespace talvik::test

#endif  // TALVIK_TESTS_SUPPORT_PUBLISHED_LINES_H_
