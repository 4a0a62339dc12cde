// database/column_extraction.cpp - one column of the current result row read
// into the VARIANT of the item it is written to.
#include "database/column_extraction.h"

#include <sqlext.h>
#include <sqlucode.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>

#include "database/config_db_task.h"
#include "database/connection.h"
#include "database/date_value.h"
#include "database/number_value.h"
#include "database/odbc_result.h"
#include "database/statement.h"
#include "database/write_string_conversion.h"
#include "hostlink/host_interface.h"
#include "hostlink/published_texts.h"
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
  hostTrace(traceHandle, kHostTraceError, published::kTraceGetDataFailed.utf16(), cTypeName(cType),
            static_cast<int32_t>(rc));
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

// Stores a NULL column: the variant becomes empty.  Its old value is freed
// (a text item's BSTR would otherwise be lost).
int32_t storeNull(VARIANT* value) {
  GWCmnVariant::clear(value);
  return 1;
}

// What a read leaves to its caller: the result of the extraction when the
// read settled it (0 after a failure, already traced; 1 after a NULL, now
// stored), or nothing when there is a value to store.
std::optional<int32_t> settledBy(ColumnRead read, VARIANT* value) {
  switch (read) {
    case ColumnRead::kFailed:
      return 0;
    case ColumnRead::kNull:
      return storeNull(value);
    case ColumnRead::kValue:
      break;
  }
  return std::nullopt;
}

// One fixed-size value of cType into buffer (bytes long); a failure is
// traced with the name of cType and the read's own code.
ColumnRead readFixed(uint32_t traceHandle, StatementOperations& statement, uint16_t column, SQLSMALLINT cType,
                     void* buffer, SQLLEN bytes) {
  SQLLEN indicator = 0;
  const SQLRETURN rc = statement.getData(column, cType, buffer, bytes, &indicator);
  if (failed(rc)) {
    traceGetDataFailure(traceHandle, cType, rc);
    return ColumnRead::kFailed;
  }
  return indicator == SQL_NULL_DATA ? ColumnRead::kNull : ColumnRead::kValue;
}

// The column as UTF-16 text, read whole: wide columns as SQL_C_WCHAR, all
// others as UTF-8 SQL_C_CHAR, decoded once all bytes are in.  A failed read
// is traced here.
ColumnRead readText(uint32_t traceHandle, StatementOperations& statement, uint16_t column, bool wide,
                    std::u16string* text) {
  // A driver without wide entry points hands out UTF-8 as it is on the
  // 8-bit read; a wide one would be narrowed by the driver manager in the
  // process's locale first (database/driver_library.h).
  if (const auto* odbc = dynamic_cast<const Statement*>(&statement); odbc != nullptr && wide) {
    wide = !odbc->getConnection().narrowDriver();
  }
  SQLRETURN rc = SQL_SUCCESS;
  ColumnRead read;
  if (wide) {
    read = statement.getText(column, kMaxColumnTextBytes, text, &rc);
  } else {
    std::string bytes;
    read = statement.getText(column, kMaxColumnTextBytes, &bytes, &rc);
    if (read == ColumnRead::kValue) *text = platform::utf8ToUtf16(bytes);
  }
  if (read == ColumnRead::kFailed) traceGetDataFailure(traceHandle, wide ? SQL_C_WCHAR : SQL_C_CHAR, rc);
  return read;
}

// How an item type reads a fixed-size value: the C type asked for, the
// bytes of the value, and how the value read is stored into the item.
struct FixedRead {
  VARTYPE itemType;
  SQLSMALLINT cType;
  SQLLEN bytes;
  void (*store)(VARIANT* value, const void* bytes);
};

// The store of a FixedRead: the value read as T, handed to the setter of the
// item's type.
template <typename T, void (*Set)(VARIANT*, T)>
void storeAs(VARIANT* value, const void* bytes) {
  T x;
  std::memcpy(&x, bytes, sizeof x);
  Set(value, x);
}

// An integer taken as a currency's internal value (ten-thousandths).
void setCurrencyUnits(VARIANT* value, SQLBIGINT units) { GWCmnVariant::setCY(value, CY{units}); }

