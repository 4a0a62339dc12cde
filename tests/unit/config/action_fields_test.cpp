// The pieces of an SQL2 line that a database action keeps: the statement
// template, the items, the kind; and the action's own small stores.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config_date_time_formater.h"
#include "config/config_db_trigger_action.h"
#include "unit/config/config_test_support.h"

namespace talvik {
namespace {

using test::u8;

// The text is cut at ##WHERE## only when something stands before the marker, so a field that
// begins with it stays whole. Blanks before the cut survive: "SELECT a FROM t ##WHERE## b = 1"
// leaves "SELECT a FROM t " with its trailing space. Marker and line-break tokens must match
// exactly, upper case included; other #%-...-%# tokens, such as ItemValue, pass through unchanged.
TEST(StatementTemplate, WhereMarkerAndLineBreaks) {
  struct Case {
    std::u16string field;
    std::u16string expected;
  };
  const Case cases[] = {
      {u"SELECT a FROM t ##WHERE## b = 1", u"SELECT a FROM t "},
      {u"SELECT a FROM t##WHERE##", u"SELECT a FROM t"},
      {u"##WHERE## b = 1", u"##WHERE## b = 1"},
      {u"SELECT 1 ##where## x", u"SELECT 1 ##where## x"},
      {u"A#%-CRLF-%#B#%-CR-%#C#%-LF-%#D#%-TAB-%#E", u"A\r\nB\rC\nD\tE"},
      {u"#%-LF-%##%-LF-%#", u"\n\n"},
      {u"A#%-crlf-%#B#%-Lf-%#", u"A#%-crlf-%#B#%-Lf-%#"},
      {u"A#%-TAB%;-%#B", u"A#%-TAB%;-%#B"},
      {u"A#%- LF-%#", u"A#%- LF-%#"},
      {u"SELECT #%-ItemValue%X-%##%-CRLF-%#", u"SELECT #%-ItemValue%X-%#\r\n"},
      {u"SELECT 1 ##WHERE## #%-CRLF-%#", u"SELECT 1 "},
      {u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(u8(c.field.c_str()));
    EXPECT_EQ(u8(ConfigDbTriggerAction::statementTemplateOf(c.field.c_str()).text()), u8(c.expected.c_str()));
  }
  // Null has to be checked outside the table, because a std::u16string field cannot hold it; it
  // reads as an empty template.
  EXPECT_EQ(u8(ConfigDbTriggerAction::statementTemplateOf(nullptr).text()), "");
}

// A piece is dropped only if nothing at all stands between its commas. Leading blanks and TABs are
// then removed, trailing ones kept, so "Plant.A, ,Plant.B" yields three items with an empty one in
// the middle, while "Plant.A,,Plant.B" yields two.
TEST(ActionItems, SplitAtCommas) {
  struct Case {
    std::u16string field;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {u"Plant.A", {"Plant.A"}},
      {u"Plant.A, Plant.B,  Plant.C", {"Plant.A", "Plant.B", "Plant.C"}},
      {u"Plant.A,,Plant.B", {"Plant.A", "Plant.B"}},
      {u",Plant.A,", {"Plant.A"}},
      {u"Plant.A, ,Plant.B", {"Plant.A", "", "Plant.B"}},
      {u"\tPlant A ,Plant B", {"Plant A ", "Plant B"}},
      {u"", {}},
      {u",,", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(u8(c.field.c_str()));
    std::vector<std::string> got;
    for (const GWCmnString& item : ConfigDbTriggerAction::itemsOf(c.field.c_str())) got.push_back(u8(item.text()));
    EXPECT_EQ(got, c.expected);
  }
}

// The field must be exactly one known digit. It is not trimmed or read as a number, so " 1" and
// "01" give no kind.
TEST(ActionKind, FromTheLineField) {
  struct Case {
    const char16_t* field;
    int32_t kind;
    const char* text;
  };
  const Case cases[] = {
      {u"0", kActionKindStatement, "0"},
      {u"1", kActionKindProcedure, "1"},
      {u"2", kActionKindStatementWithoutItems, "2"},
      {u"3", kActionKindNone, ""},
      {u"", kActionKindNone, ""},
      {u" 1", kActionKindNone, ""},
      {u"01", kActionKindNone, ""},
      {nullptr, kActionKindNone, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field == nullptr ? "null" : u8(c.field));
    // A fresh action for each case keeps the kind of the previous case from hiding a field that
    // was not recognised.
    ConfigDbTriggerAction* action = new ConfigDbTriggerAction();
    action->setKindFromText(c.field);
    EXPECT_EQ(action->kind(), c.kind);
    // An unrecognised field is not kept: "3" comes back as empty text.
    EXPECT_EQ(u8(action->kindText()), c.text);
    EXPECT_EQ(action->isProcedureCall(), c.kind == kActionKindProcedure);
    EXPECT_EQ(action->isStatementWithoutItems(), c.kind == kActionKindStatementWithoutItems);
    action->release();
  }
}

TEST(DbTriggerAction, StartsAsTheLineReaderExpects) {
  ConfigDbTriggerAction* action = new ConfigDbTriggerAction();
  EXPECT_EQ(action->typeFlag(), 0x10u);
  EXPECT_EQ(action->kind(), kActionKindNone);
  EXPECT_EQ(action->replaceBool(), 0);
  EXPECT_EQ(action->enabled(), 1);
  EXPECT_EQ(action->itemCount(), 0u);
  EXPECT_EQ(action->formatter(), nullptr);
  EXPECT_EQ(action->getFormatter(), nullptr);
  action->release();
}

// Names are case-sensitive keys, so "ts" and "TS" hold separate types, and storing a name again
// replaces its type.
TEST(DbTriggerAction, ColumnTypeCache) {
  ConfigDbTriggerAction* action = new ConfigDbTriggerAction();
  // Starting at -1 shows that a miss really writes 0 here instead of leaving the variable alone.
  int32_t found = -1;
  EXPECT_EQ(action->columnType(u"ts", &found), 0);
  EXPECT_EQ(found, 0);
  action->storeColumnType(u"ts", 93);
  action->storeColumnType(u"TS", 11);
  EXPECT_EQ(action->columnType(u"ts", &found), 93);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(action->columnType(u"TS", &found), 11);
  action->storeColumnType(u"ts", 9);
  // The found flag is optional; null is accepted.
  EXPECT_EQ(action->columnType(u"ts", nullptr), 9);
  action->release();
}

// The action shares the task's formatter: one reference of its own, given
// back when the formatter is replaced or the action goes.
TEST(DbTriggerAction, HoldsOneReferenceToItsFormatter) {
  ConfigDateTimeFormater* first = new ConfigDateTimeFormater();
  ConfigDateTimeFormater* second = new ConfigDateTimeFormater();
  ConfigDbTriggerAction* action = new ConfigDbTriggerAction();
  action->setFormatter(first);
  EXPECT_EQ(first->refCount(), 2);
  // Setting the formatter already held must leave the count at 2; a setter that only added
  // references would reach 3.
  action->setFormatter(first);
  EXPECT_EQ(first->refCount(), 2);
  action->setFormatter(second);
  EXPECT_EQ(first->refCount(), 1);
  EXPECT_EQ(second->refCount(), 2);
  // The getter takes a reference for its caller, raising the count from 2 to 3, so the caller has
  // to release what it gets.
  ConfigDateTimeFormater* lent = action->getFormatter();
  EXPECT_EQ(lent, second);
  EXPECT_EQ(second->refCount(), 3);
  lent->release();
  action->release();
  // Down from 3: one given back by the borrower, one by the action as it goes, leaving the test's
  // own.
  EXPECT_EQ(second->refCount(), 1);
  first->release();
  second->release();
}

TEST(DbTriggerAction, ItemsFromText) {
  ConfigDbTriggerAction* action = new ConfigDbTriggerAction();
  action->setItemsFromText(u"A, B");
  std::vector<GWCmnString> items = action->items();
  // Stops here on a wrong size, since the lines below index both items.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(u8(items[0].text()), "A");
  EXPECT_EQ(u8(items[1].text()), "B");
  action->release();
}

}  // namespace
}  // namespace talvik
