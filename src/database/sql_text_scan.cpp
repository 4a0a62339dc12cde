// database/sql_text_scan.cpp - code, literals and the rest of an SQL text.
#include "database/sql_text_scan.h"

namespace talvik {

// The scan keeps only a view, so the caller's text must outlive it. regions_ has one entry per
// byte, so one index serves both.
SqlTextScan::SqlTextScan(std::string_view text, DatabaseKind kind) : text_(text), regions_(text.size()) {
  SqlReader<char> reader(text, SqlDialect::of(kind));
  SqlPiece piece;
  while (reader.next(piece)) {
    for (size_t j = 0; j < piece.length; ++j) regions_[piece.at + j] = piece.region;
  }
  closed_ = reader.closed();
  endsInCode_ = reader.endsInCode();
}

// An end past the text finds nothing here, whereas literals cuts such an end back to the text's
// size.
std::vector<size_t> SqlTextScan::separatorsInCode(std::string_view separator, size_t begin, size_t end) const {
  std::vector<size_t> found;
  if (separator.empty() || end > text_.size()) return found;
  size_t i = begin;
  while (i + separator.size() <= end) {
    bool inCode = text_.compare(i, separator.size(), separator) == 0;
    for (size_t j = 0; inCode && j < separator.size(); ++j) inCode = regions_[i + j] == SqlRegion::kCode;
    if (inCode) {
      found.push_back(i);
      // Going on behind the whole match keeps hits from overlapping: ";;" in the code "a;;;b" is
      // found at 1 only, not at 2.
      i += separator.size();
    } else {
      ++i;
    }
  }
  return found;
}

std::vector<SqlTextScan::Range> SqlTextScan::literals(size_t begin, size_t end) const {
  std::vector<Range> found;
  if (end > text_.size()) end = text_.size();
  size_t i = begin;
  while (i < end) {
    if (regions_[i] != SqlRegion::kLiteral) {
      ++i;
      continue;
    }
    // The range's borders cut a run: when end falls inside a literal, the range stops there,
    // without the closing quote.
    const size_t first = i;
    while (i < end && regions_[i] == SqlRegion::kLiteral) ++i;
    found.push_back({first, i});
  }
  return found;
}

}  // namespace talvik
