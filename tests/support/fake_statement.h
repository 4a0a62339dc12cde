// support/fake_statement.h - a statement and a connection that answer from a
// script instead of a driver, for tests of the execution and the column
// reads without a server.
//
// The script says what execute answers, how many rows the result has and
// which of them is the last, what the row count and column count calls
// report, and each column of the last row: its SQL type and its value.  A
// column's value is held one of two ways:
//   - as text (column()): getData converts it to the C type asked for as
//     the drivers do, cutting what does not fit that type and answering
//     SQL_SUCCESS all the same (5000000000 read as SQL_C_SLONG is
//     705032704, "abc" as SQL_C_DOUBLE is 0), so a test shows what a read
//     of the wrong width would deliver;
//   - as the bytes of one C type (held()): a read of any other C type fails
//     as a driver fails a conversion it does not make, so a test shows
//     which C type a read asks for.
// Texts come piece by piece when the buffer is short, with the remaining
// length or SQL_NO_TOTAL, and SQL_NO_DATA once all is out.  Every ODBC call
// can be made to fail with its own diagnostic, and the log records every
// call a test may look for.
#ifndef TALVIK_TESTS_SUPPORT_FAKE_STATEMENT_H_
#define TALVIK_TESTS_SUPPORT_FAKE_STATEMENT_H_

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
  // The value: UTF-8 text, or with heldAs the bytes of that C type (for
  // SQL_C_WCHAR the UTF-16 code units) without terminator.  nullopt is NULL.
  std::optional<std::string> value;
  std::optional<SQLSMALLINT> heldAs;
  // What SQL_DESC_UNSIGNED answers.
  bool isUnsigned = false;
  // From the failAt-th read of the column on, every read fails with this
  // code and the diagnostic below.
  std::optional<SQLRETURN> failRead;
  int failAt = 1;
  int32_t failNative = 0;
  std::u16string failText;
  // Texts: while a piece is cut, the driver answers SQL_NO_TOTAL instead of
  // the remaining length (the last piece tells its length).
  bool noTotal = false;
  // Texts: a cut piece ends before a UTF-8 character that would not fit
  // whole (the driver writes its terminator early).
  bool wholeCharacters = false;
};

// A column whose value is a text that every read converts, or NULL.
inline FakeColumn column(SQLSMALLINT sqlType, std::optional<std::string> text) {
  FakeColumn out;
  out.sqlType = sqlType;
  out.value = std::move(text);
  return out;
}

// A column whose value is held in one C type only.
inline FakeColumn held(SQLSMALLINT sqlType, SQLSMALLINT cType, std::string bytes) {
  FakeColumn out;
  out.sqlType = sqlType;
  out.heldAs = cType;
  out.value = std::move(bytes);
  return out;
}

// The bytes of a value, for held().
template <typename T>
std::string raw(const T& value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}
inline std::string utf16Bytes(std::u16string_view text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
}

struct FakeScript {
  int32_t executeResult = kExecuteSucceeded;
  int32_t failNative = 0;             // the diagnostic of a failed execute
  std::u16string failText;
  int64_t rowCount = -1;              // what getRowCount answers
  uint32_t rows = 1;                  // rows fetch delivers one by one
  bool fetchLastWorks = true;         // false: fetchLast fails
  std::optional<int32_t> columnCount; // default: the number of columns
  bool columnCountFails = false;      // getColumnCount fails (and answers 0)
  SQLRETURN describeAnswer = SQL_SUCCESS;
  std::optional<SQLRETURN> attributeFails;  // columnAttribute fails so
  std::vector<FakeColumn> columns;    // the last row
};

// What a connection's statements were asked to do, in order.
struct FakeLog {
  std::vector<std::u16string> executed;              // execute texts
  std::vector<std::vector<std::string>> batches;     // executeAll lists (empty ones too)
  uint32_t fetches = 0;
  uint32_t fetchLasts = 0;
  uint32_t statementsMade = 0;
  std::vector<SQLSMALLINT> asked;  // the C types of the getData calls
  uint32_t attributesAsked = 0;
};

