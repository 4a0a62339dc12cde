// sqltext/sql_session.h - what is known of the server and the session that
// a connection's statements go to: which server's readings apply, the
// session's backslash mode, and its client character set.
//
// The database kind (sqltext/database_kind.h) comes from the data source's
// driver section and decides the dialect of procedure calls, the Oracle
// rules and the column reads.  How statements are read and escaped follows
// the server itself: a Generic connection whose driver names its server
// (SQL_DBMS_NAME) is read as that server's statements are.  A server may
// read a statement in more than one way (its modes: NO_BACKSLASH_ESCAPES,
// ANSI_QUOTES, standard_conforming_strings, and where a line comment ends),
// and a session may change its mode at any time, so every way it may read
// one is a reading of its own (readingsOf), and a value is placed only where
// they all agree.  The learned mode only decides how a value is escaped
// where the readings differ in it, and only on the servers whose values are
// not written in the self-contained forms (sqltext/sql_placement.h).
#ifndef TALVIK_SQLTEXT_SQL_SESSION_H_
#define TALVIK_SQLTEXT_SQL_SESSION_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sqltext/database_kind.h"
#include "sqltext/sql_reader.h"

namespace talvik {

// Whose readings apply.  kAny: a server not known, which may read a
// statement in any of the ways the others do.
enum class SqlServer : uint8_t { kAny, kMySql, kSqlServer, kOracle, kPostgreSql, kSqlite };

struct SqlSession {
  // The connection's kind, from its driver section.
  DatabaseKind kind = DatabaseKind::Generic;
  // The server whose readings apply: the kind's, or for the Generic kind the
  // one the driver names.
  SqlServer server = SqlServer::kAny;
  // Whether the session's string literals take backslash escapes, where the
  // connection could tell (read after the init statement); unset otherwise.
  std::optional<bool> backslashEscapes;
  // The client character set as the server names it ("utf8mb4", "latin1",
  // "UTF-8"), or empty when it is not known.
  std::string characterSet;

  // Nothing learned: the kind's server, mode and character set unknown.
  static SqlSession forKind(DatabaseKind kind);
};

// The server whose readings a kind's statements get: kAny for Generic.
SqlServer serverOfKind(DatabaseKind kind);
// The server a driver's SQL_DBMS_NAME names: "MySQL" and "MariaDB",
// "Microsoft SQL Server", "Oracle", "PostgreSQL", "SQLite" (any case, as a
// part of the name); kAny for any other.
SqlServer serverOfDbmsName(std::u16string_view dbmsName);
// The server whose readings a connection of the kind gets when its driver
// gives dbmsName: the kind's own unless it is Generic.
SqlServer readingServer(DatabaseKind kind, SqlServer named);

// Every way a server of its kind may read a statement, without repeats.
const std::vector<SqlDialect>& readingsOf(SqlServer server);

// Whether a character set names a Unicode encoding (utf8, utf8mb3,
// utf8mb4, ucs2, utf16, utf16le, utf32, UTF-8, any case).
bool isUnicodeCharacterSet(std::string_view name);

// A reading in words, for trace lines: "backslashes escape and # starts a
// comment".
std::u16string describeReading(const SqlDialect& dialect);

}  // namespace talvik

#endif  // TALVIK_SQLTEXT_SQL_SESSION_H_
