// platform/text.cpp - null-terminated UTF-16 text helpers and number readers.
#include "platform/text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <string>

#include <locale.h>

namespace talvik::platform {

const char16_t kEmptyText[1] = {u'\0'};

namespace {

bool isSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Value of c as a digit of any base up to 36, or 36 when it is no digit.
// Only ASCII letters and digits count, as with the C functions.
unsigned digitValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return static_cast<unsigned>(c - u'0');
  if (c >= u'a' && c <= u'z') return static_cast<unsigned>(c - u'a') + 10;
  if (c >= u'A' && c <= u'Z') return static_cast<unsigned>(c - u'A') + 10;
  return 36;
}

// The common part of all four readers: white space, sign, base prefix and
// the digits, accumulated as an unsigned magnitude that saturates at limit.
// Returns false when no digit was read (end then points at the text).
struct ParsedNumber {
  uint64_t magnitude = 0;
  bool negative = false;
  bool overflow = false;  // magnitude exceeded limit
};

bool parseNumber(const char16_t* text, const char16_t** end, int base, uint64_t limit,
                 ParsedNumber* out) {
  const char16_t* start = orEmpty(text);
  const char16_t* p = start;
  if (end) *end = text ? start : nullptr;
  if (base < 0 || base == 1 || base > 36) {
    errno = EINVAL;
    return false;
  }
  while (*p && isSpaceChar(*p)) ++p;
  if (*p == u'+' || *p == u'-') {
    out->negative = (*p == u'-');
    ++p;
  }
  // A "0x" prefix counts only when a hexadecimal digit follows it; otherwise
  // the "0" alone is the number, as the C functions read it.
  const bool hexPrefix = p[0] == u'0' && (p[1] == u'x' || p[1] == u'X') && digitValue(p[2]) < 16;
  if (base == 0) {
    if (hexPrefix) {
      base = 16;
    } else if (p[0] == u'0') {
      base = 8;
    } else {
      base = 10;
    }
  }
  if (base == 16 && hexPrefix) p += 2;

  const uint64_t ubase = static_cast<uint64_t>(base);
  const char16_t* digitsStart = p;
  for (unsigned d; (d = digitValue(*p)) < ubase; ++p) {
    if (out->overflow) continue;
    if (out->magnitude > (limit - d) / ubase) {
      out->overflow = true;
      out->magnitude = limit;
    } else {
      out->magnitude = out->magnitude * ubase + d;
    }
  }
  if (p == digitsStart) {
    out->magnitude = 0;
    out->negative = false;
    return false;
  }
  if (end) *end = p;
  return true;
}

template <typename Signed>
Signed readSigned(const char16_t* text, const char16_t** end, int base, uint64_t maxPositive) {
  ParsedNumber n;
  if (!parseNumber(text, end, base, UINT64_MAX, &n)) return 0;
  // The most negative value is one beyond the largest positive one.
  const uint64_t limit = n.negative ? maxPositive + 1 : maxPositive;
  if (n.overflow || n.magnitude > limit) {
    errno = ERANGE;
    return n.negative ? static_cast<Signed>(-static_cast<Signed>(maxPositive) - 1)
                      : static_cast<Signed>(maxPositive);
  }
  if (n.negative && n.magnitude != 0) {
    // -(magnitude) without overflowing for the most negative value.
    return static_cast<Signed>(0 - static_cast<Signed>(n.magnitude - 1) - 1);
  }
  return static_cast<Signed>(n.magnitude);
}

template <typename Unsigned>
Unsigned readUnsigned(const char16_t* text, const char16_t** end, int base, uint64_t max) {
  ParsedNumber n;
  if (!parseNumber(text, end, base, UINT64_MAX, &n)) return 0;
  if (n.overflow || n.magnitude > max) {
    errno = ERANGE;
    return static_cast<Unsigned>(max);
  }
  // A negative number is negated in the unsigned type, as the C functions do.
  const Unsigned value = static_cast<Unsigned>(n.magnitude);
  return n.negative ? static_cast<Unsigned>(Unsigned{0} - value) : value;
}

}  // namespace

