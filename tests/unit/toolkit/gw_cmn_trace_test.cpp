/*
 * Checks how trace lines are filtered, built and written. A line gets out only if its group is in
 * the mask of its level; it is then put together from a fixed-width header and the expanded text
 * and sent to the debug output, where a capture object collects it. The header takes 27 characters
 * up to the identifier and 61 more for the identifier with its blank, which is why the tests cut
 * lines at fixed positions. One trace instance serves the process, so a test that changes its
 * masks or destroys it has to bring the defaults back.
 */
#include "toolkit/gw_cmn_trace.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/thread.h"
#include "unit/toolkit/test_support.h"

namespace talvik {
namespace {

// Fills up with blanks on the right; a text longer than width would be cut by the same resize.
std::u16string padded(std::u16string text, size_t width) {
  text.resize(width, u' ');
  return text;
}

TEST(GWCmnTraceTest, DefaultMasks) {
  GWCmnTrace* trace = GWCmnTrace::instance();
  ASSERT_NE(trace, nullptr);
  EXPECT_EQ(trace->levelMask(kTraceError), 0xFFFF000Fu);
  EXPECT_EQ(trace->levelMask(kTraceWarning), 0xFFFF000Fu);
  EXPECT_EQ(trace->levelMask(kTraceInfo), 0x00200000u);
  EXPECT_EQ(trace->levelMask(kTraceDebug), 0u);
}

TEST(GWCmnTraceTest, ConfigurationLinesPassOnlyAsErrorsAndWarnings) {
  EXPECT_TRUE(GWCmnTrace::enabled(kTraceError, kTraceGroupConfig));
  EXPECT_TRUE(GWCmnTrace::enabled(kTraceWarning, kTraceGroupConfig));
  EXPECT_FALSE(GWCmnTrace::enabled(kTraceInfo, kTraceGroupConfig));
  EXPECT_FALSE(GWCmnTrace::enabled(kTraceDebug, kTraceGroupConfig));
  // The server group is 0x200, a bit that the default error mask 0xFFFF000F lacks.
  EXPECT_FALSE(GWCmnTrace::enabled(kTraceError, kTraceGroupServer));
  EXPECT_FALSE(GWCmnTrace::enabled(kTraceInfo, kTraceGroupRef));

  test::DebugOutputCapture capture;
  toolkitTrace(kTraceInfo, kTraceGroupConfig, u"[OTH|1|]", u"not %s", u"written");
  toolkitTrace(kTraceDebug, kTraceGroupConfig, u"[OTH|1|]", u"not written");
  EXPECT_TRUE(capture.lines().empty());
  toolkitTrace(kTraceError, kTraceGroupConfig, u"[OTH|1|]", u"written %d", 1);
  ASSERT_EQ(capture.lines().size(), 1u);
}

TEST(GWCmnTraceTest, LineOfAConfigurationError) {
  // Thread 77 is filled up to 0077, and day 9, 14:05:03 and 250 ms become 09-14:05:03.250. The
  // configuration group has no text of its own, so three blanks keep the columns in place.
  const GWCmnString line = GWCmnTrace::buildLine(kTraceError, kTraceGroupConfig, 77, 9, 14, 5, 3, 250,
                                                 u"[OTH|00A1B2C3|]", u"abc");
  const std::u16string expected =
      u"E" u" " u"   " u" " u"0077" u" " u"09-14:05:03.250" u" " + padded(u"[OTH|00A1B2C3|]", 60) + u" abc\r\n";
  EXPECT_EQ(std::u16string(line.text()), expected);
}

// A group text needs an exact match: 0x40 gives REF, but 0x41 and the unnamed 0x10 give blanks.
// The debug level has a blank as its letter.
TEST(GWCmnTraceTest, LevelLettersAndGroupTexts) {
  const struct {
    uint32_t level;
    uint32_t group;
    const char16_t* start;
  } cases[] = {
      {kTraceError, 0x1, u"E OPC "},        {kTraceWarning, 0x2, u"W OPA "},   {kTraceInfo, 0x4, u"I OpC "},
      {kTraceDebug, 0x8, u"  OpA "},        {kTraceError, 0x40, u"E REF "},    {kTraceError, 0x80, u"E OLG "},
      {kTraceError, 0x200, u"E SRV "},      {kTraceError, 0x800, u"E ENT "},   {kTraceError, 0xFF0000, u"E OTB "},
      {kTraceError, 0xFFFF000F, u"E ALL "}, {kTraceError, 0x10, u"E     "},    {kTraceError, 0x1000000, u"E     "},
      {kTraceError, 0x41, u"E     "},
  };
  for (const auto& c : cases) {
    const GWCmnString line = GWCmnTrace::buildLine(c.level, c.group, 1, 1, 0, 0, 0, 0, u"x", u"y");
    EXPECT_EQ(std::u16string(line.text()).substr(0, 6), std::u16string(c.start)) << std::hex << c.group;
  }
}

TEST(GWCmnTraceTest, ThreadNumberIsCutToFourDigits) {
  const GWCmnString line = GWCmnTrace::buildLine(kTraceError, 1, 1234567, 31, 23, 59, 59, 999, u"x", u"y");
  // 1234567 leaves its last four digits, 4567. The 21 characters are 5 for the number with its
  // blank and 16 for the time with its blank.
  EXPECT_EQ(std::u16string(line.text()).substr(6, 21), u"4567 31-23:59:59.999 ");
}

// Both parts are cut on their own, 70 to 60 and 450 to 400, and the line end follows the cut text,
// so it is never lost.
TEST(GWCmnTraceTest, IdentifierIsCutToSixtyAndTextToFourHundred) {
  const std::u16string longId(70, u'i');
  const std::u16string longText(450, u't');
  const std::u16string line(
      GWCmnTrace::buildLine(kTraceError, 1, 1, 1, 0, 0, 0, 0, longId.c_str(), longText.c_str()).text());
  const std::u16string header = u"E OPC 0001 01-00:00:00.000 ";
  EXPECT_EQ(line, header + std::u16string(60, u'i') + u" " + std::u16string(400, u't') + u"\r\n");
}

TEST(GWCmnTraceTest, WrittenLineCarriesTheTimeAndThread) {
  test::DebugOutputCapture capture;
  toolkitTrace(kTraceWarning, 0x8, u"[OTH|2|]", u"value %d of %s", 5, u"six");
  const std::vector<std::u16string> lines = capture.lines();
  ASSERT_EQ(lines.size(), 1u);
  const std::u16string& line = lines[0];
  char16_t thread[8];
  // The same reduction modulo 10000 as in the line; the buffer of 8 has room for four digits and
  // the terminator.
  platform::formatInto(thread, 8, u"%4.4d", {static_cast<int32_t>(platform::currentThreadId() % 10000)});
  EXPECT_EQ(line.substr(0, 11), u"W OpA " + std::u16string(thread) + u" ");
  // The time itself is not known in advance, so its 16 characters are checked only through the
  // total length.
  EXPECT_EQ(line.size(), 6 + 5 + 16 + 61 + std::u16string(u"value 5 of six\r\n").size());
  EXPECT_EQ(line.substr(27), padded(u"[OTH|2|]", 60) + u" value 5 of six\r\n");
  EXPECT_EQ(GWCmnTrace::instance()->lineLength(), line.size());
}

TEST(GWCmnTraceTest, ExpandedTextIsCutToFourHundred) {
  test::DebugOutputCapture capture;
  const std::u16string longText(450, u'z');
  toolkitTrace(kTraceError, 1, u"id", u"%s", longText.c_str());
  const std::vector<std::u16string> lines = capture.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(lines[0].size() - 402), std::u16string(400, u'z') + u"\r\n");
  // The last 402 characters are the text and the line end. A blank right before them proves that
  // no 401st z was kept.
  EXPECT_EQ(lines[0][lines[0].size() - 403], u' ');
}

// With the last argument false neither header nor line end is added, so the length is the 7
// characters of the text.
TEST(GWCmnTraceTest, LineWithoutHeaderIsTheTextAlone) {
  test::DebugOutputCapture capture;
  GWCmnTrace* trace = GWCmnTrace::instance();
  const char16_t* text = trace->expand(u"plain %d", 9);
  trace->traceLine(kTraceError, 1, u"id", text, false);
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0], u"plain 9");
  EXPECT_EQ(trace->lineLength(), 7u);
}

