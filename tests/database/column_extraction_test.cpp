// Column extraction on real servers: SELECTs run through Statement, the last
// row's columns read into items of every supported type, as the execution of
// an action does it.
#include "database/column_extraction.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "database/connection.h"
#include "support/database_support.h"
#include "database/helper.h"
#include "database/odbc_result.h"
#include "database/on_server.h"
#include "database/statement.h"
#include "support/host_trace_capture.h"
#include "support/published_lines.h"
#include "support/scoped_time_zone.h"
#include "support/scoped_utc_flag.h"
#include "support/test_value.h"
#include "support/value_conversion_support.h"

namespace talvik::test {
namespace {

using talvik::testing::settings;
using talvik::testing::toUtf8;

constexpr uint32_t kHandle = 5;

using test::kMariaDb;
using test::kPostgres;
using test::kSqlite;
constexpr unsigned kAll = test::kEveryServer;

// The row every test reads, column by column:
//   big_min big_max ubig i pos tiny r8 r4 dnum dec_half dec_big cyint numtxt
//   txt arr b b0 d t ts dtxt nul nultxt
const char16_t* const kValues =
    u"-9223372036854775808, 9223372036854775807, %s, -123456, 200, -100, 1234.5625, 1.5, 12.75, 0.00015, "
    u"1000000000000000, 1275, '12.75', %s, '1|2|3', %s, %s, '2024-05-06', '07:30:00', "
    u"'2020-05-06 07:08:09.250', '2024-05-06 07:08:09.250123', NULL, NULL";

// What the tests write differently for each server.
struct Source {
  const char16_t* createTable;
  const char16_t* ubig;  // the largest UI8, where the server has a type for it
  // "Grüße, € 𝄞", and "aé€𝄞" (1- to 4-byte characters of UTF-8), as SQL
  // expressions: the SQLite driver mangles non-ASCII characters of
  // statement texts, so there the server makes them.
  const char16_t* txt;
  const char16_t* unit;
  const char16_t* bitTrue;
  const char16_t* bitFalse;
  const char16_t* createLongText;
  const char16_t* longTextOf;  // %s: the text, %d: how many times
};

const test::PerServer<Source> kSources = {
    {
     u"CREATE TEMPORARY TABLE talvik_x (big_min BIGINT, big_max BIGINT, ubig BIGINT UNSIGNED, i INTEGER, pos INTEGER, "
     u"tiny TINYINT, r8 DOUBLE, r4 FLOAT, dnum DECIMAL(20,6), dec_half DECIMAL(20,6), dec_big DECIMAL(20,0), "
     u"cyint BIGINT, numtxt VARCHAR(40), txt VARCHAR(200), arr VARCHAR(200), b BIT(1), b0 BIT(1), d DATE, t TIME, "
     u"ts DATETIME(3), dtxt VARCHAR(40), nul INTEGER, nultxt VARCHAR(10)) CHARACTER SET utf8mb4",
     u"18446744073709551615", u"'Grüße, € 𝄞'", u"'aé€𝄞'", u"b'1'", u"b'0'",
     u"CREATE TEMPORARY TABLE talvik_long (v LONGTEXT) CHARACTER SET utf8mb4", u"REPEAT(%s, %d)"},
    {
     u"CREATE TEMPORARY TABLE talvik_x (big_min BIGINT, big_max BIGINT, ubig NUMERIC(20), i INTEGER, pos INTEGER, "
     u"tiny SMALLINT, r8 DOUBLE PRECISION, r4 REAL, dnum NUMERIC(20,6), dec_half NUMERIC(20,6), "
     u"dec_big NUMERIC(20,0), cyint BIGINT, numtxt VARCHAR(40), txt VARCHAR(200), arr VARCHAR(200), b BOOLEAN, "
     u"b0 BOOLEAN, d DATE, t TIME, ts TIMESTAMP(3), dtxt VARCHAR(40), nul INTEGER, nultxt VARCHAR(10))",
     u"18446744073709551615", u"'Grüße, € 𝄞'", u"'aé€𝄞'", u"TRUE", u"FALSE",
     u"CREATE TEMPORARY TABLE talvik_long (v TEXT)", u"repeat(%s, %d)"},
    {
     u"CREATE TEMPORARY TABLE talvik_x (big_min BIGINT, big_max BIGINT, ubig BIGINT, i INTEGER, pos INTEGER, "
     u"tiny TINYINT, r8 DOUBLE, r4 FLOAT, dnum DECIMAL(20,6), dec_half DECIMAL(20,6), dec_big DECIMAL(20,0), "
     u"cyint BIGINT, numtxt VARCHAR(40), txt VARCHAR(200), arr VARCHAR(200), b BIT, b0 BIT, d DATE, t TIME, "
     u"ts TIMESTAMP, dtxt VARCHAR(40), nul INTEGER, nultxt VARCHAR(10))",
     u"NULL", u"char(71, 114, 252, 223, 101, 44, 32, 8364, 32, 119070)", u"char(97, 233, 8364, 119070)", u"1", u"0",
     u"CREATE TEMPORARY TABLE talvik_long (v TEXT)", u"replace(hex(zeroblob(%d)), '00', %s)"},
};


std::u16string format16(const char16_t* fmt, std::initializer_list<const char16_t*> args) {
  std::u16string out;
  auto arg = args.begin();
  for (const char16_t* p = fmt; *p != 0; ++p) {
    if (p[0] == u'%' && p[1] == u's' && arg != args.end()) {
      out += *arg++;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

double oleDate(const platform::SYSTEMTIME& t) {
  double d = 0;
  EXPECT_EQ(systemTimeToDate(t, &d), 1);
  return d;
}

// An item's current value of the type: what the host reports and the
// extraction overwrites.  A text item holds an old text, so a value stored
// over it must free it.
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

class ColumnExtraction : public testing::OnServer {
 protected:
  void SetUp() override {
    testing::OnServer::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    task_ = connectTask(dataSource());
    ASSERT_NE(task_->getConnection(), nullptr);
    Statement create(connection());
    ASSERT_EQ(create.execute(source().createTable), kExecuteSucceeded) << toUtf8(create.getLastErrorText());
    std::u16string insert =
        u"INSERT INTO talvik_x VALUES (" +
        format16(kValues, {source().ubig, source().txt, source().bitTrue, source().bitFalse}) + u")";
    Statement fill(connection());
    ASSERT_EQ(fill.execute(insert.c_str()), kExecuteSucceeded) << toUtf8(fill.getLastErrorText());
    trace_.clear();
  }

  // A task as a DBR line makes it, connected to the data source.
  GWCmnRef<ConfigDbTask> connectTask(const std::u16string& dsn) {
    GWCmnRef<ConfigDbTask> task = makeTask(1, u"YYYY-mm-dd HH:MM:SS.FFFFFF");
    task->setName(u"Conn1");
    task->setConnectionType(u"ODBC DSN");
    task->setDataSourceName(dsn.c_str());
    task->setUserName(settings().user.c_str());
    task->setPassword(Helper::encipherPassword(settings().password).c_str());
    task->setArraySeparator(u"|");
    task->setEnabled(1);
    task->setValid();
    EXPECT_EQ(task->connect(), 1);
    return task;
  }

  Connection& connection() { return *task_->getConnection(); }

  // Runs the query, moves to its last row and extracts column 1 into an
  // item of the type, by the settings of the task (the test's own task when
  // none is given).  The result of extractColumn; the value in *out.
  int32_t extract(const std::u16string& query, VARTYPE type, GWCmnVariant* out, ConfigDbTask* task = nullptr) {
    ConfigDbTask& t = task != nullptr ? *task : *task_;
    Statement select(connection());
    EXPECT_EQ(select.execute(query.c_str()), kExecuteSucceeded) << toUtf8(select.getLastErrorText());
    EXPECT_TRUE(select.fetchLast()) << toUtf8(select.getLastErrorText());
    *out = itemOfType(type);
    return extractColumn(kHandle, t, select, 1, out);
  }
  int32_t extractFrom(const char16_t* column, VARTYPE type, GWCmnVariant* out) {
    return extract(std::u16string(u"SELECT ") + column + u" FROM talvik_x", type, out);
  }

  std::vector<std::string> traced() const {
    std::vector<std::string> out;
    for (const HostLine& line : trace_.lines()) {
      out.push_back(std::to_string(line.context) + " " + std::to_string(line.level) + " " + line.text);
    }
    return out;
  }

  void TearDown() override {
    if (task_) task_->getConnection()->disconnect();
    testing::OnServer::TearDown();
  }

  const Source& source() const { return server().pick(kSources); }

  HostTraceCapture trace_;
  GWCmnRef<ConfigDbTask> task_;
  ScopedUtcFlag flag_{1};
};

struct ColumnCase {
  const char16_t* column;
  VARTYPE type;
  Value expected;                 // VT_EMPTY with a failure: the column fails
  std::optional<std::string> failure = std::nullopt;  // the line of a failing column ("": none)
  unsigned sources = kAll;
};

TEST_P(ColumnExtraction, ColumnsIntoItemsOfEveryType) {
  const ColumnCase cases[] = {
      // Integers, 64-bit ones exact at their extremes.
      {u"big_min", VT_I8, Value::i8(INT64_MIN)},
      {u"big_max", VT_I8, Value::i8(INT64_MAX)},
      {u"ubig", VT_UI8, Value::ui8(UINT64_MAX), std::nullopt, kMariaDb | kPostgres},
      {u"big_max", VT_UI8, Value::ui8(INT64_MAX)},
      {u"i", VT_I4, Value::i4(-123456)},
      {u"i", VT_INT, intValue(-123456)},
      {u"i", VT_I8, Value::i8(-123456)},
      {u"pos", VT_UI1, Value::ui1(200)},
      {u"pos", VT_UI2, Value::ui2(200)},
      {u"pos", VT_UI4, Value::ui4(200)},
      {u"pos", VT_UINT, uintValue(200)},
      {u"pos", VT_I2, Value::i2(200)},
      {u"tiny", VT_I1, Value::i1(-100)},
      // Floating values.
      {u"r8", VT_R8, Value::r8(1234.5625)},
      {u"r8", VT_R4, Value::r4(1234.5625f)},
      {u"r4", VT_R4, Value::r4(1.5f)},
      {u"i", VT_R8, Value::r8(-123456.0)},
      {u"dnum", VT_R8, Value::r8(12.75)},
      // Currency: integer columns are the internal value, every other
      // number is read exactly.
      {u"cyint", VT_CY, Value::currency(1275)},
      {u"dnum", VT_CY, Value::currency(127500)},
      {u"r8", VT_CY, Value::currency(12345625)},
      {u"numtxt", VT_CY, Value::currency(127500)},
      {u"dec_half", VT_CY, Value::currency(2)},
      // Past the currency's range: the read succeeded, the value does not
      // convert, and the caller reports it.
      {u"dec_big", VT_CY, {}, ""},
      // Texts, from text and number columns.
      {u"txt", VT_BSTR, Value::text16(u"Grüße, € 𝄞")},
      {u"i", VT_BSTR, Value::text16(u"-123456")},
      // Arrays divided by the connection's separator.
      {u"arr", VT_ARRAY | VT_I4, {}, std::nullopt},  // filled below
      // Dates: date, time and timestamp columns and a text read by the mask
      // (six F: milliseconds from the first three digits).
      {u"d", VT_DATE, Value::date(oleDate({2024, 5, 0, 6, 0, 0, 0, 0}))},
      {u"t", VT_DATE, Value::date(0.3125)},
      {u"ts", VT_DATE, Value::date(oleDate({2020, 5, 0, 6, 7, 8, 9, 250}))},
      {u"dtxt", VT_DATE, Value::date(oleDate({2024, 5, 0, 6, 7, 8, 9, 250}))},
      {u"txt", VT_DATE, {}, test::traceLine(published::kTraceDateConversionFailed)},
      // NULL columns leave an empty value, whatever the item's type.
      {u"nul", VT_I4, {}},
      {u"nul", VT_CY, {}},
      {u"nul", VT_DATE, {}},
      {u"nultxt", VT_BSTR, {}},
      {u"nultxt", VT_ARRAY | VT_I4, {}},
      {u"nul", VT_ARRAY | VT_BSTR, {}},
      // Types no column is read into.
      {u"i", VT_DISPATCH, {}, test::traceLine(published::kTraceTypeNotMapped, {"9"})},
      {u"i", VT_ERROR, {}, test::traceLine(published::kTraceTypeNotMapped, {"10"})},
  };
  for (const ColumnCase& c : cases) {
    if ((c.sources & server().kind) == 0) continue;
    SCOPED_TRACE(toUtf8(c.column) + " into " + typeName(c.type));
    trace_.clear();
    GWCmnVariant value;
    int32_t result = extractFrom(c.column, c.type, &value);
    if (c.failure.has_value()) {
      EXPECT_EQ(result, 0);
      if (c.failure->empty()) {
        EXPECT_EQ(traced(), std::vector<std::string>{});
        continue;
      }
      uint32_t level = c.failure->starts_with(test::traceLine(published::kTraceTypeNotMapped)) ? 1 : 0;
      EXPECT_EQ(traced(),
                std::vector<std::string>{std::to_string(kHandle) + " " + std::to_string(level) + " " + *c.failure});
      continue;
    }
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(traced().empty()) << ::testing::PrintToString(traced());
    if ((c.type & VT_ARRAY) != 0 && c.column == std::u16string(u"arr")) {
      EXPECT_EQ(Value(value), Value::array(VT_I4, {Value::i4(1), Value::i4(2), Value::i4(3)}));
    } else {
      EXPECT_EQ(Value(value), c.expected);
    }
  }
}

TEST_P(ColumnExtraction, SeveralColumnsOfTheLastRow) {
  Statement more(connection());
  ASSERT_EQ(more.execute(u"INSERT INTO talvik_x (i, txt, arr) VALUES (7, 'last', '4|5')"), kExecuteSucceeded);
  Statement select(connection());
  ASSERT_EQ(select.execute(u"SELECT i, txt, arr, nul FROM talvik_x ORDER BY i"), kExecuteSucceeded);
  ASSERT_TRUE(select.fetchLast());
  std::vector<GWCmnVariant> items = {itemOfType(VT_I4), itemOfType(VT_BSTR), itemOfType(VT_ARRAY | VT_UI2),
                                     GWCmnVariant(Value::i4(99).variant())};
  for (uint16_t c = 1; c <= items.size(); ++c) {
    EXPECT_EQ(extractColumn(kHandle, *task_, select, c, &items[c - 1]), 1) << c;
  }
  EXPECT_EQ(Value(items[0]), Value::i4(7));
  EXPECT_EQ(Value(items[1]), Value::text16(u"last"));
  EXPECT_EQ(Value(items[2]), Value::array(VT_UI2, {Value::ui2(4), Value::ui2(5)}));
  EXPECT_EQ(Value(items[3]), Value::empty());
  // A column past the result is no column.
  GWCmnVariant extra = itemOfType(VT_I4);
  EXPECT_EQ(extractColumn(kHandle, *task_, select, 5, &extra), 0);
  ASSERT_EQ(traced().size(), 1u);
  EXPECT_EQ(traced()[0].rfind("5 0 " + test::traceLine(published::kTraceDescribeColFailed), 0), 0u) << traced()[0];
  // The statement holds the failed description's own code and diagnostic,
  // not what the successful fetch left.
  EXPECT_EQ(select.getLastReturnCode(), SQL_ERROR);
  EXPECT_NE(std::u16string(orEmpty(select.getLastErrorText())), u"");
}

TEST_P(ColumnExtraction, BitColumnsWithAndWithoutReplaceBool) {
  if (server().kind == kPostgres) {
    // psqlODBC reports booleans as text ("1", "0") by default: they read
    // as numbers, not through the bit road.
    GWCmnVariant value;
    EXPECT_EQ(extractFrom(u"b", VT_BOOL, &value), 1);
    EXPECT_EQ(Value(value), Value::boolean(true));
    EXPECT_EQ(extractFrom(u"b0", VT_I4, &value), 1);
    EXPECT_EQ(Value(value), Value::i4(0));
    return;
  }
  struct BitCase {
    const char16_t* column;
    VARTYPE type;
    Value plain;
    Value replaced;  // with REPLACE_BOOL
  };
  const BitCase cases[] = {
      {u"b", VT_BSTR, Value::text16(u"1"), Value::text16(u"-1")}, {u"b", VT_I4, Value::i4(1), Value::i4(-1)},
      {u"b", VT_R8, Value::r8(1.0), Value::r8(-1.0)},         {u"b", VT_BOOL, Value::boolean(true), Value::boolean(true)},
      {u"b0", VT_BSTR, Value::text16(u"0"), Value::text16(u"0")}, {u"b0", VT_BOOL, Value::boolean(false), Value::boolean(false)},
      {u"b", VT_UI1, Value::ui1(1), {}},  // -1 does not fit
  };
  GWCmnRef<ConfigDbTask> replacing = makeTask(1);
  replacing->setReplaceBool();
  for (const BitCase& c : cases) {
    SCOPED_TRACE(toUtf8(c.column) + " into " + typeName(c.type));
    GWCmnVariant value;
    EXPECT_EQ(extractFrom(c.column, c.type, &value), 1);
    EXPECT_EQ(Value(value), c.plain);
    trace_.clear();
    std::u16string query = std::u16string(u"SELECT ") + c.column + u" FROM talvik_x";
    int32_t result = extract(query, c.type, &value, replacing.get());
    if (c.replaced.isEmpty()) {
      EXPECT_EQ(result, 0);
      ASSERT_EQ(traced().size(), 1u);
      EXPECT_EQ(traced()[0].rfind("5 0 convertWriteStringToVariant: cannot convert string to specified type: ", 0), 0u);
    } else {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(Value(value), c.replaced);
    }
  }
  // Without a separator a bit never becomes an array.
  GWCmnVariant array;
  EXPECT_EQ(extractFrom(u"b", VT_ARRAY | VT_I4, &array), 0);
}

TEST_P(ColumnExtraction, DatesInLocalTimeInAZoneWithDaylightSaving) {
  ScopedTimeZone zone("Europe/Berlin");
  GWCmnRef<ConfigDbTask> local = makeTask(0, u"YYYY-mm-dd HH:MM:SS.FFFFFF");
  Statement more(connection());
  ASSERT_EQ(more.execute(u"INSERT INTO talvik_x (i, d, ts, dtxt) VALUES (1000, '2024-01-15', "
                         u"'2024-12-31 23:30:00.500', '2024-07-01 12:00:00.999999')"),
            kExecuteSucceeded);
  struct DateCase {
    const char16_t* column;
    double expected;
  };
  // Read as UTC, shown in local time: +1 h in winter, +2 h in summer; a
  // time of day stays as it was.
  const DateCase cases[] = {
      {u"d", oleDate({2024, 1, 0, 15, 1, 0, 0, 0})},
      {u"ts", oleDate({2025, 1, 0, 1, 0, 30, 0, 500})},
      {u"dtxt", oleDate({2024, 7, 0, 1, 14, 0, 0, 999})},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(toUtf8(c.column));
    GWCmnVariant value;
    std::u16string query = std::u16string(u"SELECT ") + c.column + u" FROM talvik_x WHERE i = 1000";
    EXPECT_EQ(extract(query, VT_DATE, &value, local.get()), 1);
    ASSERT_EQ(value.vt, VT_DATE);
    EXPECT_NEAR(value.u.date, c.expected, 1e-9);
  }
  GWCmnVariant time;
  EXPECT_EQ(extract(u"SELECT t FROM talvik_x WHERE i = -123456", VT_DATE, &time, local.get()), 1);
  EXPECT_EQ(Value(time), Value::date(0.3125));
}

// A text of n bytes of UTF-8 whose characters are 1 to 4 bytes long, so
// that piece boundaries fall inside characters.
std::u16string mixedText(size_t repeats) {
  std::u16string unit = u"aé€𝄞";  // 10 bytes of UTF-8
  std::u16string out;
  out.reserve(unit.size() * repeats);
  for (size_t i = 0; i < repeats; ++i) out += unit;
  return out;
}

std::u16string longTextQuery(const Source& s, size_t repeats, const char16_t* unit) {
  std::u16string count = platform::utf8ToUtf16(std::to_string(repeats));
  std::u16string out;
  for (const char16_t* p = s.longTextOf; *p != 0; ++p) {
    if (p[0] == u'%' && p[1] == u's') {
      out += unit;
      ++p;
    } else if (p[0] == u'%' && p[1] == u'd') {
      out += count;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

TEST_P(ColumnExtraction, OneMebibyteTextIsReadWhole) {
  constexpr size_t kRepeats = 1024 * 1024 / 10 + 1;  // just over 1 MiB of UTF-8
  const std::u16string expected = mixedText(kRepeats);
  Statement create(connection());
  ASSERT_EQ(create.execute(source().createLongText), kExecuteSucceeded) << toUtf8(create.getLastErrorText());
  std::u16string fill = u"INSERT INTO talvik_long SELECT " + longTextQuery(source(), kRepeats, source().unit);
  Statement insert(connection());
  ASSERT_EQ(insert.execute(fill.c_str()), kExecuteSucceeded) << toUtf8(insert.getLastErrorText());

  // From a long-text column (declared at 1 GiB, 8190 or 65536 bytes), and
  // from an expression, which some drivers declare at 255 or 0.
  for (const std::u16string& query : {std::u16string(u"SELECT v FROM talvik_long"),
                                      u"SELECT " + longTextQuery(source(), kRepeats, source().unit)}) {
    SCOPED_TRACE(toUtf8(query.substr(0, 40)));
    GWCmnVariant value;
    ASSERT_EQ(extract(query, VT_BSTR, &value), 1) << ::testing::PrintToString(traced());
    ASSERT_EQ(value.vt, VT_BSTR);
    std::u16string got(value.u.bstrVal, SysStringLen(value.u.bstrVal));
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "first difference at "
                                 << std::mismatch(got.begin(), got.end(), expected.begin(), expected.end()).first -
                                        got.begin();
    // The same text as array elements: the whole column is divided.
    GWCmnVariant array;
    ASSERT_EQ(extract(query, VT_ARRAY | VT_BSTR, &array), 1);
    ASSERT_EQ(array.u.parray->cElements, 1u);
  }
}

// The limit is tested where the text is made without a server: 64 MiB
// through a socket would cost more than it shows.
class ColumnTextLimit : public ColumnExtraction {};

TEST_P(ColumnTextLimit, TextPastTheLimitFailsTheColumn) {
  // 64 MiB and one byte more.
  std::u16string query = u"SELECT " + longTextQuery(source(), kMaxColumnTextBytes / 2 + 1, u"'ab'");
  GWCmnVariant value;
  EXPECT_EQ(extract(query, VT_BSTR, &value), 0);
  EXPECT_EQ(traced(),
            std::vector<std::string>{"5 0 " + test::traceLine(published::kTraceGetDataFailed, {"SQL_C_CHAR", "-1"})});
  EXPECT_EQ(Value(value), Value::text16(u"old value"));
}

TALVIK_ON_SERVERS(ColumnExtraction, kAll);
INSTANTIATE_TEST_SUITE_P(InProcess, ColumnTextLimit, ::testing::ValuesIn(test::testServers(kSqlite)),
                         [](const auto& info) { return std::string(info.param.name); });

// On an Oracle connection 64-bit items hold 32-bit values, read wide and
// checked: what does not fit fails (the driver's kind comes from a MariaDB
// data source whose driver section names Oracle as well as MySQL).
TEST(ColumnExtractionOnOracleKind, SixtyFourBitItemsHold32BitValues) {
  const std::u16string& dsn = settings().mariaDbMixed;
  if (dsn.empty()) TALVIK_SKIP_OR_FAIL("no mixed-driver data source: " + settings().setupProblem);
  TALVIK_REQUIRE_DATA_SOURCE(dsn);
  HostTraceCapture trace;
  ScopedUtcFlag flag(1);
  GWCmnRef<ConfigDbTask> task = makeTask(1);
  task->setName(u"Ora");
  task->setConnectionType(u"DSN");
  task->setDataSourceName(dsn.c_str());
  task->setUserName(settings().user.c_str());
  task->setPassword(Helper::encipherPassword(settings().password).c_str());
  task->setValid();
  ASSERT_EQ(task->connect(), 1);
  Connection& connection = *task->getConnection();
  ASSERT_EQ(connection.getDatabaseKind(), DatabaseKind::Oracle);

  struct OracleCase {
    const char16_t* query;
    VARTYPE type;
    std::optional<Value> expected;  // nothing: the value does not fit and fails
  };
  const OracleCase cases[] = {
      {u"SELECT CAST(-5 AS SIGNED)", VT_I8, Value::i8(-5)},
      {u"SELECT CAST(2147483647 AS SIGNED)", VT_I8, Value::i8(INT32_MAX)},
      {u"SELECT CAST(-2147483648 AS SIGNED)", VT_I8, Value::i8(INT32_MIN)},
      {u"SELECT CAST(4294967295 AS UNSIGNED)", VT_UI8, Value::ui8(UINT32_MAX)},
      // Read wide, so what does not fit 32 bits is seen: a 32-bit read
      // would cut 4294967301 to 5.
      {u"SELECT CAST(4294967301 AS SIGNED)", VT_I8, std::nullopt},
      {u"SELECT CAST(18446744073709551615 AS UNSIGNED)", VT_UI8, std::nullopt},
      {u"SELECT CAST(2147483648 AS SIGNED)", VT_I8, std::nullopt},
      {u"SELECT CAST(-1 AS SIGNED)", VT_UI8, std::nullopt},
  };
  for (const OracleCase& c : cases) {
    SCOPED_TRACE(toUtf8(c.query));
    trace.clear();
    Statement select(connection);
    ASSERT_EQ(select.execute(c.query), kExecuteSucceeded) << toUtf8(select.getLastErrorText());
    ASSERT_TRUE(select.fetchLast());
    GWCmnVariant value = itemOfType(c.type);
    int32_t result = extractColumn(kHandle, *task, select, 1, &value);
    EXPECT_EQ(result, c.expected ? 1 : 0);
    EXPECT_EQ(Value(value), c.expected.value_or(Value(itemOfType(c.type))));
    EXPECT_TRUE(trace.lines().empty());
  }
  connection.disconnect();
}

}  // namespace
}  // namespace talvik::test
