// database/number_value.cpp - numbers narrowed into integer and boolean
// items with a range check, and the number texts of columns and elements.
#include "database/number_value.h"

#include <cmath>
#include <limits>
#include <string>

#include "platform/text.h"
#include "platform/variant_change.h"
#include "toolkit/gw_cmn_variant.h"

namespace talvik {

namespace {

constexpr uint64_t kMaxMagnitude = std::numeric_limits<uint64_t>::max();
// An exponent beyond this moves every digit out of (or far past) any 64-bit
// integer; reading it no further keeps the arithmetic small.
constexpr int64_t kExponentLimit = 100000;

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view trimmed(std::u16string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

size_t digitsFrom(std::u16string_view text, size_t at) {
  size_t end = at;
  while (end < text.size() && platform::isDigitChar(text[end])) ++end;
  return end;
}

// Appends one digit of a base to magnitude; false (magnitude then
// meaningless) when the result passes 2^64 - 1.
bool appendDigit(uint64_t* magnitude, unsigned base, unsigned digit) {
  if (*magnitude > (kMaxMagnitude - digit) / base) return false;
  *magnitude = *magnitude * base + digit;
  return true;
}

// A decimal number text taken apart: the sign, the digits before and after
// the point, and the exponent (held within kExponentLimit).
struct DecimalParts {
  bool negative = false;
  std::u16string_view integerDigits;
  std::u16string_view fractionDigits;
  int64_t exponent = 0;
};

bool splitDecimal(std::u16string_view whole, DecimalParts* parts) {
  const std::u16string_view text = trimmed(whole);
  size_t at = 0;
  if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) {
    parts->negative = text[at] == u'-';
    ++at;
  }
  size_t end = digitsFrom(text, at);
  parts->integerDigits = text.substr(at, end - at);
  at = end;
  if (at < text.size() && text[at] == u'.') {
    end = digitsFrom(text, at + 1);
    parts->fractionDigits = text.substr(at + 1, end - at - 1);
    at = end;
  }
  if (parts->integerDigits.empty() && parts->fractionDigits.empty()) return false;
  if (at < text.size() && (text[at] == u'e' || text[at] == u'E')) {
    ++at;
    bool negativeExponent = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) {
      negativeExponent = text[at] == u'-';
      ++at;
    }
    end = digitsFrom(text, at);
    if (end == at) return false;
    int64_t exponent = 0;
    for (size_t i = at; i < end; ++i) {
      exponent = exponent * 10 + (text[i] - u'0');
      if (exponent > kExponentLimit) exponent = kExponentLimit;
    }
    parts->exponent = negativeExponent ? -exponent : exponent;
    at = end;
  }
  return at == text.size();
}

}  // namespace

IntegerValue IntegerValue::ofSigned(int64_t value) {
  IntegerValue out;
  out.negative = value < 0;
  // The magnitude of INT64_MIN does not fit int64_t: negated as unsigned.
  out.magnitude = out.negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  out.nonZero = value != 0;
  return out;
}

IntegerValue IntegerValue::ofUnsigned(uint64_t value) {
  IntegerValue out;
  out.magnitude = value;
  out.nonZero = value != 0;
  return out;
}

IntegerValue IntegerValue::ofDouble(double value) {
  IntegerValue out;
  if (std::isnan(value)) {
    out.isNumber = false;
    return out;
  }
  out.negative = value < 0;
  out.nonZero = value != 0;
  const double whole = std::trunc(std::fabs(value));
  // 2^64, exactly representable; every double below it converts exactly.
  if (!(whole < 18446744073709551616.0)) {
    out.tooLarge = true;
  } else {
    out.magnitude = static_cast<uint64_t>(whole);
  }
  return out;
}

bool isIntegerItemType(VARTYPE type) { return type == VT_BOOL || platform::isIntegerVarType(type); }

namespace {

// The number as T when T holds its integer part.
template <typename T>
bool narrowed(const IntegerValue& number, T* out) {
  if (number.tooLarge) return false;
  using Limits = std::numeric_limits<T>;
  if (number.negative && number.magnitude != 0) {
    if constexpr (!Limits::is_signed) {
      return false;
    } else {
      // |min| is max + 1.
      if (number.magnitude - 1 > static_cast<uint64_t>(Limits::max())) return false;
      *out = static_cast<T>(-static_cast<T>(number.magnitude - 1) - 1);
      return true;
    }
  }
  if (number.magnitude > static_cast<uint64_t>(Limits::max())) return false;
  *out = static_cast<T>(number.magnitude);
  return true;
}

template <typename T, typename Arg>
bool storeAs(VARIANT* value, const IntegerValue& number, void (*set)(VARIANT*, Arg)) {
  T narrow{};
  if (!narrowed(number, &narrow)) return false;
  set(value, narrow);
  return true;
}

}  // namespace

