// platform/format.cpp - the typed-argument printf for UTF-16 texts.
//
// The formats this system writes assume the original platform's wide printf,
// where "long" is 32 bits and "%s" takes a wide text.  The rules below follow
// that printf where it differs from the C standard:
//   - the 0 flag also pads %s and %c with zeros;
//   - "%#x" writes the 0x prefix even for the value 0;
//   - a null text prints "(null)", cut by the precision like any text;
//   - %p prints all 16 hexadecimal digits in upper case.
#include "platform/format.h"

#include <emmintrin.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "platform/text.h"
#include "platform/utf.h"

namespace talvik::platform {

// ---------------------------------------------------------------------------
// FormatArg

namespace {

// A double as a 64-bit integer the way a cast would give it, with values out
// of range pinned to the limits instead of undefined behaviour.
int64_t doubleToSigned(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9223372036854775808.0) return INT64_MAX;
  if (d < -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(d);
}

uint64_t doubleToUnsigned(double d) {
  if (std::isnan(d)) return 0;
  if (d < 0) return static_cast<uint64_t>(doubleToSigned(d));
  if (d >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(d);
}

}  // namespace

int64_t FormatArg::asSigned() const { return static_cast<int64_t>(asUnsigned()); }

// Texts and pointers give their address, as they would passed to a C printf
// for an integer conversion.
uint64_t FormatArg::asUnsigned() const {
  switch (kind_) {
    case Kind::kSigned:
      return static_cast<uint64_t>(value_.i);
    case Kind::kUnsigned:
      return value_.u;
    case Kind::kDouble:
      return doubleToUnsigned(value_.d);
    case Kind::kText16:
      return reinterpret_cast<uintptr_t>(value_.t16.data);
    case Kind::kText8:
      return reinterpret_cast<uintptr_t>(value_.t8);
    case Kind::kPointer:
      return reinterpret_cast<uintptr_t>(value_.p);
  }
  return 0;
}

double FormatArg::asDouble() const {
  switch (kind_) {
    case Kind::kSigned:
      return static_cast<double>(value_.i);
    case Kind::kUnsigned:
      return static_cast<double>(value_.u);
    case Kind::kDouble:
      return value_.d;
    default:
      return 0.0;
  }
}

size_t FormatArg::text16Length() const {
  if (kind_ != Kind::kText16 || !value_.t16.data) return 0;
  return value_.t16.length == npos() ? textLength(value_.t16.data) : value_.t16.length;
}

// ---------------------------------------------------------------------------
// Finding the end of a literal run

namespace {

// The characters before the next % or the terminator.  known is how many
// characters from s belong to the format for certain (0 when its length is
// not known): those are searched eight at a time, the rest one character at
// a time, since a format may end just before memory that is not mapped.
size_t literalLength(const char16_t* s, size_t known) {
  size_t n = 0;
  const __m128i percent = _mm_set1_epi16(u'%');
  const __m128i zero = _mm_setzero_si128();
  for (; n + 8 <= known; n += 8) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n));
    const int found = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(block, percent), _mm_cmpeq_epi16(block, zero)));
    if (found != 0) return n + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(found))) / 2;
  }
  while (s[n] != 0 && s[n] != u'%') ++n;
  return n;
}

