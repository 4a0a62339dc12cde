// support/scoped_utc_flag.h - sets the process-wide UTC flag for one test.
#ifndef TALVIK_TESTS_SUPPORT_SCOPED_UTC_FLAG_H_
#define TALVIK_TESTS_SUPPORT_SCOPED_UTC_FLAG_H_

#include <cstdint>

#include "toolkit/utc_flag.h"

namespace talvik::test {

// Sets utcFlag for the lifetime of the object and restores it afterwards.
class ScopedUtcFlag {
 public:
  explicit ScopedUtcFlag(int32_t value) : saved_(utcFlag) { utcFlag = value; }
  ~ScopedUtcFlag() { utcFlag = saved_; }
  ScopedUtcFlag(const ScopedUtcFlag&) = delete;
  ScopedUtcFlag& operator=(const ScopedUtcFlag&) = delete;

 private:
  int32_t saved_;
};

}  // namespace talvik::test

#endif  // TALVIK_TESTS_SUPPORT_SCOPED_UTC_FLAG_H_
