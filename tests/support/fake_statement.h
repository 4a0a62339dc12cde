// support/fake_statement.h - a statement and a connection that answer from a
// script instead of a driver, for tests of the execution and the column
// reads without a server.
//
// The script says what execute answers, how many rows the result has and
// which of them is the last, what the row count call reports, and each
// column of the last row: its SQL type and its value as text (or NULL).
// getData converts that text to the C type asked for, as a driver would,
// and delivers texts piece by piece when the buffer is short.  Every ODBC
// call can be made to fail with its own diagnostic.
#ifndef TALVIK_TESTS_SUPPORT_FAKE_STATEMENT_H_
#define TALVIK_TESTS_SUPPORT_FAKE_STATEMENT_H_

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "database/connection_operations.h"
#include "database/odbc_result.h"
#include "database/statement_operations.h"
#include "platform/utf.h"

namespace talvik::test {

struct FakeColumn {
  SQLSMALLINT sqlType = SQL_VARCHAR;
  std::optional<std::string> text;  // UTF-8; nullopt is NULL
  // When set, every getData of the column fails with this code and the
  // diagnostic below.
  std::optional<SQLRETURN> failRead;
  int32_t failNative = 0;
  std::u16string failText;
};

// A column that reads as its text, or as NULL.
inline FakeColumn column(SQLSMALLINT sqlType, std::optional<std::string> text) {
  FakeColumn out;
  out.sqlType = sqlType;
  out.text = std::move(text);
  return out;
}

struct FakeScript {
  int32_t executeResult = kExecuteSucceeded;
  int32_t failNative = 0;             // the diagnostic of a failed execute
  std::u16string failText;
  int64_t rowCount = -1;              // what getRowCount answers
  uint32_t rows = 1;                  // rows fetch delivers one by one
  bool fetchLastWorks = true;         // false: fetchLast fails (no result set)
  std::optional<int32_t> columnCount; // default: the number of columns
  std::vector<FakeColumn> columns;    // the last row
};

// What a connection's statements were asked to do, in order.
struct FakeLog {
  std::vector<std::u16string> executed;              // execute texts
  std::vector<std::vector<std::string>> batches;     // executeAll lists (empty ones too)
  uint32_t fetches = 0;
  uint32_t fetchLasts = 0;
  uint32_t statementsMade = 0;
};

class FakeStatement : public StatementOperations {
 public:
  FakeStatement(const FakeScript& script, FakeLog& log) : script_(script), log_(log) {}

  int32_t execute(const char16_t* text) override {
    log_.executed.emplace_back(text != nullptr ? text : u"");
    if (script_.executeResult != kExecuteSucceeded) {
      fail(SQL_ERROR, script_.failNative, script_.failText);
    } else {
      lastReturnCode_ = SQL_SUCCESS;
    }
    return script_.executeResult;
  }
  int32_t executeAll(const std::vector<std::string>& texts) override {
    log_.batches.push_back(texts);
    if (texts.empty()) return kExecuteSucceeded;
    if (script_.executeResult != kExecuteSucceeded) fail(SQL_ERROR, script_.failNative, script_.failText);
    return script_.executeResult;
  }
  int32_t getColumnCount() override {
    return script_.columnCount.value_or(static_cast<int32_t>(script_.columns.size()));
  }
  int64_t getRowCount() override { return script_.rowCount; }
  bool fetch() override {
    ++log_.fetches;
    if (fetched_ >= script_.rows) return false;
    ++fetched_;
    return true;
  }
  bool fetchLast() override {
    ++log_.fetchLasts;
    return script_.fetchLastWorks && script_.rows > 0;
  }

  const char16_t* getLastErrorText() const override { return hasError_ ? errorText_.c_str() : nullptr; }
  int32_t getLastNativeError() const override { return nativeError_; }
  SQLRETURN getLastReturnCode() const override { return lastReturnCode_; }

  SQLRETURN describeColumn(SQLUSMALLINT column, SQLSMALLINT* sqlType, SQLULEN* columnSize,
                           SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable) override {
    if (column < 1 || column > script_.columns.size()) return fail(SQL_ERROR, 0, u"[fake] no such column");
    if (sqlType != nullptr) *sqlType = script_.columns[column - 1].sqlType;
    if (columnSize != nullptr) *columnSize = 0;
    if (decimalDigits != nullptr) *decimalDigits = 0;
    if (nullable != nullptr) *nullable = SQL_NULLABLE;
    return lastReturnCode_ = SQL_SUCCESS;
  }

