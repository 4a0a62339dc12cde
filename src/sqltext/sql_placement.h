// sqltext/sql_placement.h - values written into a statement template where
// every reading of the connection's server agrees on their place.
//
// A template is the statement as configured, with holes: the placeholders
// found in it (config/statement_scanner.h finds them; a value's text is
// never searched for any).  Each hole belongs to a slot, one per distinct
// placeholder, and a slot's value goes into all of its holes at once.
//
// The template is read under every reading a server of the session may
// apply (sqltext/sql_session.h), with the holes as neutral characters.  A
// hole takes a value only when no quoting form the readings do not model
// (E'...', $$, q'...', nested or executable comments) opens before it,
// unless the value is a number, and every reading puts it in the same
// place; a text is refused in a quoted name or a comment, a number is
// written there as it is.  A value holding a NUL or a lone surrogate is
// refused everywhere.
//
// On MySQL/MariaDB, PostgreSQL and SQLite a value goes in by a form that
// every sql_mode, client character set, client_encoding,
// standard_conforming_strings and backslash_quote reads alike, so that
// nothing learned of the session matters (see placeSealed in the source):
// in code, and in place of a template literal that is the placeholder
// alone, a text is printable ASCII quoted as it is, or MySQL's
// _utf8mb4 X'<hex>', SQLite's CAST(X'<hex>' AS TEXT), PostgreSQL's
// E'...' of ASCII with \u escapes; inside a literal with other text only
// ASCII that means the same in every mode goes in.  These forms are
// correct by construction, so a value is checked against the holes of its
// own slot only, and the statement is composed once when it is asked for:
// placement is linear in the statement and the number of placeholders.
//
// On other servers (SQL Server, Oracle, a server not known) a text is a
// '...' literal, and the written statement is read again under every
// reading after each value: every character of the template keeps its
// region, every character of a text stays inside its literal, and no
// unmodelled form opens before the last text.  There a backslash is doubled
// where every reading takes backslash escapes, left where none does, and
// where they differ the session's learned mode decides (refused when none
// is known); and, unless the session's character set is Unicode, a
// character the driver's conversion could turn into a quote or a backslash
// is refused (sqltext/charset_hazards.h).  That path re-reads the statement
// for each value.
//
// A value in code never joins the template's text into another token: a
// blank goes between them where they would (id- -8, 5| -8, 'a' 'b', E 'x').

#ifndef TALVIK_SQLTEXT_SQL_PLACEMENT_H_
#define TALVIK_SQLTEXT_SQL_PLACEMENT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sqltext/charset_hazards.h"
#include "sqltext/sql_reader.h"
#include "sqltext/sql_session.h"

namespace talvik {

// A placeholder's place in the template: [at, at + length), and its slot.
struct PlacementHole {
  size_t at = 0;
  size_t length = 0;
  size_t slot = 0;
};

// How a value's text goes in.
enum class ValueShape : uint8_t {
  kPlain,  // as it is: a number and the like, which holds no quote
  kText,   // a text: a literal of its own in code, escaped inside a literal
  kNull,   // no value: NULL in code or for a whole literal, refused elsewhere
};

struct PlacementValue {
  std::u16string text;  // the value's characters, unescaped
  ValueShape shape = ValueShape::kText;
  // Written around the literal where the value stands in code (Oracle's
  // "TO_TIMESTAMP(" and ", 'YYYY-MM-DD\"T\"HH24:MI:SS.FF3')").
  std::u16string codePrefix;
  std::u16string codeSuffix;
};

// A template read under every reading of one server, its holes neutral:
// what every placement into it starts from, the same firing after firing.
class SqlTemplate {
 public:
  // The holes are sorted, disjoint and inside the template; slots count
  // from 0.
  SqlTemplate(std::u16string_view statementTemplate, std::vector<PlacementHole> holes, SqlServer server);

  const std::u16string& text() const { return text_; }
  const std::vector<PlacementHole>& holes() const { return holes_; }
  SqlServer server() const { return server_; }
  size_t slotCount() const { return slots_; }
  // Whether values go in by the self-contained forms (see SqlPlacement).
  bool sealed() const { return sealed_; }

 private:
  friend class SqlPlacement;

  // The template's reading under one dialect, its holes neutral.
  struct Reading {
    std::vector<SqlRegion> regions;      // per code unit of the template
    std::vector<SqlRegion> holeRegions;  // per hole
    size_t firstUnreadAt = std::u16string::npos;
    UnreadForm firstUnread = UnreadForm::kNone;
    bool closed = true;
    bool endsInCode = true;
    bool endsInLiteral = false;
  };

  const Reading& reading(size_t dialect) const { return readings_[readingOf_[dialect]]; }
  // Why the hole cannot take a value of the shape whatever it is, or empty.
  std::u16string refusalOf(size_t hole, ValueShape shape) const;

