// database/oracle_timestamp_comparison.h - completing a timestamp comparison
// in the WHERE clause of a plain SQL action on Oracle.
//
// A statement of the form "SELECT word FROM table WHERE comparison..." (the
// words read as "SELECT %ls FROM %ls WHERE %ls" reads them: each a run of
// non-blank characters) whose comparison column is a DATE, TIME or
// TIMESTAMP column (SQL types 91 to 93) gets its compared value wrapped:
//
//   SELECT v FROM hist WHERE ts>'2021-03-04T05:06:07'
//   SELECT v FROM hist WHERE ts>TO_TIMESTAMP('2021-03-04T05:06:07', 'YYYY-MM-DD"T"HH24:MI:SS')
//
// The comparison is the text from the first word after WHERE to the end; it
// is split at the first of "<=", ">=", "<>", "=", "<", ">" that occurs in
// it: the column is the text before the operator (blanks included, so
// "ts > x" has the column "ts ", which no catalog knows), the value the
// text after it.  A statement that holds "TO_TIMESTAMP" anywhere is never
// rewritten.
//
// Column types come from the action's cache, else from the catalog
// (SQLColumnsW on the table word and the column text, DATA_TYPE of the
// first row): a column the catalog answers without a row is cached as -1;
// when the catalog could not be asked (no statement handle, the call
// failed - the link may be down) nothing is cached, so the next firing asks
// again.  A column text holding a single quote is no column name (its text
// comes from inside a literal): it is neither looked up nor cached.
#ifndef TALVIK_DATABASE_ORACLE_TIMESTAMP_COMPARISON_H_
#define TALVIK_DATABASE_ORACLE_TIMESTAMP_COMPARISON_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace talvik {

class Connection;

// The format model appended after the value, from its comma on.
constexpr const char16_t* kOracleTimestampSuffix = u", 'YYYY-MM-DD\"T\"HH24:MI:SS')";

// The action's cache of column types by column text (it lives as long as
// the action).
class ColumnTypeCache {
 public:
  virtual std::optional<int32_t> find(const std::u16string& column) const = 0;
  virtual void store(const std::u16string& column, int32_t sqlType) = 0;

 protected:
  ~ColumnTypeCache() = default;
};

// The parts of a statement that the rewrite reads.
struct TimestampComparison {
  std::u16string table;   // the word after FROM
  std::u16string column;  // the text before the operator
  size_t valueAt = 0;     // where the value starts in the statement
};

// The comparison of a statement of the form above, or nullopt.
std::optional<TimestampComparison> findTimestampComparison(std::u16string_view statement);

// Whether an SQL type number is a date, time or timestamp (91, 92, 93).
bool isTimestampType(int32_t sqlType);

// The catalog's type of a column: DATA_TYPE of the first row of SQLColumnsW
// (no catalog, no schema, the table and column texts); -1 when the catalog
// has no row for it; nullopt when the catalog could not be asked.
std::optional<int32_t> lookUpColumnType(Connection& connection, const std::u16string& table,
                                        const std::u16string& column);

// The rewrite with the catalog given as a function (called only for a
// column the cache does not hold).  true when the statement was changed.
using ColumnTypeLookup = std::function<std::optional<int32_t>(const std::u16string& table,
                                                              const std::u16string& column)>;
bool rewriteOracleTimestampComparison(std::u16string& statement, ColumnTypeCache& cache,
                                      const ColumnTypeLookup& lookUp);
// The rewrite on a connection: does nothing unless there is a connection of
// the kind Oracle.  The caller makes sure the statement belongs to a plain
// SQL action.
bool rewriteOracleTimestampComparison(std::u16string& statement, Connection* connection, ColumnTypeCache& cache);

}  // namespace talvik

#endif  // TALVIK_DATABASE_ORACLE_TIMESTAMP_COMPARISON_H_
