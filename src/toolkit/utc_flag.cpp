#include "toolkit/utc_flag.h"

namespace talvik {

std::atomic<int32_t> utcFlag{0};

}  // namespace talvik
