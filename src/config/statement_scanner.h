// config/statement_scanner.h - the placeholders of a statement template:
// where each one stands, found by its markers as the action collects them
// (ConfigTriggerAction::scanPlaceholders), and whether the template holds
// a marker that belongs to no placeholder.
//
// Only the template is searched.  The values written into it later are
// never read for placeholders: a text holding "#%-" or "-%#" is text.
#ifndef TALVIK_CONFIG_STATEMENT_SCANNER_H_
#define TALVIK_CONFIG_STATEMENT_SCANNER_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sqltext/sql_placement.h"

namespace talvik {

struct TemplatePlaceholders {
  // Every placeholder of the template, left to right; a hole's slot is the
  // index of its text in texts.
  std::vector<PlacementHole> holes;
  // The distinct placeholder texts, in order of first occurrence.
  std::vector<std::u16string> texts;
  // A start marker without an end marker after it, or a marker in the
  // template's text outside every placeholder: the statement keeps a marker
  // whatever is written.
  bool strayMarker = false;
  // The slot of each text, so that finding one costs the same however many
  // placeholders the template holds.
  std::unordered_map<std::u16string, size_t> slots;

  // The slot of a placeholder text, or texts.size() when it has none.
  size_t slotOf(std::u16string_view text) const;
};

// Finds the placeholders as scanPlaceholders does: a start marker "#%-", the
// first end marker "-%#" searched from the start marker itself (so "#%-%#"
// is one), and on after that end marker.
TemplatePlaceholders findPlaceholders(std::u16string_view statementTemplate);

}  // namespace talvik

#endif  // TALVIK_CONFIG_STATEMENT_SCANNER_H_
