// platform/format.h - printf-style formatting of UTF-16 texts.
//
// The system's format texts are written for the original platform's wide
// printf.  This formatter reproduces that behaviour with typed arguments
// instead of C varargs, so a wrong argument can never read past the call:
//
//   conversions  d i u x X o c s %   and   f e g E G   (doubles)
//   flags        - 0 + space #
//   width and precision, also as *
//   length       h (16-bit), l (32-bit: "long" is never 64 bits here),
//                ll and I64 (64-bit); without a length integers are 32-bit
//
// Integer arguments are cut to the width the length modifier names, as a
// 32-bit printf would do.  One exception: a pointer argument printed with
// x or X always prints the whole 64-bit address (upper-case for X), at least
// as many digits as the precision asks, so that "%8.8lX" of an object's
// address names it uniquely.  %s and %ls take a UTF-16 text (char16_t*,
// std::u16string, std::u16string_view) or a UTF-8 text (char*); a null text
// prints "(null)".  A missing argument prints as 0 or the empty text; an
// unknown conversion is copied as it stands.
#ifndef TALVIK_PLATFORM_FORMAT_H_
#define TALVIK_PLATFORM_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

namespace talvik::platform {

class FormatArg {
 public:
  enum class Kind { kSigned, kUnsigned, kDouble, kText16, kText8, kPointer };

  template <typename T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>, int> = 0>
  FormatArg(T v) : kind_(Kind::kSigned) {  // NOLINT(google-explicit-constructor)
    value_.i = static_cast<int64_t>(v);
  }
  template <typename T, std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T>, int> = 0>
  FormatArg(T v) : kind_(Kind::kUnsigned) {  // NOLINT(google-explicit-constructor)
    value_.u = static_cast<uint64_t>(v);
  }
  template <typename T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
  FormatArg(T v) : FormatArg(static_cast<std::underlying_type_t<T>>(v)) {}  // NOLINT
  FormatArg(double v) : kind_(Kind::kDouble) { value_.d = v; }             // NOLINT
  FormatArg(float v) : kind_(Kind::kDouble) { value_.d = v; }              // NOLINT
  FormatArg(const char16_t* v) : kind_(Kind::kText16) { setText16(v, v ? npos() : 0, v == nullptr); }  // NOLINT
  FormatArg(char16_t* v) : FormatArg(static_cast<const char16_t*>(v)) {}  // NOLINT
  FormatArg(const std::u16string& v) : kind_(Kind::kText16) { setText16(v.data(), v.size(), false); }  // NOLINT
  FormatArg(std::u16string_view v) : kind_(Kind::kText16) { setText16(v.data(), v.size(), false); }  // NOLINT
  FormatArg(const char* v) : kind_(Kind::kText8) { value_.t8 = v; }                  // NOLINT
  FormatArg(char* v) : FormatArg(static_cast<const char*>(v)) {}                     // NOLINT
  FormatArg(const std::string& v) : kind_(Kind::kText8) { value_.t8 = v.c_str(); }   // NOLINT
  FormatArg(const void* v) : kind_(Kind::kPointer) { value_.p = v; }                 // NOLINT
  FormatArg(void* v) : FormatArg(static_cast<const void*>(v)) {}                     // NOLINT
  FormatArg(std::nullptr_t) : kind_(Kind::kPointer) { value_.p = nullptr; }          // NOLINT

  Kind kind() const { return kind_; }
  int64_t asSigned() const;
  uint64_t asUnsigned() const;
  double asDouble() const;
  // For kText16: the characters (null when a null text was passed) and their
  // count (the length up to the terminator for null-terminated input).
  const char16_t* text16() const { return value_.t16.data; }
  size_t text16Length() const;
  // Whether a kText16 text ends at its terminator (its length not given).
  bool text16Terminated() const { return value_.t16.length == npos(); }
  const char* text8() const { return value_.t8; }
  const void* pointer() const { return value_.p; }

 private:
  static constexpr size_t npos() { return static_cast<size_t>(-1); }
  void setText16(const char16_t* data, size_t length, bool isNull) {
    value_.t16.data = isNull ? nullptr : data;
    value_.t16.length = length;
  }

  Kind kind_;
  union {
    int64_t i;
    uint64_t u;
    double d;
    struct {
      const char16_t* data;
      size_t length;  // npos(): measure up to the terminator
    } t16;
    const char* t8;
    const void* p;
  } value_;
};

using FormatArgs = std::initializer_list<FormatArg>;

// Formats into buffer (capacity in characters, terminator included).  The
// output is cut to capacity - 1 characters and always terminated when
// capacity > 0; nothing is ever written past the buffer.  Returns the length
// the whole output would have had.
size_t formatInto(char16_t* buffer, size_t capacity, const char16_t* format, FormatArgs args);
// The same for a format whose length is known: format[formatLength] is its
// terminator.  The output is the same; its literal text is searched faster.
size_t formatInto(char16_t* buffer, size_t capacity, const char16_t* format, size_t formatLength, FormatArgs args);

// The whole output as a string.
std::u16string formatText(const char16_t* format, FormatArgs args);

// The decimal text of a value as %I64d or %I64u prints it (a - before a
// negative value), written to out without a terminator; returns its length.
// out must have room for kMaxDecimalChars.
constexpr size_t kMaxDecimalChars = 20;
size_t decimalText(char16_t* out, uint64_t value);
size_t decimalText(char16_t* out, int64_t value);

template <typename... A>
std::u16string format(const char16_t* fmt, const A&... args) {
  return formatText(fmt, {FormatArg(args)...});
}

}  // namespace talvik::platform

#endif  // TALVIK_PLATFORM_FORMAT_H_
