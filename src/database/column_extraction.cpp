// database/column_extraction.cpp - one column of the current result row read
// into the VARIANT of the item it is written to.
#include "database/column_extraction.h"

#include <sqlext.h>
#include <sqlucode.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>

#include "database/column_source.h"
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
  hostTrace(traceHandle, kHostTraceError,
            published::kTraceGetDataFailed, cTypeName(cType),
            static_cast<int32_t>(rc));
}

// Where the extraction running on this thread keeps the text of the value
// it read, for the caller's line that names a value that did not convert
// (nullptr when the caller does not ask).  Set for the length of one
// extractColumn call by ValueReadNote.
thread_local std::optional<std::u16string>* tValueRead = nullptr;

class ValueReadNote {
 public:
  explicit ValueReadNote(std::optional<std::u16string>* out) : previous_(tValueRead) {
    if (out != nullptr) out->reset();
    tValueRead = out;
  }
  ~ValueReadNote() { tValueRead = previous_; }
  ValueReadNote(const ValueReadNote&) = delete;
  ValueReadNote& operator=(const ValueReadNote&) = delete;

 private:
  std::optional<std::u16string>* previous_;
};

void noteValueRead(std::u16string_view text) {
  if (tValueRead != nullptr) tValueRead->emplace(text);
}

// A number read in a C type, as its shortest decimal text.
template <typename T>
void noteNumberRead(T x) {
  if (tValueRead == nullptr) return;
  char buffer[40];
  const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof buffer, x);
  tValueRead->emplace(buffer, end.ptr);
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
  if (read == ColumnRead::kValue) noteValueRead(*text);
  return read;
}

