// platform/variant_change.cpp - the locale-aware type change of VARIANTs.
//
// Every conversion reads the source into one of four exact forms (a 64-bit
// integer, a double, a currency count of ten-thousandths, or a parsed decimal
// text) and writes the target from it, so each pair is one range check and
// one rounding, never two.  Text is parsed into its decimal digits first and
// rounded from those digits: "2.5" becomes the integer 2 and "0.00005" the
// currency 0.0000 by half-to-even on the written digits, not on a binary
// approximation of them.  Floating values are read from the digits by the C
// library's correctly rounded strtod/strtof, and written by std::to_chars;
// neither depends on the process's C locale.
#include "platform/variant_change.h"

#include <cerrno>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "platform/ole_date.h"
#include "platform/text.h"

namespace talvik::platform {

namespace {

// Each change goes through one dispatcher, variantChangeTypeEx, which picks a reader by the source
// type: text, integer, double or currency. The reader fills a temporary VARIANT, through the
// integer store functions where the target is an integer, and the dispatcher moves that temporary
// into the destination once the status is kOk. Language only affects the text side: the decimal
// separator, and the order and punctuation of dates. The store functions assume the VARIANT they
// fill owns nothing, because they overwrite it without clearing it.
constexpr HRESULT kOk = OCT_S_OK;
// Overflow means the source was understood but its value does not fit the target; mismatch means
// the text could not be read or the pair of types is not supported.
constexpr HRESULT kOverflow = OCT_DISP_E_OVERFLOW;
constexpr HRESULT kMismatch = OCT_DISP_E_TYPEMISMATCH;
constexpr HRESULT kNoMemory = OCT_E_OUTOFMEMORY;

constexpr double kFirstDate = -657434.0;  // 0100-01-01
constexpr double kLastDate = 2958465.0;   // 9999-12-31

// ------------------------------------------------------------ languages

enum class DateOrder { kMonthDayYear, kDayMonthYear, kYearMonthDay };

// Shared by dateText and parseDate, so a change here alters both what is written and what is
// accepted. The padding and hour fields affect writing only: the reader takes one or two digits,
// and an AM/PM mark, under any style.
struct DateStyle {
  DateOrder order;
  char separator;      // between the date fields when written and read
  bool padDayMonth;    // two digits for day and month when written
  bool twelveHour;     // h:mm:ss AM/PM instead of HH:mm:ss
  bool padHour;        // two digits for the hour when written
};

// An LCID without a case gets month/day/year with a 12-hour clock. A language added here with a
// decimal comma must also be added to usesDecimalComma, as the two tables are separate.
DateStyle dateStyle(LCID lcid) {
  switch (lcid) {
    case 1031:
      return {DateOrder::kDayMonthYear, '.', true, false, true};
    case 1036:
    case 1040:
      return {DateOrder::kDayMonthYear, '/', true, false, true};
    case 1053:
      return {DateOrder::kYearMonthDay, '-', true, false, true};
    case 1041:
      return {DateOrder::kYearMonthDay, '/', true, false, false};
    case 2052:
      return {DateOrder::kYearMonthDay, '/', false, false, false};
    default:
      return {DateOrder::kMonthDayYear, '/', false, true, false};
  }
}

char decimalSeparator(LCID lcid) { return usesDecimalComma(lcid) ? ',' : '.'; }

bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r'; }
char16_t lowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// ------------------------------------------------------------ decimal text

// A number written in decimal: (-1)^negative x digits x 10^exponent, the
// digits without leading zeros (empty for zero).
struct Decimal {
  // The sign is kept apart from the digits, and zero is recognised by empty digits alone, so the
  // conversions test digits.empty() before they look at anything else.
  bool negative = false;
  std::string digits;
  int64_t exponent = 0;
};

// Reads [blanks][sign]digits[sep digits][(e|E)[sign]digits][blanks], the
// whole text.  At least one mantissa digit is required.
bool parseDecimal(const char16_t* text, uint32_t length, char separator, Decimal* out) {
  // No digit grouping is accepted: parsing stops at the first character that does not fit, and the
  // length check at the end turns that into a failure. With a decimal comma, "1.5" therefore fails
  // at the point.
  uint32_t i = 0;
  while (i < length && isBlank(text[i])) ++i;
  if (i < length && (text[i] == u'+' || text[i] == u'-')) {
    out->negative = text[i] == u'-';
    ++i;
  }
  bool anyDigit = false;
  int64_t fractionDigits = 0;
  // Leading zeros are dropped but still counted as fraction digits, which keeps the scale right.
  // "0.0050" gives digits "50" and four fraction digits, so the exponent becomes -4 and the value
  // 50 x 10^-4.
  auto takeDigit = [&](char16_t c, bool fraction) {
    anyDigit = true;
    if (fraction) ++fractionDigits;
    if (c == u'0' && out->digits.empty()) return;
    out->digits.push_back(static_cast<char>(c));
  };
  while (i < length && isDigitChar(text[i])) takeDigit(text[i++], false);
  if (i < length && text[i] == static_cast<char16_t>(separator)) {
    ++i;
    while (i < length && isDigitChar(text[i])) takeDigit(text[i++], true);
  }
  // Digits may stand on either side of the separator, so "5." and ".5" are numbers while a lone
  // "." or a bare sign is not.
  if (!anyDigit) return false;
  int64_t exponent = 0;
  if (i < length && (text[i] == u'e' || text[i] == u'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < length && (text[i] == u'+' || text[i] == u'-')) {
      negativeExponent = text[i] == u'-';
      ++i;
    }
    // An "e" must be followed by at least one digit; "1e" and "1e+" are rejected rather than read
    // as 1.
    if (i >= length || !isDigitChar(text[i])) return false;
    while (i < length && isDigitChar(text[i])) {
      // Far beyond any range; saturating keeps the arithmetic defined.
      if (exponent < 1000000000) exponent = exponent * 10 + (text[i] - u'0');
      ++i;
    }
    if (negativeExponent) exponent = -exponent;
  }
  while (i < length && isBlank(text[i])) ++i;
  if (i != length) return false;
  // Zero is stored in a single form: "-0" and "0e99" both end with no sign, no digits and exponent
  // 0.
  if (out->digits.empty()) {
    out->negative = false;
    return true;
  }
  out->exponent = exponent - fractionDigits;
  return true;
}

// The value x 10^scale, rounded half to even to an integer.  False when it
// does not fit 64 bits with its sign (the caller checks narrower ranges).
bool decimalToScaledInteger(const Decimal& d, int scale, int64_t* out) {
  if (d.digits.empty()) {
    *out = 0;
    return true;
  }
  // Scaling only moves the decimal point. "2.5" at scale 0 is digits "25" with e = -1, so one
  // integer digit: magnitude 2, dropped digit 5, nothing after it, and the even 2 stays. "0.00015"
  // at scale 4 is digits "15" with e = -1: magnitude 1, again a tie, but 1 is odd and so becomes
  // 2.
  int64_t e = d.exponent + scale;
  int64_t length = static_cast<int64_t>(d.digits.size());
  int64_t integerDigits = length + e;  // digits before the decimal point
  // The first digit is never zero, so more than 20 integer digits is certain to exceed 64 bits.
  // The cut also bounds the loop below and keeps the magnitude under 10^20, well inside 128 bits.
  if (integerDigits > 20) return false;
  unsigned __int128 magnitude = 0;
  for (int64_t k = 0; k < integerDigits; ++k) {
    // Places past the written digits are filled with zeros, as for "5e3", where one digit has to
    // yield four.
    magnitude = magnitude * 10 + (k < length ? static_cast<unsigned>(d.digits[k] - '0') : 0u);
  }
  if (integerDigits < length) {
    // Round at the first dropped digit; a 5 with nothing after it is a tie.
    int64_t first = integerDigits < 0 ? -1 : integerDigits;
    // A negative digit count means at least one zero lies between the decimal point and the first
    // written digit, as in 0.05. The value is then below one tenth, so the rounding digit is 0 and
    // the result is 0.
    int roundDigit = first < 0 ? 0 : d.digits[first] - '0';
    bool restNonZero = false;
    for (int64_t k = (first < 0 ? 0 : first + 1); k < length && !restNonZero; ++k) restNonZero = d.digits[k] != '0';
    bool up = roundDigit > 5 || (roundDigit == 5 && (restNonZero || (magnitude & 1) != 0));
    if (up) ++magnitude;
  }
  // The negative side reaches one further, to 2^63, so that INT64_MIN can be produced. The
  // negation is done on unsigned values because 2^63 has no positive int64_t.
  unsigned __int128 limit = static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max()) + (d.negative ? 1 : 0);
  if (magnitude > limit) return false;
  *out = d.negative ? static_cast<int64_t>(0 - static_cast<uint64_t>(magnitude)) : static_cast<int64_t>(magnitude);
  return true;
}

// The decimal as the nearest double or float; an infinite result is an
// overflow, an underflow gives zero or a subnormal value.
template <typename F>
HRESULT decimalToFloating(const Decimal& d, F* out) {
  if (d.digits.empty()) {
    *out = 0;
    return kOk;
  }
  // With the first digit non-zero, the value is at least 10^(magnitude-1). Both cut-offs at 400
  // lie far outside the range of a double, so they settle only hopeless cases and leave the real
  // limits to the C library.
  int64_t magnitude = d.exponent + static_cast<int64_t>(d.digits.size());  // value < 10^magnitude
  if (magnitude > 400) return kOverflow;
  if (magnitude < -400) {
    *out = 0;
    return kOk;
  }
  // No decimal point is written, so the locale's radix character never
  // matters to the reader.
  std::string text = (d.negative ? "-" : "") + d.digits + "e" + std::to_string(d.exponent);
  errno = 0;
  F value;
  // A float is read straight from the digits. Going through a double first would round twice and
  // could end on the neighbouring float.
  if constexpr (std::is_same_v<F, float>) {
    value = std::strtof(text.c_str(), nullptr);
  } else {
    value = std::strtod(text.c_str(), nullptr);
  }
  if (std::isinf(value)) return kOverflow;
  *out = value;
  return kOk;
}

// ------------------------------------------------------------ number texts

std::u16string widen(const char* begin, const char* end, char separator) {
  std::u16string s;
  for (const char* p = begin; p != end; ++p) {
    char c = *p;
    // std::to_chars writes a point and a lower-case "e" whatever the locale, so both are replaced
    // here, character by character.
    if (c == '.') c = separator;
    if (c == 'e') c = 'E';
    s.push_back(static_cast<char16_t>(c));
  }
  return s;
}

std::u16string integerText(int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return widen(buf, r.ptr, '.');
}

// %G with the given precision: trailing zeros dropped, an exponent from
// 1E-05 down and from 1E+<precision> up.
std::u16string floatingText(double v, int precision, LCID lcid) {
  if (std::isnan(v)) return u"NaN";
  if (std::isinf(v)) return v < 0 ? u"-INF" : u"INF";
  if (v == 0.0) v = 0.0;  // no "-0"
  char buf[64];
  // The 64-byte buffer is ample, since the callers ask for 7 or 15 significant digits and the
  // general format switches to an exponent for large and small values.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, precision);
  return widen(buf, r.ptr, decimalSeparator(lcid));
}

std::u16string currencyText(int64_t cy, LCID lcid) {
  // Negating in unsigned arithmetic keeps INT64_MIN defined, for which -cy would overflow.
  uint64_t magnitude = cy < 0 ? 0 - static_cast<uint64_t>(cy) : static_cast<uint64_t>(cy);
  // The sign is written separately because the whole part may be 0: -5 ten-thousandths gives
  // "-0.0005", where the division alone would lose the minus.
  std::u16string s = cy < 0 ? u"-" : u"";
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, magnitude / 10000);
  s += widen(buf, r.ptr, '.');
  unsigned fraction = static_cast<unsigned>(magnitude % 10000);
  if (fraction != 0) {
    char digits[5] = {static_cast<char>('0' + fraction / 1000), static_cast<char>('0' + fraction / 100 % 10),
                      static_cast<char>('0' + fraction / 10 % 10), static_cast<char>('0' + fraction % 10), 0};
    // The fraction is known to be non-zero here, so the loop that trims zeros stops at a real
    // digit. 12500 has the fraction "2500", which is cut to "25" and gives "1.25".
    int n = 4;
    while (digits[n - 1] == '0') --n;
    s.push_back(static_cast<char16_t>(decimalSeparator(lcid)));
    for (int k = 0; k < n; ++k) s.push_back(static_cast<char16_t>(digits[k]));
  }
  return s;
}

