// database/odbc_handle.cpp - owners of ODBC handles and the last diagnostic.
#include "database/odbc_handle.h"

#include <algorithm>
#include <mutex>

#include "database/odbc_result.h"

namespace talvik {

SqlText::SqlText(std::u16string_view text, size_t minimumChars)
    : chars_(std::max(text.size() + 1, minimumChars), 0) {
  std::copy(text.begin(), text.end(), chars_.begin());
}

SqlText::SqlText(const char16_t* text, size_t minimumChars)
    : SqlText(std::u16string_view(orEmpty(text)), minimumChars) {}

std::u16string fromSqlChars(const SQLWCHAR* chars, size_t capacity) {
  std::u16string text;
  if (chars == nullptr) {
    return text;
  }
  for (size_t i = 0; i < capacity && chars[i] != 0; ++i) {
    text.push_back(static_cast<char16_t>(chars[i]));
  }
  return text;
}

void OdbcDiagnostic::read(SQLSMALLINT handleType, SQLHANDLE handle) {
  SQLWCHAR state[6] = {};
  SQLWCHAR message[kMessageChars] = {};
  SQLINTEGER nativeError = nativeError_;
  SQLSMALLINT messageLength = 0;
  SQLRETURN rc = SQL_INVALID_HANDLE;
  if (handle != SQL_NULL_HANDLE) {
    rc = SQLGetDiagRecW(handleType, handle, 1, state, &nativeError, message, kMessageChars, &messageLength);
  }
  if (succeeded(rc)) {
    // A message longer than the buffer comes back cut (SQL_SUCCESS_WITH_INFO),
    // and messageLength then gives the full length, not what was written.
    const size_t written = std::min<size_t>(kMessageChars - 1, static_cast<size_t>(std::max<SQLSMALLINT>(messageLength, 0)));
    text_ = fromSqlChars(message, written);
    nativeError_ = nativeError;
    sqlState_ = fromSqlChars(state, 5);
  } else {
    text_.emplace();
    sqlState_.clear();
  }
}

template <SQLSMALLINT HandleType>
SQLRETURN OdbcHandle<HandleType>::allocate(SQLHANDLE parent) {
  reset();
  SQLHANDLE handle = SQL_NULL_HANDLE;
  SQLRETURN rc = SQLAllocHandle(HandleType, parent, &handle);
  if (failed(rc)) {
    if (handle != SQL_NULL_HANDLE) {
      SQLFreeHandle(HandleType, handle);
    }
    return rc;
  }
  handle_ = handle;
  return rc;
}

template <SQLSMALLINT HandleType>
SQLRETURN OdbcHandle<HandleType>::reset() {
  if (handle_ == SQL_NULL_HANDLE) {
    return SQL_SUCCESS;
  }
  SQLHANDLE handle = handle_;
  handle_ = SQL_NULL_HANDLE;
  return SQLFreeHandle(HandleType, handle);
}

template class OdbcHandle<SQL_HANDLE_ENV>;
template class OdbcHandle<SQL_HANDLE_DBC>;
template class OdbcHandle<SQL_HANDLE_STMT>;

SQLRETURN setOdbcVersion3(const OdbcEnvironmentHandle& environment) {
  if (!environment) {
    return SQL_INVALID_HANDLE;
  }
  return SQLSetEnvAttr(environment.get(), SQL_ATTR_ODBC_VERSION,
                       reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(SQL_OV_ODBC3)), 0);
}

std::shared_ptr<SharedOdbcEnvironment> SharedOdbcEnvironment::acquire(SQLRETURN* rc) {
  static std::mutex lock;
  static std::weak_ptr<SharedOdbcEnvironment> current;
  std::lock_guard<std::mutex> guard(lock);
  if (std::shared_ptr<SharedOdbcEnvironment> held = current.lock()) {
    *rc = SQL_SUCCESS;
    return held;
  }
  std::shared_ptr<SharedOdbcEnvironment> made(new SharedOdbcEnvironment());
  *rc = made->handle_.allocate(SQL_NULL_HANDLE);
  if (failed(*rc) || !made->handle_) {
    if (!failed(*rc)) *rc = SQL_ERROR;
    return nullptr;
  }
  if (failed(setOdbcVersion3(made->handle_))) {
    *rc = -1;
    return nullptr;
  }
  current = made;
  return made;
}

SQLRETURN OdbcConnectionHandle::allocate(SQLHENV environment) {
  reset();
  return handle_.allocate(environment);
}

SQLRETURN OdbcConnectionHandle::connect(const char16_t* dataSourceName, const char16_t* userName,
                                        const char16_t* password) {
  if (!handle_) {
    return SQL_INVALID_HANDLE;
  }
  // For a driver with only the 8-bit API, unixODBC (2.3.11) narrows the
  // data source name, the user and the password through a fixed window of
  // SQL_MAX_DSN_LENGTH + 1 characters, reading past the end of a shorter
  // text; the padding keeps that read inside our buffers.
  constexpr size_t kWindow = SQL_MAX_DSN_LENGTH + 1;
  SqlText dsn(dataSourceName, kWindow);
  SqlText user(userName, kWindow);
  SqlText secret(password, kWindow);
  SQLRETURN rc = SQLConnectW(handle_.get(), dsn.get(), SQL_NTS, user.get(), SQL_NTS, secret.get(), SQL_NTS);
  if (succeeded(rc)) {
    connected_ = true;
  }
  return rc;
}

SQLRETURN OdbcConnectionHandle::disconnect() {
  if (!handle_ || !connected_) {
    return SQL_SUCCESS;
  }
  SQLRETURN rc = SQLDisconnect(handle_.get());
  if (succeeded(rc)) {
    connected_ = false;
  }
  return rc;
}

SQLRETURN OdbcConnectionHandle::reset() {
  // If the driver refuses to disconnect, the free below is refused as well;
  // nothing more can be done for that handle, and trying again later would
  // meet the same answer.
  disconnect();
  connected_ = false;
  return handle_.reset();
}

}  // namespace talvik
