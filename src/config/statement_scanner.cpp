#include "config/statement_scanner.h"

namespace talvik {

namespace {

StatementScan readStatement(std::u16string_view s, std::u16string_view placeholder, const SqlDialect& d) {
  StatementScan scan;
  SqlReader<char16_t> reader(s, d, placeholder);
  SqlPiece piece;
  while (reader.next(piece)) {
    if (piece.unread != UnreadForm::kNone) {
      scan.unread = piece.unread;
      break;
    }
    if (piece.placeholder) scan.occurrences.push_back({piece.at, piece.region});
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
  const SqlDialect dialect = SqlDialect::of(kind);
  StatementScan scan = readStatement(statement, placeholder, dialect);
  if (kind != DatabaseKind::SqlServer && kind != DatabaseKind::MySql && kind != DatabaseKind::Oracle &&
      scan.certain() && statement.find(u'[') != std::u16string_view::npos) {
    // The Generic kind's server may read brackets as quoted names or not:
    // the placement holds only where both readings agree.
    SqlDialect names = dialect;
    names.bracketNames = true;
    const StatementScan other = readStatement(statement, placeholder, names);
    if (!other.certain()) return other;
    if (!samePlaces(scan, other)) scan.unread = UnreadForm::kBrackets;
  }
  return scan;
}

}  // namespace talvik
