// database/odbc_handle.h - owners of ODBC handles, the last diagnostic of a
// handle, and texts in the driver manager's character type.
//
// Each handle is owned by one small object that frees it exactly once.  The
// driver manager refuses to free a connection handle that is still connected
// (and an environment handle that still has connection handles), and the
// refused handle, with the driver's socket behind it, would be lost for
// good.  So the connection owner disconnects before it frees, and whoever
// holds both an environment and a connection frees them in that order:
// connection first (see Connection::releaseHandles).
#ifndef TALVIK_DATABASE_ODBC_HANDLE_H_
#define TALVIK_DATABASE_ODBC_HANDLE_H_

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvik {

// unixODBC's SQLWCHAR is a 16-bit unsigned integer type, not char16_t.  The
// two have the same size and code units, but are distinct types that must
// not alias each other, so texts are copied across rather than cast.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver manager's wide API must be UTF-16");

// A null-terminated copy of a UTF-16 text in SQLWCHAR.  get() is not const
// because the ODBC prototypes take plain pointers, though they never write.
class SqlText {
 public:
  // minimumChars pads the buffer with nulls to at least that many code
  // units, for callees that read a fixed window whatever the text's length.
  explicit SqlText(std::u16string_view text, size_t minimumChars = 0);
  // A null text is taken as the empty text.
  explicit SqlText(const char16_t* text, size_t minimumChars = 0);

  SQLWCHAR* get() { return chars_.data(); }

 private:
  std::vector<SQLWCHAR> chars_;
};

// The characters of an SQLWCHAR buffer up to its first null, reading no
// more than capacity code units (a driver may fill a buffer to the end
// without a terminator when it truncates).
std::u16string fromSqlChars(const SQLWCHAR* chars, size_t capacity);

// The native error and message of the last diagnostic record read.
class OdbcDiagnostic {
 public:
  static constexpr SQLSMALLINT kMessageChars = 512;

  // Reads record 1 of the handle.  When none is available (or the handle is
  // null) the message becomes empty and the native error keeps its value.
  void read(SQLSMALLINT handleType, SQLHANDLE handle);
  // A failure that leaves no diagnostic record: the message becomes empty.
  void clearText() {
    text_.emplace();
    sqlState_.clear();
  }

  // Null until the first failure.
  const char16_t* text() const { return text_ ? text_->c_str() : nullptr; }
  int32_t nativeError() const { return nativeError_; }
  // The five characters of the record's SQLSTATE; empty when the last read
  // found no record.
  const std::u16string& sqlState() const { return sqlState_; }

 private:
  std::optional<std::u16string> text_;
  int32_t nativeError_ = 0;
  std::u16string sqlState_;
};

// Owns one environment or statement handle.
template <SQLSMALLINT HandleType>
class OdbcHandle {
 public:
  OdbcHandle() = default;
  ~OdbcHandle() { reset(); }
  OdbcHandle(const OdbcHandle&) = delete;
  OdbcHandle& operator=(const OdbcHandle&) = delete;

  // Frees a handle still held, then allocates a new one on the parent
  // (SQL_NULL_HANDLE for an environment).  A handle that a failed
  // allocation returned anyway is freed again: on failure none is held.
  SQLRETURN allocate(SQLHANDLE parent);
  // Frees the handle, if any; SQL_SUCCESS when none was held.  The handle
  // is given up whatever SQLFreeHandle answers, so it is never freed twice.
  SQLRETURN reset();

  SQLHANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != SQL_NULL_HANDLE; }
  // Hands the handle over to the caller, who frees it; none is held after.
  SQLHANDLE release() {
    SQLHANDLE handle = handle_;
    handle_ = SQL_NULL_HANDLE;
    return handle;
  }
  // Takes over a handle (freeing one still held).
  void adopt(SQLHANDLE handle) {
    reset();
    handle_ = handle;
  }

 private:
  SQLHANDLE handle_ = SQL_NULL_HANDLE;
};

using OdbcEnvironmentHandle = OdbcHandle<SQL_HANDLE_ENV>;
using OdbcStatementHandle = OdbcHandle<SQL_HANDLE_STMT>;

extern template class OdbcHandle<SQL_HANDLE_ENV>;
extern template class OdbcHandle<SQL_HANDLE_DBC>;
extern template class OdbcHandle<SQL_HANDLE_STMT>;

// An environment handle for ODBC 3 behaviour.  The version must be set
// before any connection handle is allocated on it.
SQLRETURN setOdbcVersion3(const OdbcEnvironmentHandle& environment);

// The one ODBC 3 environment that the connections of the process are made
// on.  The driver manager checks every handle it is given against the lists
// of every environment; with one environment per connection each call would
// cost time in the number of connections.  Made by the first acquire and
// freed when the last holder lets go, which frees its connection handles
// first.
class SharedOdbcEnvironment {
 public:
  ~SharedOdbcEnvironment() = default;
  SharedOdbcEnvironment(const SharedOdbcEnvironment&) = delete;
  SharedOdbcEnvironment& operator=(const SharedOdbcEnvironment&) = delete;

  // The environment, made when no holder has it.  Null when it could not be
  // made: *rc then holds the code of the call that failed (SQLAllocHandle's,
  // or -1 when setting the ODBC version failed).
  static std::shared_ptr<SharedOdbcEnvironment> acquire(SQLRETURN* rc);
  SQLHENV get() const { return handle_.get(); }

 private:
  SharedOdbcEnvironment() = default;
  OdbcEnvironmentHandle handle_;
};

// Owns one connection handle and knows whether it is connected, so that it
// disconnects before it frees.
class OdbcConnectionHandle {
 public:
  OdbcConnectionHandle() = default;
  ~OdbcConnectionHandle() { reset(); }
  OdbcConnectionHandle(const OdbcConnectionHandle&) = delete;
  OdbcConnectionHandle& operator=(const OdbcConnectionHandle&) = delete;

  // As OdbcHandle::allocate, on an environment handle.
  SQLRETURN allocate(SQLHENV environment);
  // SQLConnectW by data source name; connected on success.
  SQLRETURN connect(const char16_t* dataSourceName, const char16_t* userName, const char16_t* password);
  // SQLDisconnect when connected; SQL_SUCCESS when not.  Connected no longer
  // on success.
  SQLRETURN disconnect();
  // Disconnects when connected, then frees the handle.  A link that is gone
  // still disconnects: the driver then only releases its side.  Returns the
  // code of SQLFreeHandle (SQL_SUCCESS when no handle was held).
  SQLRETURN reset();

  SQLHDBC get() const { return handle_.get(); }
  bool isConnected() const { return connected_; }
  explicit operator bool() const { return static_cast<bool>(handle_); }

 private:
  OdbcHandle<SQL_HANDLE_DBC> handle_;
  bool connected_ = false;
};

}  // namespace talvik

#endif  // TALVIK_DATABASE_ODBC_HANDLE_H_
