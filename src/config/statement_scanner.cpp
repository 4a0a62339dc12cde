#include "config/statement_scanner.h"

#include "platform/text.h"

namespace talvik {

namespace {

// How one reading treats the characters whose meaning differs by server.
struct Dialect {
  bool backslashEscapes = false;   // MySQL: "\x" inside '...' and "..." is one escaped character
  bool mySqlComments = false;      // MySQL: "#" comments, "--" a comment only before white space
  bool bracketNames = false;       // SQL Server, SQLite: [...] quotes a name, "]]" inside is one "]"
  bool executableComments = false; // MySQL, MariaDB: "/*!" and "/*M!" hold SQL code
  bool backslashQuoteUnread = false;  // the server may or may not take backslash escapes
};

Dialect dialectOf(DatabaseKind kind) {
  Dialect d;
  switch (kind) {
    case DatabaseKind::MySql:
      d.backslashEscapes = true;
      d.mySqlComments = true;
      d.executableComments = true;
      break;
    case DatabaseKind::SqlServer:
      d.bracketNames = true;
      break;
    case DatabaseKind::Oracle:
      break;
    case DatabaseKind::Generic:
    default:
      d.executableComments = true;
      d.backslashQuoteUnread = true;
      break;
  }
  return d;
}

bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// A character that continues a name, so that a quote after it is no prefix
// form (ELSE'x' is ELSE and a literal).  Characters past ASCII count as
// letters, as the servers that allow them in names read them.
bool isNameCharacter(char16_t c) { return isAsciiLetter(c) || platform::isDigitChar(c) || c == u'_' || c >= 0x80; }

bool nameCharacterBefore(std::u16string_view s, size_t at) { return at > 0 && isNameCharacter(s[at - 1]); }

// The quote at s[at] opens a literal of a prefix form: E'...' or q'...',
// nq'...' (any case), the prefix not continuing a name.
UnreadForm prefixFormAt(std::u16string_view s, size_t at) {
  if (at == 0) return UnreadForm::kNone;
  const char16_t p = s[at - 1];
  if (p == u'E' || p == u'e') {
    return nameCharacterBefore(s, at - 1) ? UnreadForm::kNone : UnreadForm::kEscapeString;
  }
  if (p == u'q' || p == u'Q') {
    size_t start = at - 1;
    if (start > 0 && (s[start - 1] == u'n' || s[start - 1] == u'N')) --start;
    return nameCharacterBefore(s, start) ? UnreadForm::kNone : UnreadForm::kAlternativeQuote;
  }
  return UnreadForm::kNone;
}

// A dollar quote opens at s[at]: "$$" or "$tag$" with a tag of letters,
// digits and "_" that does not begin with a digit, the "$" not continuing
// a name (PostgreSQL names may hold "$": a$b$ is one name).
bool dollarQuoteAt(std::u16string_view s, size_t at) {
  if (at > 0 && (isNameCharacter(s[at - 1]) || s[at - 1] == u'$')) return false;
  size_t i = at + 1;
  if (i < s.size() && s[i] == u'$') return true;
  if (i >= s.size() || platform::isDigitChar(s[i]) || !isNameCharacter(s[i])) return false;
  while (i < s.size() && isNameCharacter(s[i])) ++i;
  return i < s.size() && s[i] == u'$';
}

StatementScan readStatement(std::u16string_view s, std::u16string_view placeholder, const Dialect& d) {
  enum State { kCode, kSingle, kDouble, kBackquote, kBracket, kLineComment, kBlockComment };
  StatementScan scan;
  State state = kCode;
  const size_t n = s.size();
  size_t backslashes = 0;  // the run of backslashes just before s[i] inside a quoted text
  size_t i = 0;
  auto unread = [&scan](UnreadForm form) {
    scan.unread = form;
    return scan;
  };
  while (i < n) {
    if (!placeholder.empty() && s.compare(i, placeholder.size(), placeholder) == 0) {
      const PlaceholderSite site = state == kCode     ? PlaceholderSite::kCode
                                   : state == kSingle ? PlaceholderSite::kLiteral
                                                      : PlaceholderSite::kOther;
      scan.occurrences.push_back({i, site});
      i += placeholder.size();
      backslashes = 0;
      continue;
    }
    const char16_t c = s[i];
    const char16_t next = i + 1 < n ? s[i + 1] : u'\0';
    switch (state) {
      case kCode:
        if (s.compare(i, 3, u"#%-") == 0) {
          // Another placeholder in code is one token: it will be written as
          // a quoted value (or a number), or stay and make the execution
          // refuse the statement, so a quote in its name means nothing.  No
          // value's text stands in code, so the token is the
          // configuration's own.  A text that runs into the placeholder
          // itself is no other placeholder: it is read character by
          // character, so that nothing before the placeholder goes unread.
          const size_t end = s.find(u"-%#", i + 3);
          const size_t inner = placeholder.empty() ? std::u16string_view::npos : s.find(placeholder, i + 1);
          if (end != std::u16string_view::npos && (inner == std::u16string_view::npos || inner >= end + 3)) {
            i = end + 3;
            continue;
          }
        }
        if (c == u'\'') {
          const UnreadForm prefix = prefixFormAt(s, i);
          if (prefix != UnreadForm::kNone) return unread(prefix);
          state = kSingle;
          backslashes = 0;
        } else if (c == u'"') {
          state = kDouble;
          backslashes = 0;
        } else if (c == u'`') {
          state = kBackquote;
        } else if (c == u'[' && d.bracketNames) {
          state = kBracket;
        } else if (c == u'$' && dollarQuoteAt(s, i)) {
          return unread(UnreadForm::kDollarQuote);
        } else if (c == u'-' && next == u'-' && (!d.mySqlComments || (i + 2 < n && s[i + 2] <= u' '))) {
          state = kLineComment;
        } else if (c == u'#' && d.mySqlComments) {
          state = kLineComment;
        } else if (c == u'/' && next == u'*') {
          if (d.executableComments && i + 2 < n &&
              (s[i + 2] == u'!' || (s[i + 2] == u'M' && i + 3 < n && s[i + 3] == u'!'))) {
            return unread(UnreadForm::kExecutableComment);
          }
          state = kBlockComment;
          ++i;
        }
        break;
      case kSingle:
      case kDouble: {
        const char16_t quote = state == kSingle ? u'\'' : u'"';
        if (state == kSingle && c == u'#' && s.compare(i, 3, u"#%-") == 0) {
          // Inside a literal it is read character by character: it may be
          // the text of a value written before, whose quotes are escaped.
          // A placeholder whose name holds a quote would end the literal in
          // this reading, and not once it is replaced.
          const size_t end = s.find(u"-%#", i + 3);
          if (end != std::u16string_view::npos && s.substr(i, end - i).find(u'\'') != std::u16string_view::npos) {
            return unread(UnreadForm::kQuoteInPlaceholder);
          }
        }
        if (d.backslashEscapes && c == u'\\') {
          ++i;  // the escaped character
          backslashes = 0;
        } else if (c == quote) {
          // A server that takes backslash escapes reads this quote as part
          // of the text; one that does not ends the text here.
          if (d.backslashQuoteUnread && backslashes % 2 == 1) return unread(UnreadForm::kBackslashQuote);
          backslashes = 0;
          if (next == quote) {
            ++i;  // a doubled quote stays inside
          } else {
            state = kCode;
          }
        } else {
          backslashes = c == u'\\' ? backslashes + 1 : 0;
        }
        break;
      }
      case kBackquote:
        if (c == u'`') {
          if (next == u'`') {
            ++i;
          } else {
            state = kCode;
          }
        }
        break;
      case kBracket:
        if (c == u']') {
          if (next == u']') {
            ++i;
          } else {
            state = kCode;
          }
        }
        break;
      case kLineComment:
        if (c == u'\n' || c == u'\r') state = kCode;
        break;
      case kBlockComment:
        if (c == u'*' && next == u'/') {
          state = kCode;
          ++i;
        } else if (c == u'/' && next == u'*') {
          return unread(UnreadForm::kNestedComment);
        }
        break;
    }
    ++i;
  }
  return scan;
}

bool samePlaces(const StatementScan& a, const StatementScan& b) {
  if (a.occurrences.size() != b.occurrences.size()) return false;
  for (size_t k = 0; k < a.occurrences.size(); ++k) {
    if (a.occurrences[k].at != b.occurrences[k].at || a.occurrences[k].site != b.occurrences[k].site) return false;
  }
  return true;
}

}  // namespace

StatementScan scanStatement(std::u16string_view statement, std::u16string_view placeholder, DatabaseKind kind) {
  const Dialect dialect = dialectOf(kind);
  StatementScan scan = readStatement(statement, placeholder, dialect);
  if (kind != DatabaseKind::SqlServer && kind != DatabaseKind::MySql && kind != DatabaseKind::Oracle &&
      scan.certain() && statement.find(u'[') != std::u16string_view::npos) {
    // The Generic kind's server may read brackets as quoted names or not:
    // the placement holds only where both readings agree.
    Dialect names = dialect;
    names.bracketNames = true;
    const StatementScan other = readStatement(statement, placeholder, names);
    if (!other.certain()) return other;
    if (!samePlaces(scan, other)) scan.unread = UnreadForm::kBrackets;
  }
  return scan;
}

const char16_t* unreadFormText(UnreadForm form) {
  switch (form) {
    case UnreadForm::kNone:
      return u"";
    case UnreadForm::kEscapeString:
      return u"an E'...' string, whose backslash escapes are not read here";
    case UnreadForm::kDollarQuote:
      return u"a dollar-quoted string";
    case UnreadForm::kAlternativeQuote:
      return u"a q'...' literal";
    case UnreadForm::kBackslashQuote:
      return u"a backslash before a quote inside a literal, an escape on some servers only";
    case UnreadForm::kBrackets:
      return u"square brackets that place it differently when they quote names and when not";
    case UnreadForm::kNestedComment:
      return u"a comment opened inside a block comment, nested on some servers only";
    case UnreadForm::kExecutableComment:
      return u"an executable comment, whose text is SQL code";
    case UnreadForm::kQuoteInPlaceholder:
      return u"a placeholder with a quote in its name inside a literal";
  }
  return u"";
}

}  // namespace talvik
