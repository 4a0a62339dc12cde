// database/oracle_timestamp_comparison.cpp - TO_TIMESTAMP for a timestamp
// comparison of a plain SQL action on Oracle.
#include "database/oracle_timestamp_comparison.h"

#include <sql.h>
#include <sqlext.h>

#include "database/connection.h"
#include "database/odbc_handle.h"
#include "database/odbc_result.h"
#include "database/statement.h"

namespace talvik {

namespace {

constexpr std::u16string_view kToTimestamp = u"TO_TIMESTAMP";
// Tried in this order: the first that occurs in the comparison splits it.
constexpr std::u16string_view kOperators[] = {u"<=", u">=", u"<>", u"=", u"<", u">"};
// DATA_TYPE in the result of SQLColumns.
constexpr SQLUSMALLINT kDataTypeColumn = 5;

// White space as the C library's wide test sees it in the "C" locale.
bool isWhiteSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// Reads the text as swscanf reads it with "SELECT %ls FROM %ls WHERE %ls":
// an ordinary character of the pattern must come next as written, a blank
// of the pattern takes any white space (also none), and each %ls skips
// white space and takes a run of one or more other characters.
class PatternReader {
 public:
  explicit PatternReader(std::u16string_view text) : text_(text) {}

  bool literal(std::u16string_view word) {
    if (text_.compare(at_, word.size(), word) != 0) return false;
    at_ += word.size();
    return true;
  }
  void blanks() {
    while (at_ < text_.size() && isWhiteSpace(text_[at_])) ++at_;
  }
  // The start of the word read, or nullopt when none follows.
  std::optional<size_t> word() {
    blanks();
    const size_t start = at_;
    while (at_ < text_.size() && !isWhiteSpace(text_[at_])) ++at_;
    if (at_ == start) return std::nullopt;
    return start;
  }
  size_t position() const { return at_; }

 private:
  std::u16string_view text_;
  size_t at_ = 0;
};

}  // namespace

std::optional<TimestampComparison> findTimestampComparison(std::u16string_view statement) {
  PatternReader reader(statement);
  if (!reader.literal(u"SELECT")) return std::nullopt;
  reader.blanks();
  if (!reader.word()) return std::nullopt;
  reader.blanks();
  if (!reader.literal(u"FROM")) return std::nullopt;
  reader.blanks();
  const std::optional<size_t> tableAt = reader.word();
  if (!tableAt) return std::nullopt;
  const size_t tableEnd = reader.position();
  reader.blanks();
  if (!reader.literal(u"WHERE")) return std::nullopt;
  reader.blanks();
  // The comparison runs from the first word after WHERE to the end.
  const std::optional<size_t> comparisonAt = reader.word();
  if (!comparisonAt) return std::nullopt;
  const std::u16string_view comparison = statement.substr(*comparisonAt);

  for (std::u16string_view op : kOperators) {
    const size_t at = comparison.find(op);
    if (at == std::u16string_view::npos) continue;
    TimestampComparison found;
    found.table = std::u16string(statement.substr(*tableAt, tableEnd - *tableAt));
    found.column = std::u16string(comparison.substr(0, at));
    found.valueAt = *comparisonAt + at + op.size();
    return found;
  }
  return std::nullopt;
}

bool isTimestampType(int32_t sqlType) {
  return sqlType == SQL_TYPE_DATE || sqlType == SQL_TYPE_TIME || sqlType == SQL_TYPE_TIMESTAMP;
}

std::optional<int32_t> lookUpColumnType(Connection& connection, const std::u16string& table,
                                        const std::u16string& column) {
  // A statement without a handle fails the catalog call without asking.
  Statement statement(connection);
  if (!statement.columns(table, column)) return std::nullopt;
  SQLINTEGER dataType = -1;
  SQLLEN indicator = 0;
  if (!statement.bindColumn(kDataTypeColumn, SQL_C_SLONG, &dataType, sizeof dataType, &indicator)) {
    return std::nullopt;
  }
  if (!statement.fetch()) {
    // No row: the catalog does not know the column.
    return statement.getLastReturnCode() == SQL_NO_DATA ? std::optional<int32_t>(-1) : std::nullopt;
  }
  return indicator == SQL_NULL_DATA ? -1 : dataType;
}

bool rewriteOracleTimestampComparison(std::u16string& statement, ColumnTypeCache& cache,
                                      const ColumnTypeLookup& lookUp) {
  const std::optional<TimestampComparison> comparison = findTimestampComparison(statement);
  if (!comparison) return false;
  // Text from inside a literal is no column name; caching it would keep one
  // entry, and one catalog query, per distinct item value.
  if (comparison->column.find(u'\'') != std::u16string::npos) return false;

  std::optional<int32_t> type = cache.find(comparison->column);
  if (!type) {
    type = lookUp ? lookUp(comparison->table, comparison->column) : std::nullopt;
    if (!type) return false;  // asked nothing: ask again next time
    cache.store(comparison->column, *type);
  }
  if (!isTimestampType(*type) || statement.find(kToTimestamp) != std::u16string::npos) return false;

  const std::u16string value = statement.substr(comparison->valueAt);
  statement.replace(comparison->valueAt, std::u16string::npos,
                    std::u16string(kToTimestamp) + u"(" + value + kOracleTimestampSuffix);
  return true;
}

bool rewriteOracleTimestampComparison(std::u16string& statement, Connection* connection, ColumnTypeCache& cache) {
  if (connection == nullptr || connection->getDatabaseKind() != DatabaseKind::Oracle) return false;
  return rewriteOracleTimestampComparison(
      statement, cache, [connection](const std::u16string& table, const std::u16string& column) {
        return lookUpColumnType(*connection, table, column);
      });
}

}  // namespace talvik
