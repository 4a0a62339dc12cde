// execution/trigger_dispatch.h - running the actions of a fired trigger: the
// condition asked of the host, the placeholders resolved through the host
// and written into the statement, then the action itself and the writing of
// its result.
//
// Owns nothing: the triggers are the registry's, the parts it hands each
// action to are the connection manager's.  Each action's run lives on the
// dispatcher's stack (execution/action_run.h): its statement, condition
// result and values; every value set it receives from the host or makes for
// it is freed before the action's turn ends.  The configuration is only read.
//
// Threads and locks: runs on the thread of OCTFireTrigger; any number of
// dispatches run at once, from different host threads.  It takes no lock of
// its own: the registry, the counters and the executor keep their own rules
// (the list in execution/connection_manager.h).
#ifndef TALVIK_EXECUTION_TRIGGER_DISPATCH_H_
#define TALVIK_EXECUTION_TRIGGER_DISPATCH_H_

#include <cstdint>

#include "execution/action_counters.h"
#include "sqltext/database_kind.h"
#include "talvik/host_api.h"

namespace talvik {

class ActionExecutor;
class ConfigDbTriggerAction;
struct ActionRun;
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
                         const char16_t* kindWord, const char16_t* formatPart, ActionRun& run,
                         DatabaseKind databaseKind);
  // Runs one action of a fired trigger (all but the condition and the
  // placeholders).
  void runAction(ActionRun& run);

  TriggerRegistry& triggers_;
  ActionExecutor& executor_;
  ItemWriter& items_;
  ActionCounterStore& counters_;
};

}  // namespace talvik

#endif  // TALVIK_EXECUTION_TRIGGER_DISPATCH_H_
