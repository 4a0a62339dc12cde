// reference_host.h - the host side of the plug-in boundary: the callback
// table, the item store behind it, the connections and action counters the
// plug-in publishes, and the calls of the five entry points.
//
// The callbacks carry no context, so one ReferenceHost is the active host of
// the process while it lives.  Callbacks arrive on the thread that called an
// entry point and on the plug-in's timer threads; everything here is safe
// to use from several threads, and the listener is called on those threads.
//
// While a trigger fires, the host follows which of its actions the plug-in
// is at (the plug-in runs them in order and names few of its lines), so that
// an error line, or the host's own remark about a placeholder it cannot
// answer, becomes that action's last error.
#ifndef TALVIK_HOST_REFERENCE_HOST_H_
#define TALVIK_HOST_REFERENCE_HOST_H_

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "action_lines.h"
#include "conditions.h"
#include "host_items.h"
#include "host_listener.h"
#include "plugin_loader.h"
#include "plugin_texts.h"
#include "project.h"
#include "talvik/host_api.h"

namespace talvik::host {

struct ConnectionState {
  std::string name;
  std::string dataSource;
  std::string server;
  std::optional<bool> connected;  // nothing until the plug-in said
  uint64_t since = 0;             // FILETIME of the last status change
};

// The latest failure of an action: when it began and what was said about
// it, the plug-in's error lines and the host's own remarks, in order.
struct ActionError {
  uint64_t time = 0;  // FILETIME; 0 while the action has not failed
  std::vector<std::string> lines;
};

struct ActionState {
  std::string connection;
  std::string action;
  uint32_t kind = 0;          // as the plug-in reports it
  std::string kindField;      // as the action's line has it ("2" for the plug-in's kind 3)
  CounterValues counters{};   // in the order of the plug-in's counter names
  ActionError lastError;
  uint64_t lastErrorRun = 0;  // the run of the action lastError belongs to
};

// An action of a trigger as the plug-in announced it, with its line.
struct TriggerAction {
  std::string connection;
  std::string action;
  ActionLine line;  // empty fields when the host found no line of that name
};

// An item whose value may no longer be the database's: an action that
// reads it failed after the item was last written, or no action has read
// it yet (it still holds the project's value).
struct StaleMark {
  std::string action;  // "connection/action": the failing one, or the first that reads the item
  uint64_t since = 0;  // FILETIME of the first failure after the last write; 0 when none failed yet
  bool neverRead = false;  // the item still holds the project's value
};

// What the host follows while a trigger fires (reference_host.cpp).
struct Firing;

class ReferenceHost {
 public:
  ReferenceHost(Plugin& plugin, HostItems& items, HostListener& listener);
  ~ReferenceHost();
  ReferenceHost(const ReferenceHost&) = delete;
  ReferenceHost& operator=(const ReferenceHost&) = delete;

  // A task as OCTAddTask left it.
  struct AddedTask {
    uint32_t id = 0;
    uint32_t handle = 0;
    int32_t result = 0;
  };

  int32_t initialize();
  // Hands the task with its triggers and every item of the store to
  // OCTAddTask.
  AddedTask addTask(const ProjectTask& task);
  // Fires a trigger; the changed items (store names) travel in the fire
  // record with their current values.  Answers OCTFireTrigger's result;
  // conditionAnswers (may be null) receives the answers the host gave to
  // evaluateCondition during the firing, in order: the plug-in asks once per
  // action, in the order of the trigger's actions, when items changed.
  int32_t fire(uint32_t handle, uint32_t key, const std::vector<std::string>& changedItems,
               std::vector<bool>* conditionAnswers = nullptr);

  // The actions (connection, action name) the plug-in made from a trigger's
  // action text, in their order, as it announced them while the task was
  // added.
  std::vector<std::pair<std::string, std::string>> actionsOfTrigger(uint32_t key) const;
  int32_t removeTask(uint32_t id);
  int32_t terminate();

