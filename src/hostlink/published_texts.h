// hostlink/published_texts.h - the names and texts a host reads from the
// plug-in: the ten counter names of an action, as setActionCounter hands
// them over, and the trace lines by which a host follows the reading of a
// configuration or action text (which line was taken, which refused, where
// a text ends).
//
// A host keys on these exact words, so the plug-in writes them from here and
// the reference host reads them from here; they cannot drift apart without
// the build noticing.  Header only, constants only: a host includes it
// without linking anything of the plug-in.
//
// Each text is written once, as the UTF-16 literal the plug-in hands to the
// host; the ASCII copy a UTF-8 host compares with is made from it at compile
// time.  A text that is not printable ASCII, or longer than a
// PublishedText holds, does not compile.
#ifndef TALVIK_HOSTLINK_PUBLISHED_TEXTS_H_
#define TALVIK_HOSTLINK_PUBLISHED_TEXTS_H_

#include <array>
#include <cstddef>
#include <string_view>

namespace talvik::published {

class PublishedText {
 public:
  // Characters, the terminator included: room for the longest trace text
  // with some to spare.
  static constexpr size_t kCapacity = 96;

  consteval PublishedText(const char16_t* text) {  // NOLINT(google-explicit-constructor): made from a literal
    for (; text[length_] != 0; ++length_) {
      if (length_ + 1 >= kCapacity) throw "a published text longer than PublishedText holds";
      if (text[length_] < 0x20 || text[length_] > 0x7E) throw "a published text that is not printable ASCII";
      utf16_[length_] = text[length_];
      utf8_[length_] = static_cast<char>(text[length_]);
    }
  }

  // As the plug-in hands it to the host, terminated.  For a trace text this
  // is the printf-like format the line is written with.
  constexpr const char16_t* utf16() const { return utf16_; }
  constexpr std::u16string_view view16() const { return {utf16_, length_}; }
  // The same characters for a host that works in UTF-8, terminated.
  constexpr const char* utf8() const { return utf8_; }
  constexpr std::string_view view() const { return {utf8_, length_}; }
  // What every line written with this format begins with: the text before
  // its first conversion.  A reader knows a trace line by it, since what
  // follows is the line's own content.
  constexpr std::string_view prefix() const { return view().substr(0, view().find('%')); }

 private:
  char16_t utf16_[kCapacity] = {};
  char utf8_[kCapacity] = {};
  size_t length_ = 0;
};

// The counters of an action in the order the plug-in keeps them (its
// ActionCounter order), which is also the order a host lists them in.
inline constexpr std::array<PublishedText, 10> kActionCounterNames = {
    u"SQLExecutedTotal",
    u"SQLExecutedFailedTotal",
    u"SQLStatementsQueue",
    u"SQLReceivedRowsLastAction",
    u"SQLReceivedValuesLastAction",
    u"SQLReceivedValuesTotal",
    u"ItemsWrittenLastAction",
    u"ItemsWrittenTotal",
    u"ItemsWrittenFailedLastAction",
    u"ItemsWrittenFailedTotal",
};

// The reader of configuration and action texts closes every text it read
// with this line (%d: the lines it counted).  A host that hands several
// texts in one OCTAddTask (the configuration, then each trigger's actions)
// tells them apart by it.
inline constexpr PublishedText kTraceLinesParsed = u"ConfigDbParser: Lines parsed: [%d]!";

// The closing line of each DBR, SQL2 and INIT line the reader read: the
// line taken, or refused; %s is the rest of the line after its keyword (in a
// DBR line with the password hidden).  Whatever else the reader says about
// a line comes before its closing line.
inline constexpr PublishedText kTraceDbLineAccepted = u"ConfigDbParser: New database task created from line: [%s]!";
inline constexpr PublishedText kTraceDbLineRefused = u"ConfigDbParser: Config DB line contains error: [%s]!";
inline constexpr PublishedText kTraceActionLineAccepted = u"ConfigDbParser: New action was created from line: [%s]!";
inline constexpr PublishedText kTraceActionLineRefused = u"ConfigDbParser: Config TEXT line contains error: [%s]!";
inline constexpr PublishedText kTraceInitLineAccepted = u"ConfigDbParser: Created new init action out of line: [%s]!";
inline constexpr PublishedText kTraceInitLineRefused =
    u"ConfigDbParser: Config INIT line contains error or disabled: [%s]!";

// The line written, at the warning level, for an action whose condition the
// host answered false (%s: the action's statement).
inline constexpr PublishedText kTraceConditionFalse =
    u"Talvik - ConnectionManager: Condition evaluated as FALSE - could not execute statement: %s";

// The outcomes of reading an action's result, each naming the connection
// and the action (%s, %s): a query that found no row (a warning: nothing is
// written, and the next firing may find one), and, after the line of a
// column whose value did not convert, the item it was for and the value
// read (%d the column, %s the item, %s the value as read, cut at
// kValueReadShown characters) or that no value was read.
inline constexpr PublishedText kTraceQueryFoundNoRow =
    u"Talvik - ConnectionManager: Connection: %s; Action: %s. The query found no row.";
inline constexpr PublishedText kTraceValueNotConverted =
    u"Talvik - ConnectionManager: Connection: %s; Action: %s. Column %d, Item: %s, value read: \"%s\"";
inline constexpr PublishedText kTraceNoValueRead =
    u"Talvik - ConnectionManager: Connection: %s; Action: %s. Column %d, Item: %s, no value read";
// How many characters of a value read the line above shows; a longer value
// is cut there and followed by "...".
inline constexpr size_t kValueReadShown = 60;

// A PostgreSQL timestamptz (%d: its column) that psqlODBC showed in a
// session time zone other than UTC, without the offset that would tell its
// instant.
inline constexpr PublishedText kTraceZonedTimestampUnknown =
    u"Talvik - ConnectionManager: Column %d, timestamptz of a session not in UTC.";

}  // namespace talvik::published

#endif  // TALVIK_HOSTLINK_PUBLISHED_TEXTS_H_
