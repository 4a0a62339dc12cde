// sqltext/database_kind.h - the kind of database behind a data source.
//
// Kept apart from the ODBC wrappers so that the configuration, which writes
// literals in each kind's dialect, needs no ODBC header.
#ifndef TALVIK_SQLTEXT_DATABASE_KIND_H_
#define TALVIK_SQLTEXT_DATABASE_KIND_H_

#include <cstdint>

namespace talvik {

// Found from the data source's driver when it first connects; it selects the
// dialect of stored-procedure calls and of statement literals.
enum class DatabaseKind : int32_t {
  Generic = 0,
  MySql = 1,
  SqlServer = 2,
  Oracle = 3,
};

}  // namespace talvik

#endif  // TALVIK_SQLTEXT_DATABASE_KIND_H_
