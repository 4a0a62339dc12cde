// database/column_source.h - what the driver behind a statement makes of the
// values it hands out, where that decides how a column must be read for its
// value to arrive as the database holds it.
//
//   SQLite      keeps any value in any column: the declared type of a
//               column says nothing about the type of its values, and the
//               driver reads a number from the leading digits of whatever
//               the value is ("abc" is 0, "12abc" 12, "0x10" 16, REAL 1e20
//               in an INTEGER column 1), with SQL_SUCCESS.  Its values are
//               read as text and taken by their own form.
//   PostgreSQL  psqlODBC shows 'infinity' of a timestamp as 9999-12-31
//               23:59:59, and a timestamptz in the session's time zone
//               without its offset, so the text alone does not say which
//               instant it is.  The session's zone, learned after the
//               connect and after the init statement, does.
//
// A statement that is no Statement of this library (a stand-in) has a
// source that trusts the declared types.
#ifndef TALVIK_DATABASE_COLUMN_SOURCE_H_
#define TALVIK_DATABASE_COLUMN_SOURCE_H_

#include <sql.h>

#include <string>
#include <string_view>

namespace talvik {

class StatementOperations;

struct ColumnSource {
  // Every value carries its own type (SQLite).
  bool valuesCarryTheirType = false;
  // psqlODBC: its infinity and the zone of a timestamptz.
  bool postgres = false;
  // The session's time zone is UTC, so a timestamptz shown in it is the UTC
  // instant (only meaningful with postgres).
  bool sessionInUtc = false;
};

// The source of the statement's values, from its connection's driver.
ColumnSource columnSourceOf(const StatementOperations& statement);

// Whether a PostgreSQL zone name is UTC under one of its names ("UTC",
// "Etc/UTC", "GMT", "Zulu" and the like, any letter case).
bool isUtcZoneName(std::string_view name);

// The column's type as the driver names it (SQL_DESC_TYPE_NAME:
// "timestamptz"), asked on the statement's handle.  A stand-in statement
// answers SQL_SUCCESS with an empty name.
SQLRETURN columnTypeName(StatementOperations& statement, SQLUSMALLINT column, std::u16string* name);

}  // namespace talvik

#endif  // TALVIK_DATABASE_COLUMN_SOURCE_H_
