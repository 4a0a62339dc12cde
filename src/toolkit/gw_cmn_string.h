// toolkit/gw_cmn_string.h - owned UTF-16 texts.
//
// GWCmnString is one pointer wide: a malloc'd copy of its text, or null.
// Null and an empty text both mean the empty string, and every read access
// returns the shared empty text for null, never null.  Copies copy the text.
// A text set by assignment, assign or format goes into the string's block
// when it fits there; any other change allocates the new text first and then
// frees the old one.  An argument may point into the string's own text
// either way.  An allocation failure leaves the string null; this class
// never throws.
//
// GWCmnStringBuffer is a growable text with a kept length, used where 8-bit
// text (UTF-8 on this platform) is turned into UTF-16 or back.
#ifndef TALVIK_TOOLKIT_GW_CMN_STRING_H_
#define TALVIK_TOOLKIT_GW_CMN_STRING_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/format.h"

namespace talvik {

// 1 when equal character by character (case-sensitive); null equals "".
int textEquals(const char16_t* a, const char16_t* b);

class GWCmnString {
 public:
  GWCmnString() = default;
  GWCmnString(const char16_t* text);  // NOLINT(google-explicit-constructor)
  explicit GWCmnString(std::u16string_view text);
  GWCmnString(const GWCmnString& other);
  GWCmnString(GWCmnString&& other) noexcept;
  ~GWCmnString();

  GWCmnString& operator=(const GWCmnString& other);
  GWCmnString& operator=(GWCmnString&& other) noexcept;
  GWCmnString& operator=(const char16_t* text);  // null gives null
  GWCmnString& operator=(char16_t c);

  void clear();
  const char16_t* text() const;  // never null
  operator const char16_t*() const { return text(); }  // NOLINT(google-explicit-constructor)
  bool isNull() const { return text_ == nullptr; }

  // Copies exactly the first n characters (reading n characters) and terminates.
  void assign(const char16_t* text, size_t n);
  // Converts the first n bytes of 8-bit text (UTF-8) and stores the result.
  void assign8(const char* text, size_t n);
  void append(const char16_t* text);  // null appends nothing
  void append(const GWCmnString& other) { append(other.text()); }
  GWCmnString& operator+=(const char16_t* text) {
    append(text);
    return *this;
  }

  size_t length() const;
  int isEmpty() const;

  // Replaces the text by the printf-style expansion; returns the new text.
  template <typename... A>
  const char16_t* format(const char16_t* fmt, const A&... args) {
    return formatArgs(fmt, {platform::FormatArg(args)...});
  }
  const char16_t* formatArgs(const char16_t* fmt, platform::FormatArgs args);

  // Index of the first c (or text t) at or after start, or -1; also -1 when
  // start is past the end or the string is null.
  int32_t find(char16_t c, int32_t start = 0) const;
  int32_t find(const char16_t* t, int32_t start = 0) const;

  GWCmnString left(int32_t n) const;
  GWCmnString right(int32_t n) const;
  GWCmnString mid(int32_t start, int32_t count) const;

  void trimLeft();
  void trimRight();
  void toLower(int32_t start = 0);
  int32_t replaceChar(char16_t c, char16_t d, int32_t start = 0);
  int32_t replace(const char16_t* oldText, const char16_t* newText);
  // Makes room for n characters (copying the current text); returns the
  // writable text, or null when memory runs out.
  char16_t* reserve(size_t n);

  // Takes over a malloc'd text (may be null).
  void adopt(char16_t* text);
  // The text as UTF-8.
  std::string toUtf8() const;

 private:
  // Sets exactly n characters of text (not null), in the block when they fit.
  void store(const char16_t* text, size_t n);

  char16_t* text_ = nullptr;
};

class GWCmnStringBuffer {
 public:
  GWCmnStringBuffer() = default;
  explicit GWCmnStringBuffer(const char16_t* text);
  ~GWCmnStringBuffer();
  GWCmnStringBuffer(const GWCmnStringBuffer&) = delete;
  GWCmnStringBuffer& operator=(const GWCmnStringBuffer&) = delete;

  const char16_t* text() const;
  uint32_t length() const { return length_; }
  uint32_t capacity() const { return capacity_; }
  // Null text: terminates at 0 and sets the length to 0.
  void set(const char16_t* text, uint32_t length);
  // Copies the first n bytes, converts them from UTF-8, then sets.
  void assign8(const char* text, uint32_t n);
  // A malloc'd UTF-8 copy (free with free), or null for a null text.
  char* toAnsiCopy() const;

 private:
  char16_t* text_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t length_ = 0;
};

}  // namespace talvik

#endif  // TALVIK_TOOLKIT_GW_CMN_STRING_H_
