#include "database/column_extraction.h"

namespace talvik {

int32_t extractColumn(uint32_t, ConfigDbTask&, Statement&, uint16_t, VARIANT*) { return 0; }
int32_t extractBitColumn(uint32_t, ConfigDbTask&, Statement&, uint16_t, SQLSMALLINT, VARIANT*) { return 0; }

}  // namespace talvik
