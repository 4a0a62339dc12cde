// database/column_extraction.h - one column of the current result row read
// into the VARIANT of the item it is written to.
//
// The caller hands over a variant whose type is already the item's type;
// that type chooses how the column is read (the ODBC C type of SQLGetData)
// and the variant receives the value in that type:
//
//   VT_I1 VT_UI1 VT_I2 VT_UI2 VT_I4 VT_UI4 VT_INT VT_UINT VT_I8 VT_UI8
//   VT_BOOL       read wide and narrowed here with a range check
//       (database/number_value.h), since the drivers cut a value that does
//       not fit the C type asked for and answer SQL_SUCCESS: a character
//       column as its text, a decimal number; DECIMAL and NUMERIC as their
//       text; FLOAT, REAL and DOUBLE as SQL_C_DOUBLE; every other column as
//       SQL_C_SBIGINT, or SQL_C_UBIGINT for a BIGINT that SQL_DESC_UNSIGNED
//       says is unsigned.  On an Oracle connection VT_I8 and VT_UI8 hold
//       32-bit values: read wide like the others, a value that does not fit
//       a signed (VT_I8) or unsigned (VT_UI8) 32-bit integer fails.  A
//       fraction is cut off (12.75 is 12); a boolean is false for 0 and
//       true for any other number.
//   VT_R4 VT_R8   SQL_C_FLOAT / SQL_C_DOUBLE; a character column as its
//       text, a decimal number
//   VT_BSTR       the whole text (SQL_C_WCHAR for wide SQL types, else UTF-8
//       SQL_C_CHAR)
//   VT_CY         integer SQL types: read wide as for the integer items
//       (the unsigned check included) and taken as the internal 64-bit
//       value (ten-thousandths: 1275 is 0.1275), which must hold it.
//       DECIMAL, NUMERIC, floating and text columns: read as text and
//       stored exactly, rounded half to even past the fourth decimal (12.75
//       stays 12.75)
//   VT_DATE       DATE, TIME and TIMESTAMP columns as the text the driver
//       makes of them, read by its one form (readDateColumnText; the
//       milliseconds of a TIMESTAMP kept); any other column as text read
//       with the task's date and time formatter; then stored by setDateValue.
//       On PostgreSQL a TIMESTAMP of 9999-12-31 23:59:59 is psqlODBC's
//       'infinity' and fails, and a timestamptz, which the driver shows in
//       the session's time zone without its offset, fails unless that zone
//       is UTC (then its text is the UTC instant)
//
// A driver whose values carry their own type whatever the column declares
// (SQLite, database/column_source.h) has every value for a number, boolean,
// currency or bit read as its text and taken by its own form: a text that is
// no number fails the number items, an integer text is a currency's internal
// value and any other number its amount, a bit is a number that is 0 or not.
//   VT_ARRAY|t    the whole text, divided by the task's arraySeparator and
//       converted element by element (convertWriteStringToVariant)
//
// A BIT column goes through extractBitColumn whatever the item's type.
//
// Texts are read whole by repeated SQLGetData calls, whatever size the column
// declares, up to kMaxColumnTextBytes bytes as the driver delivers them; a
// longer value fails the column.
//
// The statement is reached only through StatementOperations (describeColumn,
// columnAttribute, getData, getText), so every read leaves its own return
// code and diagnostic in the statement, and the extraction can be driven on
// a stand-in.
//
// Every failure answers 0.  A call that fails traces one line at level 0
// with the trace handle as context, naming the call (and for a read the C
// type it asked for) with the call's own return code:
//   "Talvik - ConnectionManager: SQLDescribeCol failed with Errorcode: %d"
//   "Talvik - ConnectionManager: SQLColAttribute failed with Errorcode: %d"
//   "Talvik - ConnectionManager: SQLGetData for <C type> failed with
//       Errorcode: %d"; a text past the limit is reported so with SQL_ERROR
// A value read that the item's type cannot hold (a number out of range, a
// text that is no number, a date that no OLE date holds, a currency past
// its range) traces nothing here: the caller reports the column as not
// converted, and may ask for the text of the value read to show it.  The
// other lines are
//   "Talvik - ConnectionManager: Column %d, timestamptz of a session not in
//       UTC." (a PostgreSQL timestamptz whose instant is not known)
//   "Talvik - ConnectionManager: Failed to convert String to DateTime."
//   "Talvik - ConnectionManager: Item is not mapped for datatype: %d" (level
//       1)
//   and those of setDateValue and convertWriteStringToVariant.
// After a failure the variant keeps its value, except that a failed text
// conversion (arrays, bits) may have changed it.
#ifndef TALVIK_DATABASE_COLUMN_EXTRACTION_H_
#define TALVIK_DATABASE_COLUMN_EXTRACTION_H_

#include <sql.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "talvik/host_api.h"

namespace talvik {

class ConfigDbTask;
class StatementOperations;
struct ColumnSource;

// The largest text value a column may deliver: 64 MiB.
constexpr size_t kMaxColumnTextBytes = size_t{64} * 1024 * 1024;

// Reads column (from 1) of the row the statement is positioned on into
// value (an initialised VARIANT whose vt is the target type).  1 when the
// value was stored, or the column is NULL: value is then VT_EMPTY (nothing
// else touched); 0 on failure.
int32_t extractColumn(uint32_t traceHandle, ConfigDbTask& task, StatementOperations& statement, uint16_t column,
                      VARIANT* value);
// The same, and the text of the value the column held into *valueRead as
// it was read (a number in its shortest decimal form), or nothing when no
// value was read (a failed read, NULL).
int32_t extractColumn(uint32_t traceHandle, ConfigDbTask& task, StatementOperations& statement, uint16_t column,
                      VARIANT* value, std::optional<std::u16string>* valueRead);
// extractColumn with the source of the values given instead of learned from
// the statement's connection (a stand-in statement can play any driver);
// valueRead may be null.
int32_t extractColumnFrom(uint32_t traceHandle, ConfigDbTask& task, StatementOperations& statement,
                          const ColumnSource& source, uint16_t column, VARIANT* value,
                          std::optional<std::u16string>* valueRead);

// Reads a bit column as one byte of cType (SQL_C_BIT) and converts the text
// "0", "1" (or "-1" when the task's replaceBool is 1) to value's current
// type, array flag included, without separator.  Results as extractColumn.
int32_t extractBitColumn(uint32_t traceHandle, ConfigDbTask& task, StatementOperations& statement, uint16_t column,
                         SQLSMALLINT cType, VARIANT* value);

}  // namespace talvik

#endif  // TALVIK_DATABASE_COLUMN_EXTRACTION_H_
