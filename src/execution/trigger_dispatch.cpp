// execution/trigger_dispatch.cpp - running the actions of a fired trigger:
// the condition, the placeholders resolved through the host and written into
// the statement, then the action itself and the writing of its result.
#include "execution/trigger_dispatch.h"

#include <vector>

#include "config/config_date_time_formater.h"
#include "config/config_db_parser.h"
#include "config/config_db_trigger_action.h"
#include "config/config_trigger_item.h"
#include "config/parser_instance.h"
#include "database/config_db_task.h"
#include "database/connection.h"
#include "execution/action_executor.h"
#include "execution/action_run.h"
#include "execution/item_writer.h"
#include "execution/oracle_timestamp_action.h"
#include "execution/trigger_registry.h"
#include "hostlink/host_interface.h"
#include "hostlink/published_texts.h"
#include "hostlink/task_table.h"
#include "hostlink/value_set.h"
#include "platform/time.h"
#include "toolkit/gw_cmn_list.h"
#include "toolkit/gw_cmn_ref.h"
#include "toolkit/gw_cmn_variant.h"
#include "toolkit/utc_flag.h"

namespace talvik {

namespace {

// Frees a value set received from the host or made for it when the scope is
// left, whichever way.
class ValueSetHolder {
 public:
  ValueSetHolder() = default;
  ~ValueSetHolder() { freeValueSet(set_); }
  ValueSetHolder(const ValueSetHolder&) = delete;
  ValueSetHolder& operator=(const ValueSetHolder&) = delete;

  OctValueSet* get() const { return set_; }
  OctValueSet** out() { return &set_; }