size_t textLength(const char16_t* text) {
  if (!text) return 0;
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

bool textEquals(const char16_t* a, const char16_t* b) { return textCompare(a, b) == 0; }

int textCompare(const char16_t* a, const char16_t* b) {
  a = orEmpty(a);
  b = orEmpty(b);
  while (*a && *a == *b) {
    ++a;
    ++b;
  }
  return static_cast<int>(*a) - static_cast<int>(*b);
}

bool textEqualsNoCase(const char16_t* a, const char16_t* b) { return textCompareNoCase(a, b) == 0; }

int textCompareNoCase(const char16_t* a, const char16_t* b) {
  a = orEmpty(a);
  b = orEmpty(b);
  for (;; ++a, ++b) {
    const char16_t ca = toLowerChar(*a);
    const char16_t cb = toLowerChar(*b);
    if (ca != cb || ca == 0) return static_cast<int>(ca) - static_cast<int>(cb);
  }
}

char16_t toLowerChar(char16_t c) {
  if (isSurrogate(c)) return c;
  const wint_t mapped = towlower(static_cast<wint_t>(c));
  return mapped <= 0xFFFF ? static_cast<char16_t>(mapped) : c;
}

char16_t toUpperChar(char16_t c) {
  if (isSurrogate(c)) return c;
  const wint_t mapped = towupper(static_cast<wint_t>(c));
  return mapped <= 0xFFFF ? static_cast<char16_t>(mapped) : c;
}

bool isSpaceChar(char16_t c) { return !isSurrogate(c) && iswspace(static_cast<wint_t>(c)) != 0; }

char16_t* textDuplicate(const char16_t* text) {
  if (!text) return nullptr;
  return textDuplicateN(text, textLength(text));
}

char16_t* textDuplicateN(const char16_t* text, size_t n) {
  if (!text || n >= SIZE_MAX / sizeof(char16_t)) return nullptr;
  auto* copy = static_cast<char16_t*>(std::malloc((n + 1) * sizeof(char16_t)));
  if (!copy) return nullptr;
  if (n) std::memcpy(copy, text, n * sizeof(char16_t));
  copy[n] = 0;
  return copy;
}

const char16_t* textFindChar(const char16_t* text, char16_t c) {
  // A null text has no characters to point into, not even a terminator.
  if (!text) return nullptr;
  for (const char16_t* p = text;; ++p) {
    if (*p == c) return p;
    if (!*p) return nullptr;
  }
}

const char16_t* textFindText(const char16_t* text, const char16_t* what) {
  if (!text) return nullptr;
  what = orEmpty(what);
  if (!*what) return text;
  for (const char16_t* p = text; *p; ++p) {
    size_t i = 0;
    while (what[i] && p[i] == what[i]) ++i;
    if (!what[i]) return p;
  }
  return nullptr;
}

int32_t wcstol32(const char16_t* text, const char16_t** end, int base) {
  return readSigned<int32_t>(text, end, base, INT32_MAX);
}

uint32_t wcstoul32(const char16_t* text, const char16_t** end, int base) {
  return readUnsigned<uint32_t>(text, end, base, UINT32_MAX);
}

int64_t wcstoi64(const char16_t* text, const char16_t** end, int base) {
  return readSigned<int64_t>(text, end, base, INT64_MAX);
}

uint64_t wcstoui64(const char16_t* text, const char16_t** end, int base) {
  return readUnsigned<uint64_t>(text, end, base, UINT64_MAX);
}

double wcstodC(const char16_t* text, const char16_t** end) {
  // Every character a floating-point text may hold is ASCII, so the reading
  // stops before the first other character and the narrow copy maps index
  // for index onto the text.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  if (text == nullptr) {
    if (end != nullptr) *end = nullptr;
    return 0.0;
  }
  const char16_t* chars = text;
  std::string narrow;
  for (const char16_t* p = chars; *p != 0 && *p < 0x80; ++p) narrow.push_back(static_cast<char>(*p));
  char* stop = nullptr;
  double value = cLocale != nullptr ? strtod_l(narrow.c_str(), &stop, cLocale) : 0.0;
  if (end != nullptr) *end = chars + (stop != nullptr ? stop - narrow.c_str() : 0);
  return value;
}

void replaceAll(std::u16string& text, std::u16string_view what, std::u16string_view with) {
  if (what.empty()) return;
  size_t at = 0;
  while ((at = text.find(what, at)) != std::u16string::npos) {
    text.replace(at, what.size(), with);
    at += with.size();
  }
}

}  // namespace talvik::platform
