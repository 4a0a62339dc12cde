// prepare_text.cpp - placeholders stood in for, in code and in literals.
#include "prepare_text.h"

#include <cctype>

namespace talvik::host {

namespace {

// Turns a statement with placeholders into text that can be prepared, and supplies the samples and
// the first keyword that go with it. One pass over the statement copies it while tracking whether
// it stands in code, a quoted part or a comment, because that decides between a marker and a
// sample. The scan knows nothing of items: the caller's sampleOf provides the sample text, for
// which sampleTextOf chooses a form by kind word and item type.
constexpr std::string_view kStartMarker = "#%-";
constexpr std::string_view kEndMarker = "-%#";

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool endsWith(const std::string& text, std::string_view end) { return text.ends_with(end); }

// Where the reading of a statement stands.
enum class Place { Code, Literal, QuotedName, BackquotedName, LineComment, BlockComment };

}  // namespace

// With a sample of 0, "a = #%-ItemValue%T-%# AND b = 'x#%-ItemValue%T-%#'" becomes "a = ? AND b =
// 'x0'" with markers 1.
PrepareText prepareTextOf(std::string_view statement, bool backslashEscapes,
                          const std::function<std::string(const std::string&)>& sampleOf) {
  PrepareText out;
  Place place = Place::Code;
  size_t i = 0;
  while (i < statement.size()) {
    // A placeholder is the plug-in's to replace wherever it stands, so it
    // is looked for before anything else.
    if (statement.compare(i, kStartMarker.size(), kStartMarker) == 0) {
      const size_t end = statement.find(kEndMarker, i);
      // A start marker with no end marker after it is copied like other text.
      if (end != std::string_view::npos) {
        const std::string placeholder(statement.substr(i, end + kEndMarker.size() - i));
        if (place == Place::Code) {
          out.text += '?';
          ++out.markers;
        } else {
          out.text += sampleOf(placeholder);
        }
        // Jumps over the whole placeholder, so a quote or dash in its name cannot change place.
        i = end + kEndMarker.size();
        continue;
      }
    }
    const char c = statement[i];
    const char next = i + 1 < statement.size() ? statement[i + 1] : '\0';
    out.text += c;
    ++i;
    switch (place) {
      case Place::Code:
        if (c == '\'') {
          place = Place::Literal;
        } else if (c == '"') {
          place = Place::QuotedName;
        } else if (c == '`') {
          place = Place::BackquotedName;
        } else if (c == '-' && next == '-') {
          place = Place::LineComment;
        } else if (c == '/' && next == '*') {
          out.text += next;
          ++i;
          place = Place::BlockComment;
        }
        break;
      case Place::Literal:
      case Place::QuotedName:
      case Place::BackquotedName: {
        const char quote = place == Place::Literal ? '\'' : place == Place::QuotedName ? '"' : '`';
        // i already points past the backslash here. The escaped character is copied unexamined, so
        // a quote there does not close the literal. Backquoted names have no such escape.
        if (backslashEscapes && c == '\\' && place != Place::BackquotedName && i < statement.size()) {
          out.text += statement[i++];
        } else if (c == quote) {
          // A doubled quote stays inside.
          if (next == quote) {
            // Taking the pair together keeps 'it''s' one literal; left for the next turn, the
            // second quote would close it.
            out.text += next;
            ++i;
          } else {
            place = Place::Code;
          }
        }
        break;
      }
      case Place::LineComment:
        if (c == '\n') place = Place::Code;
        break;
      case Place::BlockComment:
        if (c == '*' && next == '/') {
          out.text += next;
          ++i;
          place = Place::Code;
        }
        break;
    }
  }
  return out;
}

// Character kinds and identifiers are matched whole, the other kinds by their ending, so item,
// data and variable words share one rule: "itemtimestampoctms" and "variabletimestampms" both end
// in "ms" and get milliseconds. What matches no ending is treated as a value.
std::string sampleTextOf(const PlaceholderParts& parts, VARTYPE itemType, const std::string& itemName) {
  const std::string kind = lower(parts.kindWord);
  if (kind == "tab") return parts.name.empty() ? "\t" : parts.name;
  if (kind == "crlf") return "\r\n";
  if (kind == "cr") return "\r";
  if (kind == "lf") return "\n";
  if (kind == "itemsubscriptionid" || kind == "itemitemid" || kind == "dataitemid") return itemName;
  if (endsWith(kind, "qualitystring")) return "GOOD";
  if (endsWith(kind, "quality")) return "192";
  if (endsWith(kind, "mspart")) return "0";
  if (endsWith(kind, "ms")) return "2024-05-01 08:00:00.000";
  if (endsWith(kind, "timestamp") || endsWith(kind, "timestampoct")) return "2024-05-01 08:00:00";
  // A value: its type decides what it looks like.
  if ((itemType & VT_ARRAY) != 0) return "0";
  switch (itemType) {
    case VT_BSTR: return "text";
    case VT_DATE: return "2024-05-01 08:00:00";
    default: return "0";
  }
}

std::string leadingKeywordOf(std::string_view statement, bool* parenthesised) {
  *parenthesised = false;
  size_t i = 0;
  for (;;) {
    while (i < statement.size() && std::isspace(static_cast<unsigned char>(statement[i]))) ++i;
    if (statement.compare(i, 2, "--") == 0) {
      const size_t end = statement.find('\n', i);
      i = end == std::string_view::npos ? statement.size() : end + 1;
    } else if (statement.compare(i, 2, "/*") == 0) {
      const size_t end = statement.find("*/", i + 2);
      // A comment that is not closed uses up the statement, and the word returned is then empty.
      i = end == std::string_view::npos ? statement.size() : end + 2;
    } else if (i < statement.size() && statement[i] == '(') {
      *parenthesised = true;
      ++i;
    } else {
      break;
    }
  }
  std::string word;
  // The word is also empty when the first character left is a symbol, as in "{call p}".
  while (i < statement.size() && (std::isalnum(static_cast<unsigned char>(statement[i])) || statement[i] == '_')) {
    word += static_cast<char>(std::toupper(static_cast<unsigned char>(statement[i])));
    ++i;
  }
  return word;
}

}  // namespace talvik::host
