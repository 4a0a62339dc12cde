// config/value_text.cpp - a VARIANT as the text a statement shows for it.
#include "config/value_text.h"

#include "platform/text.h"
#include "toolkit/gw_cmn_variant.h"

namespace talvik {

namespace {

// Strips the VT_ARRAY and VT_BYREF bits and leaves the element type: 0x2003, an array of VT_I4,
// becomes 3.
constexpr VARTYPE kTypeMask = 0x0FFF;

// R4, R8 and CY through the toolkit's type change under the language.
GWCmnString changedText(const VARIANT& v, int32_t languageId) {
  GWCmnVariant text;
  GWCmnString s;
  HRESULT error = OCT_S_OK;
  // A failed change leaves s empty, so the number is shown as an empty text and the caller sees no
  // error.
  if (changeType(&v, VT_BSTR, languageId, &text, &error) && text.vt == VT_BSTR) s = platform::orEmpty(text.u.bstrVal);
  return s;
}

// The layouts of one language: the time without and with the fraction (for
// the 12-hour clock the AM and PM forms) and the date with its field order.
enum class Order { kDayMonthYear, kYearMonthDay, kMonthDayYear };

struct DateLayout {
  const char16_t* time;
  const char16_t* timeWithFraction;
  const char16_t* date;
  const char16_t* separator;
  Order order;
  bool twelveHour;
};

// The whole id must match a case; any other id takes the default. That one has no time formats, so
// twelveHour must be tested before time or timeWithFraction is used.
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

void dateText(GWCmnString& out, DATE date, int32_t languageId, int32_t withMilliseconds) {
  platform::SYSTEMTIME st{};
  // A date that does not convert is shown with all fields zero, in the default layout as "00/00/00
  // 00:00:00 AM".
  if (!dateToSystemTime(date, &st)) st = platform::SYSTEMTIME{};
  DateLayout layout = layoutOf(languageId);
  int hour = st.wHour;
  // The fraction has six digits, so milliseconds are scaled to microseconds: 45 ms becomes 45000
  // and prints as 045000.
  int fraction = st.wMilliseconds * 1000;
  GWCmnString time;
  if (layout.twelveHour) {
    // 0 to 11 as they are with AM (midnight is 00 AM), 12 with PM, 13 to 23
    // less 12 with PM.
    bool pm = hour >= 12;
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
  switch (layout.order) {
    case Order::kDayMonthYear: first = st.wDay, second = st.wMonth, third = st.wYear; break;
    case Order::kYearMonthDay: first = st.wYear, second = st.wMonth, third = st.wDay; break;
    default: first = st.wMonth, second = st.wDay, third = st.wYear; break;
  }
  // The precision of 2 is a minimum, so a four-digit year prints in full. 5 March 2024, 14:07:09
  // gives "05.03.2024 14:07:09" for 1031 and "03/05/2024 02:07:09 PM" in the default layout.
  out.format(layout.date, first, layout.separator, second, layout.separator, third, time.text());
}

// The scalar texts; false for a type that has none.
bool scalarText(GWCmnString& out, const VARIANT& v, int32_t languageId, int32_t withMilliseconds,
                int32_t boolOption) {
  // The type is compared whole, flag bits included, so a VT_BYREF value matches no case. On false,
  // out is left as it was.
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
      // Any nonzero boolVal counts as true, and every boolOption other than 1 shows it as -1.
      out = v.u.boolVal != 0 ? (boolOption == 1 ? u"1" : u"-1") : u"0";
      return true;
    case VT_BSTR: out.format(u"%s", platform::orEmpty(v.u.bstrVal)); return true;
    // The precision cuts the text to 25 characters, and to 50 for VT_R8 below. The temporary
    // string lives until format returns, so its text pointer stays valid for the call.
    case VT_R4: out.format(u"%-.25s", changedText(v, languageId).text()); return true;
    case VT_R8: out.format(u"%-.50s", changedText(v, languageId).text()); return true;
    case VT_CY: out.format(u"%s", changedText(v, languageId).text()); return true;
    case VT_DATE: dateText(out, v.u.date, languageId, withMilliseconds); return true;
    default: return false;
  }
}

// Decides which arrays valueText expands and which elements elementText reads. Apart from
// VT_VARIANT and VT_BSTR, which have branches of their own, a type listed here is read straight
// into the VARIANT's union, so its value must fit there, and it needs a case in scalarText to show
// any text.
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
  // The caller reuses one string for all elements. Clearing it first makes an element that cannot
  // be read an empty entry, as in "(1; ; 3)", and not a repeat of the one before.
  out.clear();
  GWCmnVariant element;
  if (array->vt == VT_VARIANT) {
    if (SafeArrayGetElement(array, &index, &element) != OCT_S_OK) return;
    // Each element carries its own type, so it goes back through valueText, and an array inside
    // the array is written out with its own bounds. Both options are passed as 0: dates show no
    // fraction and true is -1.
    valueText(out, &element, languageId, 0, 0);
    return;
  }
  if (array->vt == VT_BSTR) {
    BSTR b = nullptr;
    if (SafeArrayGetElement(array, &index, &b) != OCT_S_OK) return;
    element.vt = VT_BSTR;
    element.u.bstrVal = b;
  } else if (listedArrayElement(array->vt)) {
    if (SafeArrayGetElement(array, &index, &element.u) != OCT_S_OK) return;
    // The type is set only after the value has been read, so a failed read leaves element without
    // a type that claims a value.
    element.vt = array->vt;
  } else {
    return;
  }
  // An element BOOL is always -1 or 0.
  scalarText(out, element, languageId, withMilliseconds, 0);
}

}  // namespace

