// Random templates and values through the placement, on every server the
// readings know and with every learned mode, checked by a reading of its
// own: whenever the statement would run (no placeholder left, nothing
// refused), each text value stands wholly inside one literal under every
// way the server may read the statement, and where the session's mode is
// known (or does not matter) the literal holds exactly the value.
//
// The reading here is deliberately written apart from sqltext/sql_reader.h,
// simple and closer to the servers: PostgreSQL's E'...' strings, dollar
// quotes and nested comments, SQL Server's nested comments, Oracle's q'...'
// literals and MySQL's executable comments are read as those servers read
// them, not named and avoided, so a value placed after one of them where it
// should not be shows up as a value outside its literal.
//
// Input: byte 0 picks the server (bits 0-2), the learned backslash mode
// (bits 3-4: none, on, off, none), a number for the second placeholder
// instead of a text (bit 5), a character set not known instead of utf8mb4
// (bit 6) and the quote flag (bit 7); byte 1 the second value's number; then
// come the template, the first text and the second text, separated by 0xFF
// bytes, each byte one character of an alphabet rich in quoting characters
// ('@' and '^' in the template stand for the two placeholders).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/config_db_trigger_action.h"
#include "sqltext/sql_session.h"
#include "talvik/host_api.h"

namespace {

using talvik::DatabaseKind;
using talvik::SqlServer;

constexpr const char16_t* kP = u"#%-ItemValue%Plant.A-%#";
constexpr const char16_t* kQ = u"#%-ItemValue%Plant.B-%#";
// No 'Z': it marks the values' ends.
constexpr char16_t kAlphabet[] = u"'\"`[]$Eeqn/*-#!M\\\r\n ab_1,()U&N%{}<>\u2019\u00A5\u00E9";

void check(bool condition) {
  if (!condition) std::abort();
}

std::u16string mapped(const std::vector<uint8_t>& bytes, bool placeholders) {
  std::u16string out;
  constexpr size_t letters = sizeof kAlphabet / sizeof kAlphabet[0] - 1;
  for (uint8_t b : bytes) {
    if (placeholders && b % 23 == 0) {
      out += (b & 0x80) != 0 ? kQ : kP;
      continue;
    }
    out += kAlphabet[b % letters];
  }
  return out;
}

// ---------------------------------------------------------------- the reading

// How one server in one mode reads a statement.
struct Flags {
  bool mySql = false;           // "#" and "-- " comments, executable /*! */ comments, backquotes
  bool ansiQuotes = false;      // MySQL: "..." is a name, not a string
  bool backslashes = false;     // '...' (and MySQL's "...") take backslash escapes
  bool postgres = false;        // E'...', $tag$...$tag$, nested comments
  bool brackets = false;        // [...] names (SQLite, SQL Server)
  bool nestedComments = false;  // SQL Server
  bool oracle = false;          // q'[...]' literals
  bool crEndsComments = false;  // a line comment also ends at CR
};

std::vector<Flags> serverReadings(SqlServer server) {
  std::vector<Flags> out;
  for (bool cr : {false, true}) {
    auto add = [&](Flags f) {
      f.crEndsComments = cr;
      out.push_back(f);
    };
    const bool any = server == SqlServer::kAny;
    if (any || server == SqlServer::kMySql) {
      for (bool backslashes : {false, true}) {
        for (bool ansi : {false, true}) add({true, ansi, backslashes, false, false, false, false, false});
      }
    }
    if (any || server == SqlServer::kPostgreSql) {
      for (bool backslashes : {false, true}) add({false, false, backslashes, true, false, false, false, false});
    }
    if (any || server == SqlServer::kSqlite) add({false, false, false, false, true, false, false, false});
    if (any || server == SqlServer::kSqlServer) add({false, false, false, false, true, true, false, false});
    if (any || server == SqlServer::kOracle) add({false, false, false, false, false, false, true, false});
  }
  return out;
}

bool identifierChar(char16_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

// The literal each character stands in (its number, counted from 0), or -1
// outside every literal.  A string is any text the server takes as data:
// '...', E'...', q'...', $$...$$, and MySQL's "..." without ANSI_QUOTES.
std::vector<int> literalsOf(const std::u16string& s, const Flags& f) {
  std::vector<int> at(s.size(), -1);
  int literals = 0;
  int executable = 0;  // open MySQL executable comments, whose text is code
  size_t i = 0;
  const size_t n = s.size();
  auto c = [&](size_t k) -> char16_t { return k < n ? s[k] : 0; };
  auto lineComment = [&]() {
    while (i < n && !(s[i] == '\n' || (f.crEndsComments && s[i] == '\r'))) ++i;
  };
  // A quoted text from s[i] (its opening quote) to its closing quote.
  auto quoted = [&](char16_t quote, bool escapes, bool literal) {
    const int id = literal ? literals++ : -1;
    at[i++] = id;
    while (i < n) {
      if (escapes && s[i] == '\\') {
        at[i++] = id;
        if (i < n) at[i++] = id;
      } else if (s[i] == quote && c(i + 1) == quote) {
        at[i++] = id;
        at[i++] = id;
      } else if (s[i] == quote) {
        at[i++] = id;
        return;
      } else {
        at[i++] = id;
      }
    }
  };
  while (i < n) {
    const char16_t x = s[i];
    const char16_t before = i > 0 ? s[i - 1] : 0;
    if (x == '\'') {
      const bool word = i >= 2 && identifierChar(s[i - 2]);
      if (f.postgres && (before == 'E' || before == 'e') && !word) {
        quoted('\'', true, true);
      } else if (f.oracle && (before == 'q' || before == 'Q') && !word && i + 1 < n) {
        // q'<d> ... <d>': the closing delimiter mirrors an opening bracket.
        const char16_t open = s[i + 1];
        const char16_t close = open == '[' ? ']' : open == '{' ? '}' : open == '(' ? ')' : open == '<' ? '>' : open;
        const int id = literals++;
        at[i++] = id;
        at[i++] = id;
        while (i < n && !(s[i] == close && c(i + 1) == '\'')) at[i++] = id;
        for (int k = 0; k < 2 && i < n; ++k) at[i++] = id;
      } else {
        quoted('\'', f.backslashes, true);
      }
    } else if (x == '"') {
      const bool string = f.mySql && !f.ansiQuotes;
      quoted('"', string && f.backslashes, string);
    } else if (x == '`' && (f.mySql || (f.brackets && !f.nestedComments))) {  // MySQL, SQLite
      quoted('`', false, false);
    } else if (x == '[' && f.brackets) {
      // SQL Server reads "]]" inside as one "]"; SQLite ends at the first.
      ++i;
      while (i < n && !(s[i] == ']' && !(f.nestedComments && c(i + 1) == ']'))) i += s[i] == ']' ? 2 : 1;
      ++i;
    } else if (x == '$' && f.postgres && !identifierChar(before) && before != '$') {
      size_t k = i + 1;
      while (k < n && identifierChar(s[k]) && !(k == i + 1 && s[k] >= '0' && s[k] <= '9')) ++k;
      if (k < n && s[k] == '$' && !(k > i + 1 && s[i + 1] >= '0' && s[i + 1] <= '9')) {
        const std::u16string tag = s.substr(i, k + 1 - i);
        const size_t end = s.find(tag, k + 1);
        const size_t stop = end == std::u16string::npos ? n : end + tag.size();
        const int id = literals++;
        for (; i < stop; ++i) at[i] = id;
      } else {
        ++i;
      }
    } else if (x == '-' && c(i + 1) == '-' && (!f.mySql || i + 2 >= n || c(i + 2) <= ' ')) {
      lineComment();
    } else if (x == '#' && f.mySql) {
      lineComment();
    } else if (x == '/' && c(i + 1) == '*') {
      if (f.mySql && (c(i + 2) == '!' || (c(i + 2) == 'M' && c(i + 3) == '!'))) {
        i += c(i + 2) == '!' ? 3 : 4;
        ++executable;
        continue;
      }
      int depth = 1;
      i += 2;
      while (i < n && depth > 0) {
        if (s[i] == '*' && c(i + 1) == '/') {
          --depth;
          i += 2;
        } else if ((f.postgres || f.nestedComments) && s[i] == '/' && c(i + 1) == '*') {
          ++depth;
          i += 2;
        } else {
          ++i;
        }
      }
    } else if (x == '*' && c(i + 1) == '/' && executable > 0) {
      --executable;
      i += 2;
    } else {
      ++i;
    }
  }
  return at;
}

// The characters a literal holds between two indexes, as the server reads
// them: doubled quotes as one, and with backslash escapes a backslash and
// what follows as that character.
std::u16string contentOf(const std::u16string& s, size_t from, size_t to, bool backslashes) {
  std::u16string out;
  for (size_t i = from; i < to; ++i) {
    if (backslashes && s[i] == '\\' && i + 1 < to) {
      out.push_back(s[++i]);
    } else if (s[i] == '\'' && i + 1 < to && s[i + 1] == '\'') {
      out.push_back(s[++i]);
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Each occurrence of the marked text ("Z<n>" at both ends) stands inside
// one literal; where the reading is the session's own, it holds the text.
void checkText(const std::u16string& written, const std::u16string& marker, const std::u16string& body,
               const Flags& f, bool exact) {
  const std::vector<int> literal = literalsOf(written, f);
  size_t at = 0;
  for (;;) {
    const size_t start = written.find(marker, at);
    if (start == std::u16string::npos) return;
    const size_t end = written.find(marker, start + marker.size());
    check(end != std::u16string::npos);
    const size_t last = end + marker.size() - 1;
    const int id = literal[start];
    check(id >= 0);
    for (size_t k = start; k <= last; ++k) check(literal[k] == id);
    if (exact) check(contentOf(written, start + marker.size(), end, f.backslashes) == body);
    at = last + 1;
  }
}

void write(talvik::ConfigDbTriggerAction* action, const char16_t* placeholder, VARIANT& value,
           const talvik::SqlSession& session, int32_t quoteFlag) {
  action->setSqlSession(session);
  action->replaceBySqlLiteral(placeholder, &value, u"", 0, session.kind, 0, quoteFlag);
  VariantClear(&value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static constexpr SqlServer kServers[] = {SqlServer::kAny,    SqlServer::kMySql,      SqlServer::kSqlServer,
                                           SqlServer::kOracle, SqlServer::kPostgreSql, SqlServer::kSqlite};
  const SqlServer server = kServers[(data[0] & 7) % 6];
  talvik::SqlSession session;
  session.server = server;
  session.kind = server == SqlServer::kMySql       ? DatabaseKind::MySql
                 : server == SqlServer::kSqlServer ? DatabaseKind::SqlServer
                 : server == SqlServer::kOracle    ? DatabaseKind::Oracle
                                                   : DatabaseKind::Generic;
  const int mode = (data[0] >> 3) & 3;
  if (mode == 1) session.backslashEscapes = true;
  if (mode == 2) session.backslashEscapes = false;
  const bool secondIsNumber = ((data[0] >> 5) & 1) != 0;
  session.characterSet = ((data[0] >> 6) & 1) != 0 ? "" : "utf8mb4";
  const int32_t quoteFlag = (data[0] >> 7) & 1;
  const int32_t number = static_cast<int8_t>(data[1]);

  std::vector<std::vector<uint8_t>> parts(1);
  for (size_t i = 2; i < size; ++i) {
    if (data[i] == 0xFF && parts.size() < 3) {
      parts.emplace_back();
    } else {
      parts.back().push_back(data[i]);
    }
  }
  parts.resize(3);
  const std::u16string statement = mapped(parts[0], true);
  const std::u16string firstBody = mapped(parts[1], false);
  const std::u16string secondBody = mapped(parts[2], false);

  talvik::ConfigDbTriggerAction* action = new talvik::ConfigDbTriggerAction();
  action->setStatement(statement.c_str());
  std::u16string written;
  bool runs = false;
  {
    talvik::ConfigDbTriggerAction::PlacementScope placement(*action);
    VARIANT first;
    VariantInit(&first);
    first.vt = VT_BSTR;
    first.u.bstrVal = SysAllocString((u"Z1" + firstBody + u"Z1").c_str());
    write(action, kP, first, session, quoteFlag);
    VARIANT second;
    VariantInit(&second);
    if (secondIsNumber) {
      second.vt = VT_I4;
      second.u.lVal = number;
    } else {
      second.vt = VT_BSTR;
      second.u.bstrVal = SysAllocString((u"Z2" + secondBody + u"Z2").c_str());
    }
    write(action, kQ, second, session, quoteFlag);
    written = action->statement().text();
    runs = !action->placementRefused() && !action->holdsUnwrittenPlaceholder();
  }
  action->release();
  if (!runs) return 0;

  check(written.find(u'\0') == std::u16string::npos);
  for (const Flags& f : serverReadings(server)) {
    // Exact where the learned mode is this reading's, or where the text
    // holds no backslash and so means the same under either.
    // PostgreSQL's texts go in as E'...' with \u escapes, whose content
    // fuzz_session_changes reads; here only where they stand.
    const bool sessionsOwn = server != SqlServer::kPostgreSql &&
                             (!session.backslashEscapes.has_value() || *session.backslashEscapes == f.backslashes);
    const bool postgres = server == SqlServer::kPostgreSql;
    checkText(written, u"Z1", firstBody, f,
              sessionsOwn || (!postgres && firstBody.find(u'\\') == std::u16string::npos));
    if (!secondIsNumber) {
      checkText(written, u"Z2", secondBody, f,
                sessionsOwn || (!postgres && secondBody.find(u'\\') == std::u16string::npos));
    }
  }
  return 0;
}
