// sqltext/sql_reader.h - an SQL text read as one server in one mode reads
// it: where it has code, single-quoted literals, quoted names and comments,
// and which quoting forms the reading does not model.
//
// One reader serves both forms the plug-in holds SQL in: UTF-16 statements,
// into which placeholder values are placed as literals, and 8-bit (UTF-8)
// procedure texts, which are cut into elements and fields after those values
// went in.  The two readings must agree, or a value written as a literal
// into a procedure text could be cut apart or end up in code.  All markers
// are ASCII, and no byte of a multi-byte UTF-8 character and no UTF-16 unit
// of a character past ASCII is ASCII, so reading code units gives the same
// pieces in both (code units past ASCII are compared unsigned, so that a
// UTF-8 byte never counts as a control character).
//
// A reading is one server's: the flags of SqlDialect say how it treats the
// characters whose meaning differs between servers and their modes.  The
// placement (sqltext/sql_placement.h) reads a statement under every dialect
// a server of the connection's kind may apply, and writes a value only where
// they all agree.  What every reading shares:
//   - '...' is a literal; a doubled quote stays inside it;
//   - "..." encloses a name (or a string); a doubled quote stays inside;
//   - "--" starts a line comment, /* ... */ is a block comment; a line
//     comment ends at LF (the line end itself is code);
// and what the flags change:
//   - backslashEscapes: a backslash escapes the next character inside '...'
//     (and inside "..." where doubleQuotedStrings makes that a string too);
//   - hashComments: "#" starts a line comment, and "--" starts one only
//     before white space or a control character (MySQL);
//   - bracketNames: [...] encloses a name; with bracketDoubling (SQL Server)
//     "]]" inside it is one "]", without (SQLite) the first "]" ends it;
//   - backquoteNames: `...` encloses a name, "``" inside it is one "`"
//     (MySQL, SQLite; PostgreSQL takes "`" for an operator character);
//   - lineCommentEndsAtCr: a line comment also ends at CR.
//
// The forms no reading models change where a literal ends on the servers
// that know them; the reader names each at the piece that opens it and
// reads on by the plain rules above (the quote of E'...' opens a literal,
// "$" is code, "/*!" opens a comment, ...):
//   - E'...' (backslash escapes), U&'...' (Unicode escapes), dollar quotes
//     $$...$$ and $tag$...$tag$, q'[...]' and nq'[...]';
//   - "/*" inside a block comment (nested on some servers);
//   - with executableComments, "/*!" and "/*M!", whose text is SQL code.
// Whoever places values writes none after such a form; whoever cuts a text
// reads on, since the placement wrote nothing into it there.
//
// Placeholders are no part of this reading: the placement hands the spans
// of those it leaves in place to the reader as neutral spans, each read as
// one character that means nothing to SQL, so that neither a quote in a
// placeholder's name nor a value's text is ever taken for one.
#ifndef TALVIK_SQLTEXT_SQL_READER_H_
#define TALVIK_SQLTEXT_SQL_READER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "sqltext/database_kind.h"

namespace talvik {

// What a piece of the text belongs to.
enum class SqlRegion : uint8_t {
  kCode,     // SQL code
  kLiteral,  // a single-quoted literal, its quotes included
  kOther,    // a double-quoted, backquoted or bracketed text
  kComment,  // a line or block comment
};

// A quoting form no reading models; kNone for an ordinary piece.
enum class UnreadForm {
  kNone,
  kEscapeString,
  kUnicodeEscapeString,
  kDollarQuote,
  kAlternativeQuote,
  kNestedComment,
  kExecutableComment,
};

// The form as a trace names it, e.g. "a dollar-quoted string"; "" for kNone.
const char16_t* unreadFormText(UnreadForm form);

// How one reading treats the characters whose meaning differs by server and
// mode.
struct SqlDialect {
  bool backslashEscapes = false;     // "\x" inside '...' (and string "...") is one escaped character
  bool doubleQuotedStrings = false;  // "..." is a string (MySQL without ANSI_QUOTES), escaped like '...'
  bool hashComments = false;         // "#" comments; "--" a comment only before white space
  bool bracketNames = false;         // [...] quotes a name
  bool bracketDoubling = true;       // "]]" inside [...] is one "]" (SQL Server), not its end (SQLite)
  bool backquoteNames = false;       // `...` quotes a name, "``" inside is one "`"
  bool lineCommentEndsAtCr = true;   // a line comment ends at CR as well as at LF
  bool executableComments = false;   // "/*!" and "/*M!" hold SQL code (named, not read)

  bool operator==(const SqlDialect&) const = default;

