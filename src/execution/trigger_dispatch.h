// execution/trigger_dispatch.h - running the actions of a fired trigger: the
// condition asked of the host, the placeholders resolved through the host
// and written into the statement, then the action itself and the writing of
// its result.
//
// Owns nothing: the triggers are the registry's, the parts it hands each
// action to are the connection manager's.  Every value set it receives from
// the host or makes for it is freed before the action's turn ends, and every
// action's working statement is put back to its template.
//
// Threads and locks: runs on the thread of OCTFireTrigger, under the
// boundary's firing lock, so two dispatches never overlap and the parts it
// uses need no locks of their own.
#ifndef TALVIK_EXECUTION_TRIGGER_DISPATCH_H_
#define TALVIK_EXECUTION_TRIGGER_DISPATCH_H_

#include <cstdint>

#include "execution/action_counters.h"
#include "sqltext/database_kind.h"
#include "talvik/host_api.h"

namespace talvik {

class ActionExecutor;
class ConfigDbTriggerAction;
class ItemWriter;
class TriggerRegistry;

class TriggerDispatcher {
 public:
  TriggerDispatcher(TriggerRegistry& triggers, ActionExecutor& executor, ItemWriter& items,
                    ActionCounterStore& counters)
      : triggers_(triggers), executor_(executor), items_(items), counters_(counters) {}
  TriggerDispatcher(const TriggerDispatcher&) = delete;
  TriggerDispatcher& operator=(const TriggerDispatcher&) = delete;

  // Runs the actions of the trigger on the calling thread, in order: asks
  // the host whether each one's condition holds, has the host resolve its
  // placeholders and writes them into its statement, runs it and writes its
  // result row into its items.  1 when run, 0 when not (unknown key, no
  // database task, no action).  A failing action is traced and counted and
  // the next one still runs.
  int32_t executeActions(uint32_t taskHandle, uint32_t triggerKey, OctFireRecord* fire);

 private:
  // Writes the value that the host resolved for one placeholder into the
  // action's statement as a literal of the database kind.
  void expandPlaceholder(const OctItemRecord* items, const OctValueRecord* values, const char16_t* placeholder,
                         const char16_t* kindWord, const char16_t* formatPart, ConfigDbTriggerAction* action,
                         DatabaseKind databaseKind);
  // Runs one action of a fired trigger (all but the condition and the
  // placeholders).
  void runAction(uint32_t taskHandle, OctFireRecord* fire, ConfigDbTriggerAction* action);

  TriggerRegistry& triggers_;
  ActionExecutor& executor_;
  ItemWriter& items_;
  ActionCounterStore& counters_;
};

}  // namespace talvik

#endif  // TALVIK_EXECUTION_TRIGGER_DISPATCH_H_
