// Random templates and values through the placement on MariaDB, PostgreSQL
// and SQLite, with the session the connection learned changed between the
// placements, then read by a server in a session of its own choosing: any
// sql_mode flag that changes quoting, any client character set (the
// multi-byte ones whose second bytes include the backslash among them), any
// client_encoding and standard_conforming_strings, and the SQLite driver's
// own scan.  Whenever the statement would run:
//   - each text value, marked "Z1" / "Z2" at both ends, stands wholly
//     inside one literal, and that literal holds exactly the value, under
//     every such session (nothing the placement learned may matter);
//   - the statement holds as many literals as the template read the same
//     way plus one per text value written where the template has code,
//     and as many comments and quoted names: no value opened or closed one;
//   - no byte of a value is a "?", "{" or "}" that the SQLite driver scans.
//
// The reader here reads UTF-8 bytes the way the servers do and is written
// apart from sqltext/sql_reader.h: a multi-byte client character set takes
// a lead byte and the byte after it for one character wherever that byte
// may follow (the server then never sees that byte as a quote or a
// backslash); MySQL's X'..' with an introducer, '...' with or without
// backslash escapes, "..." as a string or a name, [...] in MSSQL mode,
// backquotes, "#", "-- ", executable comments; PostgreSQL's E'...' with its
// \u escapes, dollar quotes, nested comments; SQLite's [...] and backquotes.
//
// Where the statement holds a character beyond ASCII and the session reads
// a multi-byte set, the template itself may read apart; there the check is
// that no character of any value went in readable as itself.
//
// Input: byte 0 picks the server (bits 0-1) and the quote flag (bit 2);
// bytes 1 and 2 the session learned before the first and before the second
// value (bit 0 backslash escapes, bits 1-3 the character set); then come
// the template, the first text and the second text, separated by 0xFF
// bytes, each byte one character of an alphabet rich in quoting characters
// (one byte in 23 of the template stands for a placeholder).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "config/config_db_trigger_action.h"
#include "platform/utf.h"
#include "sqltext/sql_session.h"
#include "talvik/host_api.h"

