// config/action_statement.cpp - the working statement of one run.
#include "config/action_statement.h"

#include <string_view>

#include "config/config_trigger_action.h"

namespace talvik {

bool ActionStatement::holdsUnwrittenPlaceholder() const {
  if (!begun()) {
    const std::u16string_view text(text_.text());
    return text.find(kPlaceholderStart) != std::u16string_view::npos ||
           text.find(kPlaceholderEnd) != std::u16string_view::npos;
  }
  const Placement& placement = *placement_;
  if (placement.found.strayMarker) return true;
  for (size_t slot = 0; slot < placement.found.texts.size(); ++slot) {
    if (!placement.values || !placement.values->written(slot)) return true;
  }
  return false;
}

}  // namespace talvik
