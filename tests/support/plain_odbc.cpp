// support/plain_odbc.cpp - a test program's own ODBC connection.
#include "support/plain_odbc.h"

#include <sqlucode.h>

#include <cstdio>

#include "platform/utf.h"

namespace talvik::test {
namespace {

// Opens one ODBC connection straight through the driver manager and runs statements on it. The
// constructor allocates the environment and then the connection handle, connect() logs in and
// notes whether the login was wide, and run() and column() each take a fresh statement handle and
// go through execute(), which picks the narrow or the wide call from that note. Driver diagnostics
// are gathered by keepDiagnostics(), which replaces the text that error() returns.
SQLCHAR* narrow(const std::string& text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())); }

// A UTF-8 text as the wide functions take it, terminated.
std::vector<SQLWCHAR> wide(const std::string& text) {
  const std::u16string utf16 = platform::utf8ToUtf16(text);
  std::vector<SQLWCHAR> out(utf16.begin(), utf16.end());
  // The callers pass SQL_NTS as the length, so the driver manager finds the end of the text by
  // this zero.
  out.push_back(0);
  return out;
}

}  // namespace

PlainOdbc::PlainOdbc() {
  // The order is fixed by ODBC: the version must be set on the environment before a connection
  // handle can be allocated from it.
  if (!SQL_SUCCEEDED(env_.allocate(SQL_NULL_HANDLE))) {
    error_ = "the driver manager gave no environment handle\n";
  } else if (!SQL_SUCCEEDED(setOdbcVersion3(env_))) {
    keepDiagnostics(SQL_HANDLE_ENV, env_.get());
    // Without an environment, connect() returns false and systemDataSources() answers an empty
    // map.
    env_.reset();
  } else if (!SQL_SUCCEEDED(dbc_.allocate(env_.get()))) {
    keepDiagnostics(SQL_HANDLE_ENV, env_.get());
    // An allocation can fail without leaving a record; error() must still say something.
    if (error_.empty()) error_ = "the driver manager gave no connection handle\n";
  }
}

PlainOdbc::PlainOdbc(const std::string& dsn, const std::string& user, const std::string& password, int loginTimeout)
    : PlainOdbc() {
  connect(Login::kConnectionText, dsn, user, password, loginTimeout);
}

PlainOdbc::~PlainOdbc() {
  // A connected handle is not freed by the driver manager; the handle
  // classes free what is left.
  if (connected_ && !SQL_SUCCEEDED(SQLDisconnect(dbc_.get()))) {
    std::fprintf(stderr, "plain ODBC: the disconnect failed: %s\n", keepDiagnostics(SQL_HANDLE_DBC, dbc_.get()).c_str());
  }
}

bool PlainOdbc::connect(Login login, const std::string& dsn, const std::string& user, const std::string& password,
                        int loginTimeout) {
  if (!dbc_) return false;
  // A negative value such as kDriverLoginTimeout skips the call, while 0 is passed on and means
  // waiting without limit. The number travels in the pointer argument itself, and it must be set
  // before the login to have an effect on it.
  if (loginTimeout >= 0 &&
      !SQL_SUCCEEDED(SQLSetConnectAttr(dbc_.get(), SQL_ATTR_LOGIN_TIMEOUT,
                                       reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(loginTimeout)), 0))) {
    keepDiagnostics(SQL_HANDLE_DBC, dbc_.get());
    return false;
  }
  SQLRETURN rc = SQL_ERROR;
  switch (login) {
    case Login::kConnectionText: {
      const std::string text = "DSN=" + dsn + ";UID=" + user + ";PWD=" + password + ";";
      rc = SQLDriverConnect(dbc_.get(), nullptr, narrow(text), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
      break;
    }
    case Login::kDataSource:
      rc = SQLConnect(dbc_.get(), narrow(dsn), SQL_NTS, narrow(user), SQL_NTS, narrow(password), SQL_NTS);
      break;
    case Login::kDataSourceWide: {
      // Named vectors keep the three buffers alive until the call returns.
      std::vector<SQLWCHAR> d = wide(dsn);
      std::vector<SQLWCHAR> u = wide(user);
      std::vector<SQLWCHAR> p = wide(password);
      rc = SQLConnectW(dbc_.get(), d.data(), SQL_NTS, u.data(), SQL_NTS, p.data(), SQL_NTS);
      break;
    }
  }
  connected_ = SQL_SUCCEEDED(rc);
  wide_ = login == Login::kDataSourceWide;
  if (!connected_) keepDiagnostics(SQL_HANDLE_DBC, dbc_.get());
  return connected_;
}