void appendNumber(std::u16string& s, unsigned v, int minDigits) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  for (int n = static_cast<int>(r.ptr - buf); n < minDigits; ++n) s.push_back(u'0');
  for (const char* p = buf; p != r.ptr; ++p) s.push_back(static_cast<char16_t>(*p));
}

// Writes the date, the time or both. Day zero shows the time alone, midnight on another day shows
// the date alone, and anything else shows both with a blank between. False means the value has no
// calendar form, and out is then left as it was.
bool dateText(double date, LCID lcid, std::u16string* out) {
  SYSTEMTIME st;
  if (!variantTimeToSystemTime(date, &st)) return false;
  DateStyle style = dateStyle(lcid);
  // 1899-12-30 is day 0 of the DATE count, so a value such as 0.5 carries a time with no date.
  // parseDate fills in the same day when it reads a bare time, which lets such texts go both ways.
  bool dayZero = st.wYear == 1899 && st.wMonth == 12 && st.wDay == 30;
  bool midnight = st.wHour == 0 && st.wMinute == 0 && st.wSecond == 0;
  std::u16string s;
  if (!dayZero) {
    int pad = style.padDayMonth ? 2 : 1;
    char16_t sep = static_cast<char16_t>(style.separator);
    switch (style.order) {
      case DateOrder::kMonthDayYear:
        appendNumber(s, st.wMonth, pad), s += sep, appendNumber(s, st.wDay, pad), s += sep;
        appendNumber(s, st.wYear, 4);
        break;
      case DateOrder::kDayMonthYear:
        appendNumber(s, st.wDay, pad), s += sep, appendNumber(s, st.wMonth, pad), s += sep;
        appendNumber(s, st.wYear, 4);
        break;
      case DateOrder::kYearMonthDay:
        appendNumber(s, st.wYear, 4), s += sep, appendNumber(s, st.wMonth, pad), s += sep;
        appendNumber(s, st.wDay, pad);
        break;
    }
  }
  // Day zero always gets its time, even at midnight; otherwise the value 0 would produce an empty
  // text.
  if (dayZero || !midnight) {
    if (!s.empty()) s += u' ';
    unsigned hour = st.wHour;
    // Hours 0 and 12 both show as 12, and 13 shows as 1; the AM or PM added below tells them
    // apart.
    if (style.twelveHour) hour = hour % 12 == 0 ? 12 : hour % 12;
    appendNumber(s, hour, style.padHour ? 2 : 1);
    s += u':';
    appendNumber(s, st.wMinute, 2);
    s += u':';
    appendNumber(s, st.wSecond, 2);
    if (style.twelveHour) s += st.wHour < 12 ? u" AM" : u" PM";
  }
  *out = std::move(s);
  return true;
}

