#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config_db_parser.h"
#include "config/config_trigger_item.h"
#include "database/config_db_task.h"
#include "platform/format.h"
#include "support/published_lines.h"
#include "toolkit/utc_flag.h"
#include "unit/config/config_test_support.h"

namespace talvik {
namespace {

using test::u8;

std::string idOf(const void* object, const char16_t* className) {
  return u8(platform::format(u"[OTH|%8.8lX| %s]", object, className));
}

// A parser whose creation line has been taken off the capture.
class ParserLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    parser_ = new ConfigDbParser();
    host_.clear();
  }
  void TearDown() override { parser_->release(); }

  std::vector<std::string> parse(const char16_t* text, ConfigTriggerItem* trigger = nullptr) {
    host_.clear();
    EXPECT_EQ(parser_->parse(text, trigger), 1);
    return host_.texts();
  }

  test::HostTraceCapture host_;
  ConfigDbParser* parser_ = nullptr;
};

std::string counted(int n) { return test::traceLine(published::kTraceLinesParsed) + std::to_string(n) + "]!"; }
std::string dbError(const std::string& rest) { return test::traceLine(published::kTraceDbLineRefused) + rest + "]!"; }
std::string initError(const std::string& rest) {
  return test::traceLine(published::kTraceInitLineRefused) + rest + "]!";
}

struct LoopCase {
  const char16_t* text;
  std::vector<std::string> lines;
};

// Every line read here is one that its reader refuses whatever the
// databases around, so only the loop's own behaviour shows.
TEST_F(ParserLoop, LinesFieldsAndLineEnds) {
  const LoopCase cases[] = {
      // Two lines count 3, whatever ends them.
      {u"DB\tx\nSQL\ty\n", {counted(3)}},
      {u"DB\tx\nSQL\ty", {counted(3)}},
      {u"DB\tx\r\nSQL\ty\r\n", {counted(3)}},
      {u"DB\tx\r\nSQL\ty", {counted(3)}},
      {u"", {counted(1)}},
      {u"\n\n", {counted(3)}},
      {u"\r\n\r\n\r\n", {counted(4)}},
      // Comments and unknown or trigger words are passed over silently.
      {u"#DBR\tx\n# a comment\n", {counted(3)}},
      {u"FOO\tbar\nSUBSCRIPTION\tDBR\tx\nsubscription\n", {counted(4)}},
      {u"DB\tx\nSQL\tDBR\ty\n", {counted(3)}},
      // The keyword in any letter case; leading TABs skipped.
      {u"dbr\tx\n", {dbError("x"), counted(2)}},
      {u"DbR\tx", {dbError("x"), counted(2)}},
      {u"\t\tDBR\tx\n", {dbError("x"), counted(2)}},
      // DBR with a TAB at the very end is a line with an empty rest; a bare
      // keyword is no line at all.
      {u"DBR\t", {dbError(""), counted(2)}},
      {u"DBR", {counted(1)}},
      {u"DBR\nDB\tx", {counted(3)}},
      {u"DBR\r\nDB\tx", {counted(3)}},
      // A connection named like a keyword is one DBR line.
      {u"DBR\tSQL2\tx\n", {dbError("SQL2\tx"), counted(2)}},
      // Quotes vanish from DBR and INIT lines before they are read.
      {u"DBR\t\"a\"\t\"b\"\n", {dbError("a\tb"), counted(2)}},
      {u"INIT\t\"conn\"", {initError("conn"), counted(2)}},
      {u"SQL_INIT\tconn\t\n", {initError("conn\t"), counted(2)}},
      {u"sql_init\tconn\r\n", {initError("conn"), counted(2)}},
      // Without a trigger SQL2 lines are passed over without a trace.
      {u"SQL2\ta\tb\n", {counted(2)}},
      // CR alone ends the field, not the line.
      {u"DBR\tabc\rdef\tghi\nDB", {dbError("abc"), counted(3)}},
      {u"DBR\tx\rDBR\ty\nDB", {dbError("x"), counted(3)}},
      // Each line is read once.
      {u"DBR\ta\nINIT\tb\nDBR\tc", {dbError("a"), initError("b"), dbError("c"), counted(4)}},
  };
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(u8(c.text));
    EXPECT_EQ(parse(c.text), c.lines);
  }
}