bool storeInteger(VARIANT* value, VARTYPE type, const IntegerValue& number) {
  if (!number.isNumber) return false;
  using V = GWCmnVariant;
  switch (type) {
    case VT_BOOL:
      V::setBool(value, number.nonZero ? 1 : 0);
      return true;
    case VT_I1:
      return storeAs<int8_t>(value, number, &V::setI1);
    case VT_UI1:
      return storeAs<uint8_t>(value, number, &V::setUI1);
    case VT_I2:
      return storeAs<int16_t>(value, number, &V::setI2);
    case VT_UI2:
      return storeAs<uint16_t>(value, number, &V::setUI2);
    case VT_I4:
      return storeAs<int32_t>(value, number, &V::setI4);
    case VT_INT:
      return storeAs<int32_t>(value, number, &V::setInt);
    case VT_UI4:
      return storeAs<uint32_t>(value, number, &V::setUI4);
    case VT_UINT:
      return storeAs<uint32_t>(value, number, &V::setUInt);
    case VT_I8:
      return storeAs<int64_t>(value, number, &V::setI8);
    case VT_UI8:
      return storeAs<uint64_t>(value, number, &V::setUI8);
    default:
      return false;
  }
}

bool readDecimalInteger(std::u16string_view text, IntegerValue* number) {
  DecimalParts parts;
  if (!splitDecimal(text, &parts)) return false;
  IntegerValue out;
  out.negative = parts.negative;
  // The digits of the integer part are the first (integer digits +
  // exponent) of all digits, the point moved by the exponent; past the
  // last digit they are zeros.
  const std::u16string_view digits[] = {parts.integerDigits, parts.fractionDigits};
  const int64_t wholeDigits = static_cast<int64_t>(parts.integerDigits.size()) + parts.exponent;
  int64_t position = 0;
  for (std::u16string_view run : digits) {
    for (char16_t c : run) {
      const unsigned digit = static_cast<unsigned>(c - u'0');
      out.nonZero = out.nonZero || digit != 0;
      if (position++ < wholeDigits && !out.tooLarge) out.tooLarge = !appendDigit(&out.magnitude, 10, digit);
    }
  }
  // Zeros after the last digit: a magnitude of 0 stays 0, any other
  // passes 2^64 after at most 20 of them.
  for (; position < wholeDigits && out.magnitude != 0 && !out.tooLarge; ++position) {
    out.tooLarge = !appendDigit(&out.magnitude, 10, 0);
  }
  *number = out;
  return true;
}

bool isIntegerText(std::u16string_view text) {
  DecimalParts parts;
  return splitDecimal(text, &parts) && text.find_first_of(u".eE") == std::u16string_view::npos;
}

bool readDecimalDouble(std::u16string_view text, double* number) {
  DecimalParts parts;
  if (!splitDecimal(text, &parts)) return false;
  const std::u16string terminated(trimmed(text));
  const double value = platform::wcstodC(terminated.c_str(), nullptr);
  if (!std::isfinite(value)) return false;
  *number = value;
  return true;
}

bool readBasedInteger(std::u16string_view whole, IntegerValue* number) {
  const std::u16string_view text = trimmed(whole);
  size_t at = 0;
  IntegerValue out;
  if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) {
    out.negative = text[at] == u'-';
    ++at;
  }
  unsigned base = 10;
  if (text.size() - at >= 2 && text[at] == u'0' && (text[at + 1] == u'x' || text[at + 1] == u'X')) {
    base = 16;
    at += 2;
  } else if (at < text.size() && text[at] == u'0') {
    base = 8;
  }
  if (at == text.size()) return false;
  for (; at < text.size(); ++at) {
    const char16_t c = text[at];
    unsigned digit = 16;
    if (c >= u'0' && c <= u'9') {
      digit = static_cast<unsigned>(c - u'0');
    } else if (c >= u'a' && c <= u'f') {
      digit = static_cast<unsigned>(c - u'a' + 10);
    } else if (c >= u'A' && c <= u'F') {
      digit = static_cast<unsigned>(c - u'A' + 10);
    }
    if (digit >= base) return false;
    out.nonZero = out.nonZero || digit != 0;
    if (!out.tooLarge) out.tooLarge = !appendDigit(&out.magnitude, base, digit);
  }
  *number = out;
  return true;
}

}  // namespace talvik