// ------------------------------------------------------------ date texts

class DateReader {
 public:
  // The text is borrowed and has to outlive the reader. It is bounded by the length, so no
  // terminating null is needed.
  DateReader(const char16_t* text, uint32_t length) : t_(text), n_(length) {}

  void skipBlanks() {
    while (i_ < n_ && isBlank(t_[i_])) ++i_;
  }
  bool atEnd() const { return i_ >= n_; }
  // Past the end this gives 0, which is neither a digit, a blank nor a separator, so the callers
  // can look ahead without checking the length first.
  char16_t peek(uint32_t ahead = 0) const { return i_ + ahead < n_ ? t_[i_ + ahead] : 0; }
  bool take(char16_t c) {
    if (peek() != c) return false;
    ++i_;
    return true;
  }
  // 1 to maxDigits decimal digits.
  bool number(unsigned maxDigits, unsigned* value, unsigned* digits) {
    // The digit count is returned along with the value because the value alone cannot tell "30"
    // from "0030", and expandYear treats the two differently.
    unsigned v = 0, k = 0;
    while (k < maxDigits && isDigitChar(peek())) {
      v = v * 10 + (t_[i_++] - u'0');
      ++k;
    }
    if (k == 0 || isDigitChar(peek())) return false;
    *value = v;
    *digits = k;
    return true;
  }
  uint32_t position() const { return i_; }
  void reset(uint32_t position) { i_ = position; }
  const char16_t* at() const { return t_ + i_; }