  SQLRETURN getData(SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER buffer, SQLLEN bufferLength,
                    SQLLEN* indicator) override {
    if (column < 1 || column > script_.columns.size()) return fail(SQL_ERROR, 0, u"[fake] no such column");
    const FakeColumn& c = script_.columns[column - 1];
    if (c.failRead) return fail(*c.failRead, c.failNative, c.failText);
    if (!c.text) {
      *indicator = SQL_NULL_DATA;
      return lastReturnCode_ = SQL_SUCCESS;
    }
    const std::string& text = *c.text;
    switch (cType) {
      case SQL_C_CHAR:
        return piece(column, text, buffer, bufferLength, indicator);
      case SQL_C_WCHAR: {
        const std::u16string wide = platform::utf8ToUtf16(text);
        return piece(column, std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2), buffer,
                     bufferLength, indicator, 2);
      }
      case SQL_C_BIT:
      case SQL_C_UTINYINT:
        return store<unsigned char>(static_cast<unsigned char>(std::strtoll(text.c_str(), nullptr, 10)), buffer,
                                    indicator);
      case SQL_C_STINYINT:
        return store<signed char>(static_cast<signed char>(std::strtoll(text.c_str(), nullptr, 10)), buffer,
                                  indicator);
      case SQL_C_SSHORT:
        return store<SQLSMALLINT>(static_cast<SQLSMALLINT>(std::strtoll(text.c_str(), nullptr, 10)), buffer,
                                  indicator);
      case SQL_C_USHORT:
        return store<SQLUSMALLINT>(static_cast<SQLUSMALLINT>(std::strtoll(text.c_str(), nullptr, 10)), buffer,
                                   indicator);
      case SQL_C_SLONG:
        return store<SQLINTEGER>(static_cast<SQLINTEGER>(std::strtoll(text.c_str(), nullptr, 10)), buffer,
                                 indicator);
      case SQL_C_ULONG:
        return store<SQLUINTEGER>(static_cast<SQLUINTEGER>(std::strtoull(text.c_str(), nullptr, 10)), buffer,
                                  indicator);
      case SQL_C_SBIGINT:
        return store<SQLBIGINT>(std::strtoll(text.c_str(), nullptr, 10), buffer, indicator);
      case SQL_C_UBIGINT:
        return store<SQLUBIGINT>(std::strtoull(text.c_str(), nullptr, 10), buffer, indicator);
      case SQL_C_FLOAT:
        return store<SQLREAL>(std::strtof(text.c_str(), nullptr), buffer, indicator);
      case SQL_C_DOUBLE:
        return store<SQLDOUBLE>(std::strtod(text.c_str(), nullptr), buffer, indicator);
      case SQL_C_TYPE_TIMESTAMP: {
        SQL_TIMESTAMP_STRUCT ts{};
        unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
        if (std::sscanf(text.c_str(), "%u-%u-%u %u:%u:%u", &y, &mo, &d, &h, &mi, &s) < 3) {
          return fail(SQL_ERROR, 0, u"[fake] not a timestamp");
        }
        ts.year = static_cast<SQLSMALLINT>(y);
        ts.month = static_cast<SQLUSMALLINT>(mo);
        ts.day = static_cast<SQLUSMALLINT>(d);
        ts.hour = static_cast<SQLUSMALLINT>(h);
        ts.minute = static_cast<SQLUSMALLINT>(mi);
        ts.second = static_cast<SQLUSMALLINT>(s);
        return store(ts, buffer, indicator);
      }
      default:
        return fail(SQL_ERROR, 0, u"[fake] C type not supported");
    }
  }

 private:
  template <typename T>
  SQLRETURN store(const T& value, SQLPOINTER buffer, SQLLEN* indicator) {
    std::memcpy(buffer, &value, sizeof(T));
    *indicator = sizeof(T);
    return lastReturnCode_ = SQL_SUCCESS;
  }

  // Delivers bytes from where the last call on the column left off, keeping
  // room for a terminator of the unit size; SQL_NO_DATA once all are out.
  SQLRETURN piece(SQLUSMALLINT column, const std::string& bytes, SQLPOINTER buffer, SQLLEN bufferLength,
                  SQLLEN* indicator, size_t unit = 1) {
    if (pieceColumn_ != column) {
      pieceColumn_ = column;
      pieceOffset_ = 0;
      pieceDone_ = false;
    }
    if (pieceDone_) return lastReturnCode_ = SQL_NO_DATA;
    const size_t left = bytes.size() - pieceOffset_;
    const size_t room =
        bufferLength > static_cast<SQLLEN>(unit) ? (static_cast<size_t>(bufferLength) - unit) / unit * unit : 0;
    const size_t now = std::min(left, room);
    std::memcpy(buffer, bytes.data() + pieceOffset_, now);
    std::memset(static_cast<char*>(buffer) + now, 0, unit);
    *indicator = static_cast<SQLLEN>(left);
    pieceOffset_ += now;
    if (now < left) return lastReturnCode_ = SQL_SUCCESS_WITH_INFO;
    pieceDone_ = true;
    return lastReturnCode_ = SQL_SUCCESS;
  }

  SQLRETURN fail(SQLRETURN rc, int32_t native, const std::u16string& text) {
    lastReturnCode_ = rc;
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO && rc != SQL_NO_DATA) {
      hasError_ = true;
      nativeError_ = native;
      errorText_ = text;
    }
    return rc;
  }

  const FakeScript& script_;
  FakeLog& log_;
  uint32_t fetched_ = 0;
  SQLRETURN lastReturnCode_ = SQL_ERROR;
  bool hasError_ = false;
  int32_t nativeError_ = 0;
  std::u16string errorText_;
  SQLUSMALLINT pieceColumn_ = 0;
  size_t pieceOffset_ = 0;
  bool pieceDone_ = false;
};

class FakeConnection : public ConnectionOperations {
 public:
  explicit FakeConnection(std::u16string dataSourceName = u"FakeSource", DatabaseKind kind = DatabaseKind::Generic)
      : dataSourceName_(std::move(dataSourceName)), kind_(kind) {}

  FakeScript& script() { return script_; }
  const FakeLog& log() const { return log_; }
  void setAlive(int32_t alive) { alive_ = alive; }

  int32_t isAlive() override { return alive_; }
  DatabaseKind getDatabaseKind() const override { return kind_; }
  const char16_t* getDataSourceName() const override { return dataSourceName_.c_str(); }
  std::unique_ptr<StatementOperations> newStatement() override {
    ++log_.statementsMade;
    return std::make_unique<FakeStatement>(script_, log_);
  }

 private:
  std::u16string dataSourceName_;
  DatabaseKind kind_;
  int32_t alive_ = 1;
  FakeScript script_;
  FakeLog log_;
};

}  // namespace talvik::test

#endif  // TALVIK_TESTS_SUPPORT_FAKE_STATEMENT_H_
