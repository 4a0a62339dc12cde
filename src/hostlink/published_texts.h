// hostlink/published_texts.h - the names and texts a host reads from the
// plug-in: the ten counter names of an action, as setActionCounter hands
// them over, the trace lines by which a host follows the reading of a
// configuration or action text (which line was taken, which refused, where
// a text ends), and every other line the plug-in traces to the host.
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
  static constexpr size_t kCapacity = 160;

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

// The entry points: each call the host makes is traced by the name of the
// entry point; a task's items and a firing's changed items at detail level.
inline constexpr PublishedText kTraceInitialize = u"OCTInitialize - Talvik";
inline constexpr PublishedText kTraceTerminate = u"OCTTerminate - Talvik";
inline constexpr PublishedText kTraceAddTask = u"OCTAddTask - Talvik";
inline constexpr PublishedText kTraceRemoveTask = u"OCTRemoveTask";
inline constexpr PublishedText kTraceFireTrigger = u"OCTFireTrigger - Talvik";
inline constexpr PublishedText kTraceFireTriggerDone = u"OCTFireTrigger terminated !";
inline constexpr PublishedText kTraceTaskItems = u"traceOCTItems";
inline constexpr PublishedText kTraceTaskItemCount = u"  OCTItems: %lu";
inline constexpr PublishedText kTraceTaskItem = u"    [%3.3lu] ##### Subscription Item ID: %s | OCT Item ID: %s";
inline constexpr PublishedText kTraceFiringItems = u"  Number of datachanged items: %lu - Trigger type: %lu";

// Reading a configuration: the reader itself, and what it says of a line
// beside the line's closing text above.
inline constexpr PublishedText kTraceParserCreated = u"ConfigDbParser: Created %s !";
inline constexpr PublishedText kTraceParserDestroyed = u"ConfigDbParser: Destroyed [%s]!";
inline constexpr PublishedText kTraceDateTimeFormatMissing =
    u"ConfigDbParser: DateTime format in configuration file is missing!";
inline constexpr PublishedText kTraceConnectionDisabled = u"Talvik ConfigDbParser: Connection - %s is DISABLED";
inline constexpr PublishedText kTraceConnectionReplaced =
    u"Talvik ConfigDbParser: Database id: %d was defined in a previously definition. It will be replaced with the new one!";
inline constexpr PublishedText kTraceActionTaskInvalid =
    u"Talvik ConfigDbParser: The task associated with the current SQL action is invalid. Task id: %s";
inline constexpr PublishedText kTraceActionDisabled = u"Talvik ConfigDbParser: The action is DISABLED: %s";
inline constexpr PublishedText kTraceActionItemRefused =
    u"Talvik ConfigDbParser: Could not create Action system item. Invalid action parameters.";
inline constexpr PublishedText kTracePlaceholderLeft =
    u"Talvik ConfigDbTriggerAction: Connection: %s; Action: %s. Placeholder %s left in place: %s";

// A database task: its connection made or not at configuration time, its
// init statement run, kept for the first connect, or refused.
inline constexpr PublishedText kTracePasswordNotEnciphered =
    u"Talvik ConfigDbTask: The password field of connection %s is not an enciphered password; make one with talvik-password and put its output into the field.";
inline constexpr PublishedText kTraceTaskNotValidated = u"Talvik ConfigDbTask: Config DB task has not been validated !";
inline constexpr PublishedText kTraceConnectionTypeInvalid =
    u"Talvik ConfigDbTask: Invalid connection type requested: %s";
inline constexpr PublishedText kTraceTaskConnected = u"Talvik ConfigDbTask: Connected to data source: %s";
inline constexpr PublishedText kTraceTaskConnectFailed = u"Talvik ConfigDbTask: Could not connect to data source: %s";
inline constexpr PublishedText kTraceTaskNativeError = u"Talvik ConfigDbTask: Native ODBC error [%d] [%s]";
inline constexpr PublishedText kTraceConnectionRequestInvalid = u"Talvik ConfigDbTask: Invalid connection requested !";
inline constexpr PublishedText kTraceInitOnInvalidConnection =
    u"Talvik ConfigDbTask: Could not init invalid connection to: %s";