const char16_t* valueText(GWCmnString& out, const VARIANT* value, int32_t languageId, int32_t withMilliseconds,
                          int32_t boolOption) {
  // A null pointer is shown as type 0, unlike a VT_EMPTY value, whose text is empty.
  if (value == nullptr) return out.format(u"VARIANT vt; 0x%8.8X", 0u);
  VARTYPE vt = value->vt;
  // An array by reference, with an unlisted element type or without a SAFEARRAY behind it falls
  // through to the last line, where its full type is shown: a null VT_I4 array gives "VARIANT vt;
  // 0x00002003".
  if ((vt & VT_ARRAY) != 0 && (vt & VT_BYREF) == 0 && listedArrayElement(vt & kTypeMask) &&
      value->u.parray != nullptr) {
    const SAFEARRAY* a = value->u.parray;
    int32_t lower = a->lLbound;
    // The sum is made in 64 bits so that bound and count do not wrap midway. Lower bound 1 with 3
    // elements gives 3; an empty array from 0 gives -1 and the text "[0,-1] ()".
    int32_t upper = static_cast<int32_t>(static_cast<int64_t>(a->lLbound) + a->cElements - 1);
    GWCmnString text;
    text.format(u"[%ld,%ld] (", lower, upper);
    GWCmnString element;
    for (uint32_t k = 0; k < a->cElements; ++k) {
      elementText(element, a, static_cast<int32_t>(static_cast<int64_t>(lower) + k), languageId, withMilliseconds);
      text.append(element);
      // The separator goes only between elements: three integers from bound 0 read "[0,2] (1; 2;
      // 3)".
      if (k + 1 < a->cElements) text.append(u"; ");
    }
    text.append(u")");
    out = text;
    return out.text();
  }
  if ((vt & VT_ARRAY) == 0 && scalarText(out, *value, languageId, withMilliseconds, boolOption)) return out.text();
  // The type is printed with its flag bits, so a VT_I4 by reference shows as 0x00004003.
  return out.format(u"VARIANT vt; 0x%8.8X", static_cast<uint32_t>(vt));
}

}  // namespace talvik