TEST_F(ParserLoop, LevelsAndContext) {
  parse(u"DBR\tx\nINIT\ty\n");
  ASSERT_EQ(host_.lines().size(), 3u);
  for (const test::HostLine& line : host_.lines()) EXPECT_EQ(line.context, 0u);
  EXPECT_EQ(host_.lines()[0].level, kHostTraceError);
  EXPECT_EQ(host_.lines()[1].level, kHostTraceError);
  EXPECT_EQ(host_.lines()[2].level, kHostTraceDetail);
}

TEST_F(ParserLoop, ActionLinesNeedATriggerAndKeepTheirQuotes) {
  ConfigTriggerItem* trigger = new ConfigTriggerItem();
  EXPECT_EQ(parse(u"SQL2\t\"a\"\tb\n", trigger),
            (std::vector<std::string>{test::traceLine(published::kTraceActionLineRefused, {"\"a\"\tb"}), counted(2)}));
  EXPECT_EQ(host_.lines()[0].level, kHostTraceError);
  EXPECT_EQ(trigger->actions().count(), 0u);
  trigger->release();
}

TEST_F(ParserLoop, TracedDbLinesNeverShowThePassword) {
  // Eleven fields: only the password field is hidden.  (The empty format
  // field makes the reader refuse the line, so it comes back in the error.)
  // A1B2C3D4 is no enciphered password (too short): the task says so,
  // without the field, as it is read.
  const std::vector<std::string> wellFormed =
      parse(u"DBR\tname\tDSN\thost\tds\tuser\tA1B2C3D4\t;\t\t\tutc\tFALSE\n");
  ASSERT_EQ(wellFormed.size(), 4u);
  EXPECT_EQ(wellFormed[0], test::traceLine(published::kTracePasswordNotEnciphered, {"name"}));
  EXPECT_EQ(wellFormed[2], dbError("name\tDSN\thost\tds\tuser\t***\t;\t\t\tutc\tFALSE"));
  for (const std::string& line : wellFormed) EXPECT_EQ(line.find("A1B2C3D4"), std::string::npos) << line;
  // Any other shape: the password may stand anywhere from the user name on
  // (with the data source missing it sits in field 4), so all of it is hidden.
  EXPECT_EQ(parse(u"DBR\tname\tDSN\thost\tuser\tA1B2C3D4\t;\n"),
            (std::vector<std::string>{dbError("name\tDSN\thost\tuser\t***\t***"), counted(2)}));
  EXPECT_EQ(parse(u"DBR\tname\tDSN\thost\tds\tuser\t\"A1\"B2\n"),
            (std::vector<std::string>{dbError("name\tDSN\thost\tds\t***\t***"), counted(2)}));
  // Empty fields have nothing to hide.
  EXPECT_EQ(parse(u"DBR\tn\tt\th\td\t\t\t;\n"),
            (std::vector<std::string>{dbError("n\tt\th\td\t\t\t***"), counted(2)}));
}

TEST_F(ParserLoop, NullTextIsAnEmptyText) {
  EXPECT_EQ(parse(nullptr), (std::vector<std::string>{counted(1)}));
}

TEST_F(ParserLoop, UnknownKeywordsReachOnlyTheToolkitTrace) {
  test::ToolkitTraceCapture toolkit;
  EXPECT_EQ(parse(u"NOPE\tx\nSUBSCRIPTION\tx\nTimer\tx\n"), (std::vector<std::string>{counted(4)}));
  EXPECT_EQ(toolkit.count("Line type: NOPE not supported !"), 1u);
  EXPECT_EQ(toolkit.count("Line type: Timer not supported !"), 1u);
  EXPECT_EQ(toolkit.count("SUBSCRIPTION"), 0u);
  EXPECT_EQ(toolkit.count(idOf(parser_, u"ConfigDbParser")), 2u);
}