inline constexpr PublishedText kTraceInitKept = u"Talvik ConfigDbTask: Init string kept for the first connect to: %s !";
inline constexpr PublishedText kTraceTaskInitExecuted = u"Talvik ConfigDbTask: Init string executed: %s !";
inline constexpr PublishedText kTraceInitFailedTaskInvalidated =
    u"Talvik ConfigDbTask: Could not execute init statement: %s. The task is invalidated and all corresponding actions.";

// Values: a date or a written string that could not be converted, a column
// the driver could not describe or hand over.
inline constexpr PublishedText kTraceDateTypeChangeFailed =
    u"Talvik - ConnectionManager: Failed to change date type (UTC or Local).";
inline constexpr PublishedText kTraceDateConversionFailed =
    u"Talvik - ConnectionManager: Failed to convert String to DateTime.";
inline constexpr PublishedText kTraceWriteStringConversionFailed =
    u"convertWriteStringToVariant: cannot convert string to specified type: 0x%8.8X";
inline constexpr PublishedText kTraceGetDataFailed =
    u"Talvik - ConnectionManager: SQLGetData for %s failed with Errorcode: %d";
inline constexpr PublishedText kTraceColAttributeFailed =
    u"Talvik - ConnectionManager: SQLColAttribute failed with Errorcode: %d";
inline constexpr PublishedText kTraceDescribeColFailed =
    u"Talvik - ConnectionManager: SQLDescribeCol failed with Errorcode: %d";
inline constexpr PublishedText kTraceTypeNotMapped = u"Talvik - ConnectionManager: Item is not mapped for datatype: %d";

// The connection manager and its supervision of the connections: each
// reconnect attempt, its outcome, and the init statement run on it.
inline constexpr PublishedText kTraceManagerTimerCreated = u"Talvik - ConnectionManager: Create timer for connections";
inline constexpr PublishedText kTraceManagerCreated = u"Talvik - ConnectionManager: Created [%s] !";
inline constexpr PublishedText kTraceManagerDestroyed = u"Talvik - ConnectionManager: Destroyed [%s] !";
inline constexpr PublishedText kTraceTimerReplaced =
    u"Talvik - ConnectionManager: Connection %s: replaced, timer %s closed !";
inline constexpr PublishedText kTraceTimerAssociated =
    u"Talvik - ConnectionManager: Connection %s: associated timer %s !";
inline constexpr PublishedText kTraceTimeoutHandlerError =
    u"Talvik - ConnectionManager: Connection timeout handler error !";
inline constexpr PublishedText kTraceTimerUnidentified =
    u"Talvik - ConnectionManager: Unidentified timer for connection: %s !";
inline constexpr PublishedText kTraceConnectionAlive = u"Talvik - ConnectionManager: Connection to %s is alive !";
inline constexpr PublishedText kTraceConnecting = u"Talvik - ConnectionManager: Connecting to: %s !";
inline constexpr PublishedText kTraceConnected = u"Talvik - ConnectionManager: Succesfully connected to: %s !";
inline constexpr PublishedText kTraceInitExecuted = u"Talvik - ConnectionManager: Init string executed: %s !";
inline constexpr PublishedText kTraceInitFailed =
    u"Talvik - ConnectionManager: Init string could not be executed: %s !";
inline constexpr PublishedText kTraceConnectFailed = u"Talvik - ConnectionManager: Could not connect to: %s !";
inline constexpr PublishedText kTraceConnectNativeError = u"ConfigDbTask: Native ODBC error [%d] [%s]";

// Executing an action: the statement run or not, its rows, each column's
// value, and the error of a statement that failed or a link that was lost.
inline constexpr PublishedText kTraceTaskInvalid = u"Talvik - ConnectionManager: Invalid database task !";
inline constexpr PublishedText kTraceActionInvalid = u"Talvik - ConnectionManager: Invalid subscription item !";
inline constexpr PublishedText kTraceUnreplacedPlaceholders =
    u"Talvik - ConnectionManager: Statement contains unreplaced placeholders: %s";