// The text of a value that is to be read as a number, from a driver that
// keeps its values as texts of their own type (SQLite, UTF-8 on the 8-bit
// read).  Every number such a driver writes fits the buffer on the stack;
// the rest of a longer text is read after it.  A failed read is traced here.
ColumnRead readValueText(uint32_t traceHandle, StatementOperations& statement, uint16_t column,
                         std::u16string* text) {
  char buffer[128];
  SQLLEN indicator = 0;
  SQLRETURN rc = statement.getData(column, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
  if (failed(rc)) {
    traceGetDataFailure(traceHandle, SQL_C_CHAR, rc);
    return ColumnRead::kFailed;
  }
  if (indicator == SQL_NULL_DATA) return ColumnRead::kNull;
  const size_t room = sizeof buffer - 1;
  const size_t length = strnlen(buffer, room);
  const bool more = rc == SQL_SUCCESS_WITH_INFO && (indicator == SQL_NO_TOTAL || static_cast<size_t>(indicator) > room);
  if (more) {
    std::string bytes(buffer, length);
    std::string rest;
    const ColumnRead read = statement.getText(column, kMaxColumnTextBytes, &rest, &rc);
    if (read == ColumnRead::kFailed) {
      traceGetDataFailure(traceHandle, SQL_C_CHAR, rc);
      return read;
    }
    if (read == ColumnRead::kValue) bytes += rest;
    *text = platform::utf8ToUtf16(bytes);
  } else {
    // The usual case: the whole value is in the buffer, decoded from it.
    *text = platform::utf8ToUtf16(std::string_view(buffer, length));
  }
  noteValueRead(*text);
  return ColumnRead::kValue;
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
  noteNumberRead(x);
  if constexpr (std::is_floating_point_v<T>) {
    *number = IntegerValue::ofDouble(x);
  } else if constexpr (std::is_signed_v<T>) {
    *number = IntegerValue::ofSigned(x);
  } else {
    *number = IntegerValue::ofUnsigned(x);
  }
  return ColumnRead::kValue;
}

// A number column that is neither decimal nor floating, read in the C type
// that holds every value of its SQL type: SQL_C_SBIGINT, or SQL_C_UBIGINT
// for a BIGINT that SQL_DESC_UNSIGNED says is unsigned (every narrower
// unsigned integer fits the signed read, so only a BIGINT is asked).
ColumnRead readWideInteger(uint32_t traceHandle, StatementOperations& statement, uint16_t column, SQLSMALLINT sqlType,
                           IntegerValue* number) {
  SQLLEN isUnsigned = SQL_FALSE;
  if (sqlType == SQL_BIGINT) {
    const SQLRETURN rc = statement.columnAttribute(column, SQL_DESC_UNSIGNED, &isUnsigned);
    if (failed(rc)) {
      hostTrace(traceHandle, kHostTraceError, published::kTraceColAttributeFailed, static_cast<int32_t>(rc));
      return ColumnRead::kFailed;
    }
  }
  return isUnsigned == SQL_TRUE ? readWideNumber<SQLUBIGINT>(traceHandle, statement, column, SQL_C_UBIGINT, number)
                                : readWideNumber<SQLBIGINT>(traceHandle, statement, column, SQL_C_SBIGINT, number);
}

// The text of a value to be read as a number.
ColumnRead readNumberText(uint32_t traceHandle, StatementOperations& statement, uint16_t column, SQLSMALLINT sqlType,
                          const ColumnSource& source, std::u16string* text) {
  // A driver that keeps its values as texts hands them out as they are;
  // every other driver's character columns are read in their own width.
  if (source.valuesCarryTheirType) return readValueText(traceHandle, statement, column, text);
  return readText(traceHandle, statement, column, isWideSqlType(sqlType), text);
}

// An integer or boolean item: the column is read in a C type that holds
// every value of its SQL type, and the value is narrowed to the item's type
// here, where one out of range fails instead of being cut as the drivers
// cut it:
//   values that carry their own type (SQLite), character columns
//                       the text, read as a decimal number
//   DECIMAL, NUMERIC    the text, exact beyond 64 bits
//   FLOAT, REAL, DOUBLE SQL_C_DOUBLE, its integer part taken
//   any other column    readWideInteger
// On an Oracle connection VT_I8 and VT_UI8 items hold 32-bit values: the
// value read wide must fit a signed (VT_I8) or unsigned (VT_UI8) 32-bit
// integer.  A failed read names the C type it made.
int32_t extractInteger(uint32_t traceHandle, ConfigDbTask& task, StatementOperations& statement, uint16_t column,
                       SQLSMALLINT sqlType, const ColumnSource& source, VARIANT* value) {
  const VARTYPE type = value->vt;
  IntegerValue number;
  ColumnRead read;
  if (source.valuesCarryTheirType || isCharacterSqlType(sqlType) || sqlType == SQL_DECIMAL ||
      sqlType == SQL_NUMERIC) {
    std::u16string text;
    read = readNumberText(traceHandle, statement, column, sqlType, source, &text);
    if (read == ColumnRead::kValue && !readDecimalInteger(text, &number)) return 0;
  } else if (isFloatingSqlType(sqlType)) {
    read = readWideNumber<SQLDOUBLE>(traceHandle, statement, column, SQL_C_DOUBLE, &number);
  } else {
    read = readWideInteger(traceHandle, statement, column, sqlType, &number);
  }
  if (std::optional<int32_t> done = settledBy(read, value)) return *done;
  // The kind is asked once, and only where it decides: asking traces and
  // invalidates an enabled task that has no connection.
  if ((type == VT_I8 || type == VT_UI8) && isOracle(task)) {
    VARIANT narrow;
    VariantInit(&narrow);
    if (!storeInteger(&narrow, type == VT_I8 ? VT_I4 : VT_UI4, number)) return 0;
  }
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

// An integer as a currency's internal value (ten-thousandths): it must fit
// the signed 64 bits of that value.
int32_t storeCurrencyUnits(VARIANT* value, const IntegerValue& number) {
  VARIANT units;
  VariantInit(&units);
  if (!storeInteger(&units, VT_I8, number)) return 0;
  GWCmnVariant::setCY(value, CY{units.u.llVal});
  return 1;
}

// A currency amount as its text: digits as the driver writes them, read
// with the decimal point whatever the process locale, rounded half to even
// at the fourth decimal.  A text that is no number, or one past the
// currency's range, is a value that does not convert, which the caller
// reports for the column.
int32_t storeCurrencyAmount(VARIANT* value, const std::u16string& text) {
  GWCmnVariant number(text.c_str());
  HRESULT error = OCT_S_OK;
  if (changeType(&number, VT_CY, kLocaleSystemDefault, &number, &error) == 0) return 0;
  GWCmnVariant::setCY(value, number.u.cyVal);
  return 1;
}

// A currency item: an integer column is the currency's internal value, read
// wide with the unsigned check of the integer items; decimal, floating and
// text columns are the amount.  A value that carries its own type is an
// integer when its text is one, else an amount (a character column's text is
// always an amount).
int32_t extractCurrency(uint32_t traceHandle, StatementOperations& statement, uint16_t column, SQLSMALLINT sqlType,
                        const ColumnSource& source, VARIANT* value) {
  std::u16string text;
  if (source.valuesCarryTheirType) {
    if (std::optional<int32_t> done = settledBy(readValueText(traceHandle, statement, column, &text), value)) {
      return *done;
    }
    IntegerValue number;
    if (!isCharacterSqlType(sqlType) && isIntegerText(text) && readDecimalInteger(text, &number)) {
      return storeCurrencyUnits(value, number);
    }
    return storeCurrencyAmount(value, text);
  }
  if (!readsCurrencyAsText(sqlType)) {
    IntegerValue number;
    if (std::optional<int32_t> done =
            settledBy(readWideInteger(traceHandle, statement, column, sqlType, &number), value)) {
      return *done;
    }
    return storeCurrencyUnits(value, number);
  }
  if (std::optional<int32_t> done = settledBy(readText(traceHandle, statement, column, false, &text), value)) {
    return *done;
  }
  return storeCurrencyAmount(value, text);
}

// SQLite's text of an infinite REAL.
bool readInfinity(std::u16string_view text, double* number) {
  if (text == u"Inf" || text == u"+Inf") {
    *number = std::numeric_limits<double>::infinity();
    return true;
  }
  if (text == u"-Inf") {
    *number = -std::numeric_limits<double>::infinity();
    return true;
  }
  return false;
}

// A real item: a character column's text read as a decimal number (a
// driver reads "abc" as 0), and so every value that carries its own type;
// every other column as the item's C type.
int32_t extractReal(uint32_t traceHandle, StatementOperations& statement, uint16_t column, SQLSMALLINT sqlType,
                    const ColumnSource& source, VARIANT* value) {
  const VARTYPE type = value->vt;
  const bool character = isCharacterSqlType(sqlType);
  if (!character && !source.valuesCarryTheirType) {
    return extractFixed(traceHandle, statement, column, type == VT_R4 ? kRealReads[0] : kRealReads[1], value);
  }
  std::u16string text;
  if (std::optional<int32_t> done =
          settledBy(readNumberText(traceHandle, statement, column, sqlType, source, &text), value)) {
    return *done;
  }
  double number = 0;
  if (!readDecimalDouble(text, &number) && (character || !readInfinity(text, &number))) return 0;
  if (type == VT_R4) {
    if (std::isfinite(number) && std::fabs(number) > std::numeric_limits<float>::max()) return 0;
    GWCmnVariant::setR4(value, static_cast<float>(number));
  } else {
    GWCmnVariant::setR8(value, number);
  }
  return 1;
}

// What psqlODBC writes for a timestamp of 'infinity' (and, the same, for
// one that holds this very value: the two cannot be told apart).
constexpr std::u16string_view kPostgresInfinity = u"9999-12-31 23:59:59";

bool isTimestampWithZone(std::u16string_view typeName) {
  return typeName == u"timestamptz" || typeName == u"timestamp with time zone";
}

// A timestamp on a PostgreSQL connection: not the driver's infinity, and,
// for a timestamptz, shown in a session whose zone is UTC, so that its text
// is the UTC instant; anything else fails.  0 when it fails (traced here
// only when the zone is why), 1 when the text is the value.
int32_t checkPostgresTimestamp(uint32_t traceHandle, StatementOperations& statement, uint16_t column,
                               const ColumnSource& source, std::u16string_view text) {
  std::u16string_view trimmedText = text;
  while (!trimmedText.empty() && trimmedText.back() == u' ') trimmedText.remove_suffix(1);
  if (trimmedText == kPostgresInfinity) return 0;
  if (source.sessionInUtc) return 1;
  std::u16string typeName;
  const SQLRETURN rc = columnTypeName(statement, column, &typeName);
  if (failed(rc)) {
    hostTrace(traceHandle, kHostTraceError, published::kTraceColAttributeFailed, static_cast<int32_t>(rc));
    return 0;
  }
  if (!isTimestampWithZone(typeName)) return 1;
  hostTrace(traceHandle, kHostTraceError, published::kTraceZonedTimestampUnknown,
            static_cast<int32_t>(column));
  return 0;
}

// A DATE, TIME or TIMESTAMP column is read as the text the driver makes of
// it, not as the driver's date structure: the structures carry values that
// were never in the column with SQL_SUCCESS (MariaDB a day or month 0,
// psqlODBC today's date for a year past 9999, SQLite's driver zeros for a
// text that is no date), while the text shows each of them.
int32_t extractDate(uint32_t traceHandle, ConfigDbTask& task, StatementOperations& statement, uint16_t column,
                    SQLSMALLINT sqlType, const ColumnSource& source, VARIANT* value) {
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
  if (source.postgres && kind == DateColumn::kTimestamp &&
      checkPostgresTimestamp(traceHandle, statement, column, source, text) == 0) {
    return 0;
  }
  platform::SYSTEMTIME time{};
  if (!readDateColumnText(text, *kind, &time)) return 0;
  return setDateValue(traceHandle, task, value, time);
}

// A bit read: the text "0", "1" (or "-1" when the task's replaceBool is 1)
// converted to value's current type, array flag included, without
// separator.
int32_t storeBit(uint32_t traceHandle, ConfigDbTask& task, bool set, VARIANT* value) {
  const char16_t* text = !set ? u"0" : (task.replaceBool() == 1 ? u"-1" : u"1");
  return convertWriteStringToVariant(traceHandle, task, text, value->vt, u"", value) != 0 ? 1 : 0;
}

// A bit column whose values carry their own type (SQLite keeps any value in
// a BIT or BOOLEAN column; its driver reads "abc" as a 0 bit): the value
// must be a number, and is a set bit when it is not 0.
int32_t extractBitText(uint32_t traceHandle, ConfigDbTask& task, StatementOperations& statement, uint16_t column,
                       VARIANT* value) {
  std::u16string text;
  if (std::optional<int32_t> done = settledBy(readValueText(traceHandle, statement, column, &text), value)) {
    return *done;
  }
  IntegerValue number;
  if (!readDecimalInteger(text, &number)) return 0;
  return storeBit(traceHandle, task, number.nonZero, value);
}

}  // namespace

int32_t extractBitColumn(uint32_t traceHandle, ConfigDbTask& task, StatementOperations& statement, uint16_t column,
                         SQLSMALLINT cType, VARIANT* value) {
  unsigned char bit = 0;
  if (std::optional<int32_t> done =
          settledBy(readFixed(traceHandle, statement, column, cType, &bit, sizeof bit), value)) {
    return *done;
  }
  noteValueRead(bit != 0 ? u"1" : u"0");
  return storeBit(traceHandle, task, bit != 0, value);
}

int32_t extractColumn(uint32_t traceHandle, ConfigDbTask& task, StatementOperations& statement, uint16_t column,
                      VARIANT* value) {
  return extractColumnFrom(traceHandle, task, statement, columnSourceOf(statement), column, value, nullptr);
}

int32_t extractColumn(uint32_t traceHandle, ConfigDbTask& task, StatementOperations& statement, uint16_t column,
                      VARIANT* value, std::optional<std::u16string>* valueRead) {
  return extractColumnFrom(traceHandle, task, statement, columnSourceOf(statement), column, value, valueRead);
}

int32_t extractColumnFrom(uint32_t traceHandle, ConfigDbTask& task, StatementOperations& statement,
                          const ColumnSource& source, uint16_t column, VARIANT* value,
                          std::optional<std::u16string>* valueRead) {
  const ValueReadNote note(valueRead);
  // The declared size plays no part: texts are read whole whatever it says.
  SQLSMALLINT sqlType = 0;
  const SQLRETURN rc = statement.describeColumn(column, &sqlType, nullptr, nullptr, nullptr);
  if (failed(rc)) {
    hostTrace(traceHandle, kHostTraceError,
              published::kTraceDescribeColFailed,
              static_cast<int32_t>(rc));
    return 0;
  }
  if (sqlType == SQL_BIT) {
    if (source.valuesCarryTheirType) return extractBitText(traceHandle, task, statement, column, value);
    return extractBitColumn(traceHandle, task, statement, column, SQL_C_BIT, value);
  }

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
      return extractCurrency(traceHandle, statement, column, sqlType, source, value);
    case VT_DATE:
      return extractDate(traceHandle, task, statement, column, sqlType, source, value);
    case VT_BSTR:
      return extractText(traceHandle, statement, column, sqlType, value);
    case VT_R4:
    case VT_R8:
      return extractReal(traceHandle, statement, column, sqlType, source, value);
    default:
      break;
  }
  if (isIntegerItemType(type)) return extractInteger(traceHandle, task, statement, column, sqlType, source, value);
  hostTrace(traceHandle, kHostTraceWarning, published::kTraceTypeNotMapped, static_cast<int32_t>(type));
  return 0;
}

}  // namespace talvik
