// sqltext/sql_session.cpp - the readings of each server, and the names of
// servers and character sets.
#include "sqltext/sql_session.h"

#include <algorithm>
#include <array>

namespace talvik {

namespace {

// Changes only A to Z, whatever the locale, so the bytes of a UTF-8 character pass through as they
// are.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only text is folded to lower case, so part has to be given in lower case already.
bool containsWithoutCase(std::u16string_view text, std::string_view part) {
  if (part.size() > text.size()) return false;
  for (size_t i = 0; i + part.size() <= text.size(); ++i) {
    bool same = true;
    for (size_t j = 0; same && j < part.size(); ++j) {
      const char16_t c = text[i + j];
      // The range check has to come before the cast: U+016D cut down to one byte is 0x6D, an "m",
      // and would match where no "m" stands.
      same = c < 0x80 && lowerAscii(static_cast<char>(c)) == part[j];
    }
    if (same) return true;
  }
  return false;
}

// Adds a reading unless an equal one is there.  Without backslash escapes a
// string in double quotes reads exactly as a quoted name, so the flag is
// dropped there to find the repeats.
void add(std::vector<SqlDialect>& readings, SqlDialect d) {
  if (!d.backslashEscapes) d.doubleQuotedStrings = false;
  // Without bracket names the doubling flag changes nothing; setting it to its default lets ==
  // find the repeats.
  if (!d.bracketNames) d.bracketDoubling = true;
  if (std::find(readings.begin(), readings.end(), d) == readings.end()) readings.push_back(d);
}

// MySQL and MariaDB: "#" comments, "--" before white space, executable
// comments, backquoted names, in every sql_mode; backslash escapes unless
// NO_BACKSLASH_ESCAPES, double-quoted strings unless ANSI_QUOTES (which
// ANSI, DB2, MAXDB, MSSQL, ORACLE and POSTGRESQL imply), and MariaDB's MSSQL
// mode reads [...] as a name with "]]" for "]".  No other mode changes what
// a quote, a bracket, a backquote, "#", "--", "/*" or a backslash means.
void addMySql(std::vector<SqlDialect>& readings, bool cr) {
  for (bool backslash : {true, false}) {
    for (bool ansiQuotes : {false, true}) {
      for (bool brackets : {false, true}) {
        SqlDialect d;
        d.hashComments = true;
        d.backquoteNames = true;
        d.executableComments = true;
        d.backslashEscapes = backslash;
        d.doubleQuotedStrings = !ansiQuotes;
        d.lineCommentEndsAtCr = cr;
        d.bracketNames = brackets;
        add(readings, d);
      }
    }
  }
}

// Runs the switch once for each line comment rule, the CR readings first. add() takes its dialect
// by value, so what it normalises does not flow back into d between the passes of the inner loops.
std::vector<SqlDialect> makeReadings(SqlServer server) {
  std::vector<SqlDialect> readings;
  for (bool cr : {true, false}) {
    SqlDialect d;
    d.lineCommentEndsAtCr = cr;
    switch (server) {
      case SqlServer::kMySql:
        addMySql(readings, cr);
        break;
      case SqlServer::kSqlServer:
        d.bracketNames = true;
        add(readings, d);
        break;
      case SqlServer::kSqlite:
        d.bracketNames = true;
        d.bracketDoubling = false;
        d.backquoteNames = true;
        add(readings, d);
        break;
      case SqlServer::kOracle:
        add(readings, d);
        break;
      case SqlServer::kPostgreSql:
        // standard_conforming_strings off: backslashes escape in '...' only.
        for (bool backslash : {false, true}) {
          d.backslashEscapes = backslash;
          add(readings, d);
        }
        break;
      case SqlServer::kAny:
        addMySql(readings, cr);
        // hashComments stays off in d, so none of these repeats a MySQL reading. Two backslash
        // modes, two backquote modes and three bracket modes (none, doubled, up to the first "]")
        // give 12 readings, 15 with MySQL's three, and 30 over both CR rules.
        d.executableComments = true;
        // PostgreSQL's readings, SQLite's and SQL Server's, and any mix of
        // their quoting.
        for (bool backslash : {false, true}) {
          for (bool brackets : {false, true}) {
            for (bool doubling : {false, true}) {
              for (bool backquotes : {false, true}) {
                d.backslashEscapes = backslash;
                d.bracketNames = brackets;
                d.bracketDoubling = doubling;
                d.backquoteNames = backquotes;
                add(readings, d);
              }
            }
          }
        }
        break;
    }
  }
  return readings;
}

}  // namespace

SqlSession SqlSession::forKind(DatabaseKind kind) {
  SqlSession session;
  session.kind = kind;
  session.server = serverOfKind(kind);
  return session;
}

SqlServer serverOfKind(DatabaseKind kind) {
  switch (kind) {
    case DatabaseKind::MySql:
      return SqlServer::kMySql;
    case DatabaseKind::SqlServer:
      return SqlServer::kSqlServer;
    case DatabaseKind::Oracle:
      return SqlServer::kOracle;
    default:
      return SqlServer::kAny;
  }
}

SqlServer serverOfDbmsName(std::u16string_view dbmsName) {
  // The first match wins, so the order counts: "MySQL Server" also contains "sql server" and has
  // to be caught here.
  if (containsWithoutCase(dbmsName, "mysql") || containsWithoutCase(dbmsName, "mariadb")) return SqlServer::kMySql;
  if (containsWithoutCase(dbmsName, "sql server")) return SqlServer::kSqlServer;
  if (containsWithoutCase(dbmsName, "oracle")) return SqlServer::kOracle;
  if (containsWithoutCase(dbmsName, "postgresql")) return SqlServer::kPostgreSql;
  if (containsWithoutCase(dbmsName, "sqlite")) return SqlServer::kSqlite;
  return SqlServer::kAny;
}

SqlServer readingServer(DatabaseKind kind, SqlServer named) {
  return kind == DatabaseKind::Generic ? named : serverOfKind(kind);
}

const std::vector<SqlDialect>& readingsOf(SqlServer server) {
  // Built once, on the first call, and kept, so the returned references stay valid. The entries
  // must stand in the order of SqlServer's enumerators, since the value is the index.
  static const std::array<std::vector<SqlDialect>, 6> all = {
      makeReadings(SqlServer::kAny),       makeReadings(SqlServer::kMySql),
      makeReadings(SqlServer::kSqlServer), makeReadings(SqlServer::kOracle),
      makeReadings(SqlServer::kPostgreSql), makeReadings(SqlServer::kSqlite),
  };
  // A value outside the enumeration falls back to index 0, kAny.
  return all[static_cast<size_t>(server) < all.size() ? static_cast<size_t>(server) : 0];
}

bool isUnicodeCharacterSet(std::string_view name) {
  // Dashes and underscores are dropped, so "UTF-8" becomes "utf8". After that the whole name has
  // to match: "utf8mb4_bin" becomes "utf8mb4bin" and is not taken.
  std::string lower;
  for (char c : name) {
    if (c != '-' && c != '_') lower.push_back(lowerAscii(c));
  }
  static constexpr std::string_view kUnicode[] = {"utf8", "utf8mb3", "utf8mb4", "ucs2", "utf16", "utf16le", "utf32"};
  return std::find(std::begin(kUnicode), std::end(kUnicode), lower) != std::end(kUnicode);
}

std::u16string describeReading(const SqlDialect& d) {
  std::vector<std::u16string> parts;
  if (d.backslashEscapes) parts.emplace_back(u"backslashes escape");
  if (d.doubleQuotedStrings) parts.emplace_back(u"double quotes enclose strings");
  if (d.hashComments) parts.emplace_back(u"# starts a comment");
  if (d.bracketNames) {
    parts.emplace_back(d.bracketDoubling ? u"brackets enclose names" : u"brackets enclose names up to the first ]");
  }
  if (d.backquoteNames) parts.emplace_back(u"backquotes enclose names");
  // Added for either value of the flag, so the text is never empty.
  parts.emplace_back(d.lineCommentEndsAtCr ? u"a carriage return ends a line comment"
                                           : u"only a line feed ends a line comment");
  std::u16string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    // Three parts join as "a, b and c", two as "a and b"; a single part gets no separator.
    if (i > 0) out += i + 1 == parts.size() ? u" and " : u", ";
    out += parts[i];
  }
  return out;
}

}  // namespace talvik