template <typename T, void (*Set)(VARIANT*, T)>
constexpr FixedRead fixedRead(VARTYPE itemType, SQLSMALLINT cType) {
  return {itemType, cType, static_cast<SQLLEN>(sizeof(T)), &storeAs<T, Set>};
}

using V = GWCmnVariant;
// Reals from numeric columns, whose conversion the drivers do right.
constexpr FixedRead kRealReads[] = {
    fixedRead<SQLREAL, &V::setR4>(VT_R4, SQL_C_FLOAT),
    fixedRead<SQLDOUBLE, &V::setR8>(VT_R8, SQL_C_DOUBLE),
};

// A currency item on a column that is no number with a fraction.
constexpr FixedRead kCurrencyUnitsRead = fixedRead<SQLBIGINT, &setCurrencyUnits>(VT_CY, SQL_C_SBIGINT);

bool isOracle(ConfigDbTask& task) {
  Connection* connection = task.getConnection();
  return connection != nullptr && connection->getDatabaseKind() == DatabaseKind::Oracle;
}

bool isCharacterSqlType(SQLSMALLINT sqlType) {
  switch (sqlType) {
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

bool isFloatingSqlType(SQLSMALLINT sqlType) {
  return sqlType == SQL_FLOAT || sqlType == SQL_REAL || sqlType == SQL_DOUBLE;
}

// One fixed-size number of cType into an IntegerValue; T is the C type's
// own representation.
template <typename T>
ColumnRead readWideNumber(uint32_t traceHandle, StatementOperations& statement, uint16_t column, SQLSMALLINT cType,
                          IntegerValue* number) {
  T x{};
  const ColumnRead read = readFixed(traceHandle, statement, column, cType, &x, sizeof x);
  if (read != ColumnRead::kValue) return read;
  if constexpr (std::is_floating_point_v<T>) {
    *number = IntegerValue::ofDouble(x);
  } else if constexpr (std::is_signed_v<T>) {
    *number = IntegerValue::ofSigned(x);
  } else {
    *number = IntegerValue::ofUnsigned(x);
  }
  return ColumnRead::kValue;
}

// An integer or boolean item: the column is read in a C type that holds
// every value of its SQL type, and the value is narrowed to the item's type
// here, where one out of range fails instead of being cut as the drivers
// cut it:
//   character columns   the text, read as a decimal number
//   an Oracle connection, VT_I8 and VT_UI8 items   SQL_C_SLONG and
//       SQL_C_ULONG, the 32-bit reads these items have always made there
//   DECIMAL, NUMERIC    the text, exact beyond 64 bits
//   FLOAT, REAL, DOUBLE SQL_C_DOUBLE, its integer part taken
//   any other column    SQL_C_SBIGINT, or SQL_C_UBIGINT for a BIGINT that
//       SQL_DESC_UNSIGNED says is unsigned (every narrower unsigned integer
//       fits the signed read, so only a BIGINT is asked)
// A failed read names the C type it made.
int32_t extractInteger(uint32_t traceHandle, ConfigDbTask& task, StatementOperations& statement, uint16_t column,
                       SQLSMALLINT sqlType, VARIANT* value) {
  const VARTYPE type = value->vt;
  const bool character = isCharacterSqlType(sqlType);
  // The kind is asked once, and only where it decides: asking traces and
  // invalidates an enabled task that has no connection.
  const bool oracle32 = !character && (type == VT_I8 || type == VT_UI8) && isOracle(task);
  IntegerValue number;
  ColumnRead read;
  if (character || (!oracle32 && (sqlType == SQL_DECIMAL || sqlType == SQL_NUMERIC))) {
    std::u16string text;
    read = readText(traceHandle, statement, column, isWideSqlType(sqlType), &text);
    if (read == ColumnRead::kValue && !readDecimalInteger(text, &number)) return 0;
  } else if (oracle32) {
    read = type == VT_I8 ? readWideNumber<SQLINTEGER>(traceHandle, statement, column, SQL_C_SLONG, &number)
                         : readWideNumber<SQLUINTEGER>(traceHandle, statement, column, SQL_C_ULONG, &number);
  } else if (isFloatingSqlType(sqlType)) {
    read = readWideNumber<SQLDOUBLE>(traceHandle, statement, column, SQL_C_DOUBLE, &number);
  } else {
    SQLLEN isUnsigned = SQL_FALSE;
    if (sqlType == SQL_BIGINT) {
      const SQLRETURN rc = statement.columnAttribute(column, SQL_DESC_UNSIGNED, &isUnsigned);
      if (failed(rc)) {
        hostTrace(traceHandle, kHostTraceError, published::kTraceColAttributeFailed.utf16(), static_cast<int32_t>(rc));
        return 0;
      }
    }
    read = isUnsigned == SQL_TRUE ? readWideNumber<SQLUBIGINT>(traceHandle, statement, column, SQL_C_UBIGINT, &number)
                                  : readWideNumber<SQLBIGINT>(traceHandle, statement, column, SQL_C_SBIGINT, &number);
  }
  if (std::optional<int32_t> done = settledBy(read, value)) return *done;
  return storeInteger(value, type, number) ? 1 : 0;
}

int32_t extractFixed(uint32_t traceHandle, StatementOperations& statement, uint16_t column, const FixedRead& how,
                     VARIANT* value) {
  alignas(8) unsigned char bytes[8] = {};
  static_assert(sizeof(SQLBIGINT) <= sizeof bytes && sizeof(SQLDOUBLE) <= sizeof bytes);
  const ColumnRead read = readFixed(traceHandle, statement, column, how.cType, bytes, how.bytes);
  if (std::optional<int32_t> done = settledBy(read, value)) return *done;
  how.store(value, bytes);
  return 1;
}

int32_t extractText(uint32_t traceHandle, StatementOperations& statement, uint16_t column, SQLSMALLINT sqlType,
                    VARIANT* value) {
  std::u16string text;
  if (std::optional<int32_t> done =
          settledBy(readText(traceHandle, statement, column, isWideSqlType(sqlType), &text), value)) {
    return *done;
  }
  GWCmnVariant::setText(value, text.c_str());
  return 1;
}

int32_t extractCurrency(uint32_t traceHandle, StatementOperations& statement, uint16_t column, SQLSMALLINT sqlType,
                        VARIANT* value) {
  if (!readsCurrencyAsText(sqlType)) return extractFixed(traceHandle, statement, column, kCurrencyUnitsRead, value);
  // Digits as the driver writes them, read with the decimal point whatever
  // the process locale, rounded half to even at the fourth decimal.
  std::u16string text;
  if (std::optional<int32_t> done = settledBy(readText(traceHandle, statement, column, false, &text), value)) {
    return *done;
  }
  GWCmnVariant number(text.c_str());
  HRESULT error = OCT_S_OK;
  // The read succeeded: a text that is no number, or one past the
  // currency's range, is a value that does not convert, which the caller
  // reports for the column.
  if (changeType(&number, VT_CY, kLocaleSystemDefault, &number, &error) == 0) return 0;
  GWCmnVariant::setCY(value, number.u.cyVal);
  return 1;
}

// A real item: a character column's text read as a decimal number (a
// driver reads "abc" as 0); every other column as the item's C type.
int32_t extractReal(uint32_t traceHandle, StatementOperations& statement, uint16_t column, SQLSMALLINT sqlType,
                    VARIANT* value) {
  const VARTYPE type = value->vt;
  if (!isCharacterSqlType(sqlType)) {
    return extractFixed(traceHandle, statement, column, type == VT_R4 ? kRealReads[0] : kRealReads[1], value);
  }
  std::u16string text;
  if (std::optional<int32_t> done =
          settledBy(readText(traceHandle, statement, column, isWideSqlType(sqlType), &text), value)) {
    return *done;
  }
  double number = 0;
  if (!readDecimalDouble(text, &number)) return 0;
  if (type == VT_R4) {
    if (std::fabs(number) > std::numeric_limits<float>::max()) return 0;
    GWCmnVariant::setR4(value, static_cast<float>(number));
  } else {
    GWCmnVariant::setR8(value, number);
  }
  return 1;
}

// A DATE, TIME or TIMESTAMP column is read as the text the driver makes of
// it, not as the driver's date structure: the structures carry values that
// were never in the column with SQL_SUCCESS (MariaDB a day or month 0,
// psqlODBC today's date for a year past 9999, SQLite's driver zeros for a
// text that is no date), while the text shows each of them.
int32_t extractDate(uint32_t traceHandle, ConfigDbTask& task, StatementOperations& statement, uint16_t column,
                    SQLSMALLINT sqlType, VARIANT* value) {
  std::optional<DateColumn> kind;
  if (sqlType == SQL_TYPE_DATE) kind = DateColumn::kDate;
  if (sqlType == SQL_TYPE_TIME) kind = DateColumn::kTime;
  if (sqlType == SQL_TYPE_TIMESTAMP) kind = DateColumn::kTimestamp;
  // Any other column is a text in the task's date and time format.
  std::u16string text;
  const bool wide = !kind && (sqlType == SQL_WVARCHAR || sqlType == SQL_WLONGVARCHAR);
  if (std::optional<int32_t> done = settledBy(readText(traceHandle, statement, column, wide, &text), value)) {
    return *done;
  }
  if (!kind) return setDateFromText(traceHandle, task, value, text.c_str());
  platform::SYSTEMTIME time{};
  if (!readDateColumnText(text, *kind, &time)) return 0;
  return setDateValue(traceHandle, task, value, time);
}

}  // namespace

int32_t extractBitColumn(uint32_t traceHandle, ConfigDbTask& task, StatementOperations& statement, uint16_t column,
                         SQLSMALLINT cType, VARIANT* value) {
  unsigned char bit = 0;
  if (std::optional<int32_t> done =
          settledBy(readFixed(traceHandle, statement, column, cType, &bit, sizeof bit), value)) {
    return *done;
  }
  const char16_t* text = bit == 0 ? u"0" : (task.replaceBool() == 1 ? u"-1" : u"1");
  return convertWriteStringToVariant(traceHandle, task, text, value->vt, u"", value) != 0 ? 1 : 0;
}

int32_t extractColumn(uint32_t traceHandle, ConfigDbTask& task, StatementOperations& statement, uint16_t column,
                      VARIANT* value) {
  // The declared size plays no part: texts are read whole whatever it says.
  SQLSMALLINT sqlType = 0;
  const SQLRETURN rc = statement.describeColumn(column, &sqlType, nullptr, nullptr, nullptr);
  if (failed(rc)) {
    hostTrace(traceHandle, kHostTraceError, published::kTraceDescribeColFailed.utf16(), static_cast<int32_t>(rc));
    return 0;
  }
  if (sqlType == SQL_BIT) return extractBitColumn(traceHandle, task, statement, column, SQL_C_BIT, value);

  const VARTYPE type = value->vt;
  if ((type & VT_ARRAY) != 0) {
    std::u16string text;
    if (std::optional<int32_t> done =
            settledBy(readText(traceHandle, statement, column, isWideSqlType(sqlType), &text), value)) {
      return *done;
    }
    return convertWriteStringToVariant(traceHandle, task, text.c_str(), type, task.arraySeparator().text(), value);
  }

  switch (type) {
    case VT_CY:
      return extractCurrency(traceHandle, statement, column, sqlType, value);
    case VT_DATE:
      return extractDate(traceHandle, task, statement, column, sqlType, value);
    case VT_BSTR:
      return extractText(traceHandle, statement, column, sqlType, value);
    case VT_R4:
    case VT_R8:
      return extractReal(traceHandle, statement, column, sqlType, value);
    default:
      break;
  }
  if (isIntegerItemType(type)) return extractInteger(traceHandle, task, statement, column, sqlType, value);
  hostTrace(traceHandle, kHostTraceWarning, published::kTraceTypeNotMapped.utf16(), static_cast<int32_t>(type));
  return 0;
}

}  // namespace talvik
