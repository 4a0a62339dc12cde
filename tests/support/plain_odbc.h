// support/plain_odbc.h - a connection of a test program's own, through
// the driver manager's 8-bit functions and a connection text: for tables,
// procedures and probes beside the plug-in, never through it.
#ifndef TALVIK_TESTS_SUPPORT_PLAIN_ODBC_H_
#define TALVIK_TESTS_SUPPORT_PLAIN_ODBC_H_

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace talvik::test {

// Connects with the data source, user and password (login time-out in
// seconds); connected() says whether it worked.
class PlainOdbc {
 public:
  explicit PlainOdbc(const std::string& dsn, const std::string& user, const std::string& password, int loginTimeout = 5) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
    SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(loginTimeout)),
                      0);
    const std::string text = "DSN=" + dsn + ";UID=" + user + ";PWD=" + password + ";";
    const SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)text.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                          SQL_DRIVER_NOPROMPT);
    connected_ = SQL_SUCCEEDED(rc);
  }
  ~PlainOdbc() {
    if (connected_) SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  PlainOdbc(const PlainOdbc&) = delete;
  PlainOdbc& operator=(const PlainOdbc&) = delete;
  bool connected() const { return connected_; }

  bool run(const std::string& sql) {
    SQLHSTMT st = nullptr;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st))) return false;
    const SQLRETURN rc = SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS);
    const bool ok = SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
    if (!ok) {
      SQLCHAR state[6] = {};
      SQLCHAR message[512] = {};
      SQLINTEGER native = 0;
      SQLSMALLINT len = 0;
      SQLGetDiagRec(SQL_HANDLE_STMT, st, 1, state, &native, message, sizeof message, &len);
      std::fprintf(stderr, "plain ODBC: %s: %s\n", sql.c_str(), message);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return ok;
  }

  // The first column of every row, as numbers.
  std::optional<std::vector<int64_t>> column(const std::string& sql) {
    SQLHSTMT st = nullptr;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st))) return std::nullopt;
    std::optional<std::vector<int64_t>> out;
    if (SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS))) {
      out.emplace();
      SQLRETURN rc;
      while (SQL_SUCCEEDED(rc = SQLFetch(st))) {
        SQLBIGINT v = 0;
        SQLLEN ind = 0;
        if (SQL_SUCCEEDED(SQLGetData(st, 1, SQL_C_SBIGINT, &v, sizeof v, &ind)) && ind != SQL_NULL_DATA) {
          out->push_back(v);
        }
      }
      if (rc != SQL_NO_DATA) out.reset();
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return out;
  }

 private:
  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
  bool connected_ = false;
};

}  // namespace talvik::test

#endif  // TALVIK_TESTS_SUPPORT_PLAIN_ODBC_H_