 private:
  const char16_t* t_;
  uint32_t n_;
  uint32_t i_ = 0;
};

struct TimeOfDay {
  unsigned hour = 0, minute = 0, second = 0;
  double fraction = 0;  // of a second
};

// h:mm[:ss[.fff]] [AM|PM]
bool readTime(DateReader& r, TimeOfDay* t) {
  unsigned digits;
  if (!r.number(2, &t->hour, &digits)) return false;
  if (!r.take(u':')) return false;
  if (!r.number(2, &t->minute, &digits)) return false;
  if (r.take(u':')) {
    if (!r.number(2, &t->second, &digits)) return false;
    // The point counts as a fraction only when a digit follows. In "10:30:15." it stays unread,
    // and parseDate then rejects the text for its leftover character.
    if (r.peek() == u'.' && isDigitChar(r.peek(1))) {
      r.take(u'.');
      double scale = 0.1;
      while (isDigitChar(r.peek())) {
        t->fraction += (r.peek() - u'0') * scale;
        scale /= 10;
        r.take(r.peek());
      }
    }
  }
  // Blanks before AM or PM are consumed only if the mark is really there; otherwise the position
  // goes back to just after the time.
  uint32_t beforeMeridiem = r.position();
  r.skipBlanks();
  char16_t a = lowerAscii(r.peek()), m = lowerAscii(r.peek(1));
  if ((a == u'a' || a == u'p') && m == u'm') {
    r.take(r.peek());
    r.take(r.peek());
    // With a mark, hours above 12 are refused, so "13:00 PM" fails. 12 AM becomes hour 0, 12 PM
    // stays 12, and 1 PM becomes 13.
    if (t->hour > 12) return false;
    if (a == u'a' && t->hour == 12) t->hour = 0;
    if (a == u'p' && t->hour < 12) t->hour += 12;
  } else {
    r.reset(beforeMeridiem);
  }
  // The ranges are checked after the AM/PM adjustment, on the 24-hour value. On failure the fields
  // of t may already be changed, and parseDate gives up in that case.
  return t->hour < 24 && t->minute < 60 && t->second < 60;
}

unsigned expandYear(unsigned year, unsigned digits) {
  // Two-digit years fall into 1930..2029.
  if (digits <= 2) return year < 30 ? 2000 + year : 1900 + year;
  return year;
}