bool PlainOdbc::run(const std::string& sql) {
  OdbcStatementHandle st;
  if (!SQL_SUCCEEDED(st.allocate(dbc_.get()))) {
    const std::string message = keepDiagnostics(SQL_HANDLE_DBC, dbc_.get());
    std::fprintf(stderr, "plain ODBC: %s: no statement handle: %s\n", sql.c_str(), message.c_str());
    return false;
  }
  const SQLRETURN rc = execute(st.get(), sql);
  const bool ok = SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
  if (!ok) {
    const std::string message = keepDiagnostics(SQL_HANDLE_STMT, st.get());
    std::fprintf(stderr, "plain ODBC: %s: %s\n", sql.c_str(), message.c_str());
  }
  return ok;
}

std::optional<std::vector<int64_t>> PlainOdbc::column(const std::string& sql) {
  OdbcStatementHandle st;
  if (!SQL_SUCCEEDED(st.allocate(dbc_.get()))) {
    keepDiagnostics(SQL_HANDLE_DBC, dbc_.get());
    return std::nullopt;
  }
  SQLRETURN rc = execute(st.get(), sql);
  // Stays unset until the query succeeds, so a query without rows answers an empty vector and a
  // failed one answers none.
  std::optional<std::vector<int64_t>> out;
  if (SQL_SUCCEEDED(rc)) {
    out.emplace();
    while (SQL_SUCCEEDED(rc = SQLFetch(st.get()))) {
      SQLBIGINT v = 0;
      SQLLEN ind = 0;
      // A NULL is left out, not read as 0: rows 1, NULL, 3 give {1, 3}.
      if (SQL_SUCCEEDED(SQLGetData(st.get(), 1, SQL_C_SBIGINT, &v, sizeof v, &ind)) && ind != SQL_NULL_DATA) {
        out->push_back(v);
      }
    }
    // The loop ends on a fetch error too. Only SQL_NO_DATA means the last row was reached, so a
    // partial list is dropped.
    if (rc != SQL_NO_DATA) out.reset();
  }
  if (!out) keepDiagnostics(SQL_HANDLE_STMT, st.get());
  return out;
}

SQLRETURN PlainOdbc::execute(SQLHSTMT st, const std::string& sql) {
  if (!wide_) return SQLExecDirect(st, narrow(sql), SQL_NTS);
  std::vector<SQLWCHAR> text = wide(sql);
  return SQLExecDirectW(st, text.data(), SQL_NTS);
}

std::map<std::string, std::string> PlainOdbc::systemDataSources() {
  std::map<std::string, std::string> sources;
  SQLCHAR name[SQL_MAX_DSN_LENGTH + 1];
  SQLCHAR description[512];
  SQLSMALLINT nameLength = 0;
  SQLSMALLINT descriptionLength = 0;
  // Starting with the system sources makes the following SQL_FETCH_NEXT calls stay within them.
  SQLUSMALLINT direction = SQL_FETCH_FIRST_SYSTEM;
  while (env_ && SQL_SUCCEEDED(SQLDataSources(env_.get(), direction, name, sizeof name, &nameLength, description,
                                      sizeof description, &descriptionLength))) {
    sources[reinterpret_cast<char*>(name)] = reinterpret_cast<char*>(description);
    direction = SQL_FETCH_NEXT;
  }
  return sources;
}

std::string PlainOdbc::keepDiagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  error_.clear();
  std::string first;
  SQLCHAR state[6] = {};
  SQLCHAR message[1024] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  // Records count from 1, and the call after the last one answers SQL_NO_DATA, which ends the
  // loop. A message too long for the buffer arrives cut off but still counts as success.
  for (SQLSMALLINT i = 1;
       SQL_SUCCEEDED(SQLGetDiagRec(type, handle, i, state, &native, message, sizeof message, &length)); ++i) {
    if (i == 1) first = reinterpret_cast<char*>(message);
    error_ += "[" + std::string(reinterpret_cast<char*>(state)) + "] " + reinterpret_cast<char*>(message) + "\n";
  }
  return first;
}

}  // namespace talvik::test
