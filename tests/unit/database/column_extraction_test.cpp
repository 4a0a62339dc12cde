// Column extraction driven on a stand-in statement that delivers a row the
// way an ODBC driver does: fixed-size values in the C type asked for, texts
// in pieces, NULL indicators and failed calls.  Shows which C type each item
// type reads, how the value is stored, the exact failure line of each read,
// and that a text arrives whole however the driver cuts it.
#include "database/column_extraction.h"

#include <gtest/gtest.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/odbc_result.h"
#include "database/statement_operations.h"
#include "support/host_trace_capture.h"
#include "support/scoped_utc_flag.h"
#include "support/test_value.h"
#include "support/value_conversion_support.h"

namespace talvik::test {
namespace {

constexpr uint32_t kHandle = 42;

// One column of the row, as the driver holds it.
struct StandInColumn {
  SQLSMALLINT sqlType = SQL_INTEGER;
  // The C type the value is held in: a read of another C type fails, as a
  // driver fails a conversion it does not make.
  SQLSMALLINT cType = SQL_C_SLONG;
  // The bytes of the value in that C type; for texts the code units (UTF-8,
  // or UTF-16 for SQL_C_WCHAR) without terminator.
  std::string bytes;
  bool null = false;
  // From the failAt-th read of the column on, every read answers failure.
  SQLRETURN failure = SQL_SUCCESS;
  int failAt = 1;
  // Texts: while a piece is cut, the driver answers SQL_NO_TOTAL instead of
  // the remaining length (the last piece tells its length).
  bool noTotal = false;
  // Texts: a cut piece ends before a UTF-8 character that would not fit
  // whole (the driver writes its terminator early).
  bool wholeCharacters = false;
};

template <typename T>
std::string raw(const T& value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}
std::string utf16Bytes(std::u16string_view text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
}

// A statement positioned on a row of StandInColumns.  It keeps the last return
// code and diagnostic as Statement does, so that a test sees what a caller
// would read after the extraction.
class StandInStatement final : public StatementOperations {
 public:
  explicit StandInStatement(std::vector<StandInColumn> columns)
      : columns_(std::move(columns)), offsets_(columns_.size(), 0), reads_(columns_.size(), 0) {}

  // Not used by the extraction.
  int32_t execute(const char16_t*) override { return kExecuteFailed; }
  int32_t executeAll(const std::vector<std::string>&) override { return kExecuteFailed; }
  int32_t getColumnCount() override { return static_cast<int32_t>(columns_.size()); }
  int64_t getRowCount() override { return 1; }
  bool fetch() override { return false; }
  bool fetchLast() override { return false; }

  const char16_t* getLastErrorText() const override { return text_.empty() ? nullptr : text_.c_str(); }
  int32_t getLastNativeError() const override { return native_; }
  SQLRETURN getLastReturnCode() const override { return lastReturnCode_; }

  // An earlier failure on the statement (a failed fetch, say).
  void failEarlier(SQLRETURN rc, const char16_t* text, int32_t native) { answer(rc, text, native); }

  SQLRETURN describeColumn(SQLUSMALLINT column, SQLSMALLINT* sqlType, SQLULEN* columnSize, SQLSMALLINT* decimalDigits,
                           SQLSMALLINT* nullable) override {
    if (column < 1 || column > columns_.size()) return answer(SQL_ERROR, u"Invalid descriptor index", 1);
    const StandInColumn& c = columns_[column - 1];
    if (sqlType != nullptr) *sqlType = c.sqlType;
    if (columnSize != nullptr) *columnSize = 255;  // a declared size the reads must not depend on
    if (decimalDigits != nullptr) *decimalDigits = 0;
    if (nullable != nullptr) *nullable = SQL_NULLABLE;
    return answer(describeAnswer, nullptr, 0);
  }

  SQLRETURN getData(SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER buffer, SQLLEN bufferLength,
                    SQLLEN* indicator) override {
    asked.push_back(cType);
    if (column < 1 || column > columns_.size()) return answer(SQL_ERROR, u"Invalid descriptor index", 2);
    const size_t at = column - 1;
    const StandInColumn& c = columns_[at];
    if (++reads_[at] >= c.failAt && c.failure != SQL_SUCCESS) {
      return answer(c.failure, u"the read's own failure", 3);
    }
    if (cType != c.cType) return answer(SQL_ERROR, u"Restricted data type attribute violation", 4);
    if (c.null) {
      *indicator = SQL_NULL_DATA;
      return answer(SQL_SUCCESS, nullptr, 0);
    }
    if (cType != SQL_C_CHAR && cType != SQL_C_WCHAR) {
      // A fixed-size value: the buffer must hold it whole.
      if (bufferLength != 0 && static_cast<size_t>(bufferLength) < c.bytes.size()) {
        ADD_FAILURE() << "a buffer of " << bufferLength << " bytes for a value of " << c.bytes.size();
        return answer(SQL_ERROR, u"buffer too small", 5);
      }
      std::memcpy(buffer, c.bytes.data(), c.bytes.size());
      *indicator = static_cast<SQLLEN>(c.bytes.size());
      return answer(SQL_SUCCESS, nullptr, 0);
    }
    return textPiece(at, cType == SQL_C_WCHAR ? 2 : 1, static_cast<char*>(buffer), bufferLength, indicator);
  }

