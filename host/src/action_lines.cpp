// action_lines.cpp - the fields of configuration and action lines.
#include "action_lines.h"

#include <algorithm>
#include <cctype>

#include "config/statement_scanner.h"
#include "host_text.h"

namespace talvik::host {

namespace {

// Searching resumes behind the inserted text, so a replacement is never scanned again. An empty
// `from` would match at every position and the loop would not end.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
}

std::string upper(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char matters for bytes above 127, as in UTF-8 text: toupper is undefined
  // for negative values other than EOF.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::vector<std::string> splitFields(std::string_view rest, bool withoutQuotes) {
  std::string text(rest);
  if (withoutQuotes) text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
  // A field runs to the next TAB or the end; an empty field is appended
  // only when a TAB stops it, so a TAB at the end adds nothing.
  std::vector<std::string> fields;
  size_t at = 0;
  while (at < text.size()) {
    const size_t tab = text.find('\t', at);
    if (tab == std::string::npos) {
      fields.push_back(text.substr(at));
      break;
    }
    fields.push_back(text.substr(at, tab - at));
    // With "a\t\tb" the fields are "a", "" and "b"; with "a\t" this step reaches the end of the
    // text and the loop stops after "a".
    at = tab + 1;
  }
  return fields;
}

// The comparison is exact, so an empty field or " 1" gives 4.
uint32_t actionKindOf(std::string_view kindField) {
  if (kindField == "0") return 0;
  if (kindField == "1") return 1;
  if (kindField == "2") return 3;
  return 4;
}

std::string kindFieldOf(uint32_t kind) {
  switch (kind) {
    case 0: return "0";
    case 1: return "1";
    case 3: return "2";
    default: return std::to_string(kind);
  }
}

std::string statementTemplateOf(std::string_view field) {
  std::string statement(field);
  const size_t where = statement.find("##WHERE##");
  // Only the first marker is looked at: "a ##WHERE## b" becomes "a ", while a text that begins
  // with the marker is kept whole, marker included.
  if (where != std::string::npos && where > 0) statement.erase(where);
  replaceAll(statement, "#%-CRLF-%#", "\r\n");
  replaceAll(statement, "#%-CR-%#", "\r");
  replaceAll(statement, "#%-LF-%#", "\n");
  replaceAll(statement, "#%-TAB-%#", "\t");
  return statement;
}

std::vector<std::string> itemTextsOf(std::string_view field) {
  std::vector<std::string> items;
  size_t at = 0;
  // After a trailing comma `at` equals the size, and the extra pass finds an empty piece and drops
  // it. "a, b,, " gives "a", "b" and "".
  while (at <= field.size()) {
    size_t comma = field.find(',', at);
    if (comma == std::string_view::npos) comma = field.size();
    std::string_view piece = field.substr(at, comma - at);
    if (!piece.empty()) {
      const size_t first = piece.find_first_not_of(" \t\n\v\f\r");
      // A piece of blanks has no first character to cut at, and substr(npos) would throw.
      items.emplace_back(first == std::string_view::npos ? std::string_view() : piece.substr(first));
    }
    at = comma + 1;
  }
  return items;
}

StatementPlaceholders placeholdersOf(std::string_view statement) {
  // The plug-in's own finder, on the statement as the plug-in holds it.
  const TemplatePlaceholders found = findPlaceholders(toUtf16(statement));
  StatementPlaceholders out;
  for (const std::u16string& text : found.texts) out.texts.push_back(toUtf8(text));
  out.unterminated = found.strayMarker;
  return out;
}

std::vector<ActionLine> actionLinesOf(const std::string& text) {
  std::vector<ActionLine> lines;
  size_t start = 0;
  uint32_t number = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string raw = text.substr(start, end - start);
    start = end + 1;
    // Counted before any line is skipped, so the number stays the line's position in the whole
    // text.
    ++number;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    // The keyword is the first field after any leading TABs, in any case.
    const size_t first = raw.find_first_not_of('\t');
    if (first == std::string::npos) continue;
    const size_t tab = raw.find('\t', first);
    if (tab == std::string::npos || upper(std::string_view(raw).substr(first, tab - first)) != "SQL2") continue;
    std::vector<std::string> f = splitFields(std::string_view(raw).substr(tab + 1), false);
    // The size test comes first because it guards f[1] and f[2]. An empty condition is accepted.
    if (f.size() < 3 || f[1].empty() || f[2].empty()) continue;
    ActionLine line;
    line.line = number;
    line.condition = f[0];
    line.connection = f[1];
    line.name = f[2];
    if (f.size() > 3) line.kindField = f[3];
    if (f.size() > 4) line.statement = statementTemplateOf(f[4]);
    if (f.size() > 5) line.items = itemTextsOf(f[5]);
    // Only a field that exists can disable the line: if it ends at the TAB after field 6, there is
    // no field 7 and the default true stands, but an empty field 7 closed by another TAB gives
    // false.
    if (f.size() > 7) line.enabled = f[7] == "1";
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace talvik::host
