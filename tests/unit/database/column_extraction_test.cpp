// Column extraction driven on a stand-in statement that delivers a row the
// way an ODBC driver does: fixed-size values in the C type asked for (cut to
// that type's width where the value does not fit, as the drivers cut it),
// texts in pieces, NULL indicators and failed calls.  Shows which C type
// each item type reads, how the value is stored, the exact failure line of
// each read, that a value the item cannot hold fails instead of being cut,
// and that a text arrives whole however the driver cuts it.
#include "database/column_extraction.h"

#include <gtest/gtest.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/column_source.h"
#include "database/odbc_result.h"
#include "database/statement_operations.h"
#include "platform/utf.h"
#include "support/fake_statement.h"
#include "support/host_trace_capture.h"
#include "support/published_lines.h"
#include "support/scoped_utc_flag.h"
#include "support/test_value.h"
#include "support/value_conversion_support.h"

namespace talvik::test {
namespace {

constexpr uint32_t kHandle = 42;

// A statement positioned on a row of the columns, with the log of what the
// reads asked for.
struct Row {
  explicit Row(std::vector<FakeColumn> columns) { script.columns = std::move(columns); }
  FakeScript script;
  FakeLog log;
  FakeStatement statement{script, log};
};

// A column of a driver's row that fails its reads from the failAt-th on,
// with a diagnostic of its own.
FakeColumn failing(FakeColumn column, SQLRETURN rc, int failAt = 1) {
  column.failRead = rc;
  column.failAt = failAt;
  column.failNative = 3;
  column.failText = u"the read's own failure";
  return column;
}

double oleDate(const platform::SYSTEMTIME& t) {
  double d = 0;
  EXPECT_EQ(systemTimeToDate(t, &d), 1);
  return d;
}

// An item's current value of the type, which a failed read must leave as
// it is.
GWCmnVariant itemOfType(VARTYPE type) {
  GWCmnVariant v;
  if (type == VT_BSTR) {
    v.setText(u"old value");
  } else if ((type & VT_ARRAY) != 0) {
    v.vt = type;
    v.u.parray = GWCmnVariant::createSafeArray(static_cast<VARTYPE>(type & ~VT_ARRAY), 0, 0);
  } else {
    v.vt = type;
  }
  return v;
}

// The names the failure lines give the C types.
const char* cTypeName(SQLSMALLINT cType) {
  static const struct {
    SQLSMALLINT cType;
    const char* name;
  } kNames[] = {
      {SQL_C_BIT, "SQL_C_BIT"},
      {SQL_C_STINYINT, "SQL_C_STINYINT"},
      {SQL_C_UTINYINT, "SQL_C_UTINYINT"},
      {SQL_C_SSHORT, "SQL_C_SSHORT"},
      {SQL_C_USHORT, "SQL_C_USHORT"},
      {SQL_C_SLONG, "SQL_C_SLONG"},
      {SQL_C_ULONG, "SQL_C_ULONG"},
      {SQL_C_SBIGINT, "SQL_C_SBIGINT"},
      {SQL_C_UBIGINT, "SQL_C_UBIGINT"},
      {SQL_C_FLOAT, "SQL_C_FLOAT"},
      {SQL_C_DOUBLE, "SQL_C_DOUBLE"},
      {SQL_C_TYPE_DATE, "SQL_C_TYPE_DATE"},
      {SQL_C_TYPE_TIME, "SQL_C_TYPE_TIME"},
      {SQL_C_TYPE_TIMESTAMP, "SQL_C_TYPE_TIMESTAMP"},
      {SQL_C_CHAR, "SQL_C_CHAR"},
      {SQL_C_WCHAR, "SQL_C_WCHAR"},
  };
  for (const auto& n : kNames) {
    if (n.cType == cType) return n.name;
  }
  return "?";
}

std::string line(uint32_t level, const std::string& text) {
  return std::to_string(kHandle) + " " + std::to_string(level) + " " + text;
}
std::string getDataFailure(SQLSMALLINT cType, SQLRETURN rc) {
  return line(0, test::traceLine(published::kTraceGetDataFailed, {cTypeName(cType), std::to_string(rc)}));
}

class ColumnExtractionOnStandIn : public ::testing::Test {
 protected:
  ColumnExtractionOnStandIn() : task_(makeTask(1)) { task_->setArraySeparator(u"|"); }

