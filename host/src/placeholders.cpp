// placeholders.cpp - the host's answers to placeholders and item texts.
#include "placeholders.h"

#include <cctype>
#include <vector>

#include "host_text.h"
#include "sqltext/placeholder_markers.h"

namespace talvik::host {

namespace {

// The plug-in's markers as the host's UTF-8 texts hold them.
const std::string& startMarker() {
  // Converted once, on the first call, and kept for the rest of the program, so the returned
  // reference stays valid.
  static const std::string marker = toUtf8(kPlaceholderStart);
  return marker;
}
const std::string& endMarker() {
  static const std::string marker = toUtf8(kPlaceholderEnd);
  return marker;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

bool isPlaceholder(std::string_view text) {
  // The length test keeps the two markers from sharing characters. "#%-%#" begins with "#%-" and
  // ends with "-%#" but has 5 characters, not 6; letting it through would make the body length in
  // placeholderPartsOf wrap below zero.
  return text.size() >= startMarker().size() + endMarker().size() && text.starts_with(startMarker()) &&
         text.ends_with(endMarker());
}

PlaceholderParts placeholderPartsOf(std::string_view placeholder) {
  std::string_view body = placeholder;
  // A text without markers is split as it stands, so a bare body works too.
  if (isPlaceholder(body)) {
    body = body.substr(startMarker().size(), body.size() - startMarker().size() - endMarker().size());
  }
  std::vector<std::string> pieces;
  size_t start = 0;
  // In "ItemValue%Tank.Level" the first piece is 0 to 9 and the second 10 to 20; start then
  // becomes 21, past the size of 20, and the loop ends. An empty body makes one pass and adds
  // nothing.
  while (start <= body.size()) {
    size_t end = body.find('%', start);
    if (end == std::string_view::npos) end = body.size();
    // Dropping empty pieces moves later ones forward: "ItemValue%%X" yields "X" as the name, not
    // as the format.
    if (end > start) pieces.emplace_back(body.substr(start, end - start));
    start = end + 1;
  }
  PlaceholderParts parts;
  // Missing pieces leave their part empty, and pieces after the third are ignored.
  if (!pieces.empty()) parts.kindWord = pieces[0];
  if (pieces.size() > 1) parts.name = pieces[1];
  if (pieces.size() > 2) parts.format = pieces[2];
  return parts;
}

PlaceholderFamily placeholderFamilyOf(std::string_view kindWord) {
  static const char* const kItemKinds[] = {
      "itemvalue",           "datavalue",           "itemquality",           "dataquality",
      "itemqualitystring",   "dataqualitystring",   "itemtimestamp",         "datatimestamp",
      "itemtimestampms",     "datatimestampms",     "itemtimestampmspart",   "datatimestampmspart",
      "itemtimestampoct",    "datatimestampoct",    "itemtimestampoctms",    "datatimestampoctms",
      "itemtimestampoctmspart", "datatimestampoctmspart", "itemsubscriptionid", "itemitemid",
      "dataitemid"};
  static const char* const kVariableKinds[] = {"variablevalue", "variablequality", "variablequalitystring",
                                               "variabletimestamp", "variabletimestampms"};
  static const char* const kCharacterKinds[] = {"tab", "crlf", "cr", "lf"};
  const std::string word = lower(kindWord);
  // The word is already in lower case, so entries of these tables match only if they are written
  // in lower case too.
  for (const char* k : kItemKinds) {
    if (word == k) return PlaceholderFamily::Item;
  }
  for (const char* k : kVariableKinds) {
    if (word == k) return PlaceholderFamily::Variable;
  }
  for (const char* k : kCharacterKinds) {
    if (word == k) return PlaceholderFamily::Characters;
  }
  return PlaceholderFamily::Unknown;
}

PlaceholderAnswer answerPlaceholder(const std::string& text, const std::function<bool(const std::string&)>& isItem,
                                    const std::string& changedItem) {
  PlaceholderAnswer answer;
  if (!isPlaceholder(text)) {
    // An item text of an action: the item's name.
    if (isItem(text)) {
      answer.item = text;
    } else {
      answer.why = "\"" + text + "\" is not an item of the project";
    }
    return answer;
  }
  const PlaceholderParts parts = placeholderPartsOf(text);
  switch (placeholderFamilyOf(parts.kindWord)) {
    case PlaceholderFamily::Item:
      if (parts.name.empty()) {
        // No item named: the item whose change fired the trigger.
        if (changedItem.empty()) {
          answer.why = "placeholder " + text + " names no item, and no changed item fired the trigger";
        } else {
          // The changed item is taken as given, without asking isItem.
          answer.item = changedItem;
        }
        return answer;
      }
      break;
    case PlaceholderFamily::Variable:
      if (parts.name.empty()) {
        answer.why = "placeholder " + text + " names no variable";
        return answer;
      }
      break;
    // Both fields stay empty here, so a caller must tell failure by a filled why, not by an empty
    // item.
    case PlaceholderFamily::Characters: return answer;
    case PlaceholderFamily::Unknown:
      answer.why = "placeholder " + text + " has the unknown kind \"" + parts.kindWord + "\"";
      return answer;
  }
  // Reached only by the item and variable kinds that carry a name; both are looked up through the
  // same isItem.
  if (!isItem(parts.name)) {
    answer.why = "placeholder " + text + " names \"" + parts.name + "\", which is not an item of the project";
  } else {
    answer.item = parts.name;
  }
  return answer;
}

}  // namespace talvik::host
