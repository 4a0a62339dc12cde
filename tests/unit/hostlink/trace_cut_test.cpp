// A trace line cut at the buffer's 399 characters never ends in the first
// half of a surrogate pair, which no host could show: the cut moves before
// it.  A pair that fits whole, and a line that is not cut, stay as they are.
#include <gtest/gtest.h>

#include <string>

#include "hostlink/host_interface.h"

namespace talvik {
namespace {

constexpr size_t kLongest = kTraceBufferChars - 1;  // 399

TEST(TraceCut, NeverEndsInHalfASurrogatePair) {
  const std::u16string clef = u"\U0001D11E";  // U+1D11E, a surrogate pair
  struct CutCase {
    const char* label;
    std::u16string line;
    std::u16string shown;
  };
  const std::u16string a398(kLongest - 1, u'a');
  const std::u16string a397(kLongest - 2, u'a');
  const CutCase cases[] = {
      {"the pair's first half at the cut", a398 + clef + u"tail", a398},
      {"the pair just fits", a397 + clef + u"tail", a397 + clef},
      {"the pair ends the whole line", a397 + clef, a397 + clef},
      {"a plain character at the cut", a398 + u"bc", a398 + u"b"},
      {"a lone first half ends a line that is not cut", a397 + u"\xD834", a397 + u"\xD834"},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::u16string shown = formatTrace(u"%s", c.line.c_str());
    EXPECT_EQ(shown.size(), c.shown.size());
    EXPECT_TRUE(shown == c.shown);
  }
}

}  // namespace
}  // namespace talvik