HRESULT parseDate(const char16_t* text, uint32_t length, LCID lcid, double* out) {
  DateReader r(text, length);
  DateStyle style = dateStyle(lcid);
  r.skipBlanks();
  bool haveDate = false;
  // A text with only a time keeps these defaults, which are day 0 of the DATE count.
  unsigned year = 1899, month = 12, day = 30;
  uint32_t start = r.position();
  unsigned a, b, c, da, db, dc;
  if (r.number(4, &a, &da)) {
    char16_t sep = r.peek();
    if ((sep == u'-' || sep == u'/' || sep == u'.') && r.take(sep) && r.number(4, &b, &db) && r.take(sep) &&
        r.number(4, &c, &dc)) {
      // A first field of three or four digits can only be a year, so year-month-day is accepted in
      // each language, with "-" or "/". The short-year branch below instead needs the language's
      // own order and separator: "1/2/2024" is 2 January by default and 1 February where the day
      // comes first.
      if (da >= 3 && (sep == u'-' || sep == u'/') && db <= 2 && dc <= 2) {
        year = a, month = b, day = c;
        haveDate = true;
      } else if (da <= 2 && db <= 2 && style.order != DateOrder::kYearMonthDay &&
                 sep == static_cast<char16_t>(style.separator)) {
        year = expandYear(c, dc);
        if (style.order == DateOrder::kMonthDayYear) {
          month = a, day = b;
        } else {
          day = a, month = b;
        }
        haveDate = true;
      }
      if (!haveDate) return kMismatch;
    } else {
      // What looked like a date may be the start of a time: in "10:30" the 10 has already been
      // consumed, so the reader goes back for readTime to see it again.
      r.reset(start);
    }
  }
  TimeOfDay t;
  bool haveTime = false;
  if (haveDate) {
    if (r.atEnd() || isBlank(r.peek()) || r.peek() == u'T') {
      uint32_t afterDate = r.position();
      bool isoT = r.take(u'T');
      if (!isoT) r.skipBlanks();
      if (!r.atEnd()) {
        if (!readTime(r, &t)) return kMismatch;
        haveTime = true;
      } else if (isoT) {
        // A "T" promises a time, so "2024-01-02T" is rejected, while trailing blanks after a plain
        // date are fine.
        return kMismatch;
      } else {
        r.reset(afterDate);
      }
    }
  } else {
    if (!readTime(r, &t)) return kMismatch;
    haveTime = true;
  }
  r.skipBlanks();
  if (!r.atEnd()) return kMismatch;
  SYSTEMTIME st{};
  st.wYear = static_cast<uint16_t>(year);
  st.wMonth = static_cast<uint16_t>(month);
  st.wDay = static_cast<uint16_t>(day);
  if (haveTime) {
    st.wHour = static_cast<uint16_t>(t.hour);
    st.wMinute = static_cast<uint16_t>(t.minute);
    st.wSecond = static_cast<uint16_t>(t.second);
  }
  if (year > 9999 || month > 12 || day > 31) return kMismatch;
  double date;
  if (!systemTimeToVariantTime(st, &date)) return kMismatch;
  // Before day 0 a DATE's time part still counts forward from midnight although the number is
  // negative: -1.25 is 06:00 on 1899-12-29. Adding a fraction to it directly would move the time
  // backwards, so the sum is made on the linear scale and converted back.
  if (t.fraction > 0) date = linearToOleDate(oleDateToLinear(date) + t.fraction / 86400.0);
  *out = date;
  return kOk;
}

// ------------------------------------------------------------ the change

bool isSigned(VARTYPE vt) { return vt == VT_I1 || vt == VT_I2 || vt == VT_I4 || vt == VT_INT; }
bool isUnsigned(VARTYPE vt) { return vt == VT_UI1 || vt == VT_UI2 || vt == VT_UI4 || vt == VT_UINT; }
bool isInteger(VARTYPE vt) { return isSigned(vt) || isUnsigned(vt); }

Decimal currencyDecimal(int64_t cy) {
  Decimal d;
  d.negative = cy < 0;
  uint64_t magnitude = cy < 0 ? 0 - static_cast<uint64_t>(cy) : static_cast<uint64_t>(cy);
  if (magnitude != 0) d.digits = std::to_string(magnitude);
  // A currency is a count of ten-thousandths, so 12500 becomes digits "12500" with exponent -4,
  // exactly 1.25.
  d.exponent = -4;
  return d;
}

// The double's exact value x 10000, rounded half to even.  Multiplying in
// double arithmetic would round twice and lose up to 512 units near the
// ends of the range; the product of the 53-bit mantissa and 10000 fits 128
// bits, so the rounding here is the only one.
HRESULT currencyFromDouble(double d, int64_t* out) {
  // The largest doubles whose product still fits; the next ones (spaced
  // 0.125 apart) are out of range.
  if (!(d >= -922337203685477.5 && d <= 922337203685477.5)) return kOverflow;
  if (d == 0.0) {
    *out = 0;
    return kOk;
  }
  int exponent;
  // frexp yields a fraction in [0.5, 1), and scaling it by 2^53 makes it a whole number with no
  // bits lost. For 1.5 that is 0.75 with exponent 1, so shift is 52 and the product shifted right
  // by 52 is exactly 15000.
  double fraction = std::frexp(std::fabs(d), &exponent);
  auto mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
  int shift = 53 - exponent;  // |d| = mantissa / 2^shift
  unsigned __int128 product = static_cast<unsigned __int128>(mantissa) * 10000u;
  unsigned __int128 magnitude;
  if (shift <= 0) {
    magnitude = product << -shift;  // at most 2^63 by the check above
  } else if (shift >= 100) {
    magnitude = 0;  // below 2^-30
  } else {
    magnitude = product >> shift;
    // The bits shifted out are compared with half a unit. 0.03125 x 10000 is 312.5, an exact tie,
    // and stays at the even 312; 0.09375 gives 937.5 and goes up to 938.
    unsigned __int128 rest = product - (magnitude << shift);
    unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    if (rest > half || (rest == half && (magnitude & 1) != 0)) ++magnitude;
  }
  *out = d < 0 ? static_cast<int64_t>(0 - static_cast<uint64_t>(magnitude)) : static_cast<int64_t>(magnitude);
  return kOk;
}

// A day number as a DATE, when it lies within the calendar's days.
HRESULT storeDate(VARIANT* out, double d) {
  // The limits are one day wider than the first and last day, to leave room for a time on them:
  // -657434.75 is 18:00 on the first day. The test is written as a negated "inside", so NaN also
  // ends as an overflow.
  if (!(d > kFirstDate - 1.0 && d < kLastDate + 1.0)) return kOverflow;
  out->vt = VT_DATE;
  out->u.date = d;
  return kOk;
}