  Conditions& conditions() { return conditions_; }
  std::vector<ConnectionState> connections() const;
  std::vector<ActionState> actions() const;
  // The stale items among those given, by name.
  std::map<std::string, StaleMark> staleItems(const std::vector<HostItems::Snapshot>& items) const;
  // Host memory blocks the plug-in holds.
  uint64_t liveBlocks() const { return liveBlocks_.load(); }

  // The callbacks (reached through the active host).
  int32_t writeItems(uint32_t taskHandle, uint32_t count, OctItemRecord* items, OctValueRecord* values,
                     void** results);
  void trace(uint32_t context, uint32_t level, const char16_t* text);
  void* allocate(uint32_t size);
  void freeMemory(void* block);
  int32_t evaluateCondition(uint32_t taskHandle, uint32_t eventValue, const char16_t* condition,
                            OctValueSet* changedItems);
  int32_t expandPlaceHolderToValues(uint32_t taskHandle, OctFireRecord* fire, const char16_t* placeholder,
                                    OctValueSet** out, uint32_t* inOut);
  void setConnectionInfo(const char16_t* connection, const char16_t* dataSource, const char16_t* server);
  int32_t createActionSystemItem(const char16_t* connection, const char16_t* action, uint32_t kind);
  void setConnectionStatus(const char16_t* connection, uint32_t connected);
  void setActionCounter(const char16_t* connection, const char16_t* action, const char16_t* counter, uint32_t value);

 private:
  // The texts and records of one added task, kept while the host lives.
  struct TaskRecords {
    std::u16string configuration;
    std::vector<std::u16string> actionTexts;
    std::vector<std::u16string> names;
    std::vector<OctTriggerDescriptor> descriptors;
    std::vector<OctTriggerRecord> triggers;
    std::vector<uint32_t> keys;
    std::vector<OctItemRecord> items;
    std::vector<OctItemRecord*> itemPointers;
    std::vector<std::vector<ActionLine>> actionLines;  // one list per trigger
  };

  // While a trigger fires, the actions the plug-in's callbacks belong to:
  // the plug-in runs the actions in order, and each one's callbacks come
  // before the next one's.  These follow it to the action at hand.
  void enterAction(Firing& firing, size_t index);
  // The action a placeholder or item text that the plug-in asks for belongs
  // to: the one at hand, or a later one that has it.
  size_t actionAsking(Firing& firing, const std::string& text);
  // A failure line of the action; the items it reads that this failure
  // makes stale are reported to the listener.
  void noteError(const Firing& firing, size_t index, const std::string& text);
  // A value set of one entry in host memory, or null when out of memory.
  OctValueSet* makeSet(const OctItemRecord& record, const VARIANT& value, uint16_t quality, uint64_t timestamp);
  ActionState& actionState(const std::string& connection, const std::string& action);

  Plugin& plugin_;
  HostItems& items_;
  HostListener& listener_;
  Conditions conditions_;
  HostCallbacks callbacks_{};
  std::atomic<uint64_t> liveBlocks_{0};

  mutable std::mutex lock_;  // guards the state below
  std::deque<TaskRecords> tasks_;
  std::map<std::string, ConnectionState> connections_;
  std::vector<std::string> connectionOrder_;
  std::map<std::pair<std::string, std::string>, ActionState> actions_;
  std::map<uint32_t, std::vector<TriggerAction>> triggerActions_;
  uint64_t runs_ = 0;  // runs of actions entered so far
  uint64_t started_ = 0;  // FILETIME the host was made
  // The actions that read each item ("connection/action"), and the first
  // failure of one of them since the item's last write.
  std::map<std::string, std::vector<std::string>> readers_;
  std::map<std::string, StaleMark> failures_;
  // While a task is added: the texts parsed so far (the configuration, then
  // one per trigger) and the actions announced for each.
  bool adding_ = false;
  size_t textsParsed_ = 0;
  std::vector<std::vector<TriggerAction>> addedActions_;
  const TaskRecords* addingRecords_ = nullptr;
  std::vector<std::pair<std::string, std::string>> actionOrder_;
};

}  // namespace talvik::host

#endif  // TALVIK_HOST_REFERENCE_HOST_H_
