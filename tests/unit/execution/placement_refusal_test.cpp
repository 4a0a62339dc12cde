// What the execution of an action makes of its firing's placement, on a
// scripted connection: a value that could not be placed runs nothing,
// writes nothing and counts as a failed execution; a placeholder the host
// left unresolved stays a skip, traced at the detail level and counted
// nowhere; a text value that holds the placeholder markers is only a text.
// And a procedure action on a Generic connection says what it needs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config_db_trigger_action.h"
#include "database/config_db_task.h"
#include "execution/action_counters.h"
#include "execution/action_executor.h"
#include "execution/connection_supervisor.h"
#include "support/fake_statement.h"
#include "support/published_lines.h"
#include "support/test_value.h"
#include "toolkit/gw_cmn_ref.h"
#include "toolkit/timer.h"
#include "unit/execution/execution_host.h"
#include "unit/execution/executor_on_fake.h"

namespace talvik {
namespace {

using test::ExecutionHost;
using test::ExecutorOnFake;
using test::stayDisarmed;
using test::FakeConnection;
using test::Value;


// The two differ in one letter. The tests place a value for kP, while kQ is left unresolved or
// appears inside a value.
constexpr const char16_t* kP = u"#%-ItemValue%A-%#";
constexpr const char16_t* kQ = u"#%-ItemValue%B-%#";

// The action Write of a statement with placeholders and no items.
struct Fixture : test::ActionOnFake {
  explicit Fixture(const std::u16string& statement) : ActionOnFake(u"Write", kActionKindStatementWithoutItems) {
    action->setStatementTemplate(statement.c_str());
    action->setStatement(statement.c_str());
  }

  void write(const char16_t* placeholder, const Value& value) {
    action->replaceBySqlLiteral(placeholder, &value.variant(), u"", 0, DatabaseKind::Generic, 0, 1);
  }
};

TEST(PlacementRefusal, ARefusedValueRunsNothingAndCountsAFailure) {
  Fixture f(std::u16string(u"INSERT INTO t VALUES (") + kP + u")");
  ConfigDbTriggerAction::PlacementScope placement(*f.action);
  f.write(kP, Value::text16(std::u16string(u"a\0b", 3)));
  EXPECT_EQ(f.run(), 1);
  EXPECT_TRUE(f.connection.log().executed.empty());
  EXPECT_EQ(f.connection.log().statementsMade, 0u);
  EXPECT_EQ(f.host.textsAt(1), std::vector<std::string>{test::traceLine(
                                   published::kTracePlaceholderLeft,
                                   {"Conn1", "Write", "#%-ItemValue%A-%#", "its text holds a NUL character"})});
  EXPECT_TRUE(f.host.textsAt(3).empty());
  EXPECT_EQ(f.host.counterTrail(), (std::vector<std::string>{"SQLExecutedTotal=1", "SQLExecutedFailedTotal=1"}));
}

TEST(PlacementRefusal, AnUnresolvedPlaceholderStaysASkip) {
  const std::u16string statement = std::u16string(u"INSERT INTO t VALUES (") + kP + u", " + kQ + u")";
  Fixture f(statement);
  ConfigDbTriggerAction::PlacementScope placement(*f.action);
  f.write(kP, Value::text16(u"a"));  // kQ is left to the host, which resolves nothing
  EXPECT_EQ(f.run(), 1);
  EXPECT_TRUE(f.connection.log().executed.empty());
  EXPECT_TRUE(f.host.textsAt(1).empty());
  ASSERT_EQ(f.host.textsAt(3).size(), 2u);
  EXPECT_EQ(f.host.textsAt(3)[0], test::traceLine(published::kTraceUnreplacedPlaceholders,
                                                  {"INSERT INTO t VALUES ('a', #%-ItemValue%B-%#)"}));
  EXPECT_TRUE(f.host.counterTrail().empty());
}

TEST(PlacementRefusal, MarkersInsideAValueAreText) {
  Fixture f(std::u16string(u"INSERT INTO t VALUES (") + kP + u")");
  ConfigDbTriggerAction::PlacementScope placement(*f.action);
  // The value holds all of kQ and a lone end marker, so a plain search of the finished statement
  // for markers would wrongly skip it.
  f.write(kP, Value::text16(u"#%-ItemValue%B-%# and -%#"));
  f.run();
  EXPECT_EQ(f.connection.log().executed,
            std::vector<std::u16string>{u"INSERT INTO t VALUES ('#%-ItemValue%B-%# and -%#')"});
  // Level 3 is where a skip is traced; silence there confirms that the markers were not taken for
  // a placeholder.
  EXPECT_TRUE(f.host.textsAt(3).empty());
}

TEST(PlacementRefusal, AProcedureOnAGenericConnectionSaysWhatItNeeds) {
  Fixture f(u"p||0");
  f.action->setKind(kActionKindProcedure);
  EXPECT_EQ(f.run(), 1);
  EXPECT_TRUE(f.connection.log().batches.empty());
  EXPECT_EQ(f.host.textsAt(0),
            (std::vector<std::string>{test::traceLine(published::kTraceStatementFailed, {"Conn1", "Write", "p||0"}),
                                      test::traceLine(published::kTraceProcedureCallUnsupported, {"Conn1", "Write"})}));
}

}  // namespace
}  // namespace talvik