// Numbers are tried first and words second. Any non-zero number is true however small, since only
// the digits are looked at and nothing is rounded; "0.0" is false.
HRESULT boolFromText(const char16_t* text, uint32_t length, LCID lcid, bool* out) {
  Decimal d;
  if (parseDecimal(text, length, decimalSeparator(lcid), &d)) {
    *out = !d.digits.empty();
    return kOk;
  }
  uint32_t i = 0, n = length;
  while (i < n && isBlank(text[i])) ++i;
  while (n > i && isBlank(text[n - 1])) --n;
  // The word passed in must be lower case, as only the text is folded. The final test on the
  // length rejects longer texts such as "trueish".
  auto equalsNoCase = [&](const char16_t* word) {
    uint32_t k = 0;
    for (; word[k] != 0; ++k) {
      if (i + k >= n || lowerAscii(text[i + k]) != word[k]) return false;
    }
    return i + k == n;
  };
  if (equalsNoCase(u"true")) {
    *out = true;
    return kOk;
  }
  if (equalsNoCase(u"false")) {
    *out = false;
    return kOk;
  }
  return kMismatch;
}

// On success the new string belongs to out, which the caller has to clear or hand on. On failure
// out is untouched, so it still holds no string.
HRESULT makeText(VARIANT* out, const std::u16string& s) {
  BSTR b = SysAllocStringLen(s.data(), static_cast<uint32_t>(s.size()));
  if (b == nullptr) return kNoMemory;
  out->vt = VT_BSTR;
  out->u.bstrVal = b;
  return kOk;
}

bool supportedScalar(VARTYPE vt) {
  return isInteger(vt) || vt == VT_R4 || vt == VT_R8 || vt == VT_CY || vt == VT_BOOL || vt == VT_DATE ||
         vt == VT_BSTR || vt == VT_EMPTY;
}

// From text.
HRESULT changeFromText(VARIANT* out, BSTR text, LCID lcid, VARTYPE vt) {
  uint32_t length = SysStringLen(text);
  // A null BSTR is an empty text. It fails as a number, a truth value or a date, so the result is
  // a mismatch and not zero.
  const char16_t* chars = text != nullptr ? text : u"";
  if (vt == VT_BOOL) {
    bool b;
    HRESULT hr = boolFromText(chars, length, lcid, &b);
    if (hr != kOk) return hr;
    out->vt = VT_BOOL;
    out->u.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
    return kOk;
  }
  if (vt == VT_DATE) {
    double date;
    HRESULT hr = parseDate(chars, length, lcid, &date);
    if (hr != kOk) return hr;
    out->vt = VT_DATE;
    out->u.date = date;
    return kOk;
  }
  Decimal d;
  if (!parseDecimal(chars, length, decimalSeparator(lcid), &d)) return kMismatch;
  if (isInteger(vt)) {
    int64_t x;
    if (!decimalToScaledInteger(d, 0, &x)) return kOverflow;
    return storeIntegerValue(out, vt, x);
  }
  if (vt == VT_CY) {
    int64_t x;
    // Scale 4 turns the text into ten-thousandths in a single rounding: "1.25" gives 12500.
    if (!decimalToScaledInteger(d, 4, &x)) return kOverflow;
    out->vt = VT_CY;
    out->u.cyVal.int64 = x;
    return kOk;
  }
  if (vt == VT_R4) {
    float f;
    HRESULT hr = decimalToFloating(d, &f);
    if (hr != kOk) return hr;
    out->vt = VT_R4;
    out->u.fltVal = f;
    return kOk;
  }
  double x;  // VT_R8
  HRESULT hr = decimalToFloating(d, &x);
  if (hr != kOk) return hr;
  out->vt = VT_R8;
  out->u.dblVal = x;
  return kOk;
}

// From an exact integer (integers, BOOL, EMPTY).
HRESULT changeFromInteger(VARIANT* out, int64_t x, LCID lcid, VARTYPE vt) {
  if (isInteger(vt)) return storeIntegerValue(out, vt, x);
  switch (vt) {
    case VT_R4:
      out->vt = VT_R4;
      out->u.fltVal = static_cast<float>(x);
      return kOk;
    case VT_R8:
      out->vt = VT_R8;
      out->u.dblVal = static_cast<double>(x);
      return kOk;
    case VT_CY:
      // Every source here is at most 32 bits wide, far inside the range.
      out->vt = VT_CY;
      out->u.cyVal.int64 = x * 10000;
      return kOk;
    case VT_BOOL:
      out->vt = VT_BOOL;
      out->u.boolVal = x != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      return kOk;
    case VT_DATE:
      return storeDate(out, static_cast<double>(x));
    default:  // VT_BSTR
      (void)lcid;
      return makeText(out, integerText(x));
  }
}

