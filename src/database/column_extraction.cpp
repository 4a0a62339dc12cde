#include "database/column_extraction.h"

#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "database/config_db_task.h"
#include "database/connection.h"
#include "database/date_value.h"
#include "database/odbc_result.h"
#include "database/statement.h"
#include "database/write_string_conversion.h"
#include "hostlink/host_interface.h"
#include "platform/utf.h"
#include "toolkit/gw_cmn_variant.h"

namespace talvik {

namespace {

const char16_t* cTypeName(SQLSMALLINT cType) {
  switch (cType) {
    case SQL_C_BIT:
      return u"SQL_C_BIT";
    case SQL_C_STINYINT:
      return u"SQL_C_STINYINT";
    case SQL_C_UTINYINT:
      return u"SQL_C_UTINYINT";
    case SQL_C_SSHORT:
      return u"SQL_C_SSHORT";
    case SQL_C_USHORT:
      return u"SQL_C_USHORT";
    case SQL_C_SLONG:
      return u"SQL_C_SLONG";
    case SQL_C_ULONG:
      return u"SQL_C_ULONG";
    case SQL_C_SBIGINT:
      return u"SQL_C_SBIGINT";
    case SQL_C_UBIGINT:
      return u"SQL_C_UBIGINT";
    case SQL_C_FLOAT:
      return u"SQL_C_FLOAT";
    case SQL_C_DOUBLE:
      return u"SQL_C_DOUBLE";
    case SQL_C_TYPE_DATE:
      return u"SQL_C_TYPE_DATE";
    case SQL_C_TYPE_TIME:
      return u"SQL_C_TYPE_TIME";
    case SQL_C_TYPE_TIMESTAMP:
      return u"SQL_C_TYPE_TIMESTAMP";
    case SQL_C_CHAR:
      return u"SQL_C_CHAR";
    case SQL_C_WCHAR:
      return u"SQL_C_WCHAR";
    default:
      return u"SQL_C_DEFAULT";
  }
}

void traceGetDataFailure(uint32_t traceHandle, SQLSMALLINT cType, SQLRETURN rc) {
  hostTrace(traceHandle, kHostTraceError, u"Talvik - ConnectionManager: SQLGetData for %s failed with Errorcode: %d",
            cTypeName(cType), static_cast<int32_t>(rc));
}

bool isWideSqlType(SQLSMALLINT sqlType) {
  return sqlType == SQL_WCHAR || sqlType == SQL_WVARCHAR || sqlType == SQL_WLONGVARCHAR;
}

// Columns whose value a currency item reads as text: exact decimals,
// floating values and texts.  Integer columns (and every other type) are
// read as a 64-bit integer taken as the currency's internal value.
bool readsCurrencyAsText(SQLSMALLINT sqlType) {
  switch (sqlType) {
    case SQL_DECIMAL:
    case SQL_NUMERIC:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
      return true;
    default:
      return false;
  }
}

enum class Read { kValue, kNull, kFailed };

// One fixed-size value of the column.  The return code of the call is kept
// in rc for the failure line.
template <typename T>
Read readFixed(SQLHSTMT handle, uint16_t column, SQLSMALLINT cType, T* value, SQLRETURN* rc) {
  SQLLEN indicator = 0;
  *rc = SQLGetData(handle, column, cType, value, sizeof(T), &indicator);
  if (failed(*rc)) return Read::kFailed;
  return indicator == SQL_NULL_DATA ? Read::kNull : Read::kValue;
}

// The text of the column, whole, in code units of U (char for UTF-8
// SQL_C_CHAR, SQLWCHAR for UTF-16 SQL_C_WCHAR).
//
// The first call reads into a small buffer; when the driver says the value
// is longer, the next call gets a buffer of exactly the rest (or, when the
// driver cannot tell the length, twice the last one), until the driver
// delivers the last piece.  The declared size of the column plays no part:
// drivers declare long types at gigabytes, or at 0.  Each piece is taken up
// to the terminator the driver wrote, so a driver that stops a piece short
// of a character split across pieces loses nothing.  The bytes are decoded
// only once they are all in, so no character is ever cut.
template <typename U>
Read readWholeText(SQLHSTMT handle, uint16_t column, SQLSMALLINT cType, std::vector<U>* text, SQLRETURN* rc,
                   bool* tooLong) {
  constexpr size_t kFirstPieceUnits = 4096 / sizeof(U);
  constexpr size_t kMaxUnits = kMaxColumnTextBytes / sizeof(U);
  *tooLong = false;
  text->clear();
  std::vector<U> buffer(kFirstPieceUnits);
  for (bool first = true;; first = false) {
    SQLLEN indicator = 0;
    *rc = SQLGetData(handle, column, cType, buffer.data(), static_cast<SQLLEN>(buffer.size() * sizeof(U)), &indicator);
    if (*rc == SQL_NO_DATA && !first) return Read::kValue;  // the last piece was read already
    if (failed(*rc)) return Read::kFailed;
    if (indicator == SQL_NULL_DATA) return first ? Read::kNull : Read::kValue;
    if (indicator < 0 && indicator != SQL_NO_TOTAL) return Read::kFailed;

    size_t room = buffer.size() - 1;  // one unit is the terminator
    bool known = indicator != SQL_NO_TOTAL;
    size_t remainingUnits = known ? static_cast<size_t>(indicator) / sizeof(U) : 0;
    if (known && text->size() + remainingUnits > kMaxUnits) {
      *tooLong = true;
      return Read::kFailed;
    }
    bool truncated = *rc == SQL_SUCCESS_WITH_INFO && (!known || remainingUnits > room);
    size_t window = truncated ? room : std::min(room, remainingUnits);
    const U* piece = buffer.data();
    size_t length = std::find(piece, piece + window, U{0}) - piece;
    text->insert(text->end(), piece, piece + length);
    if (!truncated) return Read::kValue;
    if (length == 0 || text->size() > kMaxUnits) {
      // A driver that delivers nothing would never end; one past the limit
      // has said so with SQL_NO_TOTAL.
      *tooLong = length != 0;
      return Read::kFailed;
    }
    size_t next = known ? remainingUnits - length + 1 : buffer.size() * 2;
    buffer.assign(std::min(std::max<size_t>(next, 2), kMaxUnits - text->size() + 2), U{0});
  }
}

// The column as UTF-16 text: wide columns as SQL_C_WCHAR, all others as
// UTF-8 SQL_C_CHAR.  A failed read is traced here.
Read readText(uint32_t traceHandle, SQLHSTMT handle, uint16_t column, bool wide, std::u16string* text) {
  SQLRETURN rc = SQL_SUCCESS;
  bool tooLong = false;
  Read read;
  SQLSMALLINT cType = wide ? SQL_C_WCHAR : SQL_C_CHAR;
  if (wide) {
    std::vector<SQLWCHAR> units;
    read = readWholeText(handle, column, cType, &units, &rc, &tooLong);
    if (read == Read::kValue) text->assign(units.begin(), units.end());
  } else {
    std::vector<char> bytes;
    read = readWholeText(handle, column, cType, &bytes, &rc, &tooLong);
    if (read == Read::kValue) *text = platform::utf8ToUtf16(std::string_view(bytes.data(), bytes.size()));
  }
  if (read == Read::kFailed) traceGetDataFailure(traceHandle, cType, tooLong ? SQL_ERROR : rc);
  return read;
}

// Stores a NULL column: the variant becomes empty.  Its old value is freed
// (a text item's BSTR would otherwise be lost).
int32_t storeNull(VARIANT* value) {
  GWCmnVariant::clear(value);
  return 1;
}

// A fixed-size value of C type T, stored by store; failures are reported with
// the name of reportedType.
template <typename T, typename Store>
int32_t extractFixed(uint32_t traceHandle, SQLHSTMT handle, uint16_t column, SQLSMALLINT cType,
                     SQLSMALLINT reportedType, VARIANT* value, Store store) {
  T x{};
  SQLRETURN rc = SQL_SUCCESS;
  switch (readFixed(handle, column, cType, &x, &rc)) {
    case Read::kFailed:
      traceGetDataFailure(traceHandle, reportedType, rc);
      return 0;
    case Read::kNull:
      return storeNull(value);
    case Read::kValue:
      break;
  }
  store(value, x);
  return 1;
}

template <typename T, typename Store>
int32_t extractFixed(uint32_t traceHandle, SQLHSTMT handle, uint16_t column, SQLSMALLINT cType, VARIANT* value,
                     Store store) {
  return extractFixed<T>(traceHandle, handle, column, cType, cType, value, store);
}

bool isOracle(ConfigDbTask& task) {
  Connection* connection = task.getConnection();
  return connection != nullptr && connection->getDatabaseKind() == DatabaseKind::Oracle;
}

int32_t extractCurrency(uint32_t traceHandle, SQLHSTMT handle, uint16_t column, SQLSMALLINT sqlType, VARIANT* value) {
  if (!readsCurrencyAsText(sqlType)) {
    return extractFixed<SQLBIGINT>(traceHandle, handle, column, SQL_C_SBIGINT, value,
                                   [](VARIANT* v, SQLBIGINT x) { GWCmnVariant::setCY(v, CY{x}); });
  }
  // Digits as the driver writes them, read with the decimal point whatever
  // the process locale, rounded half to even at the fourth decimal.
  std::u16string text;
  switch (readText(traceHandle, handle, column, false, &text)) {
    case Read::kFailed:
      return 0;
    case Read::kNull:
      return storeNull(value);
    case Read::kValue:
      break;
  }
  GWCmnVariant number(text.c_str());
  HRESULT error = OCT_S_OK;
  if (changeType(&number, VT_CY, kLocaleSystemDefault, &number, &error) == 0) {
    // The same answer a driver gives for a value its C type cannot hold.
    traceGetDataFailure(traceHandle, SQL_C_CHAR, SQL_ERROR);
    return 0;
  }
  GWCmnVariant::setCY(value, number.u.cyVal);
  return 1;
}

int32_t extractDate(uint32_t traceHandle, ConfigDbTask& task, SQLHSTMT handle, uint16_t column, SQLSMALLINT sqlType,
                    VARIANT* value) {
  SQLRETURN rc = SQL_SUCCESS;
  platform::SYSTEMTIME time{};
  Read read;
  switch (sqlType) {
    case SQL_TYPE_DATE: {
      SQL_DATE_STRUCT d{};
      read = readFixed(handle, column, SQL_C_TYPE_DATE, &d, &rc);
      time.wYear = static_cast<uint16_t>(d.year);
      time.wMonth = d.month;
      time.wDay = d.day;
      if (read == Read::kFailed) traceGetDataFailure(traceHandle, SQL_C_TYPE_DATE, rc);
      break;
    }
    case SQL_TYPE_TIME: {
      SQL_TIME_STRUCT t{};
      read = readFixed(handle, column, SQL_C_TYPE_TIME, &t, &rc);
      time.wHour = t.hour;
      time.wMinute = t.minute;
      time.wSecond = t.second;
      if (read == Read::kFailed) traceGetDataFailure(traceHandle, SQL_C_TYPE_TIME, rc);
      break;
    }
    case SQL_TYPE_TIMESTAMP: {
      SQL_TIMESTAMP_STRUCT ts{};
      read = readFixed(handle, column, SQL_C_TYPE_TIMESTAMP, &ts, &rc);
      time.wYear = static_cast<uint16_t>(ts.year);
      time.wMonth = ts.month;
      time.wDay = ts.day;
      time.wHour = ts.hour;
      time.wMinute = ts.minute;
      time.wSecond = ts.second;
      time.wMilliseconds = static_cast<uint16_t>(ts.fraction / 1000000);
      if (read == Read::kFailed) traceGetDataFailure(traceHandle, SQL_C_TYPE_TIMESTAMP, rc);
      break;
    }
    default: {
      std::u16string text;
      read = readText(traceHandle, handle, column, sqlType == SQL_WVARCHAR || sqlType == SQL_WLONGVARCHAR, &text);
      if (read == Read::kValue) return setDateFromText(traceHandle, task, value, text.c_str());
      break;
    }
  }
  if (read == Read::kFailed) return 0;
  if (read == Read::kNull) return storeNull(value);
  return setDateValue(traceHandle, task, value, time);
}

}  // namespace

int32_t extractBitColumn(uint32_t traceHandle, ConfigDbTask& task, Statement& statement, uint16_t column,
                         SQLSMALLINT cType, VARIANT* value) {
  unsigned char bit = 0;
  SQLRETURN rc = SQL_SUCCESS;
  switch (readFixed(statement.getHandle(), column, cType, &bit, &rc)) {
    case Read::kFailed:
      traceGetDataFailure(traceHandle, SQL_C_BIT, rc);
      return 0;
    case Read::kNull:
      return storeNull(value);
    case Read::kValue:
      break;
  }
  const char16_t* text = bit == 0 ? u"0" : (task.replaceBool() == 1 ? u"-1" : u"1");
  return convertWriteStringToVariant(traceHandle, task, text, value->vt, u"", value) != 0 ? 1 : 0;
}

int32_t extractColumn(uint32_t traceHandle, ConfigDbTask& task, Statement& statement, uint16_t column, VARIANT* value) {
  SQLHSTMT handle = statement.getHandle();
  SQLSMALLINT nameLength = 0;
  SQLSMALLINT sqlType = 0;
  SQLULEN declaredSize = 0;
  SQLSMALLINT decimals = 0;
  SQLSMALLINT nullable = 0;
  SQLRETURN rc =
      SQLDescribeColW(handle, column, nullptr, 0, &nameLength, &sqlType, &declaredSize, &decimals, &nullable);
  if (failed(rc)) {
    hostTrace(traceHandle, kHostTraceError, u"Talvik - ConnectionManager: SQLDescribeCol failed with Errorcode: %d",
              static_cast<int32_t>(rc));
    return 0;
  }
  if (sqlType == SQL_BIT) return extractBitColumn(traceHandle, task, statement, column, SQL_C_BIT, value);

  VARTYPE type = value->vt;
  if ((type & VT_ARRAY) != 0) {
    std::u16string text;
    switch (readText(traceHandle, handle, column, isWideSqlType(sqlType), &text)) {
      case Read::kFailed:
        return 0;
      case Read::kNull:
        return storeNull(value);
      case Read::kValue:
        break;
    }
    return convertWriteStringToVariant(traceHandle, task, text.c_str(), type, task.arraySeparator().text(), value);
  }

  switch (type) {
    case VT_I2:
      return extractFixed<SQLSMALLINT>(traceHandle, handle, column, SQL_C_SSHORT, value,
                                       [](VARIANT* v, SQLSMALLINT x) { GWCmnVariant::setI2(v, x); });
    case VT_I4:
      return extractFixed<SQLINTEGER>(traceHandle, handle, column, SQL_C_SLONG, value,
                                      [](VARIANT* v, SQLINTEGER x) { GWCmnVariant::setI4(v, x); });
    case VT_INT:
      return extractFixed<SQLINTEGER>(traceHandle, handle, column, SQL_C_SLONG, value,
                                      [](VARIANT* v, SQLINTEGER x) { GWCmnVariant::setInt(v, x); });
    case VT_R4:
      return extractFixed<SQLREAL>(traceHandle, handle, column, SQL_C_FLOAT, value,
                                   [](VARIANT* v, SQLREAL x) { GWCmnVariant::setR4(v, x); });
    case VT_R8:
      return extractFixed<SQLDOUBLE>(traceHandle, handle, column, SQL_C_DOUBLE, value,
                                     [](VARIANT* v, SQLDOUBLE x) { GWCmnVariant::setR8(v, x); });
    case VT_CY:
      return extractCurrency(traceHandle, handle, column, sqlType, value);
    case VT_DATE:
      return extractDate(traceHandle, task, handle, column, sqlType, value);
    case VT_BSTR: {
      std::u16string text;
      switch (readText(traceHandle, handle, column, isWideSqlType(sqlType), &text)) {
        case Read::kFailed:
          return 0;
        case Read::kNull:
          return storeNull(value);
        case Read::kValue:
          break;
      }
      GWCmnVariant::setText(value, text.c_str());
      return 1;
    }
    case VT_BOOL:
      return extractFixed<unsigned char>(traceHandle, handle, column, SQL_C_BIT, value,
                                         [](VARIANT* v, unsigned char x) { GWCmnVariant::setBool(v, x != 0); });
    case VT_I1:
      return extractFixed<signed char>(traceHandle, handle, column, SQL_C_STINYINT, value,
                                       [](VARIANT* v, signed char x) { GWCmnVariant::setI1(v, x); });
    case VT_UI1:
      return extractFixed<unsigned char>(traceHandle, handle, column, SQL_C_UTINYINT, value,
                                         [](VARIANT* v, unsigned char x) { GWCmnVariant::setUI1(v, x); });
    case VT_UI2:
      return extractFixed<SQLUSMALLINT>(traceHandle, handle, column, SQL_C_USHORT, value,
                                        [](VARIANT* v, SQLUSMALLINT x) { GWCmnVariant::setUI2(v, x); });
    case VT_UI4:
      return extractFixed<SQLUINTEGER>(traceHandle, handle, column, SQL_C_ULONG, value,
                                       [](VARIANT* v, SQLUINTEGER x) { GWCmnVariant::setUI4(v, x); });
    case VT_UINT:
      return extractFixed<SQLUINTEGER>(traceHandle, handle, column, SQL_C_ULONG, value,
                                       [](VARIANT* v, SQLUINTEGER x) { GWCmnVariant::setUInt(v, x); });
    case VT_I8:
      if (isOracle(task)) {
        return extractFixed<SQLINTEGER>(traceHandle, handle, column, SQL_C_SLONG, SQL_C_SBIGINT, value,
                                        [](VARIANT* v, SQLINTEGER x) { GWCmnVariant::setI8(v, x); });
      }
      return extractFixed<SQLBIGINT>(traceHandle, handle, column, SQL_C_SBIGINT, value,
                                     [](VARIANT* v, SQLBIGINT x) { GWCmnVariant::setI8(v, x); });
    case VT_UI8:
      if (isOracle(task)) {
        return extractFixed<SQLUINTEGER>(traceHandle, handle, column, SQL_C_ULONG, SQL_C_UBIGINT, value,
                                         [](VARIANT* v, SQLUINTEGER x) { GWCmnVariant::setUI8(v, x); });
      }
      return extractFixed<SQLUBIGINT>(traceHandle, handle, column, SQL_C_UBIGINT, value,
                                      [](VARIANT* v, SQLUBIGINT x) { GWCmnVariant::setUI8(v, x); });
    default:
      hostTrace(traceHandle, kHostTraceWarning, u"Talvik - ConnectionManager: Item is not mapped for datatype: %d",
                static_cast<int32_t>(type));
      return 0;
  }
}

}  // namespace talvik
