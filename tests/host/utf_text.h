// host/utf_text.h - UTF-8 and UTF-16 conversion for the test host: the
// hosts' shared conversion, under the test host's names.
#ifndef TALVIK_TESTS_HOST_UTF_TEXT_H_
#define TALVIK_TESTS_HOST_UTF_TEXT_H_

#include "host_text.h"

namespace talvik::testhost {

using host::toUtf16;
using host::toUtf8;

}  // namespace talvik::testhost

#endif  // TALVIK_TESTS_HOST_UTF_TEXT_H_