// R4, R8 and DATE sources all arrive as a double; from is needed only to choose how the value is
// written as text.
HRESULT changeFromDouble(VARIANT* out, double x, VARTYPE from, LCID lcid, VARTYPE vt) {
  if (isInteger(vt)) return storeRoundedInteger(out, vt, x);
  switch (vt) {
    case VT_R4:
      // Infinities are refused along with values that are too large, but NaN compares false both
      // ways and passes through as a float NaN.
      if (x > FLT_MAX || x < -FLT_MAX) return kOverflow;
      out->vt = VT_R4;
      out->u.fltVal = static_cast<float>(x);
      return kOk;
    case VT_R8:
      out->vt = VT_R8;
      out->u.dblVal = x;
      return kOk;
    case VT_CY: {
      int64_t cy;
      HRESULT hr = currencyFromDouble(x, &cy);
      if (hr != kOk) return hr;
      out->vt = VT_CY;
      out->u.cyVal.int64 = cy;
      return kOk;
    }
    case VT_BOOL:
      out->vt = VT_BOOL;
      out->u.boolVal = x != 0.0 ? VARIANT_TRUE : VARIANT_FALSE;
      return kOk;
    case VT_DATE:
      return storeDate(out, x);
    default: {  // VT_BSTR
      std::u16string s;
      if (from == VT_DATE) {
        if (!dateText(x, lcid, &s)) return kOverflow;
      } else {
        // A float has about 7 significant decimal digits. With 15, the float nearest 0.1 would
        // show the error of its widening, 0.100000001490116, instead of 0.1.
        s = floatingText(x, from == VT_R4 ? 7 : 15, lcid);
      }
      return makeText(out, s);
    }
  }
}

HRESULT changeFromCurrency(VARIANT* out, int64_t cy, LCID lcid, VARTYPE vt) {
  if (isInteger(vt)) return storeIntegerValue(out, vt, currencyToInteger(cy));
  switch (vt) {
    case VT_R4: {
      float f;
      // The status can be ignored: a 64-bit count divided by 10000 stays below 10^15, far inside
      // the range of a float.
      decimalToFloating(currencyDecimal(cy), &f);
      out->vt = VT_R4;
      out->u.fltVal = f;
      return kOk;
    }
    case VT_R8:
    case VT_DATE: {
      double d;
      decimalToFloating(currencyDecimal(cy), &d);
      if (vt == VT_DATE) return storeDate(out, d);
      out->vt = VT_R8;
      out->u.dblVal = d;
      return kOk;
    }
    case VT_BOOL:
      out->vt = VT_BOOL;
      out->u.boolVal = cy != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      return kOk;
    default:  // VT_BSTR
      return makeText(out, currencyText(cy, lcid));
  }
}

}  // namespace

bool isIntegerVarType(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_I8:
    case VT_UI8:
      return true;
    default:
      return false;
  }
}

// Types without a case get the range of VT_UI8, so callers must pass an integer type. __int128 is
// used because no 64-bit type holds both INT64_MIN and UINT64_MAX.
void integerVarTypeRange(VARTYPE vt, __int128* low, __int128* high) {
  switch (vt) {
    case VT_I1: *low = INT8_MIN, *high = INT8_MAX; return;
    case VT_UI1: *low = 0, *high = UINT8_MAX; return;
    case VT_I2: *low = INT16_MIN, *high = INT16_MAX; return;
    case VT_UI2: *low = 0, *high = UINT16_MAX; return;
    case VT_I4:
    case VT_INT: *low = INT32_MIN, *high = INT32_MAX; return;
    case VT_UI4:
    case VT_UINT: *low = 0, *high = UINT32_MAX; return;
    case VT_I8: *low = INT64_MIN, *high = INT64_MAX; return;
    default: *low = 0, *high = UINT64_MAX; return;  // VT_UI8
  }
}

__int128 loadIntegerValue(const VARIANT& v) {
  switch (v.vt) {
    case VT_I1: return v.u.cVal;
    case VT_UI1: return v.u.bVal;
    case VT_I2: return v.u.iVal;
    case VT_UI2: return v.u.uiVal;
    case VT_I4: return v.u.lVal;
    case VT_UI4: return v.u.ulVal;
    case VT_INT: return v.u.intVal;
    case VT_UINT: return v.u.uintVal;
    case VT_I8: return v.u.llVal;
    default: return v.u.ullVal;  // VT_UI8
  }
}

HRESULT storeIntegerValue(VARIANT* out, VARTYPE vt, __int128 x) {
  __int128 low, high;
  integerVarTypeRange(vt, &low, &high);
  // The check precedes the first write, so a value out of range leaves out exactly as it was.
  if (x < low || x > high) return OCT_DISP_E_OVERFLOW;
  out->vt = vt;
  switch (vt) {
    case VT_I1: out->u.cVal = static_cast<int8_t>(x); break;
    case VT_UI1: out->u.bVal = static_cast<uint8_t>(x); break;
    case VT_I2: out->u.iVal = static_cast<int16_t>(x); break;
    case VT_UI2: out->u.uiVal = static_cast<uint16_t>(x); break;
    case VT_I4: out->u.lVal = static_cast<int32_t>(x); break;
    case VT_UI4: out->u.ulVal = static_cast<uint32_t>(x); break;
    case VT_INT: out->u.intVal = static_cast<int32_t>(x); break;
    case VT_UINT: out->u.uintVal = static_cast<uint32_t>(x); break;
    case VT_I8: out->u.llVal = static_cast<int64_t>(x); break;
    default: out->u.ullVal = static_cast<uint64_t>(x); break;  // VT_UI8
  }
  return OCT_S_OK;
}