// Copies n characters.  The pieces of a line are short, a few to a few
// dozen characters, where a call of memcpy costs more than the copy: up to
// eight characters at a time, the last block overlapping the one before.
inline void copyChars(char16_t* to, const char16_t* from, size_t n) {
  if (n >= 8) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
    }
    if (i < n) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + n - 8),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + n - 8)));
    }
  } else if (n >= 4) {
    uint64_t head;
    uint64_t tail;
    std::memcpy(&head, from, sizeof head);
    std::memcpy(&tail, from + n - 4, sizeof tail);
    std::memcpy(to, &head, sizeof head);
    std::memcpy(to + n - 4, &tail, sizeof tail);
  } else {
    for (size_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The formatter

namespace {

// Where the output goes: a fixed buffer that keeps the first capacity - 1
// characters.  length counts everything, so a caller learns how long the
// whole output would have been.  Every write checks the room once and then
// copies its characters as a block.
class Output {
 public:
  Output(char16_t* buffer, size_t capacity)
      : buffer_(buffer),
        room_(buffer != nullptr && capacity > 0 ? capacity - 1 : 0),
        terminated_(buffer != nullptr && capacity > 0) {}

  void put(char16_t c) {
    if (length_ < room_) buffer_[length_] = c;
    ++length_;
  }

  void repeat(char16_t c, size_t n) {
    const size_t fill = n < roomLeft() ? n : roomLeft();
    char16_t* to = buffer_ + length_;
    for (size_t i = 0; i < fill; ++i) to[i] = c;
    length_ += n;
  }

  void write(const char16_t* s, size_t n) {
    const size_t copy = n < roomLeft() ? n : roomLeft();
    copyChars(buffer_ + length_, s, copy);
    length_ += n;
  }

  // Writes a null-terminated text, at most limit characters of it, measuring
  // and copying in one pass; returns the number of characters it had.
  size_t writeTerminated(const char16_t* s, size_t limit) {
    const size_t room = roomLeft();
    const size_t copied = limit < room ? limit : room;
    char16_t* to = buffer_ + length_;
    size_t i = 0;
    for (; i < copied && s[i] != 0; ++i) to[i] = s[i];
    for (; i < limit && s[i] != 0; ++i) {
    }
    length_ += i;
    return i;
  }

  // Copies literal text from *p up to the next % or the terminator, and
  // leaves *p there; known as for literalLength.
  void writeLiteral(const char16_t** p, size_t known) {
    const size_t n = literalLength(*p, known);
    write(*p, n);
    *p += n;
  }

  void writeAscii(const char* s, size_t n) {
    const size_t copy = n < roomLeft() ? n : roomLeft();
    char16_t* to = buffer_ + length_;
    for (size_t i = 0; i < copy; ++i) to[i] = static_cast<unsigned char>(s[i]);
    length_ += n;
  }

  // Terminates the buffer (cut to capacity - 1) and returns the length.
  size_t finish() {
    if (terminated_) buffer_[length_ < room_ ? length_ : room_] = 0;
    return length_;
  }

 private:
  size_t roomLeft() const { return length_ < room_ ? room_ - length_ : 0; }

  char16_t* buffer_;
  size_t room_;  // characters that fit before the terminator
  bool terminated_;
  size_t length_ = 0;
};

// The decimal digits of value, ending at end; returns the first.  None for
// 0 (the caller's precision decides whether 0 shows a digit).  Two digits
// at a time from a table of the hundred pairs.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

char16_t* decimalDigits(char16_t* end, uint64_t value) {
  char16_t* d = end;
  while (value >= 100) {
    const unsigned pair = static_cast<unsigned>(value % 100) * 2;
    value /= 100;
    *--d = static_cast<char16_t>(kDigitPairs[pair + 1]);
    *--d = static_cast<char16_t>(kDigitPairs[pair]);
  }
  if (value >= 10) {
    const unsigned pair = static_cast<unsigned>(value) * 2;
    *--d = static_cast<char16_t>(kDigitPairs[pair + 1]);
    *--d = static_cast<char16_t>(kDigitPairs[pair]);
  } else if (value > 0) {
    *--d = static_cast<char16_t>(u'0' + value);
  }
  return d;
}

// The same for base 8 or 16.
char16_t* powerOfTwoDigits(char16_t* end, uint64_t value, unsigned base, bool upper) {
  const char* digitChars = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  const unsigned shift = base == 16 ? 4 : 3;
  char16_t* d = end;
  for (; value != 0; value >>= shift) *--d = static_cast<char16_t>(digitChars[value & (base - 1)]);
  return d;
}

enum Flags : unsigned {
  kLeft = 1,        // -
  kPlus = 2,        // +
  kSpace = 4,       // space
  kAlternate = 8,   // #
  kZero = 16,       // 0
};

struct Directive {
  unsigned flags = 0;
  int width = 0;
  int precision = -1;  // -1: none given
  int bits = 32;       // integer width named by the length modifier
  char16_t conversion = 0;
};

class Formatter {
 public:
  Formatter(Output* out, FormatArgs args) : out_(out), args_(args.begin()), count_(args.size()) {}

  // end: where the format's terminator is, or format itself when that is
  // not known.
  void run(const char16_t* format, const char16_t* end) {
    const char16_t* p = format;
    while (*p) {
      if (*p != u'%') {
        out_->writeLiteral(&p, p < end ? static_cast<size_t>(end - p) : 0);
        continue;
      }
      // Most directives are a bare %s, %d, %i or %u (perhaps with l, which
      // changes none of them): those skip the general parse.  Their
      // directive is the one parse would give.
      const char16_t* q = p + 1;
      if (*q == u'l') ++q;
      if (*q == u's' || *q == u'd' || *q == u'i' || *q == u'u') {
        p = q + 1;
        if (*q == u's') {
          Directive dir;
          dir.conversion = u's';
          convertText(dir, nextArg());
        } else {
          convertBareInteger(*q, nextArg());
        }
        continue;
      }
      const char16_t* start = p;
      const size_t argsBefore = next_;
      Directive dir;
      if (!parse(&p, &dir)) {
        // Unknown or unfinished: the directive is copied as it stands and
        // gives back any argument a * took.
        next_ = argsBefore;
        out_->write(start, static_cast<size_t>(p - start));
        continue;
      }
      convert(dir);
    }
  }

 private:
  const FormatArg* nextArg() { return next_ < count_ ? &args_[next_++] : nullptr; }

  // An int argument for * (the C printf reads an int there).
  int starValue() {
    const FormatArg* arg = nextArg();
    return arg ? static_cast<int32_t>(static_cast<uint32_t>(arg->asUnsigned())) : 0;
  }

  static int readCount(const char16_t** p) {
    int n = 0;
    for (; **p >= u'0' && **p <= u'9'; ++*p) {
      const int digit = **p - u'0';
      n = n > (INT_MAX - digit) / 10 ? INT_MAX : n * 10 + digit;
    }
    return n;
  }

  // Reads one directive from *p (at its %) up to and including the
  // conversion.  false when the conversion is unknown or the format ends.
  bool parse(const char16_t** pp, Directive* dir) {
    const char16_t* p = *pp + 1;
    for (;; ++p) {
      if (*p == u'-') dir->flags |= kLeft;
      else if (*p == u'+') dir->flags |= kPlus;
      else if (*p == u' ') dir->flags |= kSpace;
      else if (*p == u'#') dir->flags |= kAlternate;
      else if (*p == u'0') dir->flags |= kZero;
      else break;
    }
    if (*p == u'*') {
      ++p;
      const int w = starValue();
      if (w < 0) {
        dir->flags |= kLeft;
        dir->width = w == INT_MIN ? INT_MAX : -w;
      } else {
        dir->width = w;
      }
    } else {
      dir->width = readCount(&p);
    }
    if (*p == u'.') {
      ++p;
      if (*p == u'*') {
        ++p;
        const int prec = starValue();
        dir->precision = prec < 0 ? -1 : prec;
      } else {
        dir->precision = readCount(&p);
      }
    }
    switch (*p) {
      case u'h':
        ++p;
        dir->bits = 16;
        if (*p == u'h') {
          ++p;
          dir->bits = 8;
        }
        break;
      case u'l':
        ++p;
        if (*p == u'l') {
          ++p;
          dir->bits = 64;
        }
        break;
      case u'I':
        ++p;
        if (p[0] == u'6' && p[1] == u'4') {
          p += 2;
          dir->bits = 64;
        } else if (p[0] == u'3' && p[1] == u'2') {
          p += 2;
        }
        break;
      case u'j':
      case u'z':
      case u't':
        ++p;
        dir->bits = 64;
        break;
      case u'L':
      case u'w':
        ++p;
        break;
      default:
        break;
    }
    const char16_t c = *p;
    if (c == 0) {
      *pp = p;
      return false;
    }
    *pp = p + 1;
    switch (c) {
      case u'd': case u'i': case u'u': case u'x': case u'X': case u'o':
      case u'c': case u'C': case u's': case u'S': case u'p': case u'%':
      case u'f': case u'e': case u'g': case u'E': case u'G':
        dir->conversion = c;
        return true;
      default:
        return false;
    }
  }

  void convert(const Directive& dir) {
    switch (dir.conversion) {
      case u'%':
        out_->put(u'%');
        return;
      case u's':
      case u'S':
        convertText(dir, nextArg());
        return;
      case u'c':
      case u'C':
        convertChar(dir, nextArg());
        return;
      case u'f': case u'e': case u'g': case u'E': case u'G':
        convertDouble(dir, nextArg());
        return;
      default:
        convertInteger(dir, nextArg());
        return;
    }
  }

  // Pads body (of length n) to the width: zeros only when asked for, and
  // never with the - flag.
  void padded(const Directive& dir, const char16_t* body, size_t n) {
    const size_t width = static_cast<size_t>(dir.width);
    const size_t pad = width > n ? width - n : 0;
    if (dir.flags & kLeft) {
      out_->write(body, n);
      out_->repeat(u' ', pad);
    } else {
      out_->repeat((dir.flags & kZero) ? u'0' : u' ', pad);
      out_->write(body, n);
    }
  }

  void convertText(const Directive& dir, const FormatArg* arg) {
    static constexpr char16_t kNull[] = u"(null)";
    const size_t limit = dir.precision >= 0 ? static_cast<size_t>(dir.precision) : SIZE_MAX;
    const char16_t* text = kEmptyText;
    size_t length = 0;
    std::u16string decoded;
    if (arg) {
      switch (arg->kind()) {
        case FormatArg::Kind::kText16:
          if (!arg->text16()) {
            text = kNull;
            length = 6;
          } else if (arg->text16Terminated()) {
            // Measured only as far as it is printed; without padding in
            // front it is measured while it is copied.
            if (dir.width == 0 || (dir.flags & kLeft)) {
              const size_t n = out_->writeTerminated(arg->text16(), limit);
              const size_t width = static_cast<size_t>(dir.width);
              if (width > n) out_->repeat(u' ', width - n);
              return;
            }
            text = arg->text16();
            while (length < limit && text[length] != 0) ++length;
          } else {
            text = arg->text16();
            length = arg->text16Length();
          }
          break;
        case FormatArg::Kind::kText8:
          if (arg->text8()) {
            decoded = utf8ToUtf16(arg->text8());
            text = decoded.data();
            length = decoded.size();
          } else {
            text = kNull;
            length = 6;
          }
          break;
        case FormatArg::Kind::kPointer:
          // Only a null pointer is known to be a "text"; any other address
          // is not read.
          if (!arg->pointer()) {
            text = kNull;
            length = 6;
          }
          break;
        default:
          break;
      }
    }
    if (limit < length) length = limit;
    padded(dir, text, length);
  }

  void convertChar(const Directive& dir, const FormatArg* arg) {
    if (!arg) {
      padded(dir, kEmptyText, 0);
      return;
    }
    const char16_t c = static_cast<char16_t>(arg->asUnsigned() & 0xFFFF);
    padded(dir, &c, 1);
  }

  void convertDouble(const Directive& dir, const FormatArg* arg) {
    const double value = arg ? arg->asDouble() : 0.0;
    // The narrow format is rebuilt from the parsed parts so that nothing of
    // the wide format ever reaches snprintf unchecked.
    char narrow[16];
    size_t f = 0;
    narrow[f++] = '%';
    if (dir.flags & kLeft) narrow[f++] = '-';
    if (dir.flags & kPlus) narrow[f++] = '+';
    if (dir.flags & kSpace) narrow[f++] = ' ';
    if (dir.flags & kAlternate) narrow[f++] = '#';
    if (dir.flags & kZero) narrow[f++] = '0';
    narrow[f++] = '*';
    narrow[f++] = '.';
    narrow[f++] = '*';
    narrow[f++] = static_cast<char>(dir.conversion);
    narrow[f] = 0;
    const int precision = dir.precision;  // negative: the default precision
    char small[128];
    int n = std::snprintf(small, sizeof small, narrow, dir.width, precision, value);
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof small) {
      out_->writeAscii(small, static_cast<size_t>(n));
      return;
    }
    std::vector<char> big(static_cast<size_t>(n) + 1);
    n = std::snprintf(big.data(), big.size(), narrow, dir.width, precision, value);
    if (n > 0) out_->writeAscii(big.data(), static_cast<size_t>(n));
  }

  // %d, %i or %u without flags, width or precision: what convertInteger
  // prints for them, the 32-bit value's digits (at least one) and its sign.
  void convertBareInteger(char16_t conv, const FormatArg* arg) {
    uint64_t value = arg ? arg->asUnsigned() & 0xFFFFFFFFu : 0;
    bool negative = false;
    if (conv != u'u' && (value >> 31) != 0) {
      value = (uint64_t{1} << 32) - value;
      negative = true;
    }
    char16_t digitBuffer[16];
    char16_t* const end = digitBuffer + std::size(digitBuffer);
    char16_t* first = decimalDigits(end, value);
    if (first == end) *--first = u'0';
    if (negative) *--first = u'-';
    out_->write(first, static_cast<size_t>(end - first));
  }

  void convertInteger(const Directive& dir, const FormatArg* arg) {
    const char16_t conv = dir.conversion;
    const bool isPointer = arg && arg->kind() == FormatArg::Kind::kPointer;
    int bits = dir.bits;
    int precision = dir.precision;
    unsigned flags = dir.flags;
    bool upper = conv == u'X';
    if (conv == u'p') {
      bits = 64;
      precision = 16;
      upper = true;
    } else if (isPointer && (conv == u'x' || conv == u'X')) {
      // An address names its object only when printed whole.
      bits = 64;
    }
    uint64_t value = arg ? arg->asUnsigned() : 0;
    if (bits < 64) value &= (uint64_t{1} << bits) - 1;

    bool negative = false;
    if (conv == u'd' || conv == u'i') {
      if (bits < 64 && (value >> (bits - 1)) != 0) {
        value = (uint64_t{1} << bits) - value;  // magnitude of the negative value
        negative = true;
      } else if (bits == 64 && (value >> 63) != 0) {
        value = 0 - value;
        negative = true;
      }
    }

    unsigned base = 10;
    if (conv == u'x' || conv == u'X' || conv == u'p') base = 16;
    if (conv == u'o') base = 8;

    // Digits, written from the end of the array backwards.
    char16_t digitBuffer[24];
    char16_t* const digitsEnd = digitBuffer + std::size(digitBuffer);
    const char16_t* digits =
        base == 10 ? decimalDigits(digitsEnd, value) : powerOfTwoDigits(digitsEnd, value, base, upper);
    const size_t nDigits = static_cast<size_t>(digitsEnd - digits);
    // The precision is the minimum number of digits; the value 0 with
    // precision 0 has none.  A precision also overrides the 0 flag.
    if (precision < 0) {
      precision = 1;
    } else {
      flags &= ~kZero;
    }
    size_t zeros = static_cast<size_t>(precision) > nDigits ? static_cast<size_t>(precision) - nDigits : 0;

    char16_t prefix[2];
    size_t prefixLength = 0;
    if (conv == u'd' || conv == u'i') {
      if (negative) prefix[prefixLength++] = u'-';
      else if (flags & kPlus) prefix[prefixLength++] = u'+';
      else if (flags & kSpace) prefix[prefixLength++] = u' ';
    } else if (flags & kAlternate) {
      if (base == 16) {
        prefix[prefixLength++] = u'0';
        prefix[prefixLength++] = upper ? u'X' : u'x';
      } else if (base == 8 && zeros == 0 && (nDigits == 0 || digits[0] != u'0')) {
        zeros = 1;
      }
    }

    const size_t body = prefixLength + zeros + nDigits;
    const size_t width = static_cast<size_t>(dir.width);
    const size_t pad = width > body ? width - body : 0;
    if (!(flags & (kLeft | kZero))) out_->repeat(u' ', pad);
    for (size_t i = 0; i < prefixLength; ++i) out_->put(prefix[i]);
    if ((flags & kZero) && !(flags & kLeft)) out_->repeat(u'0', pad);
    out_->repeat(u'0', zeros);
    out_->write(digits, nDigits);
    if (flags & kLeft) out_->repeat(u' ', pad);
  }

  Output* out_;
  const FormatArg* args_;
  size_t count_;
  size_t next_ = 0;
};

}  // namespace

size_t formatInto(char16_t* buffer, size_t capacity, const char16_t* format, FormatArgs args) {
  Output out(buffer, capacity);
  if (format) Formatter(&out, args).run(format, format);
  return out.finish();
}

size_t formatInto(char16_t* buffer, size_t capacity, const char16_t* format, size_t formatLength, FormatArgs args) {
  Output out(buffer, capacity);
  if (format) Formatter(&out, args).run(format, format + formatLength);
  return out.finish();
}

// Most texts fit the first buffer; a longer one is formatted once more into
// a string of its exact length.
std::u16string formatText(const char16_t* format, FormatArgs args) {
  if (!format) return std::u16string();
  char16_t small[256];
  const size_t length = formatInto(small, std::size(small), format, args);
  if (length < std::size(small)) return std::u16string(small, length);
  std::u16string text(length, u'\0');
  formatInto(text.data(), length + 1, format, args);
  return text;
}

size_t decimalText(char16_t* out, uint64_t value) {
  if (value == 0) {
    out[0] = u'0';
    return 1;
  }
  char16_t digits[kMaxDecimalChars];
  char16_t* end = digits + kMaxDecimalChars;
  const char16_t* first = decimalDigits(end, value);
  const size_t n = static_cast<size_t>(end - first);
  copyChars(out, first, n);
  return n;
}

size_t decimalText(char16_t* out, int64_t value) {
  if (value >= 0) return decimalText(out, static_cast<uint64_t>(value));
  out[0] = u'-';
  return 1 + decimalText(out + 1, 0 - static_cast<uint64_t>(value));
}

}  // namespace talvik::platform
