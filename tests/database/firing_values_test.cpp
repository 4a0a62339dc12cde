// What a firing writes is what the database returned in that firing, or a
// counted failure: fired through the test host on each server, one row per
// case, each with the items' values, qualities and timestamps after the
// firing, the counters it published and the trace lines it left at level 0
// (and the one line of another level that tells what happened).
//
// The cases are those where the plug-in wrote values that were never read
// (a statement that did not run written back as fresh, numbers cut by the
// driver to the C type asked for, dates no OLE date holds stored as
// 1899-12-30), reported successes as failures (statements without a result
// set, an UPDATE matching no row on PostgreSQL), or counted what the driver
// happens to report (SQLite's row count of 0 for every query).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "database/config_line_support.h"
#include "database/connection.h"
#include "support/database_support.h"
#include "database/odbc_result.h"
#include "database/on_server.h"
#include "database/statement.h"
#include "hostlink/published_texts.h"
#include "platform/text.h"
#include "support/scoped_time_zone.h"
#include "toolkit/gw_cmn_variant.h"
#include "support/published_lines.h"

namespace talvik::testing {
namespace {

using testhost::CounterUpdate;
using testhost::HostItem;
using testhost::TestHost;
using testhost::TraceRecord;
using testhost::Trigger;
using testhost::Value;
using testhost::WrittenItem;

// The servers of the table (support/test_servers.h); kOracleKind is the
// SQLite database through a driver section named for Oracle.
using test::kMariaDb;
using test::kOracleKind;
using test::kPostgres;
using test::kSqlite;
constexpr unsigned kAll = test::kEveryServer;

constexpr uint32_t kKey = 1;
constexpr uint16_t kGood = 0xC0;
constexpr uint16_t kBad = 0x18;  // BAD (comm failure): the item's quality before the firing
constexpr uint64_t kStamp = 132332224892500000ull;


// The two lines of a column 1 whose value did not convert into the item I0:
// the type, then the value as it was read.
std::vector<std::string> notConverted(const std::string& type, const std::string& read) {
  return {test::traceLine(published::kTraceColumnNotConverted, {"Conn1", "Read", "1", type}),
          test::traceLine(published::kTraceValueNotConverted, {"Conn1", "Read", "1", "I0", read})};
}
std::vector<std::string> after(std::vector<std::string> first, const std::vector<std::string>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

// The counters of a statement that ran and whose first column did not
// convert (one row of one column).
const std::vector<std::string> kNotConvertedCounters = {
    "SQLExecutedTotal 1",          "SQLStatementsQueue 1",         "SQLStatementsQueue 0",
    "ItemsWrittenLastAction 0",    "SQLReceivedValuesLastAction 1", "SQLReceivedValuesTotal 1",
    "SQLReceivedRowsLastAction 1", "ItemsWrittenFailedLastAction 1", "ItemsWrittenFailedTotal 1"};

// The counters of one row of one column written into one item.
const std::vector<std::string> kWrittenCounters = {
    "SQLExecutedTotal 1",          "SQLStatementsQueue 1",         "SQLStatementsQueue 0",
    "ItemsWrittenLastAction 0",    "SQLReceivedValuesLastAction 1", "SQLReceivedValuesTotal 1",
    "SQLReceivedRowsLastAction 1", "ItemsWrittenLastAction 1",      "ItemsWrittenTotal 1",
    "ItemsWrittenFailedLastAction 0", "ItemsWrittenFailedTotal 0"};

// The counters of a statement without a result set that changed n rows.
std::vector<std::string> ranWithoutResult(uint32_t rows) {
  return {"SQLExecutedTotal 1",          "SQLStatementsQueue 1",
          "SQLStatementsQueue 0",        "ItemsWrittenLastAction 0",
          "SQLReceivedValuesLastAction 0", "SQLReceivedRowsLastAction " + std::to_string(rows)};
}
std::string ranWithoutResultLine(uint32_t rows) {
  return test::traceLine(published::kTraceNoResultSet, {"Conn1", "Read", std::to_string(rows)});
}

// One firing: the tables it needs (%T stands for this run's table name),
// the action, the items it reads into (each starting BAD, with a timestamp)
// and what must come of it.
struct FiringCase {
  const char* name;
  unsigned servers;
  std::vector<std::string> setup;
  std::string statement;
  std::vector<Value> items;  // the items' values before the firing: I0, I1, ...
  // After the firing: the values written (with GOOD and timestamp 0), or,
  // when empty, nothing written and every item as it was.
  std::vector<Value> written = {};
  std::vector<std::string> errors = {};  // every level-0 line, in order
  std::vector<std::string> counters = {};  // published, in order
  uint32_t level = 0;  // and one line at this level (none when empty)
  std::string line = std::string();
  std::string zone = "utc";  // the DBR line's time zone field
  std::string kind = "0";
  std::string init = std::string();  // the connection's init statement, if any
};

double oleDate(const platform::SYSTEMTIME& t) {
  double d = 0;
  EXPECT_EQ(systemTimeToDate(t, &d), 1);
  return d;
}

std::vector<FiringCase> firingCases() {
  const std::vector<std::string> none;
  return {
      // ---- A statement that did not run writes nothing.
      {"UnresolvedPlaceholderOnAPeriodicFiring", kAll, none, "SELECT 1 WHERE 'x' = #%-ItemItemID-%#",
       {Value::i4(5)}, {}, {}, {}, 3,
       test::traceLine(published::kTraceUnreplacedPlaceholders, {"SELECT 1 WHERE 'x' = #%-ItemItemID-%#"})},
      // A placeholder the host resolves to several values is left in place
      // as well (so is one whose value the placement refuses).
      {"PlaceholderWithSeveralValues", kAll, none, "SELECT #%-ItemValue%Many-%#", {Value::i4(5)}, {},
       {test::traceLine(published::kTracePlaceholderMultipleValues)}, {}, 3,
       test::traceLine(published::kTraceUnreplacedPlaceholders, {"SELECT #%-ItemValue%Many-%#"})},

      // ---- Numbers the drivers cut to the C type asked for.
      {"BigintIntoI4", kMariaDb, none, "SELECT CAST(5000000000 AS SIGNED)", {Value::i4(5)}, {},
       notConverted("I4", "5000000000"), kNotConvertedCounters},
      {"BigintIntoI2", kMariaDb, none, "SELECT CAST(5000000000 AS SIGNED)", {Value::i2(5)}, {},
       notConverted("I2", "5000000000"), kNotConvertedCounters},
      {"BigintIntoI4", kPostgres, none, "SELECT CAST(5000000000 AS BIGINT)", {Value::i4(5)}, {},
       notConverted("I4", "5000000000"), kNotConvertedCounters},
      {"BigintIntoI2", kPostgres, none, "SELECT CAST(5000000000 AS BIGINT)", {Value::i2(5)}, {},
       notConverted("I2", "5000000000"), kNotConvertedCounters},
      {"BigintIntoI4", kSqlite, none, "SELECT 5000000000", {Value::i4(5)}, {}, notConverted("I4", "5000000000"),
       kNotConvertedCounters},
      {"UnsignedMaximumIntoI4", kMariaDb, none, "SELECT CAST(4294967295 AS UNSIGNED)", {Value::i4(5)}, {},
       notConverted("I4", "4294967295"), kNotConvertedCounters},
      {"UnsignedMaximumIntoUI4", kMariaDb, none, "SELECT CAST(4294967295 AS UNSIGNED)", {Value::ui4(5)},
       {Value::ui4(4294967295u)}, {}, kWrittenCounters},
      {"UnsignedBigintIntoUI8", kMariaDb, none, "SELECT CAST(18446744073709551615 AS UNSIGNED)", {Value::ui8(5)},
       {Value::ui8(UINT64_MAX)}, {}, kWrittenCounters},
      {"UnsignedBigintIntoI8", kMariaDb, none, "SELECT CAST(18446744073709551615 AS UNSIGNED)", {Value::i8(5)}, {},
       notConverted("I8", "18446744073709551615"), kNotConvertedCounters},
      {"ThreeHundredIntoI1", kAll, none, "SELECT 300", {Value::i1(5)}, {}, notConverted("I1", "300"),
       kNotConvertedCounters},
      {"MinusOneIntoUI1", kAll, none, "SELECT -1", {Value::ui1(5)}, {}, notConverted("UI1", "-1"),
       kNotConvertedCounters},
      {"TwoHundredFiftySixIntoBool", kAll, none, "SELECT 256", {Value::boolean(false)}, {Value::boolean(true)}, {},
       kWrittenCounters},
      {"HugeNumericIntoI8", kPostgres, none, "SELECT CAST(99999999999999999999.5 AS NUMERIC)", {Value::i8(5)}, {},
       notConverted("I8", "99999999999999999999.5"), kNotConvertedCounters},
      {"NumericFractionIntoI4", kPostgres | kMariaDb, none, "SELECT CAST(12.75 AS DECIMAL(10,2))", {Value::i4(5)},
       {Value::i4(12)}, {}, kWrittenCounters},
      {"TextThatIsNoNumberIntoR8", kAll, none, "SELECT 'abc'", {Value::r8(5)}, {}, notConverted("R8", "abc"),
       kNotConvertedCounters},
      {"TextThatIsNoNumberIntoI4", kAll, none, "SELECT '12 kg'", {Value::i4(5)}, {}, notConverted("I4", "12 kg"),
       kNotConvertedCounters},
      // The value named after the line of a column that did not convert is
      // cut at 60 characters.
      {"LongTextIntoI4", kAll, none, "SELECT '" + std::string(70, 'x') + "'", {Value::i4(5)}, {},
       notConverted("I4", std::string(60, 'x') + "..."), kNotConvertedCounters},
      {"NumberTextIntoI4", kAll, none, "SELECT ' -42 '", {Value::i4(5)}, {Value::i4(-42)}, {}, kWrittenCounters},
      {"ArrayElementsThatAreNoNumbers", kAll, none, "SELECT 'abc;1x;7'", {Value::array(VT_I4, {Value::i4(5)})}, {},
       after({test::traceLine(published::kTraceWriteStringConversionFailed, {"80020005"})},
             notConverted("I4 ARRAY", "abc;1x;7")),
       kNotConvertedCounters},

      // ---- Dates no OLE date holds.
      {"DayZero", kMariaDb, none, "SELECT CAST('2020-05-00 10:30:00' AS DATETIME)", {Value::date(1.5)}, {},
       notConverted("DATE", "2020-05-00 10:30:00"), kNotConvertedCounters},
      {"MonthAndDayZero", kMariaDb, none, "SELECT CAST('2020-00-00' AS DATE)", {Value::date(1.5)}, {},
       notConverted("DATE", "2020-00-00"), kNotConvertedCounters},
      {"YearBelow100", kMariaDb | kPostgres, none, "SELECT CAST('0099-01-01' AS DATE)", {Value::date(1.5)}, {},
       notConverted("DATE", "0099-01-01"), kNotConvertedCounters},
      {"YearPast9999", kPostgres, none, "SELECT TIMESTAMP '12000-01-01 00:00:00'", {Value::date(1.5)}, {},
       notConverted("DATE", "0000-00-00 00:00:00"), kNotConvertedCounters},
      {"DateYearPast9999", kPostgres, none, "SELECT DATE '12000-01-01'", {Value::date(1.5)}, {},
       notConverted("DATE", "1200-00-00"), kNotConvertedCounters},
      {"Before1601InLocalTime", kMariaDb | kPostgres, none, "SELECT CAST('1500-05-06 01:02:03' AS DATE)",
       {Value::date(1.5)}, {},
       after({test::traceLine(published::kTraceDateTypeChangeFailed)}, notConverted("DATE", "1500-05-06")),
       kNotConvertedCounters, 0, "",
       "local"},
      {"Before1601InUtc", kMariaDb | kPostgres, none, "SELECT CAST('1500-05-06' AS DATE)", {Value::date(1.5)},
       {Value::date(oleDate({1500, 5, 0, 6, 0, 0, 0, 0}))}, {}, kWrittenCounters},
      {"TimestampColumnThatHoldsNoDate", kSqlite,
       {"CREATE TABLE %T (ts TIMESTAMP)", "INSERT INTO %T VALUES ('abc')"}, "SELECT ts FROM %T",
       {Value::date(1.5)}, {}, notConverted("DATE", "abc"), kNotConvertedCounters},
      {"TimestampColumnWithDayZero", kSqlite,
       {"CREATE TABLE %T (ts TIMESTAMP)", "INSERT INTO %T VALUES ('2020-05-00 10:00:00')"}, "SELECT ts FROM %T",
       {Value::date(1.5)}, {}, notConverted("DATE", "2020-05-00 10:00:00"), kNotConvertedCounters},
      {"TimestampColumnRead", kSqlite,
       {"CREATE TABLE %T (ts TIMESTAMP)", "INSERT INTO %T VALUES ('2020-05-06 07:08:09.250')"},
       "SELECT ts FROM %T", {Value::date(1.5)}, {Value::date(43957.0 + (7 * 3600 + 8 * 60 + 9.25) / 86400.0)}, {},
       kWrittenCounters},

      // ---- Successes that were reported as failures.
      {"InsertWithoutItems", kAll, {"CREATE TABLE %T (v INTEGER)"}, "INSERT INTO %T VALUES (1)", {}, {}, {},
       ranWithoutResult(1), 2, ranWithoutResultLine(1), "utc", "2"},
      {"UpdateOfTwoRowsWithAnItem", kAll,
       {"CREATE TABLE %T (v INTEGER)", "INSERT INTO %T VALUES (1)", "INSERT INTO %T VALUES (2)"},
       "UPDATE %T SET v = v + 1", {Value::i4(5)}, {}, {}, ranWithoutResult(2), 2, ranWithoutResultLine(2)},
      // PostgreSQL's and SQLite's drivers answer SQL_NO_DATA, MariaDB's
      // SQL_SUCCESS: the same outcome everywhere.
      {"UpdateMatchingNoRow", kAll, {"CREATE TABLE %T (v INTEGER)"}, "UPDATE %T SET v = 2 WHERE v = 1",
       {Value::i4(5)}, {}, {}, ranWithoutResult(0), 2, ranWithoutResultLine(0)},
      {"DeleteMatchingNoRow", kAll, {"CREATE TABLE %T (v INTEGER)"}, "DELETE FROM %T WHERE v = 1", {}, {}, {},
       ranWithoutResult(0), 2, ranWithoutResultLine(0), "utc", "2"},
      {"CallWithoutRows", kMariaDb, {"CREATE PROCEDURE %T_p() BEGIN END"}, "CALL %T_p()", {Value::i4(5)}, {}, {},
       ranWithoutResult(0), 2, ranWithoutResultLine(0)},
      // A query without a row writes nothing and is no error either: a poll
      // that finds nothing yet is told apart by its warning, which names the
      // connection and the action.
      {"SelectWithoutARow", kAll, none, "SELECT 1 WHERE 1 = 0", {Value::i4(5)}, {}, {},
       std::vector<std::string>{"SQLExecutedTotal 1", "SQLStatementsQueue 1", "SQLStatementsQueue 0",
                                "ItemsWrittenLastAction 0", "SQLReceivedValuesLastAction 0",
                                "SQLReceivedRowsLastAction 0"},
       1, test::traceLine(published::kTraceQueryFoundNoRow, {"Conn1", "Read"})},
      {"SelectFromAnEmptyTable", kAll | kOracleKind, {"CREATE TABLE %T (v INTEGER)"}, "SELECT v FROM %T",
       {Value::i4(5)}, {}, {},
       std::vector<std::string>{"SQLExecutedTotal 1", "SQLStatementsQueue 1", "SQLStatementsQueue 0",
                                "ItemsWrittenLastAction 0", "SQLReceivedValuesLastAction 0",
                                "SQLReceivedRowsLastAction 0"},
       1, test::traceLine(published::kTraceQueryFoundNoRow, {"Conn1", "Read"})},

      // ---- Counters that depend on the driver: SQLite's row count of 0
      // for a query.
      {"RowsAndValuesOfAQuery", kAll, none, "SELECT 1, 2 UNION ALL SELECT 3, 4", {Value::i4(5), Value::i4(6)},
       {Value::i4(3), Value::i4(4)}, {},
       std::vector<std::string>{"SQLExecutedTotal 1", "SQLStatementsQueue 1", "SQLStatementsQueue 0",
                                "ItemsWrittenLastAction 0", "SQLReceivedValuesLastAction 4",
                                "SQLReceivedValuesTotal 4", "SQLReceivedRowsLastAction 2", "ItemsWrittenLastAction 2",
                                "ItemsWrittenTotal 2", "ItemsWrittenFailedLastAction 0", "ItemsWrittenFailedTotal 0"}},

      // ---- SQLite keeps any value in any column, and its driver reads a
      // number from the leading digits of whatever is there: the value
      // itself must be a number of the item's type.
      {"SqliteTextInAnIntegerColumnIntoI4", kSqlite | kOracleKind,
       {"CREATE TABLE %T (v INTEGER)", "INSERT INTO %T VALUES ('abc')"}, "SELECT v FROM %T", {Value::i4(5)}, {},
       notConverted("I4", "abc"), kNotConvertedCounters},
      {"SqliteTextInAnIntegerColumnIntoR8", kSqlite, {"CREATE TABLE %T (v INTEGER)", "INSERT INTO %T VALUES ('abc')"},
       "SELECT v FROM %T", {Value::r8(5)}, {}, notConverted("R8", "abc"), kNotConvertedCounters},
      {"SqliteTextInAnIntegerColumnIntoBool", kSqlite,
       {"CREATE TABLE %T (v INTEGER)", "INSERT INTO %T VALUES ('abc')"}, "SELECT v FROM %T",
       {Value::boolean(true)}, {}, notConverted("BOOL", "abc"), kNotConvertedCounters},
      {"SqliteTextInABooleanColumnIntoBool", kSqlite,
       {"CREATE TABLE %T (v BOOLEAN)", "INSERT INTO %T VALUES ('abc')"}, "SELECT v FROM %T",
       {Value::boolean(true)}, {}, notConverted("BOOL", "abc"), kNotConvertedCounters},
      {"SqliteTextInARealColumnIntoR8", kSqlite, {"CREATE TABLE %T (v REAL)", "INSERT INTO %T VALUES ('x')"},
       "SELECT v FROM %T", {Value::r8(5)}, {}, notConverted("R8", "x"), kNotConvertedCounters},
      {"SqliteLeadingDigitsIntoI4", kSqlite, {"CREATE TABLE %T (v INTEGER)", "INSERT INTO %T VALUES ('12abc')"},
       "SELECT v FROM %T", {Value::i4(5)}, {}, notConverted("I4", "12abc"), kNotConvertedCounters},
      {"SqliteHexadecimalTextIntoI4", kSqlite, {"CREATE TABLE %T (v INTEGER)", "INSERT INTO %T VALUES ('0x10')"},
       "SELECT v FROM %T", {Value::i4(5)}, {}, notConverted("I4", "0x10"), kNotConvertedCounters},
      {"SqliteRealInAnIntegerColumnIntoI4", kSqlite, {"CREATE TABLE %T (v INTEGER)", "INSERT INTO %T VALUES (1e20)"},
       "SELECT v FROM %T", {Value::i4(5)}, {}, notConverted("I4", "1.0e+20"), kNotConvertedCounters},
      {"SqliteRealInAnIntegerColumnIntoI8", kSqlite, {"CREATE TABLE %T (v INTEGER)", "INSERT INTO %T VALUES (1e20)"},
       "SELECT v FROM %T", {Value::i8(5)}, {}, notConverted("I8", "1.0e+20"), kNotConvertedCounters},
      // What the values are, they give.
      {"SqliteRealInAnIntegerColumnIntoR8", kSqlite, {"CREATE TABLE %T (v INTEGER)", "INSERT INTO %T VALUES (1e20)"},
       "SELECT v FROM %T", {Value::r8(5)}, {Value::r8(1e20)}, {}, kWrittenCounters},
      {"SqliteIntegerIntoI4", kSqlite, {"CREATE TABLE %T (v INTEGER)", "INSERT INTO %T VALUES (-42)"},
       "SELECT v FROM %T", {Value::i4(5)}, {Value::i4(-42)}, {}, kWrittenCounters},
      {"SqliteRealIntoR8", kSqlite, {"CREATE TABLE %T (v REAL)", "INSERT INTO %T VALUES (0.1 + 0.2)"},
       "SELECT v FROM %T", {Value::r8(5)}, {Value::r8(0.3)}, {}, kWrittenCounters},
      {"SqliteInfinityIntoR8", kSqlite, {"CREATE TABLE %T (v REAL)", "INSERT INTO %T VALUES (-1e999)"},
       "SELECT v FROM %T", {Value::r8(5)}, {Value::r8(-std::numeric_limits<double>::infinity())}, {},
       kWrittenCounters},
      {"SqliteBooleanColumnIntoBool", kSqlite, {"CREATE TABLE %T (v BOOLEAN)", "INSERT INTO %T VALUES (2)"},
       "SELECT v FROM %T", {Value::boolean(false)}, {Value::boolean(true)}, {}, kWrittenCounters},
      // An integer is the currency's internal value, a real its amount.
      {"SqliteIntegerIntoCurrency", kSqlite, {"CREATE TABLE %T (v INTEGER)", "INSERT INTO %T VALUES (1275)"},
       "SELECT v FROM %T", {Value::currency(5)}, {Value::currency(1275)}, {}, kWrittenCounters},
      {"SqliteRealIntoCurrency", kSqlite, {"CREATE TABLE %T (v INTEGER)", "INSERT INTO %T VALUES (12.75)"},
       "SELECT v FROM %T", {Value::currency(5)}, {Value::currency(127500)}, {}, kWrittenCounters},
      {"SqliteTextIntoCurrency", kSqlite, {"CREATE TABLE %T (v INTEGER)", "INSERT INTO %T VALUES ('12abc')"},
       "SELECT v FROM %T", {Value::currency(5)}, {}, notConverted("CY", "12abc"), kNotConvertedCounters},

      // ---- PostgreSQL: psqlODBC writes 'infinity' as 9999-12-31 23:59:59
      // and a timestamptz in the session's zone without its offset.
      {"InfinityTimestamp", kPostgres, none, "SELECT 'infinity'::timestamp", {Value::date(1.5)}, {},
       notConverted("DATE", "9999-12-31 23:59:59"), kNotConvertedCounters},
      {"MinusInfinityTimestamp", kPostgres, none, "SELECT '-infinity'::timestamp", {Value::date(1.5)}, {},
       notConverted("DATE", "9999-01-01 00:00:00 BC"), kNotConvertedCounters},
      {"InfinityTimestampWithZone", kPostgres, none, "SELECT 'infinity'::timestamptz", {Value::date(1.5)}, {},
       notConverted("DATE", "9999-12-31 23:59:59"), kNotConvertedCounters, 0, "", "utc", "0", "SET TIME ZONE 'UTC'"},
      {"TimestampWithZoneInABerlinSession", kPostgres, none, "SELECT TIMESTAMPTZ '2020-06-01 12:00+00'",
       {Value::date(1.5)}, {},
       after({test::traceLine(published::kTraceZonedTimestampUnknown, {"1"})},
             notConverted("DATE", "2020-06-01 14:00:00")),
       kNotConvertedCounters, 0, "", "utc", "0", "SET TIME ZONE 'Europe/Berlin'"},
      {"TimestampWithZoneInAUtcSession", kPostgres, none, "SELECT TIMESTAMPTZ '2020-06-01 14:00+02'",
       {Value::date(1.5)}, {Value::date(oleDate({2020, 6, 0, 1, 12, 0, 0, 0}))}, {}, kWrittenCounters, 0, "", "utc",
       "0", "SET TIME ZONE 'UTC'"},
      // On a connection in local time the instant is shown in Berlin's
      // summer time.
      {"TimestampWithZoneInAUtcSessionShownLocally", kPostgres, none, "SELECT TIMESTAMPTZ '2020-06-01 12:00+00'",
       {Value::date(1.5)}, {Value::date(oleDate({2020, 6, 0, 1, 14, 0, 0, 0}))}, {}, kWrittenCounters, 0, "",
       "local", "0", "SET TIME ZONE 'Etc/UTC'"},
      {"TimestampWithoutZoneInABerlinSession", kPostgres, none, "SELECT TIMESTAMP '2020-06-01 12:00'",
       {Value::date(1.5)}, {Value::date(oleDate({2020, 6, 0, 1, 12, 0, 0, 0}))}, {}, kWrittenCounters, 0, "", "utc",
       "0", "SET TIME ZONE 'Europe/Berlin'"},

      // ---- An unsigned integer into a currency is checked as into an
      // integer item: it is the currency's internal value.
      {"UnsignedBigintIntoCurrency", kMariaDb, none, "SELECT CAST(18446744073709551615 AS UNSIGNED)",
       {Value::currency(5)}, {}, notConverted("CY", "18446744073709551615"), kNotConvertedCounters},
      {"UnsignedIntoCurrency", kMariaDb, none, "SELECT CAST(1275 AS UNSIGNED)", {Value::currency(5)},
       {Value::currency(1275)}, {}, kWrittenCounters},

      // ---- The Oracle kind's 64-bit items hold 32-bit values: read wide,
      // a value that does not fit fails instead of being cut.
      {"OracleKindPast32BitsIntoI8", kOracleKind, none, "SELECT 5000000000", {Value::i8(5)}, {},
       notConverted("I8", "5000000000"), kNotConvertedCounters},
      {"OracleKindMinusOneIntoUI8", kOracleKind, none, "SELECT -1", {Value::ui8(5)}, {}, notConverted("UI8", "-1"),
       kNotConvertedCounters},
      {"OracleKindSigned32BitMinimumIntoI8", kOracleKind, none, "SELECT -2147483648", {Value::i8(5)},
       {Value::i8(INT32_MIN)}, {}, kWrittenCounters},
      {"OracleKindUnsigned32BitMaximumIntoUI8", kOracleKind, none, "SELECT 4294967295", {Value::ui8(5)},
       {Value::ui8(UINT32_MAX)}, {}, kWrittenCounters},
      {"OracleKindSigned32BitMaximumPlusOneIntoI8", kOracleKind, none, "SELECT 2147483648", {Value::i8(5)}, {},
       notConverted("I8", "2147483648"), kNotConvertedCounters},

      // ---- Lines that named the wrong failure: a decimal past the
      // currency's range was read, and did not convert.
      {"DecimalPastTheCurrencysRange", kMariaDb | kPostgres, none, "SELECT CAST(1000000000000000 AS DECIMAL(20,0))",
       {Value::currency(5)}, {}, notConverted("CY", "1000000000000000"), kNotConvertedCounters},
  };
}

// A case's statements name their table %T: a table of the test's own
// (OnServer), and %T_p a procedure beside it.
class FiringValues : public OnServer {
 protected:
  void SetUp() override {
    OnServer::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    table_ = tableName();
    dropAll();
  }
  void TearDown() override {
    dropAll();
    OnServer::TearDown();
  }

  std::string withTable(const std::string& text) const {
    std::u16string out = u16(text);
    platform::replaceAll(out, u"%T", u16(table_));
    return u8(out);
  }
  int32_t run(const std::string& sql) { return OnServer::run(withTable(sql)); }
  // Each case starts without the table and procedure of the one before.
  void dropAll() {
    if (table_.empty()) return;
    run("DROP TABLE IF EXISTS %T");
    if (server().kind == kMariaDb) run("DROP PROCEDURE IF EXISTS %T_p");
  }

  std::string table_;
};

TALVIK_ON_SERVERS(FiringValues, kAll | kOracleKind);

std::vector<std::string> counterTexts(const TestHost& host) {
  std::vector<std::string> out;
  for (const CounterUpdate& c : host.counterUpdates()) out.push_back(c.counterName + " " + std::to_string(c.value));
  return out;
}

std::vector<std::string> textsAt(const TestHost& host, uint32_t level) {
  std::vector<std::string> out;
  for (const TraceRecord& r : host.traces()) {
    if (r.level == level) out.push_back(r.text);
  }
  return out;
}

TEST_P(FiringValues, WhatAFiringWritesIsWhatItReadOrACountedFailure) {
  // Berlin, so that a connection in local time moves its dates.
  test::ScopedTimeZone zone("Europe/Berlin");
  size_t ran = 0;
  for (const FiringCase& c : firingCases()) {
    if ((c.servers & server().kind) == 0) continue;
    SCOPED_TRACE(c.name);
    ++ran;
    dropAll();
    for (const std::string& sql : c.setup) {
      ASSERT_EQ(run(sql), kExecuteSucceeded) << withTable(sql) << ": " << lastError();
    }

    TestHost host;
    std::string items;
    for (size_t i = 0; i < c.items.size(); ++i) {
      const std::string id = "I" + std::to_string(i);
      host.defineItem(HostItem(id).value(c.items[i]).quality(kBad).timestamp(kStamp));
      items += (items.empty() ? "" : ",") + id;
    }
    host.defineItem(HostItem("In").value(Value::i4(1)));
    host.answerPlaceholder("#%-ItemValue%Many-%#", {testhost::ValueEntry("In"), testhost::ValueEntry("In")});
    DbLine line = dbLine();
    line.zone = c.zone;
    ASSERT_EQ(host.initialize(), OCT_S_OK);
    const std::string action =
        testhost::tabbed({"SQL2", "", "Conn1", "Read", c.kind, withTable(c.statement), items});
    const std::string init = c.init.empty() ? "" : testhost::tabbed({"INIT", "Conn1", c.init}) + "\n";
    const testhost::AddTaskResult task = host.addTask(7, line.line() + init, {Trigger(kKey).line(action)});
    ASSERT_EQ(task.status, OCT_S_OK);
    host.clearRecords();
    ASSERT_EQ(host.fireTrigger(task.handle, kKey), OCT_S_OK);

    const std::string traces = ::testing::PrintToString(host.traceTexts());
    EXPECT_EQ(textsAt(host, 0), c.errors) << traces;
    EXPECT_EQ(counterTexts(host), c.counters) << traces;
    if (!c.line.empty()) {
      const std::vector<std::string> atLevel = textsAt(host, c.level);
      EXPECT_NE(std::find(atLevel.begin(), atLevel.end(), c.line), atLevel.end()) << traces;
    }
    if (c.written.empty()) {
      EXPECT_EQ(host.writeItemsCalls(), 0u) << traces;
      for (size_t i = 0; i < c.items.size(); ++i) {
        const std::optional<HostItem> item = host.item("I" + std::to_string(i));
        ASSERT_TRUE(item.has_value());
        EXPECT_EQ(item->current, c.items[i]) << i;
        EXPECT_EQ(item->currentQuality, kBad) << i;
        EXPECT_EQ(item->currentTimestamp, kStamp) << i;
      }
    } else {
      const std::vector<WrittenItem> out = host.writtenItems();
      ASSERT_EQ(out.size(), c.written.size()) << traces;
      for (size_t i = 0; i < out.size(); ++i) {
        if (c.written[i].type() == VT_DATE) {
          ASSERT_EQ(out[i].value.type(), VT_DATE);
          EXPECT_NEAR(out[i].value.variant().u.date, c.written[i].variant().u.date, 1e-9) << i;
        } else {
          EXPECT_EQ(out[i].value, c.written[i]) << i << ": " << out[i].value.describe();
        }
        EXPECT_EQ(out[i].quality, kGood) << i;
        EXPECT_EQ(out[i].timestamp, 0u) << i;
      }
    }
    EXPECT_EQ(host.liveAllocations(), 0u);
  }
  EXPECT_GT(ran, 0u);
}

// An init UPDATE that matches no row ran: PostgreSQL's driver answers it with
// SQL_NO_DATA, which no longer invalidates the task, so its actions run.
TEST_P(FiringValues, AnInitUpdateMatchingNoRowKeepsTheTaskValid) {
  ASSERT_EQ(run("CREATE TABLE %T (v INTEGER)"), kExecuteSucceeded) << lastError();
  TestHost host;
  host.defineItem(HostItem("A").value(Value::i4(0)));
  ASSERT_EQ(host.initialize(), OCT_S_OK);
  const std::string init = testhost::tabbed({"INIT", "Conn1", withTable("UPDATE %T SET v = 1 WHERE v = 2")});
  const std::string action = testhost::tabbed({"SQL2", "", "Conn1", "Read", "0", "SELECT 7", "A"});
  const testhost::AddTaskResult task = host.addTask(7, dbLine().line() + init + "\n", {Trigger(kKey).line(action)});
  ASSERT_EQ(task.status, OCT_S_OK);
  const std::string executed =
      test::traceLine(published::kTraceTaskInitExecuted) + withTable("UPDATE %T SET v = 1 WHERE v = 2") + " !";
  EXPECT_TRUE(hasTrace(host, 2, executed))
      << ::testing::PrintToString(host.traceTexts());
  ASSERT_EQ(host.fireTrigger(task.handle, kKey), OCT_S_OK);
  EXPECT_EQ(host.item("A")->current, Value::i4(7));
}

// A trace line cut at 399 characters ends before a surrogate pair that the
// cut would halve: here the "Executed statement" line of a statement whose
// text puts U+1D11E across the cut.
TEST_P(FiringValues, ATraceLineIsNeverCutInsideASurrogatePair) {
  const std::string prefix = test::traceLine(published::kTraceExecuted, {"Conn1", "Read"}) + "SELECT '";
  // The pair's first half at index 398, the last one the line keeps.
  const std::string padding(398 - prefix.size(), 'a');
  const std::string statement = "SELECT '" + padding + "\xF0\x9D\x84\x9E" + "'";
  TestHost host;
  host.defineItem(HostItem("A").value(Value::text("")));
  ASSERT_EQ(host.initialize(), OCT_S_OK);
  const std::string action = testhost::tabbed({"SQL2", "", "Conn1", "Read", "0", statement, "A"});
  const testhost::AddTaskResult task = host.addTask(7, dbLine().line(), {Trigger(kKey).line(action)});
  ASSERT_EQ(task.status, OCT_S_OK);
  ASSERT_EQ(host.fireTrigger(task.handle, kKey), OCT_S_OK);
  bool found = false;
  for (const TraceRecord& r : host.traces()) {
    if (r.text.rfind(prefix, 0) != 0) continue;
    found = true;
    EXPECT_EQ(r.level, 2u);
    EXPECT_EQ(r.text16.size(), 398u);
    EXPECT_EQ(r.text, prefix + padding);
  }
  EXPECT_TRUE(found) << ::testing::PrintToString(host.traceTexts());
}

// A password typed into the field as it is: the connection fails as before
// (the server sees a wrong or no password), and the plug-in says at the
// warning level why, without showing the field.
class PasswordOnServer : public FiringValues {};

INSTANTIATE_TEST_SUITE_P(ServersWithPasswords, PasswordOnServer, ::testing::ValuesIn(test::testServers(kMariaDb | kPostgres)),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(PasswordOnServer, AFieldThatIsNotEncipheredIsReported) {
  TestHost host;
  ASSERT_EQ(host.initialize(), OCT_S_OK);
  DbLine line = dbLine();
  line.password = u8(settings().password);
  host.addTask(7, line.line());
  EXPECT_TRUE(hasTrace(host, 1,
                       test::traceLine(published::kTracePasswordNotEnciphered, {"Conn1"})))
      << ::testing::PrintToString(host.traceTexts());
  ASSERT_EQ(host.connectionStatuses().size(), 1u);
  EXPECT_EQ(host.connectionStatuses()[0].connected, 0u);
  EXPECT_FALSE(anyTraceContains(host, u8(settings().password)));
}

}  // namespace
}  // namespace talvik::testing
