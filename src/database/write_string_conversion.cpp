#include "database/write_string_conversion.h"

namespace talvik {

int32_t convertWriteStringToVariant(uint32_t, ConfigDbTask&, const char16_t*, VARTYPE, const char16_t*, VARIANT*) {
  return 0;
}
int32_t putArrayElement(uint32_t, ConfigDbTask&, VARIANT*, int32_t, const char16_t*) { return 0; }

}  // namespace talvik
