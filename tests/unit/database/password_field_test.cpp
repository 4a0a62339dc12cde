// A password field that is not an enciphered password (a password typed in
// as it is, a text of the wrong length, a padding count out of range, a
// character that is no hexadecimal digit) is reported at the warning level
// with the connection's name and the way to make one, never with the field;
// the task still keeps what the field deciphers to.  Fields the password
// tool writes, and the empty field, pass without a line.
#include <gtest/gtest.h>

#include <string>

#include "database/config_db_task.h"
#include "database/helper.h"
#include "platform/utf.h"
#include "support/host_trace_capture.h"
#include "support/published_lines.h"
#include "toolkit/gw_cmn_ref.h"

namespace talvik::test {
namespace {

const std::string kNotEnciphered = test::traceLine(published::kTracePasswordNotEnciphered, {"Plant"});

TEST(PasswordField, OneThatIsNotEncipheredIsReportedWithoutItself) {
  const std::u16string stored = Helper::encipherPassword(u"Secret-42!");
  std::u16string lower = stored;
  for (char16_t& c : lower) {
    if (c >= u'A' && c <= u'F') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  struct FieldCase {
    const char* label;
    std::u16string field;
    bool reported;
  };
  const FieldCase cases[] = {
      {"the tool's output", stored, false},
      {"the tool's output in lower case", lower, false},
      {"the empty password enciphered", Helper::encipherPassword(u""), false},
      {"the empty field", u"", false},
      {"a password typed in", u"Secret-42!", true},
      {"hexadecimal digits of a plain text", u"53656372657421", true},
      {"eight bytes, no padding count", u"0011223344556677", true},
      {"an odd number of digits", stored + u"0", true},
      {"a padding count of 8", stored.substr(0, stored.size() - 2) + u"08", true},
      {"a padding count with its top bit set", stored.substr(0, stored.size() - 2) + u"F0", true},
      {"a character that is no digit", u"G" + stored.substr(1), true},
      {"a blank inside", stored.substr(0, 4) + u" " + stored.substr(5), true},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.label);
    HostTraceCapture trace;
    GWCmnRef<ConfigDbTask> task = GWCmnRef<ConfigDbTask>::adopt(new ConfigDbTask());
    task->setName(u"Plant");
    task->setPassword(c.field.c_str());
    if (c.reported) {
      ASSERT_EQ(trace.lines().size(), 1u);
      EXPECT_EQ(trace.lines()[0].level, 1u);
      EXPECT_EQ(trace.lines()[0].context, 0u);
      EXPECT_EQ(trace.lines()[0].text, kNotEnciphered);
      // What the field deciphers to, as before: the connection is tried
      // with it.
      EXPECT_EQ(std::u16string(task->password().text()), Helper::decryptPassword(c.field.c_str()));
    } else {
      EXPECT_TRUE(trace.lines().empty());
    }
    if (!c.field.empty()) {
      for (const HostLine& line : trace.lines()) {
        EXPECT_EQ(line.text.find(platform::utf16ToUtf8(c.field)), std::string::npos);
      }
    }
  }
}

}  // namespace
}  // namespace talvik::test
