// database/column_extraction.cpp - one column of the current result row read
// into the VARIANT of the item it is written to.
#include "database/column_extraction.h"

#include <sqlext.h>
#include <sqlucode.h>

#include <cstring>
#include <optional>
#include <string>

#include "database/config_db_task.h"
#include "database/connection.h"
#include "database/date_value.h"
#include "database/odbc_result.h"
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
// traced with the name of reportedType.
ColumnRead readFixed(uint32_t traceHandle, StatementOperations& statement, uint16_t column, SQLSMALLINT cType,
                     SQLSMALLINT reportedType, void* buffer, SQLLEN bytes) {
  SQLLEN indicator = 0;
  const SQLRETURN rc = statement.getData(column, cType, buffer, bytes, &indicator);
  if (failed(rc)) {
    traceGetDataFailure(traceHandle, reportedType, rc);
    return ColumnRead::kFailed;
  }
  return indicator == SQL_NULL_DATA ? ColumnRead::kNull : ColumnRead::kValue;
}

// The column as UTF-16 text, read whole: wide columns as SQL_C_WCHAR, all
// others as UTF-8 SQL_C_CHAR, decoded once all bytes are in.  A failed read
// is traced here.
ColumnRead readText(uint32_t traceHandle, StatementOperations& statement, uint16_t column, bool wide,
                    std::u16string* text) {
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

// How an item type reads a fixed-size value: the C type asked for, the C
// type a failure names, the bytes of the value, and how the value read is
// stored into the item.
struct FixedRead {
  VARTYPE itemType;
  SQLSMALLINT cType;
  SQLSMALLINT reportedType;
  SQLLEN bytes;
  void (*store)(VARIANT* value, const void* bytes);
};

// The store of a FixedRead: the value read as T, handed to the setter of the
// item's type, which takes it as Arg (widened, with sign for signed T, where
// that is wider).
template <typename T, typename Arg, void (*Set)(VARIANT*, Arg)>
void storeAs(VARIANT* value, const void* bytes) {
  T x;
  std::memcpy(&x, bytes, sizeof x);
  Set(value, x);
}

// A bit as VT_BOOL: 0 is false, any other value true.
void setBit(VARIANT* value, unsigned char bit) { GWCmnVariant::setBool(value, bit != 0 ? 1 : 0); }
// An integer taken as a currency's internal value (ten-thousandths).
void setCurrencyUnits(VARIANT* value, SQLBIGINT units) { GWCmnVariant::setCY(value, CY{units}); }

template <typename T, typename Arg, void (*Set)(VARIANT*, Arg)>
constexpr FixedRead fixedRead(VARTYPE itemType, SQLSMALLINT cType, SQLSMALLINT reportedType) {
  return {itemType, cType, reportedType, static_cast<SQLLEN>(sizeof(T)), &storeAs<T, Arg, Set>};
}
template <typename T, typename Arg, void (*Set)(VARIANT*, Arg)>
constexpr FixedRead fixedRead(VARTYPE itemType, SQLSMALLINT cType) {
  return fixedRead<T, Arg, Set>(itemType, cType, cType);
}

using V = GWCmnVariant;
constexpr FixedRead kFixedReads[] = {
    fixedRead<SQLSMALLINT, int16_t, &V::setI2>(VT_I2, SQL_C_SSHORT),
    fixedRead<SQLINTEGER, int32_t, &V::setI4>(VT_I4, SQL_C_SLONG),
    fixedRead<SQLINTEGER, int32_t, &V::setInt>(VT_INT, SQL_C_SLONG),
    fixedRead<SQLREAL, float, &V::setR4>(VT_R4, SQL_C_FLOAT),
    fixedRead<SQLDOUBLE, double, &V::setR8>(VT_R8, SQL_C_DOUBLE),
    fixedRead<unsigned char, unsigned char, &setBit>(VT_BOOL, SQL_C_BIT),
    fixedRead<signed char, int8_t, &V::setI1>(VT_I1, SQL_C_STINYINT),
    fixedRead<unsigned char, uint8_t, &V::setUI1>(VT_UI1, SQL_C_UTINYINT),
    fixedRead<SQLUSMALLINT, uint16_t, &V::setUI2>(VT_UI2, SQL_C_USHORT),
    fixedRead<SQLUINTEGER, uint32_t, &V::setUI4>(VT_UI4, SQL_C_ULONG),
    fixedRead<SQLUINTEGER, uint32_t, &V::setUInt>(VT_UINT, SQL_C_ULONG),
    fixedRead<SQLBIGINT, int64_t, &V::setI8>(VT_I8, SQL_C_SBIGINT),
    fixedRead<SQLUBIGINT, uint64_t, &V::setUI8>(VT_UI8, SQL_C_UBIGINT),
};

// On an Oracle connection the 64-bit items read 32-bit values (sign- or
// zero-extended); a failure still names the 64-bit type of the item.
constexpr FixedRead kOracleFixedReads[] = {
    fixedRead<SQLINTEGER, int64_t, &V::setI8>(VT_I8, SQL_C_SLONG, SQL_C_SBIGINT),
    fixedRead<SQLUINTEGER, uint64_t, &V::setUI8>(VT_UI8, SQL_C_ULONG, SQL_C_UBIGINT),
};

// A currency item on a column that is no number with a fraction.
constexpr FixedRead kCurrencyUnitsRead = fixedRead<SQLBIGINT, SQLBIGINT, &setCurrencyUnits>(VT_CY, SQL_C_SBIGINT);

template <size_t N>
const FixedRead* findRead(const FixedRead (&table)[N], VARTYPE type) {
  for (const FixedRead& read : table) {
    if (read.itemType == type) return &read;
  }
  return nullptr;
}

bool isOracle(ConfigDbTask& task) {
  Connection* connection = task.getConnection();
  return connection != nullptr && connection->getDatabaseKind() == DatabaseKind::Oracle;
}

// The read of an item type that takes a fixed-size value, or null.  The
// connection is asked for its kind only for the types whose read depends on
// it: asking traces and invalidates an enabled task that has none.
const FixedRead* fixedReadFor(ConfigDbTask& task, VARTYPE type) {
  if (const FixedRead* oracle = findRead(kOracleFixedReads, type); oracle != nullptr && isOracle(task)) return oracle;
  return findRead(kFixedReads, type);
}

int32_t extractFixed(uint32_t traceHandle, StatementOperations& statement, uint16_t column, const FixedRead& how,
                     VARIANT* value) {
  alignas(8) unsigned char bytes[8] = {};
  static_assert(sizeof(SQLBIGINT) <= sizeof bytes && sizeof(SQLDOUBLE) <= sizeof bytes);
  const ColumnRead read = readFixed(traceHandle, statement, column, how.cType, how.reportedType, bytes, how.bytes);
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
  if (changeType(&number, VT_CY, kLocaleSystemDefault, &number, &error) == 0) {
    // The same answer a driver gives for a value its C type cannot hold.
    traceGetDataFailure(traceHandle, SQL_C_CHAR, SQL_ERROR);
    return 0;
  }
  GWCmnVariant::setCY(value, number.u.cyVal);
  return 1;
}

int32_t extractDate(uint32_t traceHandle, ConfigDbTask& task, StatementOperations& statement, uint16_t column,
                    SQLSMALLINT sqlType, VARIANT* value) {
  platform::SYSTEMTIME time{};
  ColumnRead read;
  switch (sqlType) {
    case SQL_TYPE_DATE: {
      SQL_DATE_STRUCT d{};
      read = readFixed(traceHandle, statement, column, SQL_C_TYPE_DATE, SQL_C_TYPE_DATE, &d, sizeof d);
      time.wYear = static_cast<uint16_t>(d.year);
      time.wMonth = d.month;
      time.wDay = d.day;
      break;
    }
    case SQL_TYPE_TIME: {
      SQL_TIME_STRUCT t{};
      read = readFixed(traceHandle, statement, column, SQL_C_TYPE_TIME, SQL_C_TYPE_TIME, &t, sizeof t);
      time.wHour = t.hour;
      time.wMinute = t.minute;
      time.wSecond = t.second;
      break;
    }
    case SQL_TYPE_TIMESTAMP: {
      SQL_TIMESTAMP_STRUCT ts{};
      read = readFixed(traceHandle, statement, column, SQL_C_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts);
      time.wYear = static_cast<uint16_t>(ts.year);
      time.wMonth = ts.month;
      time.wDay = ts.day;
      time.wHour = ts.hour;
      time.wMinute = ts.minute;
      time.wSecond = ts.second;
      time.wMilliseconds = static_cast<uint16_t>(ts.fraction / 1000000);
      break;
    }
    default: {
      // Any other column is a text in the task's date and time format.
      std::u16string text;
      const bool wide = sqlType == SQL_WVARCHAR || sqlType == SQL_WLONGVARCHAR;
      if (std::optional<int32_t> done = settledBy(readText(traceHandle, statement, column, wide, &text), value)) {
        return *done;
      }
      return setDateFromText(traceHandle, task, value, text.c_str());
    }
  }
  if (std::optional<int32_t> done = settledBy(read, value)) return *done;
  return setDateValue(traceHandle, task, value, time);
}

}  // namespace

int32_t extractBitColumn(uint32_t traceHandle, ConfigDbTask& task, StatementOperations& statement, uint16_t column,
                         SQLSMALLINT cType, VARIANT* value) {
  unsigned char bit = 0;
  if (std::optional<int32_t> done =
          settledBy(readFixed(traceHandle, statement, column, cType, SQL_C_BIT, &bit, sizeof bit), value)) {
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
    hostTrace(traceHandle, kHostTraceError, u"Talvik - ConnectionManager: SQLDescribeCol failed with Errorcode: %d",
              static_cast<int32_t>(rc));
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
    default:
      break;
  }
  if (const FixedRead* how = fixedReadFor(task, type)) return extractFixed(traceHandle, statement, column, *how, value);
  hostTrace(traceHandle, kHostTraceWarning, u"Talvik - ConnectionManager: Item is not mapped for datatype: %d",
            static_cast<int32_t>(type));
  return 0;
}

}  // namespace talvik
