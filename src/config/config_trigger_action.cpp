/*
 * Keeps the texts of a trigger action and turns the placeholders of its statement into values. The
 * statement exists twice: as a template, and as a working text that reset() refills from the
 * template and replaceByText() edits in place. A round therefore starts with reset();
 * scanPlaceholders() then lists the distinct placeholders still standing in the working text, and
 * copyPlaceholders() appends them to a caller's list. splitPlaceholder() and placeholderKindOf()
 * take a single placeholder apart and classify its first word. The placeholder list is used under
 * its own lock when it is filled or copied, while the texts are changed here without taking one.
 */
#include "config/config_trigger_action.h"

#include <string>
#include <string_view>
#include <vector>

#include "config/config_text.h"
#include "config/value_text.h"
#include "platform/text.h"
#include "toolkit/gw_cmn_trace.h"

namespace talvik {

namespace {

constexpr std::u16string_view kStart = kPlaceholderStart;
constexpr std::u16string_view kEnd = kPlaceholderEnd;

// One accepted spelling and the kind it gives; several spellings may share a kind, as ItemValue
// and DataValue do.
struct KindWord {
  const char16_t* word;
  int32_t kind;
};

// Comparison order; the first match wins.
constexpr KindWord kKindWords[] = {
    {u"ItemValue", kPlaceholderItemValue},
    {u"DataValue", kPlaceholderItemValue},
    {u"ItemQuality", kPlaceholderItemQuality},
    {u"DataQuality", kPlaceholderItemQuality},
    {u"ItemQualityString", kPlaceholderItemQualityString},
    {u"DataQualityString", kPlaceholderItemQualityString},
    {u"ItemTimestamp", kPlaceholderItemTimestamp},
    {u"DataTimestamp", kPlaceholderItemTimestamp},
    {u"ItemTimestampMS", kPlaceholderItemTimestampMs},
    {u"DataTimestampMS", kPlaceholderItemTimestampMs},
    {u"ItemTimestampOCT", kPlaceholderItemTimestampOct},
    {u"DataTimestampOCT", kPlaceholderItemTimestampOct},
    {u"ItemTimestampOCTMS", kPlaceholderItemTimestampOctMs},
    {u"DataTimestampOCTMS", kPlaceholderItemTimestampOctMs},
    {u"ItemTimestampOCTMSPart", kPlaceholderItemTimestampOctMsPart},
    {u"DataTimestampOCTMSPart", kPlaceholderItemTimestampOctMsPart},
    {u"ItemItemID", kPlaceholderItemItemId},
    {u"DataItemID", kPlaceholderItemItemId},
    {u"ItemSubscriptionID", kPlaceholderItemSubscriptionId},
    {u"ItemTimestampMSPart", kPlaceholderItemTimestampMsPart},
    {u"DataTimestampMSPart", kPlaceholderItemTimestampMsPart},
    {u"TAB", kPlaceholderTab},
    {u"VariableValue", kPlaceholderVariableValue},
    {u"VariableQuality", kPlaceholderVariableQuality},
    {u"VariableQualityString", kPlaceholderVariableQualityString},
    {u"VariableTimestamp", kPlaceholderVariableTimestamp},
    {u"VariableTimestampMS", kPlaceholderVariableTimestampMs},
    {u"CRLF", kPlaceholderCrLf},
    {u"CR", kPlaceholderCr},
    {u"LF", kPlaceholderLf},
};

// The text must not be empty, since an empty match erases nothing and the loop would never end.
// The search resumes where the last match was cut out, so a match that forms across the cut and
// begins before it stays.
void removeAll(std::u16string& text, std::u16string_view what) {
  size_t at = 0;
  while ((at = text.find(what, at)) != std::u16string::npos) text.erase(at, what.size());
}

const char16_t* badSuffix(uint32_t substatus) {
  switch (substatus) {
    case 4:
      return u" (config error)";
    case 8:
      return u" (not connected)";
    case 12:
      return u" (device failure)";
    case 16:
      return u" (sensor failure)";
    case 20:
      return u" (last known)";
    case 24:
      return u" (comm failure)";
    case 28:
      return u"(out of service)";
    case 32:
      return u" (waiting for initial data)";
    default:
      return u"";
  }
}

// The substatus still carries the 0x40 of the uncertain class, so the cases start above 64: 0x54
// is 84 and gives "(egu exceeded)".
const char16_t* uncertainSuffix(uint32_t substatus) {
  switch (substatus) {
    case 68:
      return u" (last usable)";
    case 80:
      return u" (sensor cal)";
    case 84:
      return u" (egu exceeded)";
    case 88:
      return u" (sub normal)";
    default:
      return u"";
  }
}

}  // namespace

ConfigTriggerAction::ConfigTriggerAction(uint32_t typeFlag) : GWCmnObject(kObjectTypeOther), typeFlag_(typeFlag) {
  placeholders_.create(kListOfTexts, 10, 17);
}

ConfigTriggerAction::~ConfigTriggerAction() = default;

void ConfigTriggerAction::setCondition(const char16_t* text) {
  if (text != nullptr) condition_ = text;
}

void ConfigTriggerAction::setConnectionName(const char16_t* text) {
  if (text != nullptr) connectionName_ = text;
}

void ConfigTriggerAction::setStatement(const char16_t* text) {
  if (text != nullptr) statement_ = text;
}

// The version rises with each non-null text, even an equal one, so that whatever was derived from
// an earlier template can be told from the current one. The working statement keeps its old text
// until reset().
void ConfigTriggerAction::setStatementTemplate(const char16_t* text) {
  if (text == nullptr) return;
  statementTemplate_ = text;
  ++templateVersion_;
}

// Edits the working statement only, so the placeholder is gone for later rounds until reset()
// brings the template back. A null or empty placeholder changes nothing, and the result is 1 in
// that case too.
int32_t ConfigTriggerAction::replaceByText(const char16_t* placeholder, const VARIANT* value,
                                           const char16_t* /*formatPart*/, int32_t languageId,
                                           int32_t withMilliseconds, int32_t /*reserved*/) {
  GWCmnString text;
  valueText(text, value, languageId, withMilliseconds, 0);
  if (placeholder != nullptr && placeholder[0] != 0) statement_.replace(placeholder, text.text());
  return 1;
}

// Reads the working statement, not the template, so placeholders already replaced are not listed.
// With the flag at 0 the list keeps its former content. The result is 1 when at least one
// placeholder was listed and no start marker lacks its end.
int32_t ConfigTriggerAction::scanPlaceholders() {
  if (placeholderFlag_ == 0) return 0;
  {
    GWCmnListLock held(placeholders_);
    placeholders_.removeAll();
  }

  // The statement is copied so the list never points into a text that the
  // working statement's replacements could free.
  const std::u16string statement(statement_.text());
  size_t position = 0;
  for (;;) {
    size_t start = statement.find(kStart, position);
    if (start == std::u16string::npos) return placeholders_.isEmpty() ? 0 : 1;
    // Searched from the start marker itself, so "#%-%#" is one placeholder.
    size_t end = statement.find(kEnd, start);
    if (end == std::u16string::npos) {
      toolkitTrace(kTraceError, kTraceGroupConfig, getObjTraceId(),
                   u"ConfigTriggerAction: There are no marked placeholder end character sets !");
      // Placeholders listed before the unfinished one remain in the list although the result is 0.
      return 0;
    }
    size_t after = end + kEnd.size();
    GWCmnString text(std::u16string_view(statement).substr(start, after - start));

    GWCmnListLock held(placeholders_);
    bool known = false;
    // A linear search keeps the list free of duplicates, in order of first appearance; a
    // placeholder that stands three times in the statement is listed once.
    for (GWCmnList::Position p = placeholders_.first(); p != nullptr && !known;) {
      known = platform::textEquals(GWCmnList::textOf(placeholders_.next(p)), text.text());
    }
    if (!known) placeholders_.addText(text.text());

    position = after;
  }
}

// Appends to the target without clearing it or looking for duplicates there. The target is locked
// before the own list; other code that holds both locks must take them in this order, or two
// threads could block each other.
void ConfigTriggerAction::copyPlaceholders(GWCmnList& target) {
  if (placeholders_.isEmpty()) return;
  GWCmnListLock heldTarget(target);
  GWCmnListLock held(placeholders_);
  for (GWCmnList::Position p = placeholders_.first(); p != nullptr;) {
    target.addText(GWCmnList::textOf(placeholders_.next(p)));
  }
}

int32_t ConfigTriggerAction::reset() {
  statement_ = statementTemplate_;
  return 1;
}

// Null or empty text gives 0 and leaves the three outputs as they were; any other text gives 1,
// with empty outputs for the parts it lacks.
int32_t ConfigTriggerAction::splitPlaceholder(const char16_t* text, GWCmnString& kindWord, GWCmnString& secondPart,
                                              GWCmnString& formatPart) {
  if (text == nullptr || text[0] == 0) return 0;
  std::u16string body(text);
  removeAll(body, kStart);
  removeAll(body, kEnd);

  std::vector<std::u16string_view> pieces;
  // The pieces are views into body, which must stay unchanged until they are copied into the
  // outputs below.
  std::u16string_view rest(body);
  while (!rest.empty() && pieces.size() < 3) {
    size_t cut = rest.find(u'%');
    std::u16string_view piece = rest.substr(0, cut);
    // Empty pieces are skipped and take no position, so "A%%B" gives A and B as the first two
    // parts. After three pieces the rest is dropped: "A%B%C%D" loses D.
    if (!piece.empty()) pieces.push_back(piece);
    if (cut == std::u16string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  kindWord = GWCmnString(pieces.size() > 0 ? pieces[0] : std::u16string_view());
  secondPart = GWCmnString(pieces.size() > 1 ? pieces[1] : std::u16string_view());
  formatPart = GWCmnString(pieces.size() > 2 ? pieces[2] : std::u16string_view());

  // For the control words the format part carries the characters to write, replacing any third
  // piece. TAB writes its second part instead when it has one.
  if (platform::textEquals(kindWord.text(), u"TAB")) {
    if (secondPart.isEmpty()) {
      formatPart = u'\t';
    } else {
      formatPart = secondPart;
    }
  } else if (platform::textEquals(kindWord.text(), u"CRLF")) {
    formatPart = u"\r\n";
  } else if (platform::textEquals(kindWord.text(), u"CR")) {
    formatPart = u'\r';
  } else if (platform::textEquals(kindWord.text(), u"LF")) {
    formatPart = u'\n';
  }
  return 1;
}

// The whole word has to match apart from ASCII letter case, so "crlf" is never taken for CR. Null
// counts as the empty text, which is in no table row and ends in the trace and the unknown kind.
int32_t ConfigTriggerAction::placeholderKindOf(const char16_t* word) {
  for (const KindWord& k : kKindWords) {
    if (textEqualsAsciiNoCase(word, k.word)) return k.kind;
  }
  toolkitTrace(kTraceError, kTraceGroupConfig, u"ConfigTriggerAction",
               u"ConfigTriggerAction: Undefined placeholder type !");
  return kPlaceholderUnknown;
}

GWCmnString ConfigTriggerAction::qualityText(uint16_t quality) {
  const uint32_t selector = quality & 0xC0u;
  // The mask keeps the class bits and drops the lowest two, so 0xD8 to 0xDB all become 216 and
  // read "GOOD (local override)". The high byte plays no part in either mask.
  const uint32_t substatus = quality & 0xFCu;
  GWCmnString text;
  switch (selector) {
    case 0x00:
      text = u"BAD";
      text.append(badSuffix(substatus));
      break;
    case 0x40:
      text = u"UNCERTAIN";
      text.append(uncertainSuffix(substatus));
      break;
    case 0x80:
      // This class has no name of its own, so the full 16-bit value is shown in four hex digits:
      // 0x80 gives " QUALITY 0x0080", with the leading space.
      text.format(u" QUALITY 0x%4.4X", static_cast<uint32_t>(quality));
      break;
    default:
      text = u"GOOD";
      if (substatus == 216) text.append(u" (local override)");
      break;
  }
  return text;
}

}  // namespace talvik