TEST(ConfigDbParser, CreationAndDestructionLines) {
  test::HostTraceCapture host;
  test::ToolkitTraceCapture toolkit;
  ConfigDbParser* parser = new ConfigDbParser();
  const std::string baseId = idOf(parser, u"ConfigParser");
  const std::string id = idOf(parser, u"ConfigDbParser");
  EXPECT_EQ(u8(parser->getObjTraceId()), id);
  ASSERT_EQ(host.lines().size(), 1u);
  EXPECT_EQ(host.lines()[0].text, test::traceLine(published::kTraceParserCreated) + id + " !");
  EXPECT_EQ(host.lines()[0].level, kHostTraceDetail);
  EXPECT_EQ(host.lines()[0].context, 0u);
  EXPECT_EQ(toolkit.count("ConfigParser: created " + baseId), 1u);

  host.clear();
  parser->release();
  ASSERT_EQ(host.lines().size(), 1u);
  EXPECT_EQ(host.lines()[0].text, test::traceLine(published::kTraceParserDestroyed) + id + "]!");
  EXPECT_EQ(host.lines()[0].level, kHostTraceDetail);
  EXPECT_EQ(toolkit.count("ConfigParser: destroyed " + id), 1u);
}

TEST(ConfigDbParser, StartsWithAnEmptyTaskMap) {
  ConfigDbParser* parser = new ConfigDbParser();
  // Synchronised: firings look tasks up while a task is added.
  EXPECT_EQ(parser->tasks().typeFlags(), kMapOfObjectsByText | list_flags::kSynchronised);
  EXPECT_TRUE(parser->tasks().isEmpty());
  EXPECT_EQ(parser->findTaskObject(u"none"), nullptr);
  parser->release();
}

// Each task's own connection of a name is found by that task's handle,
// whatever the name's length (the lookup writes short keys on the stack,
// longer ones not) and the handle's digits; the key holds the handle's
// digits, the separator and the name.
TEST(ConfigDbParser, FindsEachTasksOwnConnectionByNameAndHandle) {
  test::HostTraceCapture host;
  ConfigDbParser* parser = new ConfigDbParser();
  const std::u16string longName(70, u'L');
  struct Case {
    std::u16string name;
    uint32_t handle;
  };
  const std::vector<Case> cases = {{u"A", 0}, {u"A", 7}, {longName, 4294967295u}, {longName, 12}, {u"", 3}};
  for (const Case& c : cases) {
    ParsingTaskScope scope(c.handle);
    const std::u16string line =
        c.name + u"\tODBC DSN\t\tNoSuchSource\tuser\t\t;\t\tYYYY-mm-dd HH:MM:SS\tutc\tFALSE";
    parser->readDbLine(line.c_str());
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(u8(c.name) + " of " + std::to_string(c.handle));
    EXPECT_EQ(u8(ConfigDbParser::taskKey(c.name.c_str(), c.handle).text()),
              std::to_string(c.handle) + "\x1F" + u8(c.name));
    if (c.name.empty()) {
      // A line without a name is refused: nothing to find.
      EXPECT_EQ(parser->findTask(c.name.c_str(), c.handle), nullptr);
      continue;
    }
    ConfigDbTask* task = parser->findTask(c.name.c_str(), c.handle);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->declaringTaskHandle(), c.handle);
    EXPECT_EQ(u8(task->name().text()), u8(c.name));
    task->release();
  }
  // A handle that declared none of that name finds the one declared last.
  ConfigDbTask* latest = parser->findTask(longName.c_str(), 5);
  ASSERT_NE(latest, nullptr);
  EXPECT_EQ(latest->declaringTaskHandle(), 12u);
  latest->release();
  parser->release();
}

