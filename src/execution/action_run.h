// execution/action_run.h - one run of one action in a firing: everything
// that belongs to that run and not to the configuration.
//
// The dispatcher makes one on its stack for each action of a fired trigger;
// the action itself stays as it was parsed, so the same action may run in
// any number of firings at once, each with its own ActionRun.  Never shared
// between threads.
#ifndef TALVIK_EXECUTION_ACTION_RUN_H_
#define TALVIK_EXECUTION_ACTION_RUN_H_

#include <cstdint>
#include <vector>

#include "config/action_statement.h"
#include "config/config_db_trigger_action.h"
#include "database/config_db_task.h"
#include "execution/action_counters.h"
#include "talvik/host_api.h"
#include "toolkit/gw_cmn_ref.h"
#include "toolkit/gw_cmn_variant.h"

namespace talvik {

// What became of one run of an action.
enum class ActionOutcome {
  kValuesRead,       // the statement ran and its last row is in the values: write them
  kRanWithoutRow,    // the statement ran; nothing to write
  kSkipped,          // placeholders left unresolved: nothing ran, nothing counted
  kRefused,          // not run: no task, connection or timer, a value not placeable
  kConnectionDown,   // not run: the connection is not alive (its timer is armed)
  kConnectionLost,   // the link broke while the statement ran
  kFailed,           // the statement, its result or a value failed
};

struct ActionRun {
  ActionRun(uint32_t taskHandle, OctFireRecord* fire, const ConfigDbTriggerAction& action)
      : taskHandle(taskHandle), fire(fire), action(action), statement(action.beginRun()) {}
  ActionRun(const ActionRun&) = delete;
  ActionRun& operator=(const ActionRun&) = delete;

  const uint32_t taskHandle;
  OctFireRecord* const fire;
  const ConfigDbTriggerAction& action;
  // The template with this run's values written into it.
  ActionStatement statement;
  // The action's database task, looked up once for the whole run (with a
  // reference, so a task replaced or removed meanwhile stays whole until
  // the run ends); null when the action names none.
  GWCmnRef<ConfigDbTask> task;
  // The counters the run publishes under the action's connection name and
  // action name, found once for the run (entries never move); null until
  // the run is dispatched.
  ActionCounters* counters = nullptr;
  // The host's answer to the action's condition (1: true).
  int32_t conditionResult = 1;
  // Cleared when the host could not resolve one of the placeholders.
  int32_t placeholderFlag = 1;
  // One entry per item, holding the item's value: its type is the type the
  // column is read into; the run's result row replaces it.
  std::vector<GWCmnVariant> values;
};

}  // namespace talvik

#endif  // TALVIK_EXECUTION_ACTION_RUN_H_
