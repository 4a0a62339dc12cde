// sqltext/sql_reader.h - an SQL text read as the database behind the
// connection reads it: where it has code, single-quoted literals, quoted
// names and comments, and which quoting forms make that reading uncertain.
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
// The reader models single-quoted literals with doubled quotes, double
// quotes, backquotes, "--" and "/* */" comments, and per kind: MySQL's
// backslash escapes, "#" comments and "--" that is a comment only before
// white space; SQL Server's bracketed names.  In detail:
//   - '...' is a literal; a doubled quote stays inside it;
//   - "..." and `...` enclose names (or MySQL strings); doubled quotes stay
//     inside;
//   - on the MySql kind a backslash escapes the next character inside '...'
//     and "...", "#" starts a line comment, and "--" starts one only before
//     white space (a control character or blank); on the other kinds "--"
//     always starts one and backslashes are ordinary characters;
//   - on the SqlServer kind [...] encloses a name, "]]" inside it is one "]";
//   - /* ... */ is a comment on every kind; a line comment ends at CR or LF
//     (the line end itself is code);
//   - in code, a placeholder "#%-" ... "-%#" is passed over whole.
//
// Any other quoting form changes where a literal ends on the servers that
// know it, so a text holding one is not certain and nothing should be placed
// into it by this reading:
//   - E'...' (backslash escapes), dollar quotes $$...$$ and $tag$...$tag$,
//     q'[...]' and nq'[...]', on every kind (no kind reads them as anything
//     a statement would hold, and the kind is only a guess from the driver);
//   - "/*" inside a block comment (nested on some servers), on every kind;
//   - an executable comment "/*!" or "/*M!" (its text is SQL code), on MySQL
//     and on the Generic kind;
//   - a placeholder with a quote in its name inside a literal (the quote
//     ends the literal now and is gone once the placeholder is replaced),
//     on every kind;
//   - on the Generic kind, whose server may be any: an odd run of
//     backslashes before a quote inside a single- or double-quoted text (an
//     escape on MySQL, where both are strings, and not on PostgreSQL or
//     SQLite), and brackets that place a placeholder differently when read
//     as quoted names (SQLite) and when not (PostgreSQL's ARRAY['a']).
// The reader names such a form at the piece that opens it and reads on by
// the plain rules above (the quote of E'...' opens a literal, "$" is code,
// "/*!" opens a comment, ...).  Whoever places values stops there; whoever
// cuts a text reads on, since the placement wrote nothing into a text that
// holds such a form, and the text is refused before it is built.  The
// brackets of the Generic kind are no piece of their own: they show as two
// readings that disagree, one with bracketNames set and one without.
#ifndef TALVIK_SQLTEXT_SQL_READER_H_
#define TALVIK_SQLTEXT_SQL_READER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sqltext/database_kind.h"

namespace talvik {

// What a piece of the text belongs to.
enum class SqlRegion : uint8_t {
  kCode,     // SQL code
  kLiteral,  // a single-quoted literal, its quotes included
  kOther,    // a quoted or bracketed name, a comment, or a placeholder passed over
};

// A quoting form the reader does not read; kNone when the reading is certain.
enum class UnreadForm {
  kNone,
  kEscapeString,
  kDollarQuote,
  kAlternativeQuote,
  kBackslashQuote,
  kBrackets,
  kNestedComment,
  kExecutableComment,
  kQuoteInPlaceholder,
};

// The form as a trace names it, e.g. "a dollar-quoted string"; "" for kNone.
const char16_t* unreadFormText(UnreadForm form);

// How one reading treats the characters whose meaning differs by server.
struct SqlDialect {
  bool backslashEscapes = false;      // MySQL: "\x" inside '...' and "..." is one escaped character
  bool mySqlComments = false;         // MySQL: "#" comments, "--" a comment only before white space
  bool bracketNames = false;          // SQL Server, SQLite: [...] quotes a name, "]]" inside is one "]"
  bool executableComments = false;    // MySQL, MariaDB: "/*!" and "/*M!" hold SQL code
  bool backslashQuoteUnread = false;  // the server may or may not take backslash escapes

  // The dialect of the kind; any kind not known reads as Generic.
  static SqlDialect of(DatabaseKind kind);
};

// One step of a reading: a run of code units with one meaning.
struct SqlPiece {
  size_t at = 0;      // index of the piece's first code unit
  size_t length = 0;  // at least 1
  SqlRegion region = SqlRegion::kCode;
  // An occurrence of the placeholder the reader was given; its region is
  // where it stands.
  bool placeholder = false;
  // The form the piece opens, kNone for an ordinary piece.
  UnreadForm unread = UnreadForm::kNone;
};

// Reads a text once, left to right, piece by piece.  Char is char (UTF-8)
// or char16_t (UTF-16).  The reader keeps only views: the text and the
// placeholder must outlive it.
template <typename Char>
class SqlReader {
 public:
  using View = std::basic_string_view<Char>;

  // The placeholder, when not empty, is found wherever it stands (also in
  // literals and comments) and read as one piece.  Other placeholders in
  // code are passed over whole: their texts are names of the configuration,
  // and each is written by its own replacement.
  SqlReader(View text, const SqlDialect& dialect, View placeholder = View());

  // The next piece; false at the end of the text.
  bool next(SqlPiece& piece);

  // Whether the text read so far ends in code or in a line comment; false
  // when it ends inside a literal, a quoted name or a block comment.
  bool closed() const { return state_ == State::kCode || state_ == State::kLineComment; }
  // Whether the text read so far ends in code (not even in a line comment).
  bool endsInCode() const { return state_ == State::kCode; }

 private:
  enum class State : uint8_t { kCode, kSingle, kDouble, kBackquote, kBracket, kLineComment, kBlockComment };

  void readCode(SqlPiece& piece);
  void readQuoted(SqlPiece& piece);
  void readName(SqlPiece& piece, char close);
  void readLineComment(SqlPiece& piece);
  void readBlockComment(SqlPiece& piece);
  // Ends the piece after count code units (fewer at the end of the text).
  void take(SqlPiece& piece, size_t count, SqlRegion region);

  View text_;
  View placeholder_;
  SqlDialect dialect_;
  State state_ = State::kCode;
  size_t at_ = 0;
  size_t backslashes_ = 0;  // the run of backslashes just before at_ inside a quoted text
};

extern template class SqlReader<char>;
extern template class SqlReader<char16_t>;

}  // namespace talvik

#endif  // TALVIK_SQLTEXT_SQL_READER_H_
