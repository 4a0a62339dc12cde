// database/sql_text_scan.h - where an 8-bit (UTF-8) SQL text has code, and
// where it has single-quoted literals, quoted names and comments.
//
// A procedure text is cut into elements and fields after its placeholders
// were replaced by item values, and those values stand in it as
// single-quoted literals.  Cutting only where the text is SQL code keeps
// every item value inside its element and field, whatever it holds.  For
// that the scan reads the text's bytes with sqltext/sql_reader.h, in the
// kind's usual reading (SqlDialect::of); the placement
// (sqltext/sql_placement.h) wrote each value so that it stands wholly inside
// one literal under every reading of the server, that one among them.
//
// The placement writes no value after a quoting form the readings do not
// model (E'...', dollar quotes, q'...', nested or executable comments): such
// a text keeps its placeholders and is refused before it is built, so the
// scan reads on through those forms by the plain rules.  Nor does the scan
// look for placeholders: what is left of them is never cut.
#ifndef TALVIK_DATABASE_SQL_TEXT_SCAN_H_
#define TALVIK_DATABASE_SQL_TEXT_SCAN_H_

#include <cstddef>
#include <string_view>
#include <vector>

#include "sqltext/database_kind.h"
#include "sqltext/sql_reader.h"

namespace talvik {

class SqlTextScan {
 public:
  SqlTextScan(std::string_view text, DatabaseKind kind);

  std::string_view text() const { return text_; }
  // What the byte at index belongs to.
  SqlRegion regionAt(size_t index) const { return regions_[index]; }
  // Whether the text ends in code or in a line comment; false when it ends
  // inside a literal, a quoted name or a block comment.
  bool closed() const { return closed_; }
  // Whether the text ends in code (not even in a line comment).
  bool endsInCode() const { return endsInCode_; }

  // The start of every occurrence of the separator that lies wholly in
  // code, left to right without overlap, within [begin, end).
  std::vector<size_t> separatorsInCode(std::string_view separator, size_t begin, size_t end) const;
  std::vector<size_t> separatorsInCode(std::string_view separator) const {
    return separatorsInCode(separator, 0, text_.size());
  }

  // The single-quoted literals within [begin, end) as [first, last) byte
  // ranges, quotes included.  Two literals never touch: '' inside one is a
  // doubled quote.
  struct Range {
    size_t first;
    size_t last;
  };
  std::vector<Range> literals(size_t begin, size_t end) const;

 private:
  std::string_view text_;
  std::vector<SqlRegion> regions_;
  bool closed_ = true;
  bool endsInCode_ = true;
};

}  // namespace talvik

#endif  // TALVIK_DATABASE_SQL_TEXT_SCAN_H_