  std::u16string text_;
  std::vector<PlacementHole> holes_;
  SqlServer server_;
  size_t slots_ = 0;
  const std::vector<SqlDialect>& dialects_;
  // The template read once for each set of dialects that read it alike;
  // readingOf_[d] is dialect d's.
  std::vector<Reading> readings_;
  std::vector<size_t> readingOf_;
  // Per hole: the refusal of a text and of a number (empty: none), and its
  // place (under every dialect alike where it takes a value).
  std::vector<std::u16string> textRefusals_;
  std::vector<std::u16string> numberRefusals_;
  // The servers whose values take the self-contained forms, and per hole
  // whether every reading takes it for the whole of one '...' literal with
  // no prefix (N'', X'', E'', _charset'') before it; per slot its holes.
  bool sealed_ = false;
  // The template holds a character beyond ASCII outside its placeholders:
  // a multi-byte client character set may read its bytes apart (a lead
  // byte taking the "]" or backslash after it), so values there go in only
  // by forms without a readable character of theirs.
  bool beyondAscii_ = false;
  std::vector<bool> wholeLiteral_;
  std::vector<std::vector<size_t>> slotHoles_;
};

class SqlPlacement {
 public:
  // The holes are sorted, disjoint and inside the template; slots count
  // from 0.
  SqlPlacement(std::u16string_view statementTemplate, std::vector<PlacementHole> holes, const SqlSession& session);
  // Into a template read before, for a session of its server.
  SqlPlacement(std::shared_ptr<const SqlTemplate> statementTemplate, const SqlSession& session);

  // Writes the value into every hole of the slot and answers the empty
  // text; or leaves the holes of the slot as they are and answers why, for
  // a trace line ("it stands inside a literal where ..., and in code where
  // ...").  A slot written before takes the new value.
  std::u16string place(size_t slot, const PlacementValue& value);

  // Deferred: on the servers whose values are not in the self-contained
  // forms, place() checks each value against its own holes only and
  // answers "", and settle() reads the written statement once for all the
  // values placed since; where it does not read as the template, it places
  // them again one by one as place() does without deferral and answers the
  // slots refused, with why.  A firing defers, so that its placement costs
  // one reading of the statement, not one per value.
  void setDeferred(bool on) { deferred_ = on; }
  std::vector<std::pair<size_t, std::u16string>> settle();

  // The template with the values written so far; the holes of the other
  // slots keep their text.
  const std::u16string& text() const;
  bool written(size_t slot) const { return slot < values_.size() && values_[slot].has_value(); }
  size_t slotCount() const { return values_.size(); }
  // How many slots hold a value.
  size_t writtenCount() const { return writtenCount_; }
  const SqlSession& session() const { return session_; }

 private:
  // One value as it is written: its escaped characters, and where each of
  // the two backslash readings may pass over them at once.
  struct Written {
    PlacementValue value;
    std::u16string escaped;
    // The shortcut through the escaped characters inside a literal, by
    // backslashEscapes (index 0 without, 1 with): how many code units a
    // reading that enters them inside a literal may pass over; 0 for none.
    size_t shortcut[2] = {0, 0};
  };
  // What a composed code unit must read as.
  enum class Expect : uint8_t {
    kTemplate,    // as the template's unit `ref` read
    kNeutral,     // as hole `ref` read (a hole left in place)
    kLiteral,     // inside a literal (a text and its quotes)
    kCodeOrName,  // a number in code: code, or a name inside it
    kRegion,      // exactly `region` (a number outside code)
    kWrapper,     // as unit `ref` of the value's code prefix and suffix
  };
  struct Segment {
    size_t at;      // in the composed text
    size_t length;
    Expect expect;
    size_t ref;
    SqlRegion region;
    size_t hole;           // the hole the segment is in or before
    const Written* owner;  // the value a segment is part of; null for the template's own
  };
  struct Composition {
    std::u16string text;
    std::vector<Segment> segments;
    std::vector<SqlSpan> neutral;
    std::vector<SqlSpan> shortcuts[2];
    size_t lastTextEnd = 0;  // the end of the last text written
  };

  const SqlTemplate::Reading& templateReading(size_t reading) const { return tpl_->reading(reading); }
  std::u16string valueRefusal(std::u16string_view text) const;
  void compose(const std::vector<const Written*>& values, Composition& out) const;
  // Why the composition does not read as the template under the reading,
  // or empty.
  std::u16string verify(const Composition& c, size_t reading) const;
  // The regions of a value's code prefix and suffix, written around a
  // literal, under the reading.
  std::vector<SqlRegion> wrapperRegions(const PlacementValue& value, size_t reading) const;

  std::shared_ptr<const SqlTemplate> tpl_;
  const std::u16string& template_;
  const std::vector<PlacementHole>& holes_;
  SqlSession session_;
  const std::vector<SqlDialect>& readings_;
  std::optional<QuoteHazards> hazards_;  // unset for a Unicode character set
  std::vector<std::optional<Written>> values_;
  mutable std::u16string text_;
  // The last composition's buffers, kept for the next.
  Composition scratch_;

  // The self-contained forms: each value's texts, made once per value, and
  // the statement composed when it is asked for.
  struct Sealed {
    ValueShape shape = ValueShape::kText;
    std::u16string code;    // in code, and for a whole literal
    std::u16string inside;  // inside a literal with other text
  };
  std::u16string placeSealed(size_t slot, const PlacementValue& value);
  std::u16string commitVerified(size_t slot, Written written);
  struct Pending {
    size_t slot;
    std::optional<Written> previous;
  };
  bool deferred_ = false;
  std::vector<Pending> pending_;
  void composeSealed() const;
  std::vector<std::optional<Sealed>> sealedValues_;
  mutable bool dirty_ = false;
  size_t writtenCount_ = 0;
};

}  // namespace talvik

#endif  // TALVIK_SQLTEXT_SQL_PLACEMENT_H_
