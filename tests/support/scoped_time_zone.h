// support/scoped_time_zone.h - sets the process's time zone for one test.
#ifndef TALVIK_TESTS_SUPPORT_SCOPED_TIME_ZONE_H_
#define TALVIK_TESTS_SUPPORT_SCOPED_TIME_ZONE_H_

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace talvik::test {

// Sets TZ for the lifetime of the object and restores it afterwards (unset
// again when it was unset), so a test's zone never leaks into the next one.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> saved_;
};

}  // namespace talvik::test

#endif  // TALVIK_TESTS_SUPPORT_SCOPED_TIME_ZONE_H_