 private:
  OctValueSet* set_ = nullptr;
};

// The action's task, looked up by its connection name, with a reference.
GWCmnRef<ConfigDbTask> findActionTask(ConfigDbParser* parser, const ConfigDbTriggerAction* action) {
  return GWCmnRef<ConfigDbTask>::adopt(parser->findTask(action->connectionName().text(), action->taskHandle()));
}

// Whether a kind's value is the timestamp text, and with which precision.
bool isTimestampTextKind(int32_t kind, int32_t* withMilliseconds) {
  switch (kind) {
    case kPlaceholderItemTimestamp:
    case kPlaceholderItemTimestampOct:
    case kPlaceholderVariableTimestamp:
      *withMilliseconds = 0;
      return true;
    case kPlaceholderItemTimestampMs:
    case kPlaceholderItemTimestampOctMs:
    case kPlaceholderVariableTimestampMs:
      *withMilliseconds = 1;
      return true;
    default:
      return false;
  }
}

}  // namespace

int32_t TriggerDispatcher::executeActions(uint32_t taskHandle, uint32_t triggerKey, OctFireRecord* fire) {
  hostTraceText(taskHandle, kHostTraceDetail, published::kTraceExecuteActions.utf16());

  GWCmnRef<ConfigTriggerItem> trigger = triggers_.find(taskHandle, triggerKey);
  if (!trigger) {
    hostTrace(taskHandle, kHostTraceWarning, published::kTraceTriggerKeyInvalid, triggerKey);
    return 0;
  }

  ConfigDbParser* parser = getParser();
  {
    GWCmnListLock held(parser->tasks());
    if (parser->tasks().isEmpty()) return 0;
  }

  const uint32_t hostTaskId = hostTaskIdOfHandle(taskHandle);
  GWCmnList& actions = trigger->actions();
  const uint32_t actionCount = actions.count();
  hostTrace(hostTaskId, kHostTraceDetail, published::kTraceDefinedActions, actionCount);
  if (actionCount == 0) {
    hostTraceText(taskHandle, kHostTraceDetail, published::kTraceNoActions.utf16());
    return 0;
  }

  OctValueSet* changedItems = fire != nullptr ? fire->changedItems : nullptr;
  for (GWCmnList::Position position = actions.first(); position != nullptr;) {
    // Every action the database parser adds is a database action, and says
    // so by its class flag.
    auto* base = static_cast<ConfigTriggerAction*>(static_cast<GWCmnObject*>(actions.next(position)));
    if (base == nullptr || base->typeFlag() != kDbActionTypeFlag) continue;
    const auto& action = *static_cast<const ConfigDbTriggerAction*>(base);
    // Everything this firing writes goes into its own run: the action stays
    // as it was parsed, whatever other firings of it run meanwhile.
    ActionRun run(taskHandle, fire, action);

    // The condition and the placeholder texts are the configuration's and
    // only read.  An action without placeholders makes no list.
    const GWCmnString& condition = action.condition();
    GWCmnList placeholders;
    if (!base->placeholders().isEmpty()) {
      placeholders.create(kListOfTexts, 10, 17);
      base->copyPlaceholders(placeholders);
    }

    if (changedItems != nullptr && changedItems->count >= 1) {
      run.conditionResult = hostEvaluateCondition(taskHandle, fire->eventValue, condition.text(), changedItems);
    }
    if (run.conditionResult != 1) {
      hostTrace(0, kHostTraceWarning,
                published::kTraceConditionFalse,
                run.statement.text().text());
      continue;
    }
    // The task the action's connection name means, once for the run: the
    // placeholders, the Oracle completion and the execution all use it.
    run.task = findActionTask(parser, &action);

    // One in/out value for all placeholders of the action: the host may
    // carry something from one to the next in it.
    uint32_t inOut = 0;
    for (GWCmnList::Position p = placeholders.first(); p != nullptr;) {
      const char16_t* placeholder = GWCmnList::textOf(placeholders.next(p));
      if (placeholder == nullptr || placeholder[0] == 0) continue;
      GWCmnString kindWord;
      GWCmnString secondPart;
      GWCmnString formatPart;
      ConfigTriggerAction::splitPlaceholder(placeholder, kindWord, secondPart, formatPart);

      ValueSetHolder resolved;
      hostExpandPlaceHolderToValues(taskHandle, fire, placeholder, resolved.out(), &inOut);
      OctValueSet* set = resolved.get();
      if (set == nullptr) {
        run.placeholderFlag = 0;
        hostTrace(0, kHostTraceInfo, published::kTracePlaceholdersInvalid, placeholder);
      } else if (set->count != 1) {
        hostTraceText(taskHandle, kHostTraceError, published::kTracePlaceholderMultipleValues.utf16());
      } else if (set->items != nullptr && set->values != nullptr) {
        // Without a task or a connection there is no dialect to write the
        // value in: the placeholder stays, and the statement is refused.
        Connection* connection = run.task ? run.task->getConnection() : nullptr;
        if (connection != nullptr) {
          run.statement.setSqlSession(connection->sqlSession());
          expandPlaceholder(set->items, set->values, placeholder, kindWord.text(), formatPart.text(), run,
                            connection->getDatabaseKind());
        }
      }
    }

    // On Oracle a timestamp comparison of the WHERE clause is completed
    // with TO_TIMESTAMP.
    if (run.task) rewriteOracleTimestampComparison(action, run.statement, run.task->getConnection());

    runAction(run);
  }

  hostTraceText(hostTaskId, kHostTraceDetail, published::kTraceExecuteActionsDone.utf16());
  return 1;
}

void TriggerDispatcher::runAction(ActionRun& run) {
  const ConfigDbTriggerAction& action = run.action;
  const char16_t* connectionName = action.connectionName().text();
  const char16_t* actionName = action.actionName().text();
  // The very first action of a connection starts its counters at zero.
  // Found once: the execution and the write publish to the same entry.
  run.counters = &counters_.entry(connectionName, actionName);

  ValueSetHolder itemValues;
  if (items_.readItemsTypes(run.taskHandle, run.fire, &action, itemValues.out()) == 0) {
    const auto failed = static_cast<uint32_t>(action.itemCount());
    ActionCounterPublisher counters(*run.counters, connectionName, actionName);
    counters.set(ActionCounter::ItemsWrittenFailedLastAction, failed);
    counters.add(ActionCounter::ItemsWrittenFailedTotal, failed);
    counters.publish({ActionCounter::ItemsWrittenFailedLastAction, ActionCounter::ItemsWrittenFailedTotal});
    return;
  }

  if (OctValueSet* set = itemValues.get(); set != nullptr) {
    run.values.resize(set->count);
    for (uint32_t i = 0; i < set->count; ++i) {
      if (set->values[i].value != nullptr) run.values[i] = *set->values[i].value;
    }
  }

  if (executor_.execute(run, run.task.get()) == ActionOutcome::kValuesRead) {
    if (ItemWriter::storeValues(itemValues.get(), run.values) && !run.values.empty()) {
      items_.writeDBValuesIntoItems(run.taskHandle, &action, itemValues.get(), *run.counters);
    }
  }
}

void TriggerDispatcher::expandPlaceholder(const OctItemRecord* items, const OctValueRecord* values,
                                          const char16_t* placeholder, const char16_t* kindWord,
                                          const char16_t* formatPart, ActionRun& run, DatabaseKind databaseKind) {
  const ConfigDbTriggerAction& action = run.action;
  const OctValueRecord& record = values[0];
  const OctItemRecord& item = items[0];

  platform::FILETIME timestamp = record.timestamp != 0 ? record.timestamp : platform::getSystemTimeAsFileTime();
  if (utcFlag != 1) {
    platform::FILETIME local = 0;
    if (platform::fileTimeToLocalFileTime(timestamp, &local)) timestamp = local;
  }

  const int32_t languageId = getParser()->getLanguageId();
  GWCmnRef<ConfigDateTimeFormater> formatter = GWCmnRef<ConfigDateTimeFormater>::adopt(action.getFormatter());

  const int32_t kind = ConfigTriggerAction::placeholderKindOf(kindWord);
  GWCmnVariant value;
  int32_t withMilliseconds = 0;
  int32_t quoteFlag = 0;
  if (isTimestampTextKind(kind, &withMilliseconds)) {
    GWCmnString text;
    if (formatter) formatter->formatFileTimeIn(languageId, &timestamp, text, withMilliseconds);
    value.setText(text.text());
  } else {
    switch (kind) {
      case kPlaceholderItemValue:
      case kPlaceholderVariableValue:
        if (record.value != nullptr) value = *record.value;
        quoteFlag = 1;
        break;
      case kPlaceholderItemQuality:
      case kPlaceholderVariableQuality:
        value.setUI2(record.quality);
        break;
      case kPlaceholderItemQualityString:
        value.setText(ConfigTriggerAction::qualityText(record.quality).text());
        break;
      case kPlaceholderVariableQualityString: {
        GWCmnString text;
        value.setText(getQualityText(text, record.quality, kLocaleSystemDefault));
        break;
      }
      case kPlaceholderItemTimestampMsPart:
      case kPlaceholderItemTimestampOctMsPart: {
        // The record's own timestamp, zero included, in local time whatever
        // the time setting.
        platform::FILETIME local = 0;
        if (!platform::fileTimeToLocalFileTime(record.timestamp, &local)) local = record.timestamp;
        value.setUI2(static_cast<uint16_t>(local / 10000 % 1000));
        break;
      }
      case kPlaceholderItemSubscriptionId:
        value.setText(item.subscriptionItemId != nullptr ? item.subscriptionItemId : u"");
        break;
      case kPlaceholderItemItemId:
        value.setText(item.octItemId != nullptr ? item.octItemId : u"");
        break;
      case kPlaceholderTab:
      case kPlaceholderCrLf:
      case kPlaceholderCr:
      case kPlaceholderLf:
        value.setText(formatPart != nullptr ? formatPart : u"");
        break;
      default:
        hostTrace(0, kHostTraceError, published::kTracePlaceholderWrong, placeholder);
        return;
    }
  }
  action.replaceBySqlLiteral(run.statement, placeholder, &value, formatPart, languageId, databaseKind, withMilliseconds,
                             quoteFlag);
}

}  // namespace talvik
