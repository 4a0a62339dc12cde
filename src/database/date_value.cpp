#include "database/date_value.h"

namespace talvik {

int32_t applyTimeZone(ConfigDbTask&, platform::SYSTEMTIME*) { return 0; }
int32_t setDateValue(uint32_t, ConfigDbTask&, VARIANT*, platform::SYSTEMTIME) { return 0; }

}  // namespace talvik
