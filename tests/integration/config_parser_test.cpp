// The configuration reader as a host sees it: the trace lines of the line
// loop for the configuration text of OCTAddTask.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/published_lines.h"
#include "testhost/test_host.h"

namespace talvik {
namespace {

using testhost::TestHost;
using testhost::TraceRecord;

const std::string kCreatedPrefix = test::traceLine(published::kTraceParserCreated) + "[OTH|";
const std::string kParserPrefix = "ConfigDbParser: ";

// The lines of the parser that are about the text (not its creation).
std::vector<std::string> parserLines(const TestHost& host) {
  std::vector<std::string> out;
  for (const TraceRecord& r : host.traces()) {
    // rfind with position 0 can match only at the start, so it is a starts-with test. The creation
    // line also begins with the general prefix and has to be excluded separately. A "Destroyed"
    // line would pass this filter, so call parserLines before terminate.
    if (r.text.rfind(kParserPrefix, 0) == 0 && r.text.rfind(kCreatedPrefix, 0) != 0) out.push_back(r.text);
  }
  return out;
}

size_t countOf(const TestHost& host, const std::string& text) {
  std::vector<std::string> texts = host.traceTexts();
  return static_cast<size_t>(std::count(texts.begin(), texts.end(), text));
}

TEST(ConfigurationText, TwoLinesCountThreeWhateverEndsThem) {
  const char* texts[] = {"DB\tx\nSQL\ty\n", "DB\tx\nSQL\ty", "DB\tx\r\nSQL\ty\r\n", "DB\tx\r\nSQL\ty"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    TestHost host;
    ASSERT_EQ(host.initialize(), 0);
    host.addTask(1, text);
    EXPECT_EQ(parserLines(host), (std::vector<std::string>{test::traceLine(published::kTraceLinesParsed, {"3"})}));
    for (const TraceRecord& r : host.traces()) {
      if (r.text == test::traceLine(published::kTraceLinesParsed, {"3"})) {
        EXPECT_EQ(r.context, 0u);
        EXPECT_EQ(r.level, 3u);
      }
    }
  }
}

TEST(ConfigurationText, SkippedLinesLeaveOnlyTheCount) {
  // Comments, empty lines, unknown keywords, trigger words and the keywords
  // the database plug-in does not read.
  const std::string text =
      "# a comment\n"
      "#DBR\tcommented\n"
      "\n"
      "\r\n"
      "NOPE\tx\n"
      "SUBSCRIPTION\tDBR\tx\n"
      "ITEM\tx\n"
      "TIMER\t1000\n"
      "DB\tx\n"
      "SQL\tx\n"
      "FILE\tx\n";
  TestHost host;
  ASSERT_EQ(host.initialize(), 0);
  host.addTask(1, text);
  EXPECT_EQ(parserLines(host), (std::vector<std::string>{test::traceLine(published::kTraceLinesParsed, {"12"})}));
}

TEST(ConfigurationText, DbrLinesInAnyCaseAndAfterLeadingTabs) {
  // Too few fields: the connection line reader refuses each, so each shows
  // as one error line with its rest.
  TestHost host;
  ASSERT_EQ(host.initialize(), 0);
  host.addTask(1, "dbr\ta\n\t\tDbR\t\"b\"\tc\r\nDBR\t");
  EXPECT_EQ(parserLines(host), (std::vector<std::string>{
                                   test::traceLine(published::kTraceDbLineRefused, {"a"}),
                                   test::traceLine(published::kTraceDbLineRefused, {"b\tc"}),
                                   test::traceLine(published::kTraceDbLineRefused, {""}),
                                   test::traceLine(published::kTraceLinesParsed, {"4"}),
                               }));
}

TEST(ConfigurationText, InitLinesWithoutAStatementAreRefused) {
  TestHost host;
  ASSERT_EQ(host.initialize(), 0);
  host.addTask(1, "INIT\t\"conn\"\nSQL_INIT\tconn\t\n");
  std::vector<std::string> lines = parserLines(host);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       test::traceLine(published::kTraceInitLineRefused, {"conn"}),
                       test::traceLine(published::kTraceInitLineRefused, {"conn\t"}),
                       test::traceLine(published::kTraceLinesParsed, {"3"}),
                   }));
  for (const TraceRecord& r : host.traces()) {
    if (r.text.find("contains error") != std::string::npos) {
      EXPECT_EQ(r.level, 0u);
    }
  }
}

TEST(ConfigurationText, ActionLinesOfTheTaskTextAreNotRead) {
  TestHost host;
  ASSERT_EQ(host.initialize(), 0);
  host.addTask(1, "SQL2\t\tconn\taction\t0\tSELECT 1\n");
  EXPECT_EQ(parserLines(host), (std::vector<std::string>{test::traceLine(published::kTraceLinesParsed, {"2"})}));
}

TEST(ConfigurationText, TracedDbrLinesHideThePassword) {
  TestHost host;
  ASSERT_EQ(host.initialize(), 0);
  host.addTask(1, "DBR\tconn\tDSN\thost\tds\tuser\tA1B2C3D4\t;\n");
  std::vector<std::string> texts = host.traceTexts();
  for (const std::string& t : texts) EXPECT_EQ(t.find("A1B2C3D4"), std::string::npos) << t;
  EXPECT_EQ(countOf(host, test::traceLine(published::kTraceDbLineRefused, {"conn\tDSN\thost\tds\t***\t***\t***"})), 1u);
}

TEST(ConfigurationText, ParserIsCreatedOnceForAllTasks) {
  TestHost host;
  ASSERT_EQ(host.initialize(), 0);
  host.addTask(1, "DB\tx\n");
  host.addTask(2, "DB\ty\n");
  size_t created = 0;
  for (const TraceRecord& r : host.traces()) {
    if (r.text.rfind(kCreatedPrefix, 0) == 0) {
      ++created;
      EXPECT_EQ(r.context, 0u);
      EXPECT_EQ(r.level, 3u);
      EXPECT_EQ(r.text.substr(r.text.size() - std::string("| ConfigDbParser] !").size()), "| ConfigDbParser] !");
    }
  }
  EXPECT_EQ(created, 1u);
  EXPECT_EQ(countOf(host, test::traceLine(published::kTraceLinesParsed, {"2"})), 2u);
}

TEST(ConfigurationText, ParserIsMadeAgainAfterTheLastTerminate) {
  TestHost host;
  ASSERT_EQ(host.initialize(), 0);
  host.addTask(1, "DB\tx\n");
  ASSERT_EQ(host.terminate(), 0);
  size_t destroyed = 0;
  for (const std::string& t : host.traceTexts())
    destroyed += t.rfind(test::traceLine(published::kTraceParserDestroyed) + "[OTH|", 0) == 0;
  EXPECT_EQ(destroyed, 1u);

  host.clearRecords();
  ASSERT_EQ(host.initialize(), 0);
  host.addTask(2, "DB\tx\n");
  size_t created = 0;
  for (const std::string& t : host.traceTexts()) created += t.rfind(kCreatedPrefix, 0) == 0;
  EXPECT_EQ(created, 1u);
}

}  // namespace
}  // namespace talvik
