// check_statement.cpp - statements made ready for the check's prepare.
#include "check_statement.h"

#include <cctype>
#include <optional>
#include <vector>

#include "config/statement_scanner.h"
#include "host_text.h"
#include "sqltext/sql_reader.h"

namespace talvik::host {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

const char* regionText(SqlRegion region) {
  switch (region) {
    case SqlRegion::kCode: return "in SQL code";
    case SqlRegion::kLiteral: return "inside a literal";
    case SqlRegion::kOther: return "inside a quoted name";
    case SqlRegion::kComment: return "inside a comment";
  }
  return "";
}

bool nameUnit(char16_t c) { return c < 128 && (std::isalnum(c) || c == '_' || c == '$'); }

// The code of the statement before its first literal or quoted name, with
// comments as blanks: where its first word and a called routine stand.
std::u16string leadingCodeOf(std::u16string_view text, const SqlDialect& dialect) {
  SqlReader<char16_t> reader(text, dialect);
  std::u16string code;
  SqlPiece piece;
  while (reader.next(piece)) {
    if (piece.region == SqlRegion::kComment) {
      code += u' ';
    } else if (piece.region == SqlRegion::kCode) {
      code += text.substr(piece.at, piece.length);
    } else if (piece.region == SqlRegion::kOther) {
      code += text.substr(piece.at, piece.length);  // a quoted routine name
    } else {
      break;
    }
  }
  return code;
}

}  // namespace

CheckStatement checkStatementOf(std::string_view statement, SqlServer server,
                                const std::function<std::string(const std::string&)>& sampleOf) {
  CheckStatement out;
  const std::u16string text = toUtf16(statement);
  const TemplatePlaceholders found = findPlaceholders(text);
  std::vector<SqlSpan> spans;
  for (const PlacementHole& hole : found.holes) spans.push_back({hole.at, hole.length});

  // Every reading the server may apply, each placeholder's place in it.
  const std::vector<SqlDialect>& readings = readingsOf(server);
  std::vector<std::optional<SqlRegion>> place(found.holes.size());
  for (const SqlDialect& dialect : readings) {
    SqlReader<char16_t> reader(text, dialect);
    reader.setNeutralSpans(&spans);
    SqlPiece piece;
    size_t hole = 0;
    while (reader.next(piece)) {
      if (!piece.neutral) continue;
      while (hole < found.holes.size() && found.holes[hole].at < piece.at) ++hole;
      if (hole == found.holes.size()) break;
      if (!place[hole]) {
        place[hole] = piece.region;
      } else if (*place[hole] != piece.region && out.problem.empty()) {
        out.problem = "placeholder " + toUtf8(found.texts[found.holes[hole].slot]) + " stands " +
                      regionText(*place[hole]) + " under one reading of the server and " + regionText(piece.region) +
                      " under another (" + toUtf8(describeReading(dialect)) +
                      "), so the plug-in writes no value into it and the statement never runs";
      }
    }
  }

  size_t at = 0;
  std::u16string prepared;
  for (size_t h = 0; h < found.holes.size(); ++h) {
    const PlacementHole& hole = found.holes[h];
    prepared += text.substr(at, hole.at - at);
    if (place[h].value_or(SqlRegion::kCode) == SqlRegion::kCode) {
      prepared += u'?';
      ++out.markers;
    } else {
      std::u16string sample = toUtf16(sampleOf(toUtf8(found.texts[hole.slot])));
      // A quote of the sample stays inside the literal it stands in.
      for (size_t q = 0; (q = sample.find(u'\'', q)) != std::u16string::npos; q += 2) sample.insert(q, 1, u'\'');
      prepared += sample;
    }
    at = hole.at + hole.length;
  }
  prepared += text.substr(at);
  out.text = toUtf8(prepared);

  // A ";" in code with more than blanks and comments after it.
  {
    SqlReader<char16_t> reader(prepared, readings.front());
    SqlPiece piece;
    bool ended = false;
    while (reader.next(piece) && !out.severalStatements) {
      if (piece.region == SqlRegion::kComment) continue;
      for (size_t u = piece.at; u < piece.at + piece.length; ++u) {
        const char16_t c = prepared[u];
        if (piece.region == SqlRegion::kCode && c == u';') {
          ended = true;
        } else if (ended && !(c < 128 && std::isspace(c))) {
          out.severalStatements = true;
          break;
        }
      }
    }
  }

  // The first word, and a called routine's name, from the kind's usual
  // reading.
  const std::u16string code = leadingCodeOf(prepared, readings.front());
  size_t i = 0;
  for (;; ++i) {
    while (i < code.size() && code[i] < 128 && std::isspace(code[i])) ++i;
    if (i < code.size() && code[i] == u'(') {
      out.parenthesised = true;
      continue;
    }
    break;
  }
  for (; i < code.size() && nameUnit(code[i]); ++i) out.keyword += static_cast<char>(std::toupper(code[i]));
  if (out.keyword == "CALL") {
    while (i < code.size() && code[i] < 128 && std::isspace(code[i])) ++i;
    std::u16string name;
    for (; i < code.size() && (nameUnit(code[i]) || code[i] == u'.' || code[i] == u'"' || code[i] == u'`' ||
                               code[i] >= 128);
         ++i) {
      if (code[i] != u'"' && code[i] != u'`') name += code[i];
    }
    out.routine = toUtf8(name);
  }
  return out;
}

std::string sampleTextOf(const PlaceholderParts& parts, VARTYPE itemType, const std::string& itemName) {
  const std::string kind = lower(parts.kindWord);
  if (kind == "tab") return parts.name.empty() ? "\t" : parts.name;
  if (kind == "crlf") return "\r\n";
  if (kind == "cr") return "\r";
  if (kind == "lf") return "\n";
  if (kind == "itemsubscriptionid" || kind == "itemitemid" || kind == "dataitemid") return itemName;
  if (kind.ends_with("qualitystring")) return "GOOD";
  if (kind.ends_with("quality")) return "192";
  if (kind.ends_with("mspart")) return "0";
  if (kind.ends_with("ms")) return "2024-05-01 08:00:00.000";
  if (kind.ends_with("timestamp") || kind.ends_with("timestampoct")) return "2024-05-01 08:00:00";
  // A value: its type decides what it looks like.
  if ((itemType & VT_ARRAY) != 0) return "0";
  switch (itemType) {
    case VT_BSTR: return "text";
    case VT_DATE: return "2024-05-01 08:00:00";
    default: return "0";
  }
}

}  // namespace talvik::host
