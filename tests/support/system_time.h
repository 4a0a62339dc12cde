// support/system_time.h - SYSTEMTIME and FILETIME values written as dates.
#ifndef TALVIK_TESTS_SUPPORT_SYSTEM_TIME_H_
#define TALVIK_TESTS_SUPPORT_SYSTEM_TIME_H_

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/time.h"

namespace talvik::test {

inline platform::SYSTEMTIME systemTime(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  platform::SYSTEMTIME st{};
  st.wYear = static_cast<uint16_t>(y);
  st.wMonth = static_cast<uint16_t>(mo);
  st.wDay = static_cast<uint16_t>(d);
  st.wHour = static_cast<uint16_t>(h);
  st.wMinute = static_cast<uint16_t>(mi);
  st.wSecond = static_cast<uint16_t>(s);
  st.wMilliseconds = static_cast<uint16_t>(ms);
  return st;
}

// The instant as a FILETIME; a date the platform rejects fails the test.
inline platform::FILETIME fileTime(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  platform::FILETIME ft = 0;
  EXPECT_TRUE(platform::systemTimeToFileTime(systemTime(y, mo, d, h, mi, s, ms), &ft));
  return ft;
}

}  // namespace talvik::test

#endif  // TALVIK_TESTS_SUPPORT_SYSTEM_TIME_H_
