// config/statement_scanner.cpp - the placeholders of a statement template.
#include "config/statement_scanner.h"

#include "sqltext/placeholder_markers.h"

namespace talvik {

namespace {

constexpr std::u16string_view kStart = kPlaceholderStart;
constexpr std::u16string_view kEnd = kPlaceholderEnd;

// Applied only to text outside the placeholders found, so one hit there means a marker will remain
// in the finished statement.
bool holdsMarker(std::u16string_view text) {
  return text.find(kStart) != std::u16string_view::npos || text.find(kEnd) != std::u16string_view::npos;
}

}  // namespace

// The miss value texts.size() is also the index the next new text will get, so findPlaceholders
// uses it directly as the new slot.
size_t TemplatePlaceholders::slotOf(std::u16string_view text) const {
  const auto it = slots.find(std::u16string(text));
  return it != slots.end() ? it->second : texts.size();
}

TemplatePlaceholders findPlaceholders(std::u16string_view statementTemplate) {
  TemplatePlaceholders found;
  size_t position = 0;
  for (;;) {
    const size_t start = statementTemplate.find(kStart, position);
    if (start == std::u16string_view::npos) break;
    // Searching from the start marker lets the two share the minus sign: for "#%-%#" at 0 the end
    // is found at 2 and after becomes 5.
    const size_t end = statementTemplate.find(kEnd, start);
    if (end == std::u16string_view::npos) {
      found.strayMarker = true;
      break;
    }
    // This stretch ends at the first start marker from position on, so only an end marker can turn
    // up in it.
    if (holdsMarker(statementTemplate.substr(position, start - position))) found.strayMarker = true;
    const size_t after = end + kEnd.size();
    const std::u16string_view text = statementTemplate.substr(start, after - start);
    size_t slot = found.slotOf(text);
    if (slot == found.texts.size()) {
      // The slot must equal the index the text gets on the next line; adding to one container
      // without the other would break slotOf.
      found.slots.emplace(std::u16string(text), slot);
      found.texts.emplace_back(text);
    }
    found.holes.push_back({start, after - start, slot});
    position = after;
  }
  // After an unfinished start marker position has not moved, so the remainder still includes that
  // marker.
  if (position < statementTemplate.size() && holdsMarker(statementTemplate.substr(position))) {
    found.strayMarker = true;
  }
  return found;
}

}  // namespace talvik
