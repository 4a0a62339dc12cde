/*
 * Follows a statement with placeholders from the scan that collects them, through the parts and
 * kind of a single placeholder, to the value put in its place. Scanning depends on state kept in
 * the action: the statement and the placeholder flag must be set first, and the collected list
 * stays until a later flagged scan rebuilds it. Splitting, kind lookup and quality texts are
 * static and need no action. The last tests cover ownership between a trigger and its actions,
 * where reference counts decide who lives on and a pointer leads back from action to trigger.
 */
#include "config/config_trigger_action.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config_trigger_item.h"
#include "platform/text.h"
#include "unit/config/config_test_support.h"

namespace talvik {
namespace {

using test::u8;

// Keeps the list locked for the whole walk and copies each text out, so the result stays valid
// after the unlock.
std::vector<std::string> textsOf(GWCmnList& list) {
  std::vector<std::string> out;
  list.lock();
  for (GWCmnList::Position p = list.first(); p != nullptr;) out.push_back(u8(GWCmnList::textOf(list.next(p))));
  list.unlock();
  return out;
}

// Each test gets a new action holding the one reference it was created with, and TearDown gives
// that up with release instead of delete.
class Action : public ::testing::Test {
 protected:
  void SetUp() override { action_ = new ConfigTriggerAction(0x10); }
  void TearDown() override { action_->release(); }
  ConfigTriggerAction* action_ = nullptr;
};

TEST_F(Action, InitialState) {
  EXPECT_EQ(action_->typeFlag(), 0x10u);
  EXPECT_EQ(action_->placeholderFlag(), 0);
  EXPECT_EQ(action_->conditionResult(), 0);
  EXPECT_EQ(action_->enabled(), 1);
  EXPECT_EQ(action_->trigger(), nullptr);
  EXPECT_TRUE(action_->placeholders().isEmpty());
  EXPECT_EQ(action_->placeholders().typeFlags(), kListOfTexts);
  EXPECT_EQ(u8(action_->statement().text()), "");
}

TEST_F(Action, NullTextsLeaveFieldsUnchanged) {
  action_->setCondition(u"c");
  action_->setConnectionName(u"n");
  action_->setStatement(u"s");
  action_->setStatementTemplate(u"t");
  action_->setCondition(nullptr);
  action_->setConnectionName(nullptr);
  action_->setStatement(nullptr);
  action_->setStatementTemplate(nullptr);
  EXPECT_EQ(u8(action_->condition().text()), "c");
  EXPECT_EQ(u8(action_->connectionName().text()), "n");
  EXPECT_EQ(u8(action_->statement().text()), "s");
  EXPECT_EQ(u8(action_->statementTemplate().text()), "t");
}

struct ScanCase {
  const char16_t* statement;
  int32_t result;
  std::vector<std::string> placeholders;
};

// One action serves all rows, so each scan must also drop what the row before collected. A result
// of 0 does not mean an empty list: with a missing end marker, the placeholders found earlier
// remain. In "#%-%#" the two markers share the hyphen, as the end marker is found at index 2. In
// the nested row the first end marker closes the placeholder, and " c-%#" has no start marker
// left.
TEST_F(Action, ScanPlaceholders) {
  const ScanCase cases[] = {
      {u"SELECT 1", 0, {}},
      {u"", 0, {}},
      {u"V=#%-ItemValue%a-%#", 1, {"#%-ItemValue%a-%#"}},
      // Duplicates are collected once, in order of first occurrence.
      {u"#%-ItemValue%a-%#,#%-ItemQuality%a-%#,#%-ItemValue%a-%#",
       1,
       {"#%-ItemValue%a-%#", "#%-ItemQuality%a-%#"}},
      // Twins that differ in letter case are two placeholders.
      {u"#%-ItemValue%a-%# #%-itemvalue%a-%# #%-ItemValue%A-%#",
       1,
       {"#%-ItemValue%a-%#", "#%-itemvalue%a-%#", "#%-ItemValue%A-%#"}},
      // The end marker is searched from the start marker itself.
      {u"#%-%#", 1, {"#%-%#"}},
      {u"#%--%#", 1, {"#%--%#"}},
      // A missing end marker ends the scan; what came before stays.
      {u"#%-ItemValue%a-%# and #%-ItemValue%b", 0, {"#%-ItemValue%a-%#"}},
      {u"#%-ItemValue", 0, {}},
      {u"-%# #%-", 0, {}},
      // Nested start markers belong to the first placeholder's text.
      {u"#%-a #%-b-%# c-%#", 1, {"#%-a #%-b-%#"}},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(u8(c.statement));
    action_->setStatement(c.statement);
    action_->setPlaceholderFlag();
    EXPECT_EQ(action_->scanPlaceholders(), c.result);
    EXPECT_EQ(textsOf(action_->placeholders()), c.placeholders);
  }
}

// Clearing the flag makes the scan return 0 before it looks at the statement, so the list still
// holds the %a placeholder although the statement now names %b.
TEST_F(Action, ScanWithoutTheFlagTouchesNothing) {
  action_->setStatement(u"#%-ItemValue%a-%#");
  action_->setPlaceholderFlag();
  ASSERT_EQ(action_->scanPlaceholders(), 1);
  action_->setStatement(u"#%-ItemValue%b-%#");
  action_->clearPlaceholderFlag();
  EXPECT_EQ(action_->scanPlaceholders(), 0);
  EXPECT_EQ(textsOf(action_->placeholders()), (std::vector<std::string>{"#%-ItemValue%a-%#"}));
}

TEST_F(Action, MissingEndMarkerWritesTheToolkitErrorLine) {
  test::ToolkitTraceCapture toolkit;
  action_->setStatement(u"x #%-ItemValue");
  action_->setPlaceholderFlag();
  EXPECT_EQ(action_->scanPlaceholders(), 0);
  ASSERT_EQ(toolkit.lines().size(), 1u);
  const std::string& line = toolkit.lines()[0];
  EXPECT_EQ(line.substr(0, 1), "E");
  EXPECT_NE(line.find(u8(action_->getObjTraceId())), std::string::npos);
  EXPECT_NE(line.find("ConfigTriggerAction: There are no marked placeholder end character sets !"), std::string::npos);
}

TEST_F(Action, ErrorLinesPassTheDefaultMasks) {
  if (GWCmnTrace::instance() == nullptr) GWCmnTrace::create();
  std::vector<std::string> lines;
  platform::setDebugOutputSink(
      [](const char16_t* text, void* context) {
        static_cast<std::vector<std::string>*>(context)->push_back(platform::utf16ToUtf8(text));
      },
      &lines);
  action_->setStatement(u"#%-");
  action_->setPlaceholderFlag();
  action_->scanPlaceholders();
  ConfigTriggerAction::placeholderKindOf(u"Nothing");
  platform::setDebugOutputSink(nullptr, nullptr);
  // One line comes from the scan that finds no end marker and one from the unknown kind word. No
  // capture is used here, as it would open the masks under test.
  EXPECT_EQ(lines.size(), 2u);
}

TEST_F(Action, CopyPlaceholdersAppendsCopies) {
  GWCmnList target(GWCmnListParams{kListOfTexts, 10, 17});
  action_->copyPlaceholders(target);
  EXPECT_TRUE(target.isEmpty());

  action_->setStatement(u"#%-A-%# #%-B-%#");
  action_->setPlaceholderFlag();
  action_->scanPlaceholders();
  target.addText(u"already");
  action_->copyPlaceholders(target);
  EXPECT_EQ(textsOf(target), (std::vector<std::string>{"already", "#%-A-%#", "#%-B-%#"}));
  // The copies outlive the action's own list.
  action_->setStatement(u"");
  action_->scanPlaceholders();
  EXPECT_EQ(textsOf(target).size(), 3u);
}

// Replacing values overwrites the statement, so the template is what lets the same action be
// filled in again.
TEST_F(Action, ResetRestoresTheTemplate) {
  action_->setStatementTemplate(u"SELECT #%-ItemValue%a-%#");
  action_->setStatement(u"SELECT 5");
  EXPECT_EQ(action_->reset(), 1);
  EXPECT_EQ(u8(action_->statement().text()), "SELECT #%-ItemValue%a-%#");
}

// The scan counts 2 because the x placeholder occurs twice but is collected once. A single
// replacement call then changes both of its places and leaves y, so a caller needs one call per
// collected placeholder.
TEST_F(Action, ReplaceByTextReplacesEveryOccurrence) {
  action_->setStatement(u"UPDATE t SET a=#%-ItemValue%x-%# WHERE b=#%-ItemValue%x-%# AND c=#%-ItemValue%y-%#");
  action_->setPlaceholderFlag();
  ASSERT_EQ(action_->scanPlaceholders(), 1);
  EXPECT_EQ(action_->placeholders().count(), 2u);
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_I4;
  value.u.lVal = 42;
  EXPECT_EQ(action_->replaceByText(u"#%-ItemValue%x-%#", &value, u"", 0, 0, 0), 1);
  EXPECT_EQ(u8(action_->statement().text()), "UPDATE t SET a=42 WHERE b=42 AND c=#%-ItemValue%y-%#");
}

struct SplitCase {
  const char16_t* text;
  std::string kind;
  std::string second;
  std::string format;
};

// The markers are removed first, then the rest is cut at percent signs, empty pieces are skipped
// and pieces after the third are ignored. For TAB, CR, LF and CRLF the format is then overridden:
// "CR%x%y" keeps x as the second part, but its format is a carriage return and not y. A text of
// percent signs alone still returns 1, with all three parts empty.
TEST(SplitPlaceholder, Parts) {
  const SplitCase cases[] = {
      {u"#%-ItemValue-%#", "ItemValue", "", ""},
      {u"#%-ItemValue%Tank1.Level-%#", "ItemValue", "Tank1.Level", ""},
      {u"#%-ItemTimestamp%Tank1%fmt-%#", "ItemTimestamp", "Tank1", "fmt"},
      {u"#%-ItemTimestamp%Tank1%fmt%more-%#", "ItemTimestamp", "Tank1", "fmt"},
      // Doubled, leading and trailing percent signs give no empty pieces.
      {u"#%-ItemValue%%Tank1-%#", "ItemValue", "Tank1", ""},
      {u"#%-%ItemValue%Tank1%-%#", "ItemValue", "Tank1", ""},
      {u"%%%", "", "", ""},
      // TAB: the second part, or a TAB character without one.
      {u"#%-TAB%;-%#", "TAB", ";", ";"},
      {u"#%-TAB-%#", "TAB", "", "\t"},
      {u"#%-TAB%;%x-%#", "TAB", ";", ";"},
      // Only the exact upper-case word is treated so.
      {u"#%-tab%;-%#", "tab", ";", ""},
      {u"#%-tab%;%x-%#", "tab", ";", "x"},
      {u"#%-CRLF-%#", "CRLF", "", "\r\n"},
      {u"#%-CR%x%y-%#", "CR", "x", "\r"},
      {u"#%-LF-%#", "LF", "", "\n"},
      {u"#%-lf-%#", "lf", "", ""},
      // Markers are removed wherever they are.
      {u"ItemValue", "ItemValue", "", ""},
      {u"#%-Item-%#Value", "ItemValue", "", ""},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(u8(c.text));
    // Filled beforehand so that a part missing from the text must be cleared, not just left alone.
    GWCmnString kind(u"old"), second(u"old"), format(u"old");
    EXPECT_EQ(ConfigTriggerAction::splitPlaceholder(c.text, kind, second, format), 1);
    EXPECT_EQ(u8(kind.text()), c.kind);
    EXPECT_EQ(u8(second.text()), c.second);
    EXPECT_EQ(u8(format.text()), c.format);
  }
}

TEST(SplitPlaceholder, EmptyTextLeavesThePartsAlone) {
  GWCmnString kind(u"k"), second(u"s"), format(u"f");
  EXPECT_EQ(ConfigTriggerAction::splitPlaceholder(u"", kind, second, format), 0);
  EXPECT_EQ(ConfigTriggerAction::splitPlaceholder(nullptr, kind, second, format), 0);
  EXPECT_EQ(u8(kind.text()), "k");
  EXPECT_EQ(u8(second.text()), "s");
  EXPECT_EQ(u8(format.text()), "f");
}

struct KindCase {
  const char16_t* word;
  int32_t kind;
};

// Item and Data words share a kind, so the kind no longer tells which of the two was written.
// ItemSubscriptionID has no Data form; that word counts as unknown.
TEST(PlaceholderKindOf, EveryKindWordInAnyLetterCase) {
  const KindCase cases[] = {
      {u"ItemValue", 0},
      {u"DataValue", 0},
      {u"ItemQuality", 1},
      {u"DataQuality", 1},
      {u"ItemQualityString", 2},
      {u"DataQualityString", 2},
      {u"ItemTimestamp", 3},
      {u"DataTimestamp", 3},
      {u"ItemTimestampMS", 4},
      {u"DataTimestampMS", 4},
      {u"ItemTimestampMSPart", 5},
      {u"DataTimestampMSPart", 5},
      {u"ItemTimestampOCT", 6},
      {u"DataTimestampOCT", 6},
      {u"ItemTimestampOCTMS", 7},
      {u"DataTimestampOCTMS", 7},
      {u"ItemTimestampOCTMSPart", 8},
      {u"DataTimestampOCTMSPart", 8},
      {u"ItemSubscriptionID", 9},
      {u"ItemItemID", 10},
      {u"DataItemID", 10},
      {u"TAB", 11},
      {u"VariableValue", 12},
      {u"VariableQuality", 13},
      {u"VariableQualityString", 14},
      {u"VariableTimestamp", 15},
      {u"VariableTimestampMS", 16},
      {u"CRLF", 17},
      {u"CR", 18},
      {u"LF", 19},
  };
  test::ToolkitTraceCapture toolkit;
  for (const KindCase& c : cases) {
    SCOPED_TRACE(u8(c.word));
    EXPECT_EQ(ConfigTriggerAction::placeholderKindOf(c.word), c.kind);
    std::u16string lower(c.word), upper(c.word);
    for (char16_t& ch : lower) ch = platform::toLowerChar(ch);
    for (char16_t& ch : upper) ch = platform::toUpperChar(ch);
    // Kind lookup is looser than splitting: "tab" is kind 11 here, while splitPlaceholder supplies
    // the tab character for the upper-case word alone.
    EXPECT_EQ(ConfigTriggerAction::placeholderKindOf(lower.c_str()), c.kind);
    EXPECT_EQ(ConfigTriggerAction::placeholderKindOf(upper.c_str()), c.kind);
  }
  EXPECT_TRUE(toolkit.lines().empty());
}

TEST(PlaceholderKindOf, KindWordsIgnoreTheCaseMappingOfTheLocale) {
  // Kind words are ASCII: look-alike letters outside ASCII name no kind,
  // whatever the locale's case mapping says about them.
  struct LocaleKindCase {
    const char16_t* word;
    int32_t kind;
  };
  const LocaleKindCase cases[] = {
      {u"itemvalue", kPlaceholderItemValue},
      {u"iTEMtIMESTAMPms", kPlaceholderItemTimestampMs},
      {u"variableQUALITYstring", kPlaceholderVariableQualityString},
      {u"crlf", kPlaceholderCrLf},
      {u"\u0130temValue", kPlaceholderUnknown},
      {u"\u0131temValue", kPlaceholderUnknown},
      {u"Var\u0130ableValue", kPlaceholderUnknown},
  };
  size_t tried = 0;
  for (const char* name : {"C.UTF-8", "tr_TR.UTF-8"}) {
    test::ThreadLocale locale(name);
    if (!locale.available()) continue;
    ++tried;
    for (const LocaleKindCase& c : cases) {
      SCOPED_TRACE(std::string(name) + " " + u8(c.word));
      EXPECT_EQ(ConfigTriggerAction::placeholderKindOf(c.word), c.kind);
    }
  }
  if (tried == 0) GTEST_SKIP() << "no UTF-8 locale on this system";
}

TEST(PlaceholderKindOf, OtherWordsAreKind20WithTheErrorLine) {
  const char16_t* words[] = {u"", u"ItemValues", u"Item Value", u"DataSubscriptionID", u"VariableItemID", u"CR LF"};
  for (const char16_t* word : words) {
    SCOPED_TRACE(u8(word));
    test::ToolkitTraceCapture toolkit;
    EXPECT_EQ(ConfigTriggerAction::placeholderKindOf(word), kPlaceholderUnknown);
    ASSERT_EQ(toolkit.lines().size(), 1u);
    const std::string& line = toolkit.lines()[0];
    EXPECT_EQ(line.substr(0, 1), "E");
    // The blank after the name matters: the message itself has a colon there, so this match must
    // come from another part of the line.
    EXPECT_NE(line.find("ConfigTriggerAction "), std::string::npos);
    EXPECT_NE(line.find("ConfigTriggerAction: Undefined placeholder type !"), std::string::npos);
  }
  EXPECT_EQ(ConfigTriggerAction::placeholderKindOf(nullptr), kPlaceholderUnknown);
}

struct QualityCase {
  uint16_t quality;
  std::string text;
};

// Only the low byte counts, and its two lowest bits are ignored: 0x5B is read as 0x58. The top two
// bits choose the major word, and a substatus without a text of its own falls back to that word,
// as 0x24 does to BAD. When those bits are 10, the full 16-bit value is printed instead, so 0x1280
// keeps its high byte in the text.
TEST(QualityText, MajorQualitiesAndSubstatus) {
  const QualityCase cases[] = {
      {0x00, "BAD"},
      {0x04, "BAD (config error)"},
      {0x08, "BAD (not connected)"},
      {0x0C, "BAD (device failure)"},
      {0x10, "BAD (sensor failure)"},
      {0x14, "BAD (last known)"},
      {0x18, "BAD (comm failure)"},
      {0x1C, "BAD(out of service)"},
      {0x20, "BAD (waiting for initial data)"},
      {0x24, "BAD"},
      {0x3C, "BAD"},
      {0x05, "BAD (config error)"},  // limit bits do not change the text
      {0x40, "UNCERTAIN"},
      {0x44, "UNCERTAIN (last usable)"},
      {0x48, "UNCERTAIN"},
      {0x50, "UNCERTAIN (sensor cal)"},
      {0x54, "UNCERTAIN (egu exceeded)"},
      {0x58, "UNCERTAIN (sub normal)"},
      {0x5B, "UNCERTAIN (sub normal)"},
      {0x80, " QUALITY 0x0080"},
      {0x9C, " QUALITY 0x009C"},
      {0x1280, " QUALITY 0x1280"},
      {0xC0, "GOOD"},
      {0xC3, "GOOD"},
      {0xD8, "GOOD (local override)"},
      {0xDB, "GOOD (local override)"},
      {0xC4, "GOOD"},
      {0x01C0, "GOOD"},  // only the low byte selects
      {0xFF00, "BAD"},
  };
  for (const QualityCase& c : cases) {
    SCOPED_TRACE(c.quality);
    EXPECT_EQ(u8(ConfigTriggerAction::qualityText(c.quality).text()), c.text);
  }
}

TEST(TriggerItem, AddAction) {
  ConfigTriggerItem* trigger = new ConfigTriggerItem();
  EXPECT_EQ(trigger->flags(), 0u);
  EXPECT_EQ(trigger->actions().typeFlags(), kListOfObjects);
  EXPECT_EQ(trigger->addAction(nullptr), 0);
  EXPECT_TRUE(trigger->actions().isEmpty());

  ConfigTriggerAction* first = new ConfigTriggerAction(0x10);
  ConfigTriggerAction* second = new ConfigTriggerAction(0x01);
  EXPECT_EQ(trigger->addAction(first), 1);
  EXPECT_EQ(trigger->addAction(second), 1);
  EXPECT_EQ(first->trigger(), trigger);
  EXPECT_EQ(second->trigger(), trigger);
  // The trigger gathers the type flags of its actions: 0x10 and 0x01 combine to 0x11. The
  // reference count of 2 is the creator's reference plus the one the trigger takes.
  EXPECT_EQ(trigger->flags(), 0x11u);
  EXPECT_EQ(first->refCount(), 2);
  ASSERT_EQ(trigger->actions().count(), 2u);
  // The list stores untyped pointers to the GWCmnObject base. The expected address needs the same
  // cast, since a base can lie at another address than the derived object.
  EXPECT_EQ(trigger->actions().getAt(0), static_cast<void*>(static_cast<GWCmnObject*>(first)));
  EXPECT_EQ(trigger->actions().getAt(1), static_cast<void*>(static_cast<GWCmnObject*>(second)));

  trigger->setName(u"T1");
  EXPECT_EQ(u8(trigger->name().text()), "T1");

  // The trigger's destruction drops its references only.
  first->addRef();
  // With the extra reference, first stands at 3 and drops to 2 when the trigger goes. second falls
  // from 2 to 1 here and is destroyed by the release that follows.
  trigger->release();
  second->release();
  EXPECT_EQ(first->refCount(), 2);
  first->release();
  first->release();
}

TEST(TriggerItem, ActionsThatOutliveTheirTriggerNoLongerPointAtIt) {
  ConfigTriggerItem* trigger = new ConfigTriggerItem();
  ConfigTriggerItem* other = new ConfigTriggerItem();
  ConfigTriggerAction* kept = new ConfigTriggerAction(0x10);
  ConfigTriggerAction* movedOn = new ConfigTriggerAction(0x10);
  // The test holds the reference each action is created with.
  trigger->addAction(kept);
  trigger->addAction(movedOn);
  // An action bound to another trigger since keeps that binding.
  other->addAction(movedOn);
  // This ends the trigger although both actions were added to it, so the pointer back to a trigger
  // holds no reference. The destructor clears that pointer only where it still names this trigger.
  // movedOn goes from 3 references to 2 and keeps pointing at other until that is released too.
  trigger->release();
  EXPECT_EQ(kept->trigger(), nullptr);
  EXPECT_EQ(movedOn->trigger(), other);
  EXPECT_EQ(kept->refCount(), 1);
  other->release();
  EXPECT_EQ(movedOn->trigger(), nullptr);
  kept->release();
  movedOn->release();
}

}  // namespace
}  // namespace talvik