inline constexpr PublishedText kTraceConditionIs = u"Talvik - ConnectionManager: Items associated condition is: %s";
inline constexpr PublishedText kTraceConnectionInvalid = u"Talvik - ConnectionManager: Invalid connection to: %s";
inline constexpr PublishedText kTraceTimerInvalid = u"Talvik - ConnectionManager: Invalid timer associated to: %s !";
inline constexpr PublishedText kTraceNotConnected =
    u"Talvik - ConnectionManager: Connection: %s; Action: %s. Could not execute statement: %s.";
inline constexpr PublishedText kTraceWaitingForConnection =
    u"Talvik - ConnectionManager: Waiting for connection to: %s";
inline constexpr PublishedText kTraceExecuted =
    u"Talvik - ConnectionManager: Connection: %s; Action: %s. Executed statement \"%s\"";
inline constexpr PublishedText kTraceNoResultSet =
    u"Talvik - ConnectionManager: Connection: %s; Action: %s. The statement ran without a result set; rows changed: %u";
inline constexpr PublishedText kTraceFetchLastFailed = u"Talvik - ConnectionManager: Fetch the last record failed.";
inline constexpr PublishedText kTraceColumnsNotCounted =
    u"Talvik - ConnectionManager: Connection: %s; Action: %s. The columns of the result could not be counted.";
inline constexpr PublishedText kTraceNativeError = u"Talvik - ConnectionManager: Native ODBC error [%d] [%s]";
inline constexpr PublishedText kTraceColumnExtracted =
    u"Talvik - ConnectionManager: Connection: %s; Action: %s. Column %d, Extracted value: %s";
inline constexpr PublishedText kTraceColumnNotConverted =
    u"Talvik - ConnectionManager: Connection: %s; Action: %s. Column %d, Value could not be converted into: %s";
inline constexpr PublishedText kTraceConnectionLost = u"Talvik - ConnectionManager: Connection %s lost !";
inline constexpr PublishedText kTraceLostStatement =
    u"Talvik - ConnectionManager: Connection: %s; Action: %s. Could not execute statement: %s ";
inline constexpr PublishedText kTraceStatementFailed =
    u"Talvik - ConnectionManager: Connection: %s; Action: %s. Could not execute statement: \"%s\"";
inline constexpr PublishedText kTraceProcedureCallUnsupported =
    u"Talvik - ConnectionManager: Connection: %s; Action: %s. Procedure calls need a data source whose driver section names MySQL, SQL Server or Oracle";

// Firing a trigger: its actions, their placeholders, and the items written
// back with the values read.
inline constexpr PublishedText kTraceExecuteActions = u"executeActions";
inline constexpr PublishedText kTraceTriggerKeyInvalid = u"executeActions: Invalid trigger key: 0x%X";
inline constexpr PublishedText kTraceDefinedActions = u"  Defined Actions: %lu";
inline constexpr PublishedText kTraceNoActions = u"executeActions: There are no configured actions";
inline constexpr PublishedText kTracePlaceholdersInvalid = u"executeActions: Invalid placeholders %s requested";
inline constexpr PublishedText kTracePlaceholderMultipleValues =
    u"executeActions: Expanded place holder returned multiple values!";
inline constexpr PublishedText kTraceExecuteActionsDone = u"executeActions: terminated !";
inline constexpr PublishedText kTracePlaceholderWrong = u"Wrong placeholder requested ! Placeholder: %s";
inline constexpr PublishedText kTraceReadItemsActionInvalid = u"readItemsTypes: Invalid ConfigDbTriggerAction.";
inline constexpr PublishedText kTraceReadItemsNoItems = u"readItemsTypes: No items attached to current action.";
inline constexpr PublishedText kTraceReadItemsNoMemory = u"readItemsTypes: No memory for the values of %lu items.";
inline constexpr PublishedText kTraceReadItemsExpandFailed =
    u"readItemsTypes: Error while ExpandPlaceHolderToValues items: %s";
inline constexpr PublishedText kTraceWriteNoItems =
    u"executeActions: Error while writeDBValuesIntoItems items - zero items to write";
inline constexpr PublishedText kTraceWriteItemFailed = u"executeActions: Error while writing item: %s";
inline constexpr PublishedText kTraceItemWritten =
    u"executeActions: item written - Item %s (%s) ; value: %s ; quality: %u ; timestamp: %s";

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
