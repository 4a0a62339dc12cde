// config/value_text.cpp - a VARIANT as the text a statement shows for it.
#include "config/value_text.h"

#include <charconv>
#include <cmath>

#include "platform/text.h"
#include "toolkit/gw_cmn_variant.h"

namespace talvik {

namespace {

// Strips the array and by-reference bits and leaves the element type: 0x2003, an array of VT_I4,
// becomes 3.
constexpr VARTYPE kTypeMask = 0x0FFF;

// R4, R8 and CY through the toolkit's type change under the language.
GWCmnString changedText(const VARIANT& v, int32_t languageId) {
  // The result stays empty when the type change fails or does not yield a string, so callers
  // format an empty text rather than an error.
  GWCmnVariant text;
  GWCmnString s;
  HRESULT error = OCT_S_OK;
  if (changeType(&v, VT_BSTR, languageId, &text, &error) && text.vt == VT_BSTR) s = platform::orEmpty(text.u.bstrVal);
  return s;
}

// The layouts of one language: the time without and with the fraction (for
// the 12-hour clock the AM and PM forms) and the date with its field order.
enum class Order { kDayMonthYear, kYearMonthDay, kMonthDayYear };

// The date format takes six arguments in a fixed sequence: field, separator, field, separator,
// field, finished time text. The two time formats are null when twelveHour is set, and dateText
// must then use its own AM and PM formats.
struct DateLayout {
  const char16_t* time;
  const char16_t* timeWithFraction;
  const char16_t* date;
  const char16_t* separator;
  Order order;
  bool twelveHour;
};

// The cases differ in more than field order: 1031 and 1053 put a comma before the fraction, the
// others a point, and 1040 separates hours, minutes and seconds by points. Any language not listed
// gets month/day/year with the 12-hour clock.
DateLayout layoutOf(int32_t languageId) {
  switch (languageId) {
    case 1031:
      return {u"%02.2d:%02.2d:%02.2d", u"%02.2d:%02.2d:%02.2d,%6.6d", u"%02.2d%s%02.2d%s%2.2d %s", u".",
              Order::kDayMonthYear, false};
    case 1036:
      return {u"%02.2d:%02.2d:%02.2d", u"%2.2d:%02.2d:%02.2d.%6.6d", u"%2.2d%s%2.2d%s%2.2d %s", u"/",
              Order::kDayMonthYear, false};
    case 1040:
      return {u"%02.2d.%02.2d.%02.2d", u"%2.2d.%02.2d.%02.2d.%6.6d", u"%2.2d%s%2.2d%s%2.2d %s", u"/",
              Order::kDayMonthYear, false};
    case 1041:
      return {u"%02.2d:%02.2d:%02.2d", u"%2.2d:%02.2d:%02.2d.%6.6d", u"%2.2d%s%2.2d%s%2.2d %s", u"/",
              Order::kYearMonthDay, false};
    case 2052:
      return {u"%02.2d:%02.2d:%02.2d", u"%2.2d:%02.2d:%02.2d.%6.6d", u"%2.2d%s%2.2d%s%2.2d %s", u"-",
              Order::kYearMonthDay, false};
    case 1053:
      return {u"%02.2d:%02.2d:%02.2d", u"%02.2d:%02.2d:%02.2d,%6.6d", u"%02.2d%s%02.2d%s%2.2d %s", u"-",
              Order::kYearMonthDay, false};
    default:
      return {nullptr, nullptr, u"%2.2d%s%2.2d%s%2.2d %s", u"/", Order::kMonthDayYear, true};
  }
}

// Builds the time first, because the date format takes it as its last argument. The fields are
// chosen by the layout's order.
void dateText(GWCmnString& out, DATE date, int32_t languageId, int32_t withMilliseconds) {
  platform::SYSTEMTIME st{};
  // A date that cannot be converted is shown with every field zero, for instance "00/00/00
  // 00:00:00 AM" in the default layout. sqlScalarText therefore tests the range with writableDate
  // before it lets a date come here.
  if (!dateToSystemTime(date, &st)) st = platform::SYSTEMTIME{};
  DateLayout layout = layoutOf(languageId);
  int hour = st.wHour;
  // The fraction is printed with six digits, so milliseconds are scaled up: 250 ms becomes 250000
  // and shows as ".250000". Without the factor it would read ".000250".
  int fraction = st.wMilliseconds * 1000;
  GWCmnString time;
  if (layout.twelveHour) {
    // 0 to 11 as they are with AM (midnight is 00 AM), 12 with PM, 13 to 23
    // less 12 with PM.
    bool pm = hour >= 12;
    // pm has to be settled before this subtraction: 15 becomes 3 with PM, while 12 stays 12.
    if (hour > 12) hour -= 12;
    if (withMilliseconds) {
      time.format(pm ? u"%2.2d:%02.2d:%02.2d.%6.6d PM" : u"%2.2d:%02.2d:%02.2d.%6.6d AM", hour, st.wMinute,
                  st.wSecond, fraction);
    } else {
      time.format(pm ? u"%2.2d:%02.2d:%02.2d PM" : u"%2.2d:%02.2d:%02.2d AM", hour, st.wMinute, st.wSecond);
    }
  } else if (withMilliseconds) {
    time.format(layout.timeWithFraction, hour, st.wMinute, st.wSecond, fraction);
  } else {
    time.format(layout.time, hour, st.wMinute, st.wSecond);
  }
  int first, second, third;
  // The 2.2 in the date formats is a minimum, so a four-digit year is written whole. 5 March 2024
  // gives 05.03.2024 for 1031, 2024/03/05 for 1041 and 03/05/2024 by default.
  switch (layout.order) {
    case Order::kDayMonthYear: first = st.wDay, second = st.wMonth, third = st.wYear; break;
    case Order::kYearMonthDay: first = st.wYear, second = st.wMonth, third = st.wDay; break;
    default: first = st.wMonth, second = st.wDay, third = st.wYear; break;
  }
  out.format(layout.date, first, layout.separator, second, layout.separator, third, time.text());
}

// The scalar texts; false for a type that has none.
bool scalarText(GWCmnString& out, const VARIANT& v, int32_t languageId, int32_t withMilliseconds,
                int32_t boolOption) {
  // The switch compares the whole vt, so a type with the by-reference bit matches no case and its
  // pointer is never read as a value.
  switch (v.vt) {
    case VT_EMPTY: out.clear(); return true;
    case VT_I1: out.format(u"%i", v.u.cVal); return true;
    case VT_I2: out.format(u"%i", v.u.iVal); return true;
    case VT_INT: out.format(u"%i", v.u.intVal); return true;
    case VT_UI1: out.format(u"%u", v.u.bVal); return true;
    case VT_UI2: out.format(u"%u", v.u.uiVal); return true;
    case VT_UINT: out.format(u"%u", v.u.uintVal); return true;
    case VT_I4: out.format(u"%li", v.u.lVal); return true;
    case VT_UI4: out.format(u"%lu", v.u.ulVal); return true;
    case VT_I8: out.format(u"%I64d", v.u.llVal); return true;
    case VT_UI8: out.format(u"%I64u", v.u.ullVal); return true;
    case VT_BOOL:
      // Only boolOption 1 turns true into "1"; any other option gives "-1", the numeric value of
      // VARIANT_TRUE. False is "0" either way.
      out = v.u.boolVal != 0 ? (boolOption == 1 ? u"1" : u"-1") : u"0";
      return true;
    case VT_BSTR: out.format(u"%s", platform::orEmpty(v.u.bstrVal)); return true;
    // The precision cuts the converted text at 25 characters, and at 50 for VT_R8 below.
    // sqlScalarText avoids both the cut and the language's number format by using roundTripText.
    case VT_R4: out.format(u"%-.25s", changedText(v, languageId).text()); return true;
    case VT_R8: out.format(u"%-.50s", changedText(v, languageId).text()); return true;
    case VT_CY: out.format(u"%s", changedText(v, languageId).text()); return true;
    case VT_DATE: dateText(out, v.u.date, languageId, withMilliseconds); return true;
    // out is left untouched here; valueText then writes its line with the type number instead.
    default: return false;
  }
}

// Both valueText and sqlValueText admit an array only if its element type is listed, and
// elementText repeats the test before reading into the value union. VT_DECIMAL is absent although
// sqlScalarText writes a single one: its digits also occupy the reserved words outside that union.
bool listedArrayElement(VARTYPE element) {
  switch (element) {
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_BOOL:
    case VT_VARIANT:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
      return true;
    default:
      return false;
  }
}

void elementText(GWCmnString& out, const SAFEARRAY* array, int32_t index, int32_t languageId,
                 int32_t withMilliseconds) {
  // Clearing first means an element that cannot be read shows as empty text between its
  // separators, and not as the previous element's text, since valueText reuses one string for the
  // whole array.
  out.clear();
  GWCmnVariant element;
  if (array->vt == VT_VARIANT) {
    if (SafeArrayGetElement(array, &index, &element) != OCT_S_OK) return;
    // A VARIANT element may itself hold an array, so this goes back through valueText. Dates
    // inside such elements never show a fraction, whatever the caller asked for.
    valueText(out, &element, languageId, 0, 0);
    return;
  }
  if (array->vt == VT_BSTR) {
    BSTR b = nullptr;
    if (SafeArrayGetElement(array, &index, &b) != OCT_S_OK) return;
    // The type is set only after a successful read, so the variant never claims a string it did
    // not receive. SafeArrayGetElement delivers a copy of the string, which is handed to the
    // variant here.
    element.vt = VT_BSTR;
    element.u.bstrVal = b;
  } else if (listedArrayElement(array->vt)) {
    // Elements of a plain type are stored without a VARIANT header, so the read targets the union
    // alone and the type is filled in from the array afterwards.
    if (SafeArrayGetElement(array, &index, &element.u) != OCT_S_OK) return;
    element.vt = array->vt;
  } else {
    return;
  }
  // An element BOOL is always -1 or 0.
  scalarText(out, element, languageId, withMilliseconds, 0);
}

}  // namespace

// Always produces some text: what has no text of its own becomes a line with its type number. A
// caller that must not put such a line into a statement uses sqlValueText, which refuses instead.
// The returned pointer refers to out's text.
const char16_t* valueText(GWCmnString& out, const VARIANT* value, int32_t languageId, int32_t withMilliseconds,
                          int32_t boolOption) {
  if (value == nullptr) return out.format(u"VARIANT vt; 0x%8.8X", 0u);
  VARTYPE vt = value->vt;
  // By-reference arrays, unlisted element types and a null array pointer all skip this block and
  // end at the type number line.
  if ((vt & VT_ARRAY) != 0 && (vt & VT_BYREF) == 0 && listedArrayElement(vt & kTypeMask) &&
      value->u.parray != nullptr) {
    const SAFEARRAY* a = value->u.parray;
    int32_t lower = a->lLbound;
    // The sum is formed in 64 bits so that a large bound and count do not overflow on the way. An
    // empty array with lower bound 0 gets upper bound -1 and is written "[0,-1] ()".
    int32_t upper = static_cast<int32_t>(static_cast<int64_t>(a->lLbound) + a->cElements - 1);
    GWCmnString text;
    text.format(u"[%ld,%ld] (", lower, upper);
    GWCmnString element;
    for (uint32_t k = 0; k < a->cElements; ++k) {
      elementText(element, a, static_cast<int32_t>(static_cast<int64_t>(lower) + k), languageId, withMilliseconds);
      text.append(element);
      // The separator stands only between elements: 10, 20 and 30 from lower bound 1 give "[1,3]
      // (10; 20; 30)".
      if (k + 1 < a->cElements) text.append(u"; ");
    }
    text.append(u")");
    out = text;
    return out.text();
  }
  if ((vt & VT_ARRAY) == 0 && scalarText(out, *value, languageId, withMilliseconds, boolOption)) return out.text();
  // Reached for instance by VT_NULL, whose type is 1: "VARIANT vt; 0x00000001".
  return out.format(u"VARIANT vt; 0x%8.8X", static_cast<uint32_t>(vt));
}

namespace {

// to_chars without a precision writes the fewest digits that read back as the same value, with a
// decimal point whatever the locale, and may choose an exponent, as in "1e+100". Its output is
// plain ASCII, so widening each char is enough, and 64 bytes exceed the longest float or double.
template <typename Float>
std::u16string shortestText(Float value) {
  char buffer[64];
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::u16string(buffer, r.ptr);
}

// The exact digits of a VT_DECIMAL: a 96-bit magnitude (Hi32 in the second
// and third reserved words, Lo64 in the value), the scale in the low byte
// of the first reserved word and the sign (0x80) in its high byte.
bool decimalText(std::u16string& out, std::u16string& why, const VARIANT& v) {
  // Both checks come before any digit is made: the scale decides how many zeros are inserted and
  // where the point goes.
  const unsigned scale = v.wReserved1 & 0xFF;
  const unsigned sign = v.wReserved1 >> 8;
  if (scale > 28 || (sign != 0 && sign != 0x80)) {
    why = u"its decimal value is malformed (scale beyond 28 or an unknown sign)";
    return false;
  }
  // The parts are widened before shifting, which puts Hi32 above the 64 bits of Lo64; shifting in
  // a narrower type would lose the upper part.
  unsigned __int128 magnitude = (static_cast<unsigned __int128>(static_cast<uint32_t>(v.wReserved2) |
                                                                (static_cast<uint32_t>(v.wReserved3) << 16))
                                 << 64) |
                                v.u.ullVal;
  std::u16string digits;
  // The body runs at least once, so a magnitude of 0 yields the digit "0" and not an empty text.
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + static_cast<unsigned>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude != 0);
  while (digits.size() <= scale) digits.insert(digits.begin(), u'0');
  // The padding above guarantees a digit before the point: magnitude 5 with scale 3 becomes "0005"
  // and then "0.005". Trailing zeros are kept, so 1500 with scale 3 is "1.500".
  if (scale > 0) digits.insert(digits.end() - scale, u'.');
  // The sign is written only if some digit is not zero, so a negative zero comes out as "0.00"
  // without a minus.
  out = (sign != 0 && digits.find_first_not_of(u"0.") != std::u16string::npos) ? u"-" + digits : digits;
  return true;
}

// An element's or a scalar's statement text by the rules of sqlValueText;
// inArray: formatted as valueText formats array elements (a BOOL as -1/0,
// VARIANT elements with milliseconds flag 0 and bool option 0).
bool sqlScalarText(std::u16string& out, std::u16string& why, const VARIANT& v, int32_t languageId,
                   int32_t withMilliseconds, int32_t boolOption, bool inArray) {
  switch (v.vt) {
    case VT_R4:
      // to_chars would write an infinity or NaN as a word, which would land in the statement as if
      // it were a number.
      if (!std::isfinite(v.u.fltVal)) {
        why = u"its value is not a finite number";
        return false;
      }
      out = roundTripText(v.u.fltVal);
      return true;
    case VT_R8:
      if (!std::isfinite(v.u.dblVal)) {
        why = u"its value is not a finite number";
        return false;
      }
      out = roundTripText(v.u.dblVal);
      return true;
    case VT_DECIMAL:
      return decimalText(out, why, v);
    case VT_CY: {
      // Ten-thousandths, exactly, with a decimal point.
      const int64_t n = v.u.cyVal.int64;
      // Negating in unsigned arithmetic also works for the smallest int64, whose positive
      // counterpart does not fit in int64_t.
      const uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
      std::u16string digits;
      // At least five digits are made, so four decimals always have a digit before them: 5 becomes
      // "00005" and then "0.0005".
      for (uint64_t m = magnitude; m != 0 || digits.size() < 5; m /= 10) {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + m % 10));
      }
      digits.insert(digits.end() - 4, u'.');
      while (digits.back() == u'0') digits.pop_back();
      // Trailing zeros go first and a bare point after them: 12500 gives "1.2500" and then "1.25",
      // while 20000 gives "2.0000", "2." and "2". The point also stops the zero removal from
      // eating into the whole part.
      if (digits.back() == u'.') digits.pop_back();
      out = n < 0 ? u"-" + digits : digits;
      return true;
    }
    case VT_DATE:
      if (!writableDate(v.u.date)) {
        why = u"its date is not within the years 100 to 9999";
        return false;
      }
      // A date in range goes on to valueText below and keeps the language's layout, unlike the
      // numbers above.
      break;
    case VT_EMPTY:
      // Inside an array an empty element becomes empty text, as in elementText; a single empty
      // value is refused.
      if (inArray) {
        out.clear();
        return true;
      }
      why = u"it has no value (VT_EMPTY)";
      return false;
    case VT_NULL:
      why = u"its value is NULL";
      return false;
    case VT_ERROR:
      why = u"its value is an error code (VT_ERROR)";
      return false;
    case VT_I1: case VT_I2: case VT_INT: case VT_UI1: case VT_UI2: case VT_UINT: case VT_I4: case VT_UI4:
    case VT_I8: case VT_UI8: case VT_BOOL: case VT_BSTR:
      break;
    // Types that valueText would show as a type number are refused here, so that line never
    // reaches a statement.
    default: {
      GWCmnString type;
      type.format(u"its type 0x%4.4X has no text in a statement", static_cast<uint32_t>(v.vt));
      why = type.text();
      return false;
    }
  }
  GWCmnString text;
  if (inArray && v.vt == VT_BOOL) {
    text = v.u.boolVal != 0 ? u"-1" : u"0";
  } else {
    valueText(text, &v, languageId, withMilliseconds, boolOption);
  }
  out = text.text();
  return true;
}

}  // namespace