// expand() and traceLine() form a pair: the first takes the lock that guards the expanded text,
// the second gives it back. An expand() without its traceLine() would shut out other threads.
TEST(GWCmnTraceTest, ExpandHoldsTheLockUntilTraceLine) {
  test::DebugOutputCapture capture;
  GWCmnTrace* trace = GWCmnTrace::instance();
  const char16_t* text = trace->expand(u"held");
  EXPECT_EQ(trace->lock().ownerThread(), platform::currentThreadId());
  int32_t fromOther = -1;
  // The try has to come from another thread, because the lock is recursive and would let its owner
  // in again.
  std::thread other([&] {
    fromOther = trace->lock().lock(0);
    if (fromOther == 1) trace->lock().unlock();
  });
  other.join();
  EXPECT_EQ(fromOther, 0);
  trace->traceLine(kTraceError, 1, u"id", text);
  EXPECT_EQ(trace->lock().ownerThread(), 0u);
}

// Lines written by several threads at once each arrive whole.
TEST(GWCmnTraceTest, LinesOfThreadsNeverMix) {
  test::DebugOutputCapture capture;
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) toolkitTrace(kTraceError, 1, u"id", u"thread %d line %d", t, i);
    });
  }
  for (std::thread& t : threads) t.join();
  const std::vector<std::u16string> lines = capture.lines();
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  for (const std::u16string& line : lines) {
    // 27 characters up to the identifier, then 60 for the identifier and one blank.
    const size_t textStart = 27 + 61;
    ASSERT_GT(line.size(), textStart);
    EXPECT_EQ(line.substr(textStart, 7), u"thread ");
    EXPECT_EQ(line.substr(line.size() - 2), u"\r\n");
  }
}

// At unload with the object log on, every object still alive is named with
// its count.
TEST(GWCmnTraceTest, DestroyNamesObjectsStillAlive) {
  test::DebugOutputCapture capture;
  GWCmnTrace::instance()->setLevelMask(kTraceDebug, kTraceGroupObjectLog);
  auto* object = new test::CountedObject();
  // Raises the count to 2, the number the line must show, and is matched by the two releases at
  // the end.
  object->addRef();
  const std::u16string id(object->getObjTraceId());
  GWCmnTrace::destroy();
  EXPECT_EQ(GWCmnTrace::instance(), nullptr);
  const std::vector<std::u16string> lines = capture.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(0, 6), u"  OLG ");
  EXPECT_EQ(lines[0].substr(27), padded(id, 60) + u" refCount 2\r\n");

  // Brings the instance back before the releases. The object log is off in the default masks, so
  // they write nothing and the capture stays at one line.
  GWCmnTrace::create();  // default masks again
  object->release();
  object->release();
  EXPECT_EQ(capture.lines().size(), 1u);
}

}  // namespace
}  // namespace talvik
