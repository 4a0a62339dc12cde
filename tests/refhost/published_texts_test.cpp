// The names and trace lines the reference host reads are the ones the
// plug-in writes: each of the plug-in's counter names is the host's counter
// at the same place, every line the host follows, as the loaded plug-in
// writes it while it reads a configuration and its triggers' action texts,
// is taken by the host for what it is and is written with its published
// format, and the line of an action whose condition does not hold is the
// one the host shows as an event of its own.
#include "hostlink/published_texts.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "execution/action_counters.h"
#include "plugin_texts.h"
#include "support/published_lines.h"
#include "testhost/test_host.h"

namespace talvik::host {
void PrintTo(TraceMark mark, std::ostream* os) {
  static const char* const kNames[] = {"None", "TextParsed", "LineAccepted", "LineRefused", "ConditionFalse"};
  *os << kNames[static_cast<int>(mark)];
}
}  // namespace talvik::host

namespace talvik {
namespace {

using host::TraceMark;
using published::PublishedText;
using testhost::TestHost;

TEST(PublishedTexts, EachCounterOfThePluginIsTheHostsCounterAtTheSamePlace) {
  ASSERT_EQ(host::kCounterCount, kActionCounterCount);
  for (size_t i = 0; i < kActionCounterCount; ++i) {
    const std::u16string_view name = actionCounterName(static_cast<ActionCounter>(i));
    EXPECT_EQ(host::counterIndexOf(name), i) << "counter " << i;
  }
}

// Whether the line is what the format writes with one conversion: the
// field itself for %s, a number for %d.
bool writtenWith(std::string_view line, const PublishedText& format, std::string_view field) {
  const std::string_view text = format.view();
  const size_t at = text.find('%');
  if (at == std::string_view::npos || at + 1 >= text.size()) return line == text;
  const std::string_view before = text.substr(0, at);
  const std::string_view after = text.substr(at + 2);
  if (line.size() < before.size() + after.size() || !line.starts_with(before) || !line.ends_with(after)) return false;
  const std::string_view inserted = line.substr(before.size(), line.size() - before.size() - after.size());
  if (text[at + 1] != 'd') return inserted == field;
  return !inserted.empty() && inserted.find_first_not_of("0123456789") == std::string_view::npos;
}

struct Closing {
  TraceMark mark;
  const PublishedText* format;
  std::string field;  // what the format's %s stands for; nothing for a %d
};

struct Reading {
  const char* name;
  std::string configuration;
  std::vector<std::string> actionTexts;  // one trigger each
  std::vector<Closing> closings;         // the lines the host follows, in order
};

void PrintTo(const Reading& reading, std::ostream* os) { *os << reading.name; }

// A connection that is never made, so no data source is needed.
const std::string kConnection = "Off\tDSN\tlocalhost\tTalvikDemo\t\t\t;\t\tYYYY-mm-dd HH:MM:SS\tutc\tFALSE";
const Closing kConnectionTaken{TraceMark::LineAccepted, &published::kTraceDbLineAccepted, kConnection};
const Closing kTextParsed{TraceMark::TextParsed, &published::kTraceLinesParsed, ""};

std::vector<Reading> readings() {
  return {
      {"ConnectionTaken", "DBR\t" + kConnection, {}, {kConnectionTaken, kTextParsed}},
      {"ConnectionRefused",
       "DBR\tShort\tDSN",
       {},
       {{TraceMark::LineRefused, &published::kTraceDbLineRefused, "Short\tDSN"}, kTextParsed}},
      {"InitTaken",
       "DBR\t" + kConnection + "\nINIT\tOff\tSELECT 1",
       {},
       {kConnectionTaken, {TraceMark::LineAccepted, &published::kTraceInitLineAccepted, "Off\tSELECT 1"},
        kTextParsed}},
      {"InitRefused",
       "DBR\t" + kConnection + "\nINIT\tOff\t##DISABLED##SELECT 1",
       {},
       {kConnectionTaken,
        {TraceMark::LineRefused, &published::kTraceInitLineRefused, "Off\t##DISABLED##SELECT 1"},
        kTextParsed}},
      {"ActionTaken",
       "DBR\t" + kConnection,
       {"SQL2\t\tOff\tRead\t0\tSELECT 1\tA"},
       {kConnectionTaken, kTextParsed,
        {TraceMark::LineAccepted, &published::kTraceActionLineAccepted, "\tOff\tRead\t0\tSELECT 1\tA"},
        kTextParsed}},
      {"ActionRefused",
       "DBR\t" + kConnection,
       {"SQL2\t\tOff"},
       {kConnectionTaken, kTextParsed, {TraceMark::LineRefused, &published::kTraceActionLineRefused, "\tOff"},
        kTextParsed}},
      // Several texts in one OCTAddTask: one closing line each, which is how
      // the host tells the triggers' actions apart.
      {"EveryTextClosed",
       "DBR\t" + kConnection,
       {"SQL2\t\tOff\tFirst\t0\tSELECT 1\tA", "SQL2\t\tOff\tSecond\t0\tSELECT 2\tA"},
       {kConnectionTaken, kTextParsed,
        {TraceMark::LineAccepted, &published::kTraceActionLineAccepted, "\tOff\tFirst\t0\tSELECT 1\tA"},
        kTextParsed,
        {TraceMark::LineAccepted, &published::kTraceActionLineAccepted, "\tOff\tSecond\t0\tSELECT 2\tA"},
        kTextParsed}},
  };
}

class PluginTraceLines : public ::testing::TestWithParam<Reading> {};

TEST_P(PluginTraceLines, AreTakenByTheHostForWhatTheyAre) {
  const Reading& reading = GetParam();
  TestHost plugin;
  plugin.defineItem(testhost::HostItem("A"));
  ASSERT_EQ(plugin.initialize(), 0);
  std::vector<testhost::Trigger> triggers;
  for (size_t i = 0; i < reading.actionTexts.size(); ++i) {
    triggers.push_back(testhost::Trigger(static_cast<uint32_t>(i + 1)).actions(reading.actionTexts[i]));
  }
  plugin.addTask(1, reading.configuration, triggers, {"A"});

  std::vector<std::string> followed;
  std::vector<TraceMark> marks;
  for (const testhost::TraceRecord& r : plugin.traces()) {
    const TraceMark mark = host::traceMarkOf(r.text);
    if (mark == TraceMark::None) continue;
    followed.push_back(r.text);
    marks.push_back(mark);
  }
  std::vector<TraceMark> expected;
  for (const Closing& c : reading.closings) expected.push_back(c.mark);
  ASSERT_EQ(marks, expected) << plugin.traceDump();
  for (size_t i = 0; i < followed.size(); ++i) {
    const Closing& c = reading.closings[i];
    EXPECT_TRUE(writtenWith(followed[i], *c.format, c.field))
        << "\"" << followed[i] << "\" is not written with \"" << c.format->view() << "\"";
  }
}

INSTANTIATE_TEST_SUITE_P(Readings, PluginTraceLines, ::testing::ValuesIn(readings()),
                         [](const ::testing::TestParamInfo<Reading>& info) { return std::string(info.param.name); });

// The plug-in's line for an action passed over: the host's answer 0 to the
// condition, on a connection that is made (to no data source: the
// condition is asked before the connection is used).
TEST(PublishedTexts, TheLineOfAConditionThatDoesNotHoldIsTakenForIt) {
  TestHost plugin;
  plugin.defineItem(testhost::HostItem("A"));
  plugin.answerCondition("A > 1", 0);
  ASSERT_EQ(plugin.initialize(), 0);
  auto task = plugin.addTask(
      1, "DBR\tOn\tDSN\tlocalhost\tTalvikNoSuchSource\t\t\t;\t\tYYYY-mm-dd HH:MM:SS\tutc\tTRUE",
      {testhost::Trigger(1).line("SQL2\tA > 1\tOn\tRead\t0\tSELECT 1\tA")}, {"A"});
  testhost::Fire fire;
  fire.triggerType = 1;
  fire.changedItems = {"A"};
  plugin.fireTrigger(task.handle, 1, fire);
  std::vector<std::string> passedOver;
  for (const testhost::TraceRecord& r : plugin.traces()) {
    if (host::traceMarkOf(r.text) == TraceMark::ConditionFalse) passedOver.push_back(r.text);
  }
  EXPECT_EQ(passedOver, std::vector<std::string>{test::traceLine(published::kTraceConditionFalse, {"SELECT 1"})})
      << plugin.traceDump();
}

}  // namespace
}  // namespace talvik
