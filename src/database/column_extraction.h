// database/column_extraction.h - one column of the current result row read
// into the VARIANT of the item it is written to.
//
// The caller hands over a variant whose type is already the item's type;
// that type chooses how the column is read (the ODBC C type of SQLGetData)
// and the variant receives the value in that type:
//
//   VT_I1 VT_UI1 VT_I2 VT_UI2 VT_I4 VT_UI4 VT_INT VT_UINT  the integer C type
//       of that width and sign
//   VT_I8 VT_UI8  SQL_C_SBIGINT / SQL_C_UBIGINT (on an Oracle connection
//       the 32-bit type, sign- or zero-extended)
//   VT_R4 VT_R8   SQL_C_FLOAT / SQL_C_DOUBLE
//   VT_BOOL       SQL_C_BIT: 0 is false, anything else true (-1)
//   VT_BSTR       the whole text (SQL_C_WCHAR for wide SQL types, else UTF-8
//       SQL_C_CHAR)
//   VT_CY         integer SQL types: SQL_C_SBIGINT taken as the internal
//       64-bit value (ten-thousandths: 1275 is 0.1275).  DECIMAL, NUMERIC,
//       floating and text columns: read as text and stored exactly, rounded
//       half to even past the fourth decimal (12.75 stays 12.75)
//   VT_DATE       DATE, TIME and TIMESTAMP columns by their C types
//       (milliseconds kept); any other column as text read with the task's
//       date and time formatter; then stored by setDateValue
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
// getData, getText), so every read leaves its own return code and diagnostic
// in the statement, and the extraction can be driven on a stand-in.
//
// Every failure traces one line at level 0 (level 1 for an unmapped type)
// with the trace handle as context, and answers 0:
//   "Talvik - ConnectionManager: SQLDescribeCol failed with Errorcode: %d"
//   "Talvik - ConnectionManager: SQLGetData for <C type> failed with
//       Errorcode: %d", with the ODBC return code; a value the column read
//       cannot hold (a text past the limit, a currency out of range) is
//       reported the same way with SQL_ERROR (-1) and the C type read (a
//       currency text that is no number counts as out of range)
//   "Talvik - ConnectionManager: Failed to convert String to DateTime."
//   "Talvik - ConnectionManager: Item is not mapped for datatype: %d"
//   and the lines of setDateValue and convertWriteStringToVariant.
// After a failure the variant keeps its value, except that a failed text
// conversion (arrays, bits) may have changed it.
#ifndef TALVIK_DATABASE_COLUMN_EXTRACTION_H_
#define TALVIK_DATABASE_COLUMN_EXTRACTION_H_

#include <sql.h>

#include <cstddef>
#include <cstdint>

#include "talvik/host_api.h"

namespace talvik {

class ConfigDbTask;
class StatementOperations;

// The largest text value a column may deliver: 64 MiB.
constexpr size_t kMaxColumnTextBytes = size_t{64} * 1024 * 1024;

// Reads column (from 1) of the row the statement is positioned on into
// value (an initialised VARIANT whose vt is the target type).  1 when the
// value was stored, or the column is NULL: value is then VT_EMPTY (nothing
// else touched); 0 on failure.
int32_t extractColumn(uint32_t traceHandle, ConfigDbTask& task, StatementOperations& statement, uint16_t column,
                      VARIANT* value);

// Reads a bit column as one byte of cType (SQL_C_BIT) and converts the text
// "0", "1" (or "-1" when the task's replaceBool is 1) to value's current
// type, array flag included, without separator.  Results as extractColumn.
int32_t extractBitColumn(uint32_t traceHandle, ConfigDbTask& task, StatementOperations& statement, uint16_t column,
                         SQLSMALLINT cType, VARIANT* value);

}  // namespace talvik

#endif  // TALVIK_DATABASE_COLUMN_EXTRACTION_H_
