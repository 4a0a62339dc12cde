// config/action_statement.cpp - the working statement of one run.
#include "config/action_statement.h"

#include <string_view>

#include "config/config_db_trigger_action.h"
#include "config/config_trigger_action.h"

namespace talvik {

void ActionStatement::settle() {
  if (owner_ != nullptr && placement_ && placement_->pending) owner_->settle(*this);
}

bool ActionStatement::placementRefused() {
  settle();
  return placement_ && placement_->run && placement_->refused;
}

bool ActionStatement::holdsUnwrittenPlaceholder() {
  settle();
  if (plain_) return false;
  if (!begun()) {
    const std::u16string_view text(text_.text());
    return text.find(kPlaceholderStart) != std::u16string_view::npos ||
           text.find(kPlaceholderEnd) != std::u16string_view::npos;
  }
  const Placement& placement = *placement_;
  if (placement.found->strayMarker) return true;
  for (size_t slot = 0; slot < placement.found->texts.size(); ++slot) {
    if (!placement.values || !placement.values->written(slot)) return true;
  }
  return false;
}

}  // namespace talvik