// The float overload is needed besides this one: 0.1f widened to double would be written as
// 0.10000000149011612 instead of 0.1.
std::u16string roundTripText(double value) { return shortestText(value); }
std::u16string roundTripText(float value) { return shortestText(value); }

// The upper bound is exclusive so that the whole last day counts: 2958465.75, 18:00 on 31 December
// 9999, passes. NaN and infinities fail the first test.
bool writableDate(double date) {
  // 1 January 100 and the day after 31 December 9999.
  return std::isfinite(date) && date >= -657434.0 && date < 2958466.0;
}

// On false, why holds the reason and out must not be used, since an array that fails midway leaves
// its head and earlier elements there. One unwritable element refuses the whole array.
bool sqlValueText(std::u16string& out, std::u16string& why, const VARIANT& value, int32_t languageId,
                  int32_t withMilliseconds, int32_t boolOption) {
  out.clear();
  why.clear();
  const VARTYPE vt = value.vt;
  // Tested before everything else, because the union then holds a pointer, for arrays as well as
  // for single values.
  if ((vt & VT_BYREF) != 0) {
    why = u"it is a reference to a value, not a value";
    return false;
  }
  if ((vt & VT_ARRAY) == 0) return sqlScalarText(out, why, value, languageId, withMilliseconds, boolOption, false);
  const VARTYPE element = vt & kTypeMask;
  if (!listedArrayElement(element) || value.u.parray == nullptr) {
    GWCmnString type;
    type.format(u"its array type 0x%4.4X has no text in a statement", static_cast<uint32_t>(vt));
    why = type.text();
    return false;
  }
  const SAFEARRAY* a = value.u.parray;
  const int32_t lower = a->lLbound;
  GWCmnString head;
  head.format(u"[%ld,%ld] (", lower, static_cast<int32_t>(static_cast<int64_t>(lower) + a->cElements - 1));
  out = head.text();
  std::u16string text;
  for (uint32_t k = 0; k < a->cElements; ++k) {
    const int32_t index = static_cast<int32_t>(static_cast<int64_t>(lower) + k);
    GWCmnVariant item;
    if (element == VT_VARIANT) {
      if (SafeArrayGetElement(a, &index, &item) != OCT_S_OK) {
        why = u"an element of its array cannot be read";
        return false;
      }
      // References also take this path and are refused by the nested call's first test. An array
      // goes through the same steps one level down, so an outer array of [5] and 7 reads "[0,1]
      // ([0,0] (5); 7)".
      if ((item.vt & (VT_ARRAY | VT_BYREF)) != 0) {
        // A nested array is written as valueText writes it, once its own
        // elements are known to have texts.
        std::u16string nested;
        if (!sqlValueText(nested, why, item, languageId, 0, 0)) return false;
        text = nested;
      } else if (!sqlScalarText(text, why, item, languageId, 0, 0, true)) {
        return false;
      }
    } else if (element == VT_BSTR) {
      BSTR b = nullptr;
      if (SafeArrayGetElement(a, &index, &b) != OCT_S_OK) {
        why = u"an element of its array cannot be read";
        return false;
      }
      item.vt = VT_BSTR;
      item.u.bstrVal = b;
      text = platform::orEmpty(b);
    } else {
      if (SafeArrayGetElement(a, &index, &item.u) != OCT_S_OK) {
        why = u"an element of its array cannot be read";
        return false;
      }
      item.vt = element;
      // The milliseconds flag is passed on here, so an array of VT_DATE can show fractions, while
      // dates inside VARIANT elements above are written with flag 0.
      if (!sqlScalarText(text, why, item, languageId, withMilliseconds, 0, true)) return false;
    }
    out += text;
    if (k + 1 < a->cElements) out += u"; ";
  }
  out += u")";
  return true;
}

}  // namespace talvik