class ParserSettings : public ::testing::Test {
 protected:
  void SetUp() override { parser_ = new ConfigDbParser(); }
  void TearDown() override {
    parser_->release();
    utcFlag = 0;
  }
  ConfigDbParser* parser_ = nullptr;
};

TEST_F(ParserSettings, Defaults) {
  EXPECT_EQ(parser_->getLanguageId(), 0);
  EXPECT_EQ(u8(parser_->getTimeSetting().text()), "utc");
  utcFlag = 0;
  EXPECT_EQ(parser_->applyTimeSetting(), 1);
  EXPECT_EQ(utcFlag, 1);
}

TEST_F(ParserSettings, TimeSettingDecidesUtcFlagExactly) {
  struct Case {
    const char16_t* setting;
    int32_t flag;
  };
  const Case cases[] = {{u"utc", 1}, {u"UTC", 0}, {u"local", 0}, {u"", 0}, {u"utc ", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(u8(c.setting));
    parser_->setTimeSetting(GWCmnString(c.setting));
    EXPECT_EQ(parser_->applyTimeSetting(), c.flag);
    EXPECT_EQ(utcFlag, c.flag);
  }
}

TEST_F(ParserSettings, SetLanguage) {
  EXPECT_EQ(parser_->setLanguage(u"de"), 1);
  EXPECT_EQ(parser_->getLanguageId(), 1031);
  EXPECT_EQ(parser_->setLanguage(u"1031"), 1);
  EXPECT_EQ(parser_->getLanguageId(), 1031);
  EXPECT_EQ(parser_->setLanguage(u"DE"), 0);
  EXPECT_EQ(parser_->getLanguageId(), 1033);
  EXPECT_EQ(parser_->setLanguageId(2052), 2052);
  EXPECT_EQ(parser_->getLanguageId(), 2052);
}

TEST_F(ParserSettings, SetLocale) {
  test::ToolkitTraceCapture toolkit;
  EXPECT_EQ(parser_->setLocale(u"fr-FR\tignored"), 1);
  EXPECT_EQ(parser_->getLanguageId(), 1036);
  EXPECT_EQ(toolkit.count("ConfigParser: Locale ID set to: fr-FR - 1036 !"), 1u);

  EXPECT_EQ(parser_->setLocale(u"xx-YY"), 1);
  EXPECT_EQ(parser_->getLanguageId(), 1033);
  EXPECT_EQ(toolkit.count("ConfigParser: Wrong locale ID specified ! Default values considered instead: en-US - 1033 !"),
            1u);

  EXPECT_EQ(parser_->setLocale(u"\tde"), 1);  // a leading TAB means en-US
  EXPECT_EQ(parser_->getLanguageId(), 1033);
  EXPECT_EQ(toolkit.count("ConfigParser: Locale ID set to: en-US - 1033 !"), 1u);

  parser_->setLanguageId(7);
  EXPECT_EQ(parser_->setLocale(u""), 0);
  EXPECT_EQ(parser_->setLocale(u"\nde"), 0);
  EXPECT_EQ(parser_->setLocale(nullptr), 0);
  EXPECT_EQ(parser_->getLanguageId(), 7);
}

TEST_F(ParserSettings, SetTimeFormat) {
  test::ToolkitTraceCapture toolkit;
  EXPECT_EQ(parser_->setTimeFormat(u"local\tx"), 1);
  EXPECT_EQ(u8(parser_->getTimeSetting().text()), "local");
  EXPECT_EQ(toolkit.count("ConfigParser: Timeformat set to: local !"), 1u);
  EXPECT_EQ(parser_->setTimeFormat(u"\tlocal"), 1);
  EXPECT_EQ(u8(parser_->getTimeSetting().text()), "utc");
  EXPECT_EQ(parser_->setTimeFormat(u"\r\n"), 0);
  EXPECT_EQ(parser_->setTimeFormat(u""), 0);
  EXPECT_EQ(u8(parser_->getTimeSetting().text()), "utc");
}

}  // namespace
}  // namespace talvik
