// The three line readers of the database parser.  They refuse every line
// until the database task exists to receive what they read; the line loop
// already reports a refused line with the error trace of its type.
#include "config/config_db_parser.h"

namespace talvik {

int32_t ConfigDbParser::readDbLine(const char16_t* /*rest*/) { return 0; }

int32_t ConfigDbParser::readActionLine(const char16_t* /*rest*/, ConfigTriggerItem* trigger) {
  if (trigger == nullptr) return 0;
  return 0;
}

int32_t ConfigDbParser::readInitLine(const char16_t* /*rest*/) { return 0; }

}  // namespace talvik
