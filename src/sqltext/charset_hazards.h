// sqltext/charset_hazards.h - the characters that a client character set
// may turn into a quote, a double quote, a backslash or a NUL.
//
// A statement is escaped in UTF-16, before the driver converts it into the
// connection's character set.  A character that the conversion maps onto
// one of those four (U+2019 becomes "'" by transliteration into latin1,
// U+00A5 becomes 0x5C, a backslash, in sjis) would undo the escaping, so a
// value holding one is refused wherever the character set is not Unicode
// or not known.  The table is made when the plug-in is built, by converting
// every character with iconv into each character set the drivers offer
// (tools/charset-hazards/generate.cpp).
#ifndef TALVIK_SQLTEXT_CHARSET_HAZARDS_H_
#define TALVIK_SQLTEXT_CHARSET_HAZARDS_H_

#include <cstddef>
#include <string_view>

namespace talvik {

// The hazards of one character set, named as the server names it
// ("latin1", "sjis", "WIN1252"; any case, "-" and "_" not counted).  A set
// not known by name, and the empty name (not known at all), may be any of
// them: its hazards are those of every set.  Unicode sets are no question
// here: the caller asks only for the others.
class QuoteHazards {
 public:
  explicit QuoteHazards(std::string_view characterSet);

  // Whether the conversion may turn the character into a quote, a double
  // quote, a backslash or a NUL.
  bool contains(char32_t character) const;

 private:
  const char32_t* points_;  // ascending
  size_t count_;
};

}  // namespace talvik

#endif  // TALVIK_SQLTEXT_CHARSET_HAZARDS_H_