class FakeStatement : public StatementOperations {
 public:
  // The script may still change after the statement is made (its columns
  // are set later, say): the statement reads it at each call.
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
    if (script_.columnCountFails) {
      fail(SQL_ERROR, 0, u"[fake] no count");
      return 0;
    }
    lastReturnCode_ = SQL_SUCCESS;
    return script_.columnCount.value_or(static_cast<int32_t>(script_.columns.size()));
  }
  int64_t getRowCount() override { return script_.rowCount; }
  bool fetch() override {
    ++log_.fetches;
    if (fetched_ >= script_.rows) {
      fail(SQL_NO_DATA, 0, u"");
      return false;
    }
    ++fetched_;
    // A new row: its columns are read from their start, as a driver does.
    std::fill(offsets_.begin(), offsets_.end(), 0);
    lastReturnCode_ = SQL_SUCCESS;
    return true;
  }
  bool fetchLast() override {
    ++log_.fetchLasts;
    const bool works = script_.fetchLastWorks && script_.rows > 0;
    if (!works) {
      fail(script_.columns.empty() ? SQL_ERROR : SQL_NO_DATA, 0,
           script_.columns.empty() ? u"[fake] Invalid cursor state" : u"");
    } else {
      lastReturnCode_ = SQL_SUCCESS;
    }
    return works;
  }

  const char16_t* getLastErrorText() const override { return hasError_ ? errorText_.c_str() : nullptr; }
  int32_t getLastNativeError() const override { return nativeError_; }
  SQLRETURN getLastReturnCode() const override { return lastReturnCode_; }

  // An earlier failure on the statement (a failed fetch, say).
  void failEarlier(SQLRETURN rc, const char16_t* text, int32_t native) { fail(rc, native, text); }

  SQLRETURN describeColumn(SQLUSMALLINT column, SQLSMALLINT* sqlType, SQLULEN* columnSize,
                           SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable) override {
    if (column < 1 || column > script_.columns.size()) return fail(SQL_ERROR, 1, u"Invalid descriptor index");
    if (sqlType != nullptr) *sqlType = script_.columns[column - 1].sqlType;
    if (columnSize != nullptr) *columnSize = 255;  // a declared size the reads must not depend on
    if (decimalDigits != nullptr) *decimalDigits = 0;
    if (nullable != nullptr) *nullable = SQL_NULLABLE;
    return answer(script_.describeAnswer);
  }

  SQLRETURN columnAttribute(SQLUSMALLINT column, SQLUSMALLINT field, SQLLEN* value) override {
    ++log_.attributesAsked;
    if (column < 1 || column > script_.columns.size()) return fail(SQL_ERROR, 1, u"Invalid descriptor index");
    if (script_.attributeFails) return fail(*script_.attributeFails, 6, u"[fake] no attribute");
    if (field != SQL_DESC_UNSIGNED) return fail(SQL_ERROR, 6, u"[fake] attribute not supported");
    *value = script_.columns[column - 1].isUnsigned ? SQL_TRUE : SQL_FALSE;
    return answer(SQL_SUCCESS);
  }

  SQLRETURN getData(SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER buffer, SQLLEN bufferLength,
                    SQLLEN* indicator) override {
    log_.asked.push_back(cType);
    if (column < 1 || column > script_.columns.size()) return fail(SQL_ERROR, 2, u"Invalid descriptor index");
    const size_t at = column - 1;
    if (reads_.size() < script_.columns.size()) {
      reads_.resize(script_.columns.size(), 0);
      offsets_.resize(script_.columns.size(), 0);
    }
    const FakeColumn& c = script_.columns[at];
    if (++reads_[at] >= c.failAt && c.failRead) return fail(*c.failRead, c.failNative, c.failText);
    if (c.heldAs && cType != *c.heldAs) return fail(SQL_ERROR, 4, u"Restricted data type attribute violation");
    if (!c.value) {
      *indicator = SQL_NULL_DATA;
      return answer(SQL_SUCCESS);
    }
    if (c.heldAs) {
      if (cType == SQL_C_CHAR || cType == SQL_C_WCHAR) {
        return piece(at, *c.value, cType == SQL_C_WCHAR ? 2 : 1, static_cast<char*>(buffer), bufferLength, indicator);
      }
      // A fixed-size value: the buffer must hold it whole.
      if (bufferLength != 0 && static_cast<size_t>(bufferLength) < c.value->size()) {
        ADD_FAILURE() << "a buffer of " << bufferLength << " bytes for a value of " << c.value->size();
        return fail(SQL_ERROR, 5, u"buffer too small");
      }
      std::memcpy(buffer, c.value->data(), c.value->size());
      *indicator = static_cast<SQLLEN>(c.value->size());
      return answer(SQL_SUCCESS);
    }
    return converted(at, *c.value, cType, buffer, bufferLength, indicator);
  }

 private:
  // The text converted to cType the way the drivers convert it: numbers
  // cut to the C type's width, texts that are no number read as 0.
  SQLRETURN converted(size_t at, const std::string& text, SQLSMALLINT cType, SQLPOINTER buffer, SQLLEN bufferLength,
                      SQLLEN* indicator) {
    const char* c = text.c_str();
    switch (cType) {
      case SQL_C_CHAR:
        return piece(at, text, 1, static_cast<char*>(buffer), bufferLength, indicator);
      case SQL_C_WCHAR:
        return piece(at, utf16Bytes(platform::utf8ToUtf16(text)), 2, static_cast<char*>(buffer), bufferLength,
                     indicator);
      case SQL_C_BIT:
      case SQL_C_UTINYINT:
        return store(static_cast<unsigned char>(std::strtoll(c, nullptr, 10)), buffer, indicator);
      case SQL_C_STINYINT:
        return store(static_cast<signed char>(std::strtoll(c, nullptr, 10)), buffer, indicator);
      case SQL_C_SSHORT:
        return store(static_cast<SQLSMALLINT>(std::strtoll(c, nullptr, 10)), buffer, indicator);
      case SQL_C_USHORT:
        return store(static_cast<SQLUSMALLINT>(std::strtoll(c, nullptr, 10)), buffer, indicator);
      case SQL_C_SLONG:
        return store(static_cast<SQLINTEGER>(std::strtoll(c, nullptr, 10)), buffer, indicator);
      case SQL_C_ULONG:
        return store(static_cast<SQLUINTEGER>(std::strtoull(c, nullptr, 10)), buffer, indicator);
      case SQL_C_SBIGINT:
        return store(static_cast<SQLBIGINT>(std::strtoll(c, nullptr, 10)), buffer, indicator);
      case SQL_C_UBIGINT:
        return store(static_cast<SQLUBIGINT>(std::strtoull(c, nullptr, 10)), buffer, indicator);
      case SQL_C_FLOAT:
        return store(std::strtof(c, nullptr), buffer, indicator);
      case SQL_C_DOUBLE:
        return store(std::strtod(c, nullptr), buffer, indicator);
      case SQL_C_TYPE_TIMESTAMP:
      case SQL_C_TYPE_DATE:
      case SQL_C_TYPE_TIME: {
        // Whatever the numbers say, unchecked, as MariaDB hands over a day 0.
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
        if (cType == SQL_C_TYPE_TIME) {
          std::sscanf(c, "%d:%d:%d", &h, &mi, &s);
          return store(SQL_TIME_STRUCT{static_cast<SQLUSMALLINT>(h), static_cast<SQLUSMALLINT>(mi),
                                       static_cast<SQLUSMALLINT>(s)},
                       buffer, indicator);
        }
        std::sscanf(c, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
        if (cType == SQL_C_TYPE_DATE) {
          return store(SQL_DATE_STRUCT{static_cast<SQLSMALLINT>(y), static_cast<SQLUSMALLINT>(mo),
                                       static_cast<SQLUSMALLINT>(d)},
                       buffer, indicator);
        }
        SQL_TIMESTAMP_STRUCT ts{};
        ts.year = static_cast<SQLSMALLINT>(y);
        ts.month = static_cast<SQLUSMALLINT>(mo);
        ts.day = static_cast<SQLUSMALLINT>(d);
        ts.hour = static_cast<SQLUSMALLINT>(h);
        ts.minute = static_cast<SQLUSMALLINT>(mi);
        ts.second = static_cast<SQLUSMALLINT>(s);
        return store(ts, buffer, indicator);
      }
      default:
        return fail(SQL_ERROR, 4, u"[fake] C type not supported");
    }
  }

  template <typename T>
  SQLRETURN store(const T& value, SQLPOINTER buffer, SQLLEN* indicator) {
    std::memcpy(buffer, &value, sizeof(T));
    *indicator = sizeof(T);
    return answer(SQL_SUCCESS);
  }

  // The next piece of a text, as SQLGetData delivers it: as many whole code
  // units as fit before the terminator, the length still to come (before
  // this piece) as indicator, SQL_SUCCESS_WITH_INFO while more remains, and
  // SQL_NO_DATA once all was delivered.
  SQLRETURN piece(size_t at, const std::string& bytes, size_t unit, char* buffer, SQLLEN bufferLength,
                  SQLLEN* indicator) {
    const FakeColumn& c = script_.columns[at];
    size_t& offset = offsets_[at];
    if (offset == bytes.size() && reads_[at] > 1) return answer(SQL_NO_DATA);
    const size_t remaining = bytes.size() - offset;
    const size_t room = bufferLength >= static_cast<SQLLEN>(unit) ? (bufferLength / unit - 1) * unit : 0;
    size_t n = std::min(room, remaining);
    if (c.wholeCharacters && n < remaining) {
      while (n > 0 && (static_cast<unsigned char>(bytes[offset + n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(buffer, bytes.data() + offset, n);
    if (bufferLength >= static_cast<SQLLEN>(unit)) std::memset(buffer + n, 0, unit);
    *indicator = c.noTotal && n < remaining ? SQL_NO_TOTAL : static_cast<SQLLEN>(remaining);
    offset += n;
    return answer(n < remaining ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
  }

  SQLRETURN answer(SQLRETURN rc) { return lastReturnCode_ = rc; }

  // A failed call keeps its code; its diagnostic replaces the last one
  // (SQL_NO_DATA comes without one).
  SQLRETURN fail(SQLRETURN rc, int32_t native, const std::u16string& text) {
    lastReturnCode_ = rc;
    if (failed(rc) && rc != SQL_NO_DATA) {
      hasError_ = true;
      nativeError_ = native;
      errorText_ = text;
    }
    return rc;
  }

  const FakeScript& script_;
  FakeLog& log_;
  uint32_t fetched_ = 0;
  SQLRETURN lastReturnCode_ = SQL_SUCCESS;
  bool hasError_ = false;
  int32_t nativeError_ = 0;
  std::u16string errorText_;
  std::vector<size_t> offsets_;
  std::vector<int> reads_;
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