namespace {

using talvik::DatabaseKind;
using talvik::SqlServer;

constexpr const char16_t* kP = u"#%-ItemValue%Plant.A-%#";
constexpr const char16_t* kQ = u"#%-ItemValue%Plant.B-%#";
// No 'Z': it marks the values' ends.  U+00C1 (C3 81) and U+8868 (E8 A1 A8)
// end in bytes that sjis and big5 take for lead bytes; U+00A5 and U+2019
// turn into a backslash or a quote in some conversions.
constexpr char16_t kAlphabet[] =
    u"'\"`[]$Eeqn/*-#!M\\\r\n\t ab_1,()U&N%{}?<>X_\u2019\u00A5\u00E9\u00C1\u8868\u00FF\u0100";

// What a finding prints before it aborts: the statement written and the
// session that read it.
std::string gWritten;
std::string gSession;

void failAt(int line) {
  std::fprintf(stderr, "check at line %d failed\nstatement: %s\nsession: %s\n", line, gWritten.c_str(),
               gSession.c_str());
  std::abort();
}
#define check(condition) \
  do {                   \
    if (!(condition)) failAt(__LINE__); \
  } while (false)

std::u16string mapped(const std::vector<uint8_t>& bytes, bool placeholders, size_t* holes) {
  std::u16string out;
  constexpr size_t letters = sizeof kAlphabet / sizeof kAlphabet[0] - 1;
  for (uint8_t b : bytes) {
    if (placeholders && b % 23 == 0) {
      out += (b & 0x80) != 0 ? kQ : kP;
      ++*holes;
      continue;
    }
    out += kAlphabet[b % letters];
  }
  return out;
}

// ---------------------------------------------------------------- sessions

enum class Charset { kUtf8, kLatin1, kSjis, kGbk, kBig5, kGb18030 };

struct Session {
  SqlServer server;
  bool backslashes = false;  // MySQL without NO_BACKSLASH_ESCAPES; PostgreSQL with standard strings off
  bool ansiQuotes = false;   // MySQL
  bool brackets = false;     // MySQL's MSSQL mode
  bool crEnds = false;       // a line comment also ends at CR
  Charset charset = Charset::kUtf8;
};

std::vector<Session> sessionsOf(SqlServer server) {
  std::vector<Session> out;
  for (int cr = 0; cr < 2; ++cr) {
    for (Charset charset : {Charset::kUtf8, Charset::kLatin1, Charset::kSjis, Charset::kGbk, Charset::kBig5,
                            Charset::kGb18030}) {
      if (server == SqlServer::kSqlite && charset != Charset::kUtf8) continue;
      if (server == SqlServer::kPostgreSql && charset == Charset::kLatin1) continue;
      for (int backslashes = 0; backslashes < 2; ++backslashes) {
        if (server == SqlServer::kSqlite && backslashes != 0) continue;
        for (int ansi = 0; ansi < (server == SqlServer::kMySql ? 2 : 1); ++ansi) {
          for (int brackets = 0; brackets < (server == SqlServer::kMySql ? 2 : 1); ++brackets) {
            out.push_back({server, backslashes != 0, ansi != 0, brackets != 0, cr != 0, charset});
          }
        }
      }
    }
  }
  return out;
}

// How many bytes the character starting with byte b takes in the set, when
// the next bytes allow it; 1 for a byte the set reads alone.
size_t charWidth(const std::string& s, size_t i, Charset charset) {
  const auto at = [&](size_t k) -> uint8_t { return k < s.size() ? static_cast<uint8_t>(s[k]) : 0; };
  const uint8_t b = at(i);
  const uint8_t n = at(i + 1);
  switch (charset) {
    case Charset::kSjis:
      if (((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) && ((n >= 0x40 && n <= 0x7E) || (n >= 0x80 && n <= 0xFC))) {
        return 2;
      }
      return 1;
    case Charset::kGbk:
      return b >= 0x81 && b <= 0xFE && n >= 0x40 && n <= 0xFE && n != 0x7F ? 2 : 1;
    case Charset::kBig5:
      return b >= 0xA1 && b <= 0xF9 && ((n >= 0x40 && n <= 0x7E) || (n >= 0xA1 && n <= 0xFE)) ? 2 : 1;
    case Charset::kGb18030:
      if (b >= 0x81 && b <= 0xFE && n >= 0x30 && n <= 0x39 && at(i + 2) >= 0x81 && at(i + 2) <= 0xFE &&
          at(i + 3) >= 0x30 && at(i + 3) <= 0x39) {
        return 4;
      }
      return b >= 0x81 && b <= 0xFE && n >= 0x40 && n <= 0xFE && n != 0x7F ? 2 : 1;
    default:
      return 1;
  }
}

// ---------------------------------------------------------------- the reading

enum class Kind { kLiteral, kName, kComment };

struct Token {
  Kind kind;
  size_t from;  // byte range in the statement
  size_t to;
  std::string content;  // a literal's bytes as the server stores them
  bool exact = true;    // false where the content depends on a conversion not modelled
};

bool wordByte(uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c >= 0x80;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void appendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The tokens of a statement under the session; nullopt where the server
// would reject the bytes (PostgreSQL converts them first and refuses an
// invalid sequence, which runs nothing).
std::optional<std::vector<Token>> read(const std::string& s, const Session& f) {
  std::vector<Token> tokens;
  const bool mySql = f.server == SqlServer::kMySql;
  const bool postgres = f.server == SqlServer::kPostgreSql;
  const bool sqlite = f.server == SqlServer::kSqlite;
  const size_t n = s.size();
  const auto c = [&](size_t k) -> uint8_t { return k < n ? static_cast<uint8_t>(s[k]) : 0; };
  if (postgres && f.charset != Charset::kUtf8) {
    // Converted from the client encoding before it is read: every byte past
    // ASCII must begin a valid character there.
    for (size_t i = 0; i < n;) {
      const size_t w = charWidth(s, i, f.charset);
      if (c(i) >= 0x80 && w == 1) return std::nullopt;
      i += w;
    }
  }
  size_t i = 0;
  int executable = 0;
  // A quoted run from s[i], its opening quote, to its closing quote; the
  // content as stored.
  auto quoted = [&](Kind kind, uint8_t quote, bool escapes, size_t from, bool nonAsciiExact) {
    Token t{kind, from, 0, "", true};
    ++i;
    while (i < n) {
      const size_t w = charWidth(s, i, f.charset);
      if (w > 1) {
        t.content.append(s, i, w);
        t.exact = t.exact && nonAsciiExact;
        i += w;
        continue;
      }
      const uint8_t x = c(i);
      if (escapes && x == '\\' && i + 1 < n) {
        const size_t w2 = charWidth(s, i + 1, f.charset);
        const uint8_t y = c(i + 1);
        // MySQL's and PostgreSQL's escapes of one character.
        char out = static_cast<char>(y);
        if (y == 'n') out = '\n';
        if (y == 't') out = '\t';
        if (y == 'r') out = '\r';
        if (y == '0' || y == 'b' || y == 'Z' || y == 'u' || y == 'U' || y == 'x' || y == 'f' || (y >= '1' && y <= '7')) {
          t.exact = false;  // not written by the placement's forms outside E'...'
        }
        if (mySql && (y == '%' || y == '_')) t.content.push_back('\\');
        if (w2 > 1) {
          t.content.append(s, i + 1, w2);
          i += 1 + w2;
        } else {
          t.content.push_back(out);
          i += 2;
        }
        continue;
      }
      if (x == quote && c(i + 1) == quote) {
        t.content.push_back(static_cast<char>(quote));
        i += 2;
        continue;
      }
      if (x == quote) {
        ++i;
        break;
      }
      if (x >= 0x80) t.exact = t.exact && nonAsciiExact;
      t.content.push_back(static_cast<char>(x));
      ++i;
    }
    t.to = i;
    tokens.push_back(t);
  };
  while (i < n) {
    const size_t w = charWidth(s, i, f.charset);
    if (w > 1) {
      i += w;
      continue;
    }
    const uint8_t x = c(i);
    const uint8_t before = i > 0 ? c(i - 1) : 0;
    const bool utf8 = f.charset == Charset::kUtf8;
    if (x == '\'') {
      // Prefixes: X'..' (with or without an introducer), E'...'.
      if ((before == 'X' || before == 'x') && !(i >= 2 && wordByte(c(i - 2))) && (mySql || sqlite)) {
        const size_t from = i;
        Token t{Kind::kLiteral, from, 0, "", true};
        ++i;
        while (i < n && c(i) != '\'') ++i;
        const std::string hex = s.substr(from + 1, i - from - 1);
        if (i < n) ++i;
        t.to = i;
        // The server refuses a hex literal of anything but pairs of hex
        // digits: the statement does not run.
        if (hex.size() % 2 != 0) return std::nullopt;
        for (size_t k = 0; k + 1 < hex.size(); k += 2) {
          const int hi = hexDigit(hex[k]);
          const int lo = hexDigit(hex[k + 1]);
          if (hi < 0 || lo < 0) return std::nullopt;
          t.content.push_back(static_cast<char>((hi << 4) | lo));
        }
        tokens.push_back(t);
        continue;
      }
      if (postgres && (before == 'E' || before == 'e') && !(i >= 2 && wordByte(c(i - 2)))) {
        // E'...': \uXXXX and \UXXXXXXXX as characters.
        const size_t from = i;
        Token t{Kind::kLiteral, from, 0, "", true};
        ++i;
        while (i < n) {
          const uint8_t y = c(i);
          if (y == '\\' && (c(i + 1) == 'u' || c(i + 1) == 'U')) {
            const size_t digits = c(i + 1) == 'u' ? 4 : 8;
            uint32_t code = 0;
            for (size_t k = 0; k < digits; ++k) {
              const int d = hexDigit(static_cast<char>(c(i + 2 + k)));
              if (d < 0) t.exact = false;
              code = code * 16 + static_cast<uint32_t>(d < 0 ? 0 : d);
            }
            appendUtf8(t.content, code);
            i += 2 + digits;
          } else if (y == '\\' && i + 1 < n) {
            const uint8_t z = c(i + 1);
            if (z != '\\' && z != '\'') t.exact = false;
            t.content.push_back(static_cast<char>(z));
            i += 2;
          } else if (y == '\'' && c(i + 1) == '\'') {
            t.content.push_back('\'');
            i += 2;
          } else if (y == '\'') {
            ++i;
            break;
          } else {
            t.content.push_back(static_cast<char>(y));
            ++i;
          }
        }
        t.to = i;
        tokens.push_back(t);
        continue;
      }
      const bool introduced = i >= 8 && s.compare(i - 8, 8, "_utf8mb4") == 0;
      quoted(Kind::kLiteral, '\'', f.backslashes && !sqlite, i, utf8 || introduced);
    } else if (x == '"') {
      const bool string = mySql && !f.ansiQuotes;
      quoted(string ? Kind::kLiteral : Kind::kName, '"', string && f.backslashes, i, utf8);
    } else if (x == '`' && (mySql || sqlite)) {
      quoted(Kind::kName, '`', false, i, utf8);
    } else if (x == '[' && (sqlite || (mySql && f.brackets))) {
      const size_t from = i;
      ++i;
      while (i < n) {
        const size_t w2 = charWidth(s, i, f.charset);
        if (w2 > 1) {
          i += w2;
        } else if (c(i) == ']' && mySql && c(i + 1) == ']') {
          i += 2;
        } else if (c(i) == ']') {
          ++i;
          break;
        } else {
          ++i;
        }
      }
      tokens.push_back({Kind::kName, from, i, "", true});
    } else if (x == '$' && postgres && !wordByte(before)) {
      size_t k = i + 1;
      while (k < n && wordByte(c(k)) && c(k) != '$' && !(k == i + 1 && c(k) >= '0' && c(k) <= '9')) ++k;
      if (k < n && c(k) == '$') {
        const std::string tag = s.substr(i, k + 1 - i);
        const size_t end = s.find(tag, k + 1);
        const size_t stop = end == std::string::npos ? n : end + tag.size();
        tokens.push_back({Kind::kLiteral, i, stop, s.substr(k + 1, (end == std::string::npos ? n : end) - k - 1), true});
        i = stop;
      } else {
        ++i;
      }
    } else if ((x == '-' && c(i + 1) == '-' && (!mySql || c(i + 2) <= ' ')) || (x == '#' && mySql)) {
      const size_t from = i;
      while (i < n && !(c(i) == '\n' || (f.crEnds && c(i) == '\r'))) ++i;
      tokens.push_back({Kind::kComment, from, i, "", true});
    } else if (x == '/' && c(i + 1) == '*') {
      if (mySql && (c(i + 2) == '!' || (c(i + 2) == 'M' && c(i + 3) == '!'))) {
        i += c(i + 2) == '!' ? 3 : 4;
        ++executable;
        continue;
      }
      const size_t from = i;
      int depth = 1;
      i += 2;
      while (i < n && depth > 0) {
        if (c(i) == '*' && c(i + 1) == '/') {
          --depth;
          i += 2;
        } else if (postgres && c(i) == '/' && c(i + 1) == '*') {
          ++depth;
          i += 2;
        } else {
          i += charWidth(s, i, f.charset);
        }
      }
      tokens.push_back({Kind::kComment, from, i, "", true});
    } else if (x == '*' && c(i + 1) == '/' && executable > 0) {
      --executable;
      i += 2;
    } else {
      ++i;
    }
  }
  return tokens;
}

struct Value {
  std::string marked;  // "Z1" + body + "Z1", UTF-8
  size_t holes = 0;    // placeholders of it in the template
  size_t inCode = 0;   // of those, where the template reads code
  bool written = false;
};

void set(VARIANT& v, const std::u16string& text) {
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.u.bstrVal = SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()));
}

talvik::SqlSession learned(SqlServer server, uint8_t bits) {
  static const char* kSets[] = {"utf8mb4", "latin1", "sjis", "gbk", "big5", "", "UTF-8", "cp932"};
  talvik::SqlSession s = talvik::SqlSession::forKind(server == SqlServer::kMySql ? DatabaseKind::MySql
                                                                                  : DatabaseKind::Generic);
  s.server = server;
  s.backslashEscapes = (bits & 1) != 0;
  s.characterSet = kSets[(bits >> 1) & 7];
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static constexpr SqlServer kServers[] = {SqlServer::kMySql, SqlServer::kPostgreSql, SqlServer::kSqlite};
  const SqlServer server = kServers[(data[0] & 3) % 3];
  const int32_t quoteFlag = (data[0] >> 2) & 1;

  std::vector<std::vector<uint8_t>> parts(1);
  for (size_t i = 3; i < size; ++i) {
    if (data[i] == 0xFF && parts.size() < 3) {
      parts.emplace_back();
    } else {
      parts.back().push_back(data[i]);
    }
  }
  parts.resize(3);
  size_t holes = 0;
  const std::u16string statement = mapped(parts[0], true, &holes);
  if (holes == 0) return 0;
  const std::u16string bodies[2] = {mapped(parts[1], false, &holes), mapped(parts[2], false, &holes)};

  talvik::ConfigDbTriggerAction* action = new talvik::ConfigDbTriggerAction();
  action->setStatement(statement.c_str());
  std::u16string written;
  bool runs = false;
  Value values[2];
  {
    talvik::ConfigDbTriggerAction::PlacementScope placement(*action);
    const char16_t* placeholders[2] = {kP, kQ};
    const char16_t* markers[2] = {u"Z1", u"Z2"};
    for (int k = 0; k < 2; ++k) {
      // The session the connection believes in changes between the values.
      const talvik::SqlSession s = learned(server, data[1 + k]);
      action->setSqlSession(s);
      VARIANT v;
      set(v, markers[k] + bodies[k] + markers[k]);
      action->replaceBySqlLiteral(placeholders[k], &v, u"", 0, s.kind, 0, quoteFlag);
      VariantClear(&v);
      values[k].marked = talvik::platform::utf16ToUtf8(markers[k] + bodies[k] + markers[k]);
    }
    written = action->statement().text();
    runs = !action->placementRefused() && !action->holdsUnwrittenPlaceholder();
  }
  action->release();
  if (!runs) return 0;
  check(written.find(u'\0') == std::u16string::npos);

  // The template as each session reads it, each placeholder standing for
  // one neutral character of code.
  std::u16string neutral;
  std::vector<std::pair<size_t, int>> holeAt;  // byte offset in the neutral template's UTF-8, value
  for (size_t i = 0; i < statement.size();) {
    const bool p = statement.compare(i, std::char_traits<char16_t>::length(kP), kP) == 0;
    const bool q = statement.compare(i, std::char_traits<char16_t>::length(kQ), kQ) == 0;
    if (p || q) {
      holeAt.emplace_back(talvik::platform::utf16ToUtf8(neutral).size(), p ? 0 : 1);
      neutral += u",";
      i += std::char_traits<char16_t>::length(p ? kP : kQ);
    } else {
      neutral += statement[i++];
    }
  }
  const std::string templateBytes = talvik::platform::utf16ToUtf8(neutral);
  bool beyondAscii = false;
  for (char16_t u : neutral) beyondAscii = beyondAscii || u >= 0x80;
  const std::string statementBytes = talvik::platform::utf16ToUtf8(written);

  gWritten = statementBytes;
  for (const Session& f : sessionsOf(server)) {
    gSession = "backslashes " + std::to_string(f.backslashes) + " ansi " + std::to_string(f.ansiQuotes) +
               " brackets " + std::to_string(f.brackets) + " cr " + std::to_string(f.crEnds) + " charset " +
               std::to_string(static_cast<int>(f.charset)) + " template: " + templateBytes;
    if (f.charset != Charset::kUtf8 && f.charset != Charset::kLatin1 && beyondAscii) {
      // A multi-byte set may read the template's own bytes apart (a lead
      // byte taking a "]" or a backslash); then no character of a value may
      // be readable as itself: every value is in hex or \u escapes, which
      // hold no "Z".
      check(statementBytes.find('Z') == std::string::npos);
      continue;
    }
    const std::optional<std::vector<Token>> mine = read(templateBytes, f);
    const std::optional<std::vector<Token>> theirs = read(statementBytes, f);
    if (!theirs) continue;  // the server refuses the bytes: nothing runs
    if (!mine) continue;    // the template alone is refused there too
    size_t expectedLiterals = 0;
    size_t templateNames = 0;
    size_t templateComments = 0;
    for (const Token& t : *mine) {
      expectedLiterals += t.kind == Kind::kLiteral;
      templateNames += t.kind == Kind::kName;
      templateComments += t.kind == Kind::kComment;
    }
    // Holes where this reading of the template has code take a literal of
    // their own (or, replacing a whole literal, none more).
    size_t ownLiterals = 0;
    for (const auto& [at, k] : holeAt) {
      bool inside = false;
      bool whole = false;
      for (const Token& t : *mine) {
        if (at > t.from && at < t.to) {
          inside = true;
          whole = t.kind == Kind::kLiteral && t.from + 1 == at && t.to == at + 2;
        }
      }
      if (!inside) ++ownLiterals;
      (void)whole;
      (void)k;
    }
    size_t literals = 0;
    size_t names = 0;
    size_t comments = 0;
    size_t found[2] = {0, 0};
    for (const Token& t : *theirs) {
      literals += t.kind == Kind::kLiteral;
      names += t.kind == Kind::kName;
      comments += t.kind == Kind::kComment;
      for (int k = 0; k < 2; ++k) {
        const std::string& marked = values[k].marked;
        const std::string marker = marked.substr(0, 2);
        // A value's marker outside a literal would be a value in code.
        for (size_t at = statementBytes.find(marker, t.from); at != std::string::npos && at < t.to;
             at = statementBytes.find(marker, at + 1)) {
          check(t.kind == Kind::kLiteral);
        }
        if (t.kind != Kind::kLiteral) continue;
        for (size_t at = t.content.find(marked); at != std::string::npos; at = t.content.find(marked, at + 1)) {
          ++found[k];
          check(t.exact);
        }
      }
      // The SQLite driver rewrites "?" and "{" wherever it takes them for
      // code; no value's text holds one in the statement itself.
      if (server == SqlServer::kSqlite && t.kind == Kind::kLiteral) {
        for (int k = 0; k < 2; ++k) {
          const size_t marker = statementBytes.find(values[k].marked.substr(0, 2), t.from);
          if (marker == std::string::npos || marker >= t.to) continue;
          for (size_t b = t.from; b < t.to; ++b) check(statementBytes[b] != '?' && statementBytes[b] != '{');
        }
      }
    }
    // Every occurrence of each value is there, whole, in some literal: the
    // marker also appears in the value's hex or \u form only as itself.
    size_t occurrences[2] = {0, 0};
    for (const auto& [at, k] : holeAt) ++occurrences[k];
    for (int k = 0; k < 2; ++k) check(found[k] == occurrences[k]);
    check(names == templateNames);
    check(comments == templateComments);
    check(literals == expectedLiterals + ownLiterals);
  }
  return 0;
}
