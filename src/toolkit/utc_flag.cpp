#include "toolkit/utc_flag.h"

namespace talvik {

int32_t utcFlag = 0;

}  // namespace talvik