  // The kind's usual reading, the one procedure texts are cut by: MySQL
  // with backslash escapes, double-quoted strings and backquoted names, SQL
  // Server with bracketed names, plain SQL for Oracle and the Generic kind.
  static SqlDialect of(DatabaseKind kind);
};

// A run of code units [at, at + length) the reader treats in a way of its
// own (see SqlReader).
struct SqlSpan {
  size_t at = 0;
  size_t length = 0;
};

// One step of a reading: a run of code units with one meaning.
struct SqlPiece {
  size_t at = 0;      // index of the piece's first code unit
  size_t length = 0;  // at least 1
  SqlRegion region = SqlRegion::kCode;
  // The form the piece opens, kNone for an ordinary piece.
  UnreadForm unread = UnreadForm::kNone;
  // The piece is a neutral span, in the region the reading was in there.
  bool neutral = false;
};

// Reads a text once, left to right, piece by piece.  Char is char (UTF-8)
// or char16_t (UTF-16).  The reader keeps only views and pointers: the text
// and the span lists must outlive it.
template <typename Char>
class SqlReader {
 public:
  using View = std::basic_string_view<Char>;

  // insideLiteral starts the reading inside a single-quoted literal, as for
  // the text of a value that is to stand in one.
  SqlReader(View text, const SqlDialect& dialect, bool insideLiteral = false);

  // Spans read as one character that is nothing of SQL: not a quote, not a
  // name character, not white space.  Sorted and disjoint.
  void setNeutralSpans(const std::vector<SqlSpan>* spans);
  // Spans inside a literal known to stay inside it and to end on a whole
  // code unit: when the reading is inside a single-quoted literal exactly at
  // a span's start, the span is one piece of that literal.  Elsewhere the
  // span is read as usual.  Sorted and disjoint.
  void setLiteralShortcuts(const std::vector<SqlSpan>* spans);

  // The next piece; false at the end of the text.
  bool next(SqlPiece& piece);

  // Whether the text read so far ends in code or in a line comment; false
  // when it ends inside a literal, a quoted name or a block comment.
  bool closed() const { return state_ == State::kCode || state_ == State::kLineComment; }
  // Whether the text read so far ends in code (not even in a line comment).
  bool endsInCode() const { return state_ == State::kCode; }
  // Whether the reading is inside a single-quoted literal now.
  bool insideLiteral() const { return state_ == State::kSingle; }
  // The index of the next code unit to read.
  size_t position() const { return at_; }

  // How far a reading that starts inside a single-quoted literal at the
  // start of text gets before `stop` without leaving it, read exactly as
  // next() reads a literal (no neutral spans): the index it reaches (stop,
  // or stop + 1 when a backslash escape or a doubled quote spans stop), or
  // View::npos when a quote ends the literal before.  For long texts that
  // stand inside a literal: one tight pass instead of a piece per unit.
  static size_t insideLiteralUntil(View text, size_t stop, bool backslashEscapes);

 private:
  enum class State : uint8_t {
    kCode,
    kSingle,
    kDoubleName,
    kDoubleString,
    kBackquote,
    kBracket,
    kLineComment,
    kBlockComment
  };

  // The code unit at i as the reading sees it: a neutral span's units read
  // as one neutral character, past the end reads as 0.
  Char unitAt(size_t i) const;
  // The neutral span that starts at i, or null.
  const SqlSpan* neutralAt(size_t i) const;
  // How many code units the character read at i takes: a neutral span is
  // one character.
  size_t widthAt(size_t i) const;
  SqlRegion regionOfState() const;

  void readCode(SqlPiece& piece);
  void readQuoted(SqlPiece& piece);
  void readName(SqlPiece& piece, char close);
  void readLineComment(SqlPiece& piece);
  void readBlockComment(SqlPiece& piece);
  // Ends the piece after count code units (fewer at the end of the text).
  void take(SqlPiece& piece, size_t count, SqlRegion region);
  UnreadForm prefixFormAt(size_t at) const;
  bool dollarQuoteAt(size_t at) const;
  bool nameCharacterBefore(size_t at) const;

  View text_;
  SqlDialect dialect_;
  State state_ = State::kCode;
  size_t at_ = 0;
  const std::vector<SqlSpan>* neutral_ = nullptr;
  const std::vector<SqlSpan>* shortcuts_ = nullptr;
  size_t nextNeutral_ = 0;   // the first neutral span that ends after at_
  size_t nextShortcut_ = 0;  // the first shortcut that starts at or after at_
};

extern template class SqlReader<char>;
extern template class SqlReader<char16_t>;

}  // namespace talvik

#endif  // TALVIK_SQLTEXT_SQL_READER_H_