  // Extracts column 1 of a row of one column into an item of the type.
  int32_t extract(FakeStatement& statement, VARTYPE type, GWCmnVariant* value) {
    *value = itemOfType(type);
    trace_.clear();
    return extractColumn(kHandle, *task_, statement, 1, value);
  }

  std::vector<std::string> traced() const {
    std::vector<std::string> out;
    for (const HostLine& l : trace_.lines()) {
      out.push_back(std::to_string(l.context) + " " + std::to_string(l.level) + " " + l.text);
    }
    return out;
  }

  ScopedUtcFlag flag_{1};
  HostTraceCapture trace_;
  GWCmnRef<ConfigDbTask> task_;
};

struct ReadCase {
  VARTYPE itemType;
  SQLSMALLINT sqlType;  // of the column
  SQLSMALLINT cType;    // the read the item type makes on it
  std::string delivered;
  Value expected;
  bool isUnsigned = false;  // what SQL_DESC_UNSIGNED says of the column
};

// Each item type reads its C type and stores what was delivered; the same
// read failing traces the line that names that C type, with the code the
// read answered, and leaves the item as it was; a NULL empties the item.
TEST_F(ColumnExtractionOnStandIn, EachItemTypeReadsItsCTypeAndNamesItWhenTheReadFails) {
  const ReadCase cases[] = {
      // Integers and booleans read every integer column wide, as a 64-bit
      // integer (unsigned where a BIGINT is), and narrow it to the item.
      {VT_I2, SQL_SMALLINT, SQL_C_SBIGINT, raw<SQLBIGINT>(-300), Value::i2(-300)},
      {VT_I4, SQL_INTEGER, SQL_C_SBIGINT, raw<SQLBIGINT>(-123456), Value::i4(-123456)},
      {VT_INT, SQL_INTEGER, SQL_C_SBIGINT, raw<SQLBIGINT>(-7), intValue(-7)},
      {VT_BOOL, SQL_INTEGER, SQL_C_SBIGINT, raw<SQLBIGINT>(5), Value::boolean(true)},
      {VT_BOOL, SQL_INTEGER, SQL_C_SBIGINT, raw<SQLBIGINT>(256), Value::boolean(true)},
      {VT_BOOL, SQL_INTEGER, SQL_C_SBIGINT, raw<SQLBIGINT>(0), Value::boolean(false)},
      {VT_I1, SQL_TINYINT, SQL_C_SBIGINT, raw<SQLBIGINT>(-100), Value::i1(-100)},
      {VT_UI1, SQL_TINYINT, SQL_C_SBIGINT, raw<SQLBIGINT>(200), Value::ui1(200)},
      {VT_UI2, SQL_INTEGER, SQL_C_SBIGINT, raw<SQLBIGINT>(65535), Value::ui2(65535)},
      {VT_UI4, SQL_INTEGER, SQL_C_SBIGINT, raw<SQLBIGINT>(4294967295), Value::ui4(4294967295u), true},
      {VT_UI4, SQL_BIGINT, SQL_C_SBIGINT, raw<SQLBIGINT>(4000000000), Value::ui4(4000000000u)},
      {VT_UINT, SQL_BIGINT, SQL_C_SBIGINT, raw<SQLBIGINT>(4000000000), uintValue(4000000000u)},
      {VT_I8, SQL_BIGINT, SQL_C_SBIGINT, raw<SQLBIGINT>(INT64_MIN), Value::i8(INT64_MIN)},
      {VT_UI8, SQL_BIGINT, SQL_C_UBIGINT, raw<SQLUBIGINT>(UINT64_MAX), Value::ui8(UINT64_MAX), true},
      {VT_UI8, SQL_BIGINT, SQL_C_SBIGINT, raw<SQLBIGINT>(INT64_MAX), Value::ui8(INT64_MAX)},
      {VT_I8, SQL_BIGINT, SQL_C_UBIGINT, raw<SQLUBIGINT>(INT64_MAX), Value::i8(INT64_MAX), true},
      // Exact decimals and character columns as their text, a decimal
      // number whose fraction an integer item drops; floating columns as a
      // double.
      {VT_I4, SQL_DECIMAL, SQL_C_CHAR, "12.75", Value::i4(12)},
      {VT_I8, SQL_NUMERIC, SQL_C_CHAR, "-9223372036854775808", Value::i8(INT64_MIN)},
      {VT_UI8, SQL_NUMERIC, SQL_C_CHAR, "18446744073709551615", Value::ui8(UINT64_MAX)},
      {VT_BOOL, SQL_DECIMAL, SQL_C_CHAR, "0.5", Value::boolean(true)},
      {VT_BOOL, SQL_DECIMAL, SQL_C_CHAR, "-0.000", Value::boolean(false)},
      {VT_I2, SQL_CHAR, SQL_C_CHAR, "  -12.5E+2  ", Value::i2(-1250)},
      {VT_UI1, SQL_VARCHAR, SQL_C_CHAR, "\t255", Value::ui1(255)},
      {VT_I4, SQL_WVARCHAR, SQL_C_WCHAR, utf16Bytes(u"42"), Value::i4(42)},
      {VT_I4, SQL_DOUBLE, SQL_C_DOUBLE, raw<SQLDOUBLE>(-3.75), Value::i4(-3)},
      {VT_BOOL, SQL_REAL, SQL_C_DOUBLE, raw<SQLDOUBLE>(0.25), Value::boolean(true)},
      // Reals: numeric columns by the item's C type, character columns as
      // a decimal number.
      {VT_R4, SQL_REAL, SQL_C_FLOAT, raw<SQLREAL>(1.5f), Value::r4(1.5f)},
      {VT_R8, SQL_DOUBLE, SQL_C_DOUBLE, raw<SQLDOUBLE>(1234.5625), Value::r8(1234.5625)},
      {VT_R8, SQL_DECIMAL, SQL_C_DOUBLE, raw<SQLDOUBLE>(12.75), Value::r8(12.75)},
      {VT_R8, SQL_VARCHAR, SQL_C_CHAR, " 1.5e3 ", Value::r8(1500.0)},
      {VT_R4, SQL_CHAR, SQL_C_CHAR, "-0.25", Value::r4(-0.25f)},
      // Currency: an integer column is the internal value, a decimal or a
      // text is read exactly.
      {VT_CY, SQL_INTEGER, SQL_C_SBIGINT, raw<SQLBIGINT>(1275), Value::currency(1275)},
      {VT_CY, SQL_DECIMAL, SQL_C_CHAR, "12.75", Value::currency(127500)},
      {VT_CY, SQL_WVARCHAR, SQL_C_CHAR, "0.00015", Value::currency(2)},
      // Texts: wide columns as wide text, all others as UTF-8.
      {VT_BSTR, SQL_VARCHAR, SQL_C_CHAR,
       "Gr\xC3\xBC\xC3\x9F"
       "e \xF0\x9D\x84\x9E",
       Value::text16(u"Grüße 𝄞")},
      {VT_BSTR, SQL_INTEGER, SQL_C_CHAR, "-123456", Value::text16(u"-123456")},
      {VT_BSTR, SQL_WCHAR, SQL_C_WCHAR, utf16Bytes(u"aé€𝄞"), Value::text16(u"aé€𝄞")},
      {VT_BSTR, SQL_WLONGVARCHAR, SQL_C_WCHAR, utf16Bytes(u"long"), Value::text16(u"long")},
      // Date, time and timestamp columns as the driver's text of them (the
      // milliseconds of a timestamp kept, those of a time dropped), other
      // columns as texts in the task's format (a wide fixed-length column
      // among them, read as UTF-8).
      {VT_DATE, SQL_TYPE_DATE, SQL_C_CHAR, "2024-05-06", Value::date(oleDate({2024, 5, 0, 6, 0, 0, 0, 0}))},
      {VT_DATE, SQL_TYPE_DATE, SQL_C_CHAR, "2024-05-06 07:08:09", Value::date(oleDate({2024, 5, 0, 6, 0, 0, 0, 0}))},
      {VT_DATE, SQL_TYPE_TIME, SQL_C_CHAR, "07:30:00", Value::date(0.3125)},
      {VT_DATE, SQL_TYPE_TIME, SQL_C_CHAR, "07:30:00.999", Value::date(0.3125)},
      {VT_DATE, SQL_TYPE_TIMESTAMP, SQL_C_CHAR, "2020-05-06 07:08:09.250",
       Value::date(oleDate({2020, 5, 0, 6, 7, 8, 9, 250}))},
      {VT_DATE, SQL_TYPE_TIMESTAMP, SQL_C_CHAR, "2020-05-06T07:08:09.25 ",
       Value::date(oleDate({2020, 5, 0, 6, 7, 8, 9, 250}))},
      {VT_DATE, SQL_TYPE_TIMESTAMP, SQL_C_CHAR, "2020-05-06", Value::date(oleDate({2020, 5, 0, 6, 0, 0, 0, 0}))},
      {VT_DATE, SQL_VARCHAR, SQL_C_CHAR, "2024-05-06 07:08:09", Value::date(oleDate({2024, 5, 0, 6, 7, 8, 9, 0}))},
      {VT_DATE, SQL_WCHAR, SQL_C_CHAR, "2024-05-06 07:08:09", Value::date(oleDate({2024, 5, 0, 6, 7, 8, 9, 0}))},
      {VT_DATE, SQL_WVARCHAR, SQL_C_WCHAR, utf16Bytes(u"2024-05-06 07:08:09"),
       Value::date(oleDate({2024, 5, 0, 6, 7, 8, 9, 0}))},
      // Arrays: the whole text divided by the task's separator.
      {VT_ARRAY | VT_I4, SQL_VARCHAR, SQL_C_CHAR, "1|2|3",
       Value::array(VT_I4, {Value::i4(1), Value::i4(2), Value::i4(3)})},
      {VT_ARRAY | VT_BSTR, SQL_WVARCHAR, SQL_C_WCHAR, utf16Bytes(u"€|x"),
       Value::array(VT_BSTR, {Value::text16(u"€"), Value::text16(u"x")})},
      // A bit column goes the bit road whatever the item's type.
      {VT_BSTR, SQL_BIT, SQL_C_BIT, raw<unsigned char>(1), Value::text16(u"1")},
      {VT_I4, SQL_BIT, SQL_C_BIT, raw<unsigned char>(0), Value::i4(0)},
      {VT_R8, SQL_BIT, SQL_C_BIT, raw<unsigned char>(1), Value::r8(1.0)},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(typeName(c.itemType) + " from SQL type " + std::to_string(c.sqlType) + ": " +
                 ::testing::PrintToString(c.expected));
    GWCmnVariant value;
    FakeColumn column = held(c.sqlType, c.cType, c.delivered);
    column.isUnsigned = c.isUnsigned;
    {
      Row row({column});
      EXPECT_EQ(extract(row.statement, c.itemType, &value), 1);
      EXPECT_EQ(Value(value), c.expected);
      EXPECT_EQ(traced(), std::vector<std::string>{});
      ASSERT_FALSE(row.log.asked.empty());
      EXPECT_EQ(row.log.asked.front(), c.cType);
    }
    for (SQLRETURN rc : {SQLRETURN{SQL_ERROR}, SQLRETURN{SQL_NO_DATA}, SQLRETURN{SQL_INVALID_HANDLE}}) {
      Row row({failing(column, rc)});
      EXPECT_EQ(extract(row.statement, c.itemType, &value), 0);
      EXPECT_EQ(traced(), std::vector<std::string>{getDataFailure(c.cType, rc)});
      EXPECT_EQ(Value(value), Value(itemOfType(c.itemType)));
    }
    {
      FakeColumn nullColumn = column;
      nullColumn.value.reset();
      Row row({nullColumn});
      EXPECT_EQ(extract(row.statement, c.itemType, &value), 1);
      EXPECT_EQ(Value(value), Value::empty());
      EXPECT_EQ(traced(), std::vector<std::string>{});
    }
  }
}

// Values that the drivers hand over cut to the C type asked for, with
// SQL_SUCCESS, and texts that they read as 0: the columns are scripted as a
// driver holds them, converting to whatever C type is asked, so a read of
// the item's own width would store the cut value.  Each fails the column
// without a line of its own (the caller reports the column as not
// converted) and leaves the item as it was.
TEST_F(ColumnExtractionOnStandIn, AValueTheItemCannotHoldFailsInsteadOfBeingCut) {
  struct NotHeld {
    VARTYPE itemType;
    FakeColumn column;
  };
  FakeColumn unsignedMax = column(SQL_INTEGER, "4294967295");
  unsignedMax.isUnsigned = true;
  FakeColumn unsignedBig = column(SQL_BIGINT, "18446744073709551615");
  unsignedBig.isUnsigned = true;
  const NotHeld cases[] = {
      {VT_I4, column(SQL_BIGINT, "5000000000")},   // read as SQL_C_SLONG: 705032704
      {VT_I2, column(SQL_BIGINT, "5000000000")},   // as SQL_C_SSHORT: -3584
      {VT_I4, unsignedMax},                        // as SQL_C_SLONG: -1
      {VT_I1, column(SQL_INTEGER, "300")},         // as SQL_C_STINYINT: 44
      {VT_UI1, column(SQL_INTEGER, "-1")},         // as SQL_C_UTINYINT: 255
      {VT_UI2, column(SQL_INTEGER, "65536")},
      {VT_UI4, column(SQL_INTEGER, "-1")},
      {VT_UINT, column(SQL_BIGINT, "4294967296")},
      {VT_INT, column(SQL_BIGINT, "-2147483649")},
      {VT_I8, unsignedBig},
      {VT_UI8, column(SQL_BIGINT, "-1")},          // as SQL_C_UBIGINT: 18446744073709551615
      {VT_I8, column(SQL_NUMERIC, "99999999999999999999.5")},
      {VT_UI8, column(SQL_DECIMAL, "18446744073709551616")},
      {VT_I4, column(SQL_DOUBLE, "1e30")},
      {VT_I8, column(SQL_DOUBLE, "9.3e18")},
      // Texts that are no number (a driver reads them as 0, or as their
      // leading digits).
      {VT_R8, column(SQL_VARCHAR, "abc")},
      {VT_R4, column(SQL_VARCHAR, "1e39")},
      {VT_I4, column(SQL_VARCHAR, "abc")},
      {VT_I4, column(SQL_VARCHAR, "1x")},
      {VT_I4, column(SQL_VARCHAR, "12 kg")},
      {VT_I4, column(SQL_VARCHAR, "")},
      {VT_I4, column(SQL_VARCHAR, "0x1F")},
      {VT_I4, column(SQL_VARCHAR, "1e")},
      {VT_BOOL, column(SQL_VARCHAR, "true")},
      {VT_BOOL, column(SQL_CHAR, ".")},
      // A currency that is no number or past the currency's range: the
      // read succeeded, so no read failure is reported.
      {VT_CY, column(SQL_DECIMAL, "twelve")},
      {VT_CY, column(SQL_DECIMAL, "1000000000000000")},
      // Dates that no OLE date holds, which a date structure would carry
      // (MariaDB's day and month 0) or hide (SQLite's zeros for a text
      // that is no date, psqlODBC's zero date for a year past 9999).
      {VT_DATE, column(SQL_TYPE_TIMESTAMP, "2020-05-00 10:30:00")},
      {VT_DATE, column(SQL_TYPE_DATE, "2020-00-00")},
      {VT_DATE, column(SQL_TYPE_DATE, "0099-01-01")},
      {VT_DATE, column(SQL_TYPE_TIMESTAMP, "0000-00-00 00:00:00")},
      {VT_DATE, column(SQL_TYPE_DATE, "0000-00-00")},
      {VT_DATE, column(SQL_TYPE_TIMESTAMP, "12000-01-01 00:00:00")},
      {VT_DATE, column(SQL_TYPE_TIMESTAMP, "2020-13-45 10:00:00")},
      {VT_DATE, column(SQL_TYPE_TIMESTAMP, "abc")},
      {VT_DATE, column(SQL_TYPE_TIMESTAMP, "2458970.5")},
      {VT_DATE, column(SQL_TYPE_TIME, "25:00:00")},
      {VT_DATE, column(SQL_TYPE_TIME, "838:59:59")},
      {VT_DATE, column(SQL_TYPE_TIME, "07:30:00+02")},
  };
  for (const NotHeld& c : cases) {
    SCOPED_TRACE(typeName(c.itemType) + " from SQL type " + std::to_string(c.column.sqlType) + ": " + *c.column.value);
    Row row({c.column});
    GWCmnVariant value;
    EXPECT_EQ(extract(row.statement, c.itemType, &value), 0) << ::testing::PrintToString(Value(value));
    EXPECT_EQ(traced(), std::vector<std::string>{});
    EXPECT_EQ(Value(value), Value(itemOfType(c.itemType)));
  }
}

// A driver whose values carry their own type whatever the column declares
// (SQLite's reads a number from the leading digits of any value): every
// value for a number, boolean, currency or bit is read as its text and taken
// by its own form, and the text read is what the caller may name.
TEST_F(ColumnExtractionOnStandIn, ValuesThatCarryTheirOwnTypeAreReadAsTheirText) {
  ColumnSource source;
  source.valuesCarryTheirType = true;
  struct OwnType {
    VARTYPE itemType;
    FakeColumn column;
    std::optional<Value> stored;  // nothing: the value fails the column
  };
  const std::string longInteger = std::string(200, '0') + "42";
  const OwnType cases[] = {
      {VT_I4, column(SQL_INTEGER, "abc"), std::nullopt},
      {VT_I4, column(SQL_INTEGER, "12abc"), std::nullopt},
      {VT_I4, column(SQL_INTEGER, "0x10"), std::nullopt},
      {VT_I4, column(SQL_INTEGER, "1.0e+20"), std::nullopt},
      {VT_I8, column(SQL_INTEGER, "1.0e+20"), std::nullopt},
      {VT_I4, column(SQL_INTEGER, "-42"), Value::i4(-42)},
      {VT_I4, column(SQL_DOUBLE, "12.75"), Value::i4(12)},
      {VT_I8, column(SQL_INTEGER, longInteger), Value::i8(42)},  // longer than the first read
      {VT_R8, column(SQL_DOUBLE, "x"), std::nullopt},
      {VT_R8, column(SQL_INTEGER, "abc"), std::nullopt},
      {VT_R8, column(SQL_INTEGER, "1.0e+20"), Value::r8(1e20)},
      {VT_R8, column(SQL_DOUBLE, "-Inf"), Value::r8(-std::numeric_limits<double>::infinity())},
      {VT_R4, column(SQL_DOUBLE, "Inf"), Value::r4(std::numeric_limits<float>::infinity())},
      {VT_R8, column(SQL_VARCHAR, "Inf"), std::nullopt},  // a text, not SQLite's infinity
      {VT_BOOL, column(SQL_INTEGER, "abc"), std::nullopt},
      {VT_BOOL, column(SQL_INTEGER, "2"), Value::boolean(true)},
      {VT_BOOL, column(SQL_BIT, "abc"), std::nullopt},
      {VT_BOOL, column(SQL_BIT, "0"), Value::boolean(false)},
      {VT_BSTR, column(SQL_BIT, "2"), Value::text("1")},
      // An integer is the currency's internal value, any other number its
      // amount; a character column's text is always the amount.
      {VT_CY, column(SQL_INTEGER, "1275"), Value::currency(1275)},
      {VT_CY, column(SQL_INTEGER, "12.75"), Value::currency(127500)},
      {VT_CY, column(SQL_VARCHAR, "12"), Value::currency(120000)},
      {VT_CY, column(SQL_INTEGER, "12abc"), std::nullopt},
      {VT_CY, column(SQL_INTEGER, "9223372036854775808"), std::nullopt},
      {VT_CY, column(SQL_INTEGER, "-9223372036854775808"), Value::currency(INT64_MIN)},
  };
  for (const OwnType& c : cases) {
    SCOPED_TRACE(typeName(c.itemType) + " from SQL type " + std::to_string(c.column.sqlType) + ": " +
                 c.column.value->substr(0, 40));
    Row row({c.column});
    GWCmnVariant value = itemOfType(c.itemType);
    trace_.clear();
    std::optional<std::u16string> read;
    EXPECT_EQ(extractColumnFrom(kHandle, *task_, row.statement, source, 1, &value, &read), c.stored ? 1 : 0);
    EXPECT_EQ(Value(value), c.stored.value_or(Value(itemOfType(c.itemType))));
    EXPECT_EQ(traced(), std::vector<std::string>{});
    for (SQLSMALLINT asked : row.log.asked) EXPECT_EQ(asked, SQL_C_CHAR);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(platform::utf16ToUtf8(*read), *c.column.value);
  }
}

// The text of the value read, for the line that names a value that did not
// convert: as read, a number read in a C type in its shortest decimal form,
// nothing when no value was read.
TEST_F(ColumnExtractionOnStandIn, TheValueReadIsReportedAsItWasRead) {
  const ColumnSource declared;
  struct ReadCase {
    VARTYPE itemType;
    FakeColumn column;
    std::optional<std::string> read;
  };
  const ReadCase cases[] = {
      {VT_I4, column(SQL_BIGINT, "5000000000"), "5000000000"},
      {VT_I4, column(SQL_DOUBLE, "1e30"), "1e+30"},
      {VT_I4, column(SQL_VARCHAR, "12 kg"), "12 kg"},
      {VT_DATE, column(SQL_TYPE_TIMESTAMP, "2020-05-00 10:30:00"), "2020-05-00 10:30:00"},
      {VT_I4, column(SQL_INTEGER, std::nullopt), std::nullopt},
      {VT_I4, failing(column(SQL_INTEGER, "7"), SQL_ERROR), std::nullopt},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(typeName(c.itemType) + " from SQL type " + std::to_string(c.column.sqlType));
    Row row({c.column});
    GWCmnVariant value = itemOfType(c.itemType);
    std::optional<std::u16string> read = u"left over";
    extractColumnFrom(kHandle, *task_, row.statement, declared, 1, &value, &read);
    ASSERT_EQ(read.has_value(), c.read.has_value());
    if (read) {
      EXPECT_EQ(platform::utf16ToUtf8(*read), *c.read);
    }
  }
}

TEST_F(ColumnExtractionOnStandIn, FailuresOfTheColumnAndOfWhatWasRead) {
  struct FailureCase {
    const char* label;
    VARTYPE itemType;
    FakeColumn column;
    std::string line;
  };
  const FailureCase cases[] = {
      {"date text not in the task's format", VT_DATE, held(SQL_VARCHAR, SQL_C_CHAR, "06.05.2024"),
       line(0, test::traceLine(published::kTraceDateConversionFailed))},
      {"array element that is no number", VT_ARRAY | VT_I4, column(SQL_VARCHAR, "abc|1x|7"),
       std::to_string(kHandle) + " 0 convertWriteStringToVariant: cannot convert string to specified type: 0x80020005"},
      {"dispatch item", VT_DISPATCH, held(SQL_INTEGER, SQL_C_SLONG, raw<SQLINTEGER>(1)),
       line(1, test::traceLine(published::kTraceTypeNotMapped, {"9"}))},
      {"error item", VT_ERROR, held(SQL_INTEGER, SQL_C_SLONG, raw<SQLINTEGER>(1)),
       line(1, test::traceLine(published::kTraceTypeNotMapped, {"10"}))},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    Row row({c.column});
    GWCmnVariant value;
    EXPECT_EQ(extract(row.statement, c.itemType, &value), 0);
    EXPECT_EQ(traced(), std::vector<std::string>{c.line});
    if (c.itemType == VT_DISPATCH || c.itemType == VT_ERROR) {
      // An item type that is not mapped reads nothing.
      EXPECT_TRUE(row.log.asked.empty());
      EXPECT_EQ(value.vt, c.itemType);
    } else if ((c.itemType & VT_ARRAY) == 0) {
      EXPECT_EQ(Value(value), Value(itemOfType(c.itemType)));
    }
  }

  // A column that cannot be described is not read.
  {
    Row row({held(SQL_INTEGER, SQL_C_SLONG, raw<SQLINTEGER>(1))});
    GWCmnVariant value = itemOfType(VT_I4);
    trace_.clear();
    EXPECT_EQ(extractColumn(kHandle, *task_, row.statement, 2, &value), 0);
    EXPECT_EQ(traced(), std::vector<std::string>{line(0, test::traceLine(published::kTraceDescribeColFailed, {"-1"}))});
    EXPECT_TRUE(row.log.asked.empty());
  }
  // Nor is a BIGINT whose sign cannot be asked: read signed, an unsigned
  // value past the signed range would come back negative.
  {
    Row row({held(SQL_BIGINT, SQL_C_UBIGINT, raw<SQLUBIGINT>(UINT64_MAX))});
    row.script.attributeFails = SQL_ERROR;
    GWCmnVariant value;
    EXPECT_EQ(extract(row.statement, VT_UI8, &value), 0);
    EXPECT_EQ(traced(),
              std::vector<std::string>{line(0, test::traceLine(published::kTraceColAttributeFailed, {"-1"}))});
    EXPECT_TRUE(row.log.asked.empty());
    EXPECT_EQ(Value(value), Value(itemOfType(VT_UI8)));
  }
  // The sign is asked of a BIGINT only: every narrower integer fits the
  // signed read.
  {
    Row row({column(SQL_INTEGER, "7"), column(SQL_BIGINT, "8")});
    GWCmnVariant value = itemOfType(VT_I4);
    EXPECT_EQ(extractColumn(kHandle, *task_, row.statement, 1, &value), 1);
    EXPECT_EQ(row.log.attributesAsked, 0u);
    EXPECT_EQ(extractColumn(kHandle, *task_, row.statement, 2, &value), 1);
    EXPECT_EQ(row.log.attributesAsked, 1u);
    EXPECT_EQ(Value(value), Value::i4(8));
  }
}

// The line of a failed read carries the code that read answered: not that
// of the description before it (which succeeded with information), nor of
// an earlier failure on the statement, nor of an earlier piece of the same
// text; and the statement's stored error is the read's own.
TEST_F(ColumnExtractionOnStandIn, AFailedReadReportsItsOwnCode) {
  struct OwnCodeCase {
    const char* label;
    VARTYPE itemType;
    FakeColumn column;
    SQLSMALLINT reported;
  };
  const OwnCodeCase cases[] = {
      {"fixed-size value", VT_I4, failing(held(SQL_INTEGER, SQL_C_SBIGINT, raw<SQLBIGINT>(1)), SQL_INVALID_HANDLE),
       SQL_C_SBIGINT},
      {"second piece of a text", VT_BSTR,
       failing(held(SQL_VARCHAR, SQL_C_CHAR, std::string(5000, 'x')), SQL_INVALID_HANDLE, 2), SQL_C_CHAR},
  };
  for (const OwnCodeCase& c : cases) {
    SCOPED_TRACE(c.label);
    Row row({c.column});
    row.script.describeAnswer = SQL_SUCCESS_WITH_INFO;
    row.statement.failEarlier(SQL_ERROR, u"an earlier failure", 77);
    GWCmnVariant value;
    EXPECT_EQ(extract(row.statement, c.itemType, &value), 0);
    EXPECT_EQ(traced(), std::vector<std::string>{getDataFailure(c.reported, SQL_INVALID_HANDLE)});
    EXPECT_EQ(row.statement.getLastReturnCode(), SQL_INVALID_HANDLE);
    EXPECT_EQ(std::u16string(orEmpty(row.statement.getLastErrorText())), u"the read's own failure");
  }
}

// A text of many pieces, with characters of one to four UTF-8 bytes, so
// that cuts fall inside characters.
std::u16string mixedText(size_t repeats) {
  std::u16string out;
  for (size_t i = 0; i < repeats; ++i) out += u"aé€𝄞";
  return out;
}

TEST_F(ColumnExtractionOnStandIn, TextsArriveWholeHoweverTheDriverCutsThem) {
  const std::u16string text = mixedText(2000);  // 20000 bytes of UTF-8, 10000 code units
  struct CutCase {
    const char* label;
    bool wide;
    bool noTotal;
    bool wholeCharacters;
  };
  const CutCase cases[] = {
      {"UTF-8, length told", false, false, false},
      {"UTF-8, no total", false, true, false},
      {"UTF-8, pieces end before a split character", false, false, true},
      {"UTF-8, no total, pieces end before a split character", false, true, true},
      {"UTF-16, length told", true, false, false},
      {"UTF-16, no total", true, true, false},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.label);
    FakeColumn column = held(c.wide ? SQL_WLONGVARCHAR : SQL_LONGVARCHAR, c.wide ? SQL_C_WCHAR : SQL_C_CHAR,
                             c.wide ? utf16Bytes(text) : platform::utf16ToUtf8(text));
    column.noTotal = c.noTotal;
    column.wholeCharacters = c.wholeCharacters;
    for (VARTYPE type : {VARTYPE{VT_BSTR}, VARTYPE{VT_ARRAY | VT_BSTR}}) {
      Row row({column});
      GWCmnVariant value;
      ASSERT_EQ(extract(row.statement, type, &value), 1) << ::testing::PrintToString(traced());
      EXPECT_GT(row.log.asked.size(), 1u);  // it took more than one piece
      if (type == VT_BSTR) {
        EXPECT_TRUE(Value(value) == Value::text16(text));
      } else {
        EXPECT_TRUE(Value(value) == Value::array(VT_BSTR, {Value::text16(text)}));
      }
    }
  }
}

TEST_F(ColumnExtractionOnStandIn, TextPastTheLimitFailsTheColumn) {
  // 64 MiB and one byte more, made once.
  Row row({held(SQL_LONGVARCHAR, SQL_C_CHAR, std::string(kMaxColumnTextBytes + 1, 'a'))});
  GWCmnVariant value;
  EXPECT_EQ(extract(row.statement, VT_BSTR, &value), 0);
  EXPECT_EQ(traced(), std::vector<std::string>{getDataFailure(SQL_C_CHAR, SQL_ERROR)});
  EXPECT_EQ(Value(value), Value::text16(u"old value"));
}

}  // namespace
}  // namespace talvik::test