  SQLRETURN describeAnswer = SQL_SUCCESS;
  std::vector<SQLSMALLINT> asked;  // the C types of the reads, in order

 private:
  // The next piece of a text, as SQLGetData delivers it: as many whole code
  // units as fit before the terminator, the length still to come (before
  // this piece) as indicator, SQL_SUCCESS_WITH_INFO while more remains, and
  // SQL_NO_DATA once all was delivered.
  SQLRETURN textPiece(size_t at, size_t unit, char* buffer, SQLLEN bufferLength, SQLLEN* indicator) {
    const StandInColumn& c = columns_[at];
    size_t& offset = offsets_[at];
    if (offset == c.bytes.size() && reads_[at] > 1) return answer(SQL_NO_DATA, nullptr, 0);
    const size_t remaining = c.bytes.size() - offset;
    const size_t room = bufferLength >= static_cast<SQLLEN>(unit) ? (bufferLength / unit - 1) * unit : 0;
    size_t n = std::min(room, remaining);
    if (c.wholeCharacters && n < remaining) {
      while (n > 0 && (static_cast<unsigned char>(c.bytes[offset + n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(buffer, c.bytes.data() + offset, n);
    if (bufferLength >= static_cast<SQLLEN>(unit)) std::memset(buffer + n, 0, unit);
    *indicator = c.noTotal && n < remaining ? SQL_NO_TOTAL : static_cast<SQLLEN>(remaining);
    offset += n;
    return answer(n < remaining ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS, nullptr, 0);
  }

  SQLRETURN answer(SQLRETURN rc, const char16_t* text, int32_t native) {
    lastReturnCode_ = rc;
    if (failed(rc)) {
      text_ = text != nullptr ? text : u"";
      native_ = native;
    }
    return rc;
  }

  std::vector<StandInColumn> columns_;
  std::vector<size_t> offsets_;
  std::vector<int> reads_;
  SQLRETURN lastReturnCode_ = SQL_SUCCESS;
  std::u16string text_;
  int32_t native_ = 0;
};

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
  return std::to_string(kHandle) + " " + std::to_string(level) + " Talvik - ConnectionManager: " + text;
}
std::string getDataFailure(SQLSMALLINT cType, SQLRETURN rc) {
  return line(0, std::string("SQLGetData for ") + cTypeName(cType) + " failed with Errorcode: " + std::to_string(rc));
}

class ColumnExtractionOnStandIn : public ::testing::Test {
 protected:
  ColumnExtractionOnStandIn() : task_(makeTask(1)) { task_->setArraySeparator(u"|"); }

  // Extracts column 1 of a row of one column into an item of the type.
  int32_t extract(StandInStatement& statement, VARTYPE type, GWCmnVariant* value) {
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
};

// Each item type reads its C type and stores what was delivered; the same
// read failing traces the line that names that C type, with the code the
// read answered, and leaves the item as it was; a NULL empties the item.
TEST_F(ColumnExtractionOnStandIn, EachItemTypeReadsItsCTypeAndNamesItWhenTheReadFails) {
  const ReadCase cases[] = {
      {VT_I2, SQL_SMALLINT, SQL_C_SSHORT, raw<SQLSMALLINT>(-300), Value::i2(-300)},
      {VT_I4, SQL_INTEGER, SQL_C_SLONG, raw<SQLINTEGER>(-123456), Value::i4(-123456)},
      {VT_INT, SQL_INTEGER, SQL_C_SLONG, raw<SQLINTEGER>(-7), intValue(-7)},
      {VT_R4, SQL_REAL, SQL_C_FLOAT, raw<SQLREAL>(1.5f), Value::r4(1.5f)},
      {VT_R8, SQL_DOUBLE, SQL_C_DOUBLE, raw<SQLDOUBLE>(1234.5625), Value::r8(1234.5625)},
      {VT_BOOL, SQL_INTEGER, SQL_C_BIT, raw<unsigned char>(5), Value::boolean(true)},
      {VT_BOOL, SQL_INTEGER, SQL_C_BIT, raw<unsigned char>(0), Value::boolean(false)},
      {VT_I1, SQL_TINYINT, SQL_C_STINYINT, raw<signed char>(-100), Value::i1(-100)},
      {VT_UI1, SQL_TINYINT, SQL_C_UTINYINT, raw<unsigned char>(200), Value::ui1(200)},
      {VT_UI2, SQL_INTEGER, SQL_C_USHORT, raw<SQLUSMALLINT>(65535), Value::ui2(65535)},
      {VT_UI4, SQL_BIGINT, SQL_C_ULONG, raw<SQLUINTEGER>(4000000000u), Value::ui4(4000000000u)},
      {VT_UINT, SQL_BIGINT, SQL_C_ULONG, raw<SQLUINTEGER>(4000000000u), uintValue(4000000000u)},
      {VT_I8, SQL_BIGINT, SQL_C_SBIGINT, raw<SQLBIGINT>(INT64_MIN), Value::i8(INT64_MIN)},
      {VT_UI8, SQL_BIGINT, SQL_C_UBIGINT, raw<SQLUBIGINT>(UINT64_MAX), Value::ui8(UINT64_MAX)},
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
      // Dates by their C types, or as texts in the task's format (a wide
      // fixed-length column among them, read as UTF-8).
      {VT_DATE, SQL_TYPE_DATE, SQL_C_TYPE_DATE, raw(SQL_DATE_STRUCT{2024, 5, 6}),
       Value::date(oleDate({2024, 5, 0, 6, 0, 0, 0, 0}))},
      {VT_DATE, SQL_TYPE_TIME, SQL_C_TYPE_TIME, raw(SQL_TIME_STRUCT{7, 30, 0}), Value::date(0.3125)},
      {VT_DATE, SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, raw(SQL_TIMESTAMP_STRUCT{2020, 5, 6, 7, 8, 9, 250000000}),
       Value::date(oleDate({2020, 5, 0, 6, 7, 8, 9, 250}))},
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
    SCOPED_TRACE(typeName(c.itemType) + " from SQL type " + std::to_string(c.sqlType));
    GWCmnVariant value;
    {
      StandInStatement statement({{c.sqlType, c.cType, c.delivered}});
      EXPECT_EQ(extract(statement, c.itemType, &value), 1);
      EXPECT_EQ(Value(value), c.expected);
      EXPECT_EQ(traced(), std::vector<std::string>{});
      ASSERT_FALSE(statement.asked.empty());
      EXPECT_EQ(statement.asked.front(), c.cType);
    }
    for (SQLRETURN rc : {SQLRETURN{SQL_ERROR}, SQLRETURN{SQL_NO_DATA}, SQLRETURN{SQL_INVALID_HANDLE}}) {
      StandInColumn failing{c.sqlType, c.cType, c.delivered};
      failing.failure = rc;
      StandInStatement statement({failing});
      EXPECT_EQ(extract(statement, c.itemType, &value), 0);
      EXPECT_EQ(traced(), std::vector<std::string>{getDataFailure(c.cType, rc)});
      EXPECT_EQ(Value(value), Value(itemOfType(c.itemType)));
    }
    {
      StandInColumn nullColumn{c.sqlType, c.cType, ""};
      nullColumn.null = true;
      StandInStatement statement({nullColumn});
      EXPECT_EQ(extract(statement, c.itemType, &value), 1);
      EXPECT_EQ(Value(value), Value::empty());
      EXPECT_EQ(traced(), std::vector<std::string>{});
    }
  }
}

TEST_F(ColumnExtractionOnStandIn, FailuresOfTheColumnAndOfWhatWasRead) {
  struct FailureCase {
    const char* label;
    VARTYPE itemType;
    StandInColumn column;
    std::string line;
  };
  const FailureCase cases[] = {
      {"currency text that is no number",
       VT_CY,
       {SQL_DECIMAL, SQL_C_CHAR, "twelve"},
       line(0, "SQLGetData for SQL_C_CHAR failed with Errorcode: -1")},
      {"currency past its range",
       VT_CY,
       {SQL_DECIMAL, SQL_C_CHAR, "1000000000000000"},
       line(0, "SQLGetData for SQL_C_CHAR failed with Errorcode: -1")},
      {"date text not in the task's format",
       VT_DATE,
       {SQL_VARCHAR, SQL_C_CHAR, "06.05.2024"},
       line(0, "Failed to convert String to DateTime.")},
      {"dispatch item",
       VT_DISPATCH,
       {SQL_INTEGER, SQL_C_SLONG, raw<SQLINTEGER>(1)},
       line(1, "Item is not mapped for datatype: 9")},
      {"error item",
       VT_ERROR,
       {SQL_INTEGER, SQL_C_SLONG, raw<SQLINTEGER>(1)},
       line(1, "Item is not mapped for datatype: 10")},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    StandInStatement statement({c.column});
    GWCmnVariant value;
    EXPECT_EQ(extract(statement, c.itemType, &value), 0);
    EXPECT_EQ(traced(), std::vector<std::string>{c.line});
    if (c.itemType == VT_DISPATCH || c.itemType == VT_ERROR) {
      // An item type that is not mapped reads nothing.
      EXPECT_TRUE(statement.asked.empty());
      EXPECT_EQ(value.vt, c.itemType);
    } else {
      EXPECT_EQ(Value(value), Value(itemOfType(c.itemType)));
    }
  }

  // A column that cannot be described is not read.
  StandInStatement statement({{SQL_INTEGER, SQL_C_SLONG, raw<SQLINTEGER>(1)}});
  GWCmnVariant value = itemOfType(VT_I4);
  trace_.clear();
  EXPECT_EQ(extractColumn(kHandle, *task_, statement, 2, &value), 0);
  EXPECT_EQ(traced(), std::vector<std::string>{line(0, "SQLDescribeCol failed with Errorcode: -1")});
  EXPECT_TRUE(statement.asked.empty());
}

// The line of a failed read carries the code that read answered: not that
// of the description before it (which succeeded with information), nor of
// an earlier failure on the statement, nor of an earlier piece of the same
// text; and the statement's stored error is the read's own.
TEST_F(ColumnExtractionOnStandIn, AFailedReadReportsItsOwnCode) {
  struct OwnCodeCase {
    const char* label;
    VARTYPE itemType;
    StandInColumn column;
    SQLSMALLINT reported;
  };
  StandInColumn secondPiece{SQL_VARCHAR, SQL_C_CHAR, std::string(5000, 'x')};
  secondPiece.failure = SQL_INVALID_HANDLE;
  secondPiece.failAt = 2;
  StandInColumn firstRead{SQL_INTEGER, SQL_C_SLONG, raw<SQLINTEGER>(1)};
  firstRead.failure = SQL_INVALID_HANDLE;
  const OwnCodeCase cases[] = {
      {"fixed-size value", VT_I4, firstRead, SQL_C_SLONG},
      {"second piece of a text", VT_BSTR, secondPiece, SQL_C_CHAR},
  };
  for (const OwnCodeCase& c : cases) {
    SCOPED_TRACE(c.label);
    StandInStatement statement({c.column});
    statement.failEarlier(SQL_ERROR, u"an earlier failure", 77);
    statement.describeAnswer = SQL_SUCCESS_WITH_INFO;
    GWCmnVariant value;
    EXPECT_EQ(extract(statement, c.itemType, &value), 0);
    EXPECT_EQ(traced(), std::vector<std::string>{getDataFailure(c.reported, SQL_INVALID_HANDLE)});
    EXPECT_EQ(statement.getLastReturnCode(), SQL_INVALID_HANDLE);
    EXPECT_EQ(std::u16string(orEmpty(statement.getLastErrorText())), u"the read's own failure");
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
    StandInColumn column;
    column.sqlType = c.wide ? SQL_WLONGVARCHAR : SQL_LONGVARCHAR;
    column.cType = c.wide ? SQL_C_WCHAR : SQL_C_CHAR;
    column.bytes = c.wide ? utf16Bytes(text) : platform::utf16ToUtf8(text);
    column.noTotal = c.noTotal;
    column.wholeCharacters = c.wholeCharacters;
    for (VARTYPE type : {VARTYPE{VT_BSTR}, VARTYPE{VT_ARRAY | VT_BSTR}}) {
      StandInStatement statement({column});
      GWCmnVariant value;
      ASSERT_EQ(extract(statement, type, &value), 1) << ::testing::PrintToString(traced());
      EXPECT_GT(statement.asked.size(), 1u);  // it took more than one piece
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
  std::vector<StandInColumn> row(1);
  row[0].sqlType = SQL_LONGVARCHAR;
  row[0].cType = SQL_C_CHAR;
  row[0].bytes.assign(kMaxColumnTextBytes + 1, 'a');
  StandInStatement statement(std::move(row));
  GWCmnVariant value;
  EXPECT_EQ(extract(statement, VT_BSTR, &value), 0);
  EXPECT_EQ(traced(), std::vector<std::string>{getDataFailure(SQL_C_CHAR, SQL_ERROR)});
  EXPECT_EQ(Value(value), Value::text16(u"old value"));
}

}  // namespace
}  // namespace talvik::test
