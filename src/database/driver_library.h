// database/driver_library.h - whether an ODBC driver has the wide-character
// entry points.
//
// unixODBC does not tell an application.  A driver without them (Debian's
// SQLite driver) gets a wide call narrowed by the driver manager in the
// process's locale, which in the C locale keeps only the low byte of each
// UTF-16 unit: U+0127 becomes a quote, U+0100 a NUL.  Such a driver is
// spoken to in UTF-8 through the 8-bit calls instead.  Whether a driver is
// one is read from its library, which the driver manager has loaded by the
// time a connection is open: the library named by SQL_DRIVER_NAME (as
// "sqlite3odbc.so" names libsqlite3odbc-0.9998.so) is looked up among the
// loaded objects, and asked whether it defines SQLExecDirectW itself.
#ifndef TALVIK_DATABASE_DRIVER_LIBRARY_H_
#define TALVIK_DATABASE_DRIVER_LIBRARY_H_

#include <optional>
#include <string>
#include <string_view>

namespace talvik {

// Whether the loaded driver library of that name defines SQLExecDirectW;
// unset when no loaded object has the name.
std::optional<bool> driverHasWideCalls(std::string_view driverName);

// A library's name without directory, "lib" prefix, version and ".so"
// suffix, in lower case: "sqlite3odbc" for both "sqlite3odbc.so" and
// "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc-0.9998.so".
std::string libraryStem(std::string_view path);

}  // namespace talvik

#endif  // TALVIK_DATABASE_DRIVER_LIBRARY_H_