// Half to even, then the range: -2147483648.5 still becomes an I4.  The
// bounds of the widest types are checked on the rounded value before any
// cast, which would be undefined beyond them.
HRESULT storeRoundedInteger(VARIANT* out, VARTYPE vt, double d) {
  if (!std::isfinite(d)) return OCT_DISP_E_OVERFLOW;
  // nearbyint follows the current rounding mode, which is half to even by default: 2.5 gives 2 and
  // 3.5 gives 4.
  double r = std::nearbyint(d);
  // 2^64 and -2^63 are exact doubles.
  if (r >= 18446744073709551616.0 || r < -9223372036854775808.0) return OCT_DISP_E_OVERFLOW;
  // Two routes are needed because neither 64-bit type covers the whole span: negative values fit
  // int64_t, and those from 2^63 up fit only uint64_t.
  __int128 x = r < 0 ? static_cast<__int128>(static_cast<int64_t>(r)) : static_cast<__int128>(static_cast<uint64_t>(r));
  return storeIntegerValue(out, vt, x);
}

int64_t currencyToInteger(int64_t cy) {
  // Division truncates toward zero and the remainder takes the sign of cy, hence a separate test
  // for each side. 25000 gives q = 2, r = 5000 and stays 2; -35000 gives q = -3, r = -5000 and
  // moves to the even -4.
  int64_t q = cy / 10000, r = cy % 10000;
  if (r > 5000 || (r == 5000 && (q & 1) != 0)) ++q;
  if (r < -5000 || (r == -5000 && (q & 1) != 0)) --q;
  return q;
}

bool usesDecimalComma(LCID lcid) { return lcid == 1031 || lcid == 1036 || lcid == 1040 || lcid == 1053; }

HRESULT variantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID lcid, uint16_t flags, VARTYPE vt) {
  if (dest == nullptr || src == nullptr) return OCT_E_INVALIDARG;
  // The result is built in a temporary, so a failed change leaves dest with its old value.
  VARIANT out;
  VariantInit(&out);
  HRESULT hr;
  VARTYPE from = src->vt;
  // Equal types are copied before the support check, so arrays, references and 64-bit integers
  // succeed here although they cannot be converted to another type.
  if (from == vt) {
    hr = VariantCopy(&out, src);
  } else if ((from & (VT_ARRAY | VT_BYREF)) != 0 || (vt & (VT_ARRAY | VT_BYREF)) != 0 || !supportedScalar(from) ||
             !supportedScalar(vt)) {
    hr = kMismatch;
  } else if (vt == VT_EMPTY) {
    // VariantInit has already made the temporary empty, so nothing is left to store.
    hr = kOk;
  } else if (from == VT_EMPTY) {
    // An empty source counts as 0 for numbers, dates and truth values, but as an empty string, not
    // "0", for text.
    hr = vt == VT_BSTR ? makeText(&out, u"") : changeFromInteger(&out, 0, lcid, vt);
  } else if (isInteger(from)) {
    hr = changeFromInteger(&out, static_cast<int64_t>(loadIntegerValue(*src)), lcid, vt);
  } else if (from == VT_BOOL) {
    bool b = src->u.boolVal != 0;
    if (vt == VT_BSTR) {
      // Without the flag, true is written as the number it stands for, "-1".
      hr = makeText(&out, (flags & kVariantAlphaBool) ? (b ? u"True" : u"False") : (b ? u"-1" : u"0"));
    } else if (isUnsigned(vt)) {
      // True is all bits set in an unsigned type, as the 16-bit -1 widened.
      __int128 low, high;
      // The top of the range is the value with all bits set: 255 for VT_UI1 and 4294967295 for
      // VT_UI4. Passing -1 on would fail the range check instead.
      integerVarTypeRange(vt, &low, &high);
      hr = changeFromInteger(&out, b ? static_cast<int64_t>(high) : 0, lcid, vt);
    } else {
      hr = changeFromInteger(&out, b ? -1 : 0, lcid, vt);
    }
  } else if (from == VT_R4) {
    hr = changeFromDouble(&out, src->u.fltVal, VT_R4, lcid, vt);
  } else if (from == VT_R8 || from == VT_DATE) {
    hr = changeFromDouble(&out, src->u.dblVal, from, lcid, vt);
  } else if (from == VT_CY) {
    hr = changeFromCurrency(&out, src->u.cyVal.int64, lcid, vt);
  } else {  // VT_BSTR
    hr = changeFromText(&out, src->u.bstrVal, lcid, vt);
  }
  if (hr != kOk) {
    VariantClear(&out);
    return hr;
  }
  // Only now is the old value released: dest may be src.
  VariantClear(dest);
  *dest = out;
  // The assignment hands any string or array in the temporary over to dest, so the temporary must
  // not be cleared after it.
  return kOk;
}

}  // namespace talvik::platform
