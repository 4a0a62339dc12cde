// reference_host.cpp - the reference host's callbacks and its run of a task.
#include "reference_host.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "host_text.h"

namespace talvik::host {

namespace {

std::atomic<ReferenceHost*> gActive{nullptr};

int32_t OCT_CALL cbWriteItems(uint32_t taskHandle, uint32_t count, OctItemRecord* items, OctValueRecord* values,
                              void** results) {
  ReferenceHost* host = gActive.load();
  return host != nullptr ? host->writeItems(taskHandle, count, items, values, results) : OCT_E_FAIL;
}
void OCT_CALL cbTrace(uint32_t context, uint32_t level, const OctChar* text) {
  if (ReferenceHost* host = gActive.load()) host->trace(context, level, text);
}
void* OCT_CALL cbAllocate(uint32_t size) {
  ReferenceHost* host = gActive.load();
  return host != nullptr ? host->allocate(size) : nullptr;
}
void OCT_CALL cbFreeMemory(void* block) {
  if (ReferenceHost* host = gActive.load()) host->freeMemory(block);
}
int32_t OCT_CALL cbEvaluateCondition(uint32_t taskHandle, uint32_t eventValue, const OctChar* condition,
                                     OctValueSet* changedItems) {
  ReferenceHost* host = gActive.load();
  return host != nullptr ? host->evaluateCondition(taskHandle, eventValue, condition, changedItems) : 0;
}
int32_t OCT_CALL cbExpand(uint32_t taskHandle, OctFireRecord* fire, const OctChar* placeholder, OctValueSet** out,
                          uint32_t* inOut) {
  ReferenceHost* host = gActive.load();
  if (host == nullptr) {
    if (out != nullptr) *out = nullptr;
    return OCT_E_FAIL;
  }
  return host->expandPlaceHolderToValues(taskHandle, fire, placeholder, out, inOut);
}
void OCT_CALL cbSetConnectionInfo(const OctChar* taskName, const OctChar* dataSourceName, const OctChar* serverName) {
  if (ReferenceHost* host = gActive.load()) host->setConnectionInfo(taskName, dataSourceName, serverName);
}
int32_t OCT_CALL cbCreateActionSystemItem(const OctChar* connectionName, const OctChar* actionName, uint32_t kind) {
  ReferenceHost* host = gActive.load();
  return host != nullptr ? host->createActionSystemItem(connectionName, actionName, kind) : 0;
}
void OCT_CALL cbSetConnectionStatus(const OctChar* taskName, uint32_t connected) {
  if (ReferenceHost* host = gActive.load()) host->setConnectionStatus(taskName, connected);
}
void OCT_CALL cbSetActionCounter(const OctChar* connectionName, const OctChar* actionName, const OctChar* counterName,
                                 uint32_t value) {
  if (ReferenceHost* host = gActive.load()) host->setActionCounter(connectionName, actionName, counterName, value);
}

std::string hex(int32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08X", static_cast<uint32_t>(value));
  return text;
}

}  // namespace

ReferenceHost::ReferenceHost(Plugin& plugin, HostItems& items, ConsoleLog& log)
    : plugin_(plugin), items_(items), log_(log) {
  ReferenceHost* none = nullptr;
  if (!gActive.compare_exchange_strong(none, this)) throw std::logic_error("only one ReferenceHost at a time");
  callbacks_.writeItems = &cbWriteItems;
  callbacks_.trace = &cbTrace;
  callbacks_.allocate = &cbAllocate;
  callbacks_.freeMemory = &cbFreeMemory;
  callbacks_.evaluateCondition = &cbEvaluateCondition;
  callbacks_.ExpandPlaceHolderToValues = &cbExpand;
  callbacks_.setConnectionInfo = &cbSetConnectionInfo;
  callbacks_.createActionSystemItem = &cbCreateActionSystemItem;
  callbacks_.setConnectionStatus = &cbSetConnectionStatus;
  callbacks_.setActionCounter = &cbSetActionCounter;
}

ReferenceHost::~ReferenceHost() { gActive.store(nullptr); }

int ReferenceHost::runOnce(const TaskSetup& setup) {
  int failures = 0;
  auto step = [&](const char* what, int32_t result, bool mustBeZero = true) {
    log_.event(std::string(what) + " -> " + hex(result));
    if (mustBeZero && result != 0) ++failures;
  };

  step("OCTInitialize", plugin_.initialize(&callbacks_));

  std::u16string configuration = toUtf16(setup.configuration);
  std::u16string actionText = toUtf16(setup.actionText);
  std::u16string triggerName = toUtf16(setup.triggerName);
  OctTriggerDescriptor descriptor{};
  descriptor.text2 = triggerName.c_str();
  OctTriggerRecord trigger{};
  trigger.key = setup.triggerKey;
  trigger.actionText = actionText.c_str();
  trigger.descriptor = &descriptor;

  std::vector<OctItemRecord> items;
  for (const std::string& name : items_.names()) items.push_back(*items_.record(name));
  std::vector<OctItemRecord*> itemPointers(items.size(), nullptr);
  uint32_t triggerKey = 0;
  uint32_t handle = 0;
  step("OCTAddTask", plugin_.addTask(setup.hostTaskId, configuration.c_str(), 1, &trigger,
                                     static_cast<uint32_t>(items.size()), items.data(), &handle, &triggerKey,
                                     itemPointers.data()));
  log_.event("task " + std::to_string(setup.hostTaskId) + " has handle " + std::to_string(handle) +
             ", trigger key " + std::to_string(triggerKey));

  // A timer-driven fire: no data changed, so no condition is asked.
  OctValueSet noChanges{};
  OctFireRecord fire{};
  fire.changedItems = &noChanges;
  int32_t fired = plugin_.fireTrigger(handle, setup.triggerKey, &fire);
  step("OCTFireTrigger", fired, false);
  if (fired != 0) log_.event("the trigger's actions did not run");

  step("OCTRemoveTask", plugin_.removeTask(setup.hostTaskId));
  step("OCTTerminate", plugin_.terminate());
  if (liveBlocks() != 0) log_.event("host memory still held by the plug-in: " + std::to_string(liveBlocks()) + " blocks");
  return failures == 0 ? 0 : 1;
}

int32_t ReferenceHost::writeItems(uint32_t /*taskHandle*/, uint32_t count, OctItemRecord* items,
                                  OctValueRecord* values, void** /*results*/) {
  for (uint32_t i = 0; i < count; ++i) {
    std::string name = toUtf8(items[i].octItemId);
    const VARIANT* value = values[i].value;
    bool known = items_.write(name, value, values[i].quality, values[i].timestamp);
    char quality[16];
    std::snprintf(quality, sizeof(quality), "0x%02X", values[i].quality);
    log_.event("write " + name + " = " + (value != nullptr ? HostItems::describe(*value) : "(no value)") +
               ", quality " + quality + (known ? "" : "  (unknown item)"));
  }
  return 0;
}

void ReferenceHost::trace(uint32_t context, uint32_t level, const char16_t* text) {
  log_.trace(context, level, toUtf8(text));
}

void* ReferenceHost::allocate(uint32_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) ++liveBlocks_;
  return block;
}

void ReferenceHost::freeMemory(void* block) {
  if (block == nullptr) return;
  --liveBlocks_;
  std::free(block);
}

int32_t ReferenceHost::evaluateCondition(uint32_t /*taskHandle*/, uint32_t /*eventValue*/, const char16_t* condition,
                                         OctValueSet* /*changedItems*/) {
  // Conditions are not evaluated yet: every condition holds.
  log_.event("condition \"" + toUtf8(condition) + "\" taken as true");
  return 1;
}

std::string ReferenceHost::itemNamed(const std::string& text) const {
  if (items_.record(text) != nullptr) return text;
  // A placeholder "#%-Kind%Name[%Format]-%#" names its item in the second part.
  if (text.size() > 6 && text.compare(0, 3, "#%-") == 0 && text.compare(text.size() - 3, 3, "-%#") == 0) {
    std::string body = text.substr(3, text.size() - 6);
    size_t first = body.find('%');
    if (first != std::string::npos) {
      size_t second = body.find('%', first + 1);
      std::string name = body.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
      if (items_.record(name) != nullptr) return name;
    }
  }
  return {};
}

int32_t ReferenceHost::expandPlaceHolderToValues(uint32_t /*taskHandle*/, OctFireRecord* /*fire*/,
                                                 const char16_t* placeholder, OctValueSet** out, uint32_t* /*inOut*/) {
  if (out == nullptr) return OCT_E_FAIL;
  *out = nullptr;
  std::string text = toUtf8(placeholder);
  std::string name = itemNamed(text);
  if (name.empty()) {
    log_.event("\"" + text + "\" names no item");
    return OCT_E_FAIL;
  }
  // One entry, every block in host memory: the plug-in frees them all.
  auto* set = static_cast<OctValueSet*>(allocate(sizeof(OctValueSet)));
  auto* item = static_cast<OctItemRecord*>(allocate(sizeof(OctItemRecord)));
  auto* reserved = static_cast<uint32_t*>(allocate(sizeof(uint32_t)));
  auto* value = static_cast<OctValueRecord*>(allocate(sizeof(OctValueRecord)));
  auto* variant = static_cast<VARIANT*>(allocate(sizeof(VARIANT)));
  if (set == nullptr || item == nullptr || reserved == nullptr || value == nullptr || variant == nullptr) {
    for (void* block : {static_cast<void*>(set), static_cast<void*>(item), static_cast<void*>(reserved),
                        static_cast<void*>(value), static_cast<void*>(variant)}) {
      freeMemory(block);
    }
    return OCT_E_OUTOFMEMORY;
  }
  std::memcpy(item, items_.record(name), sizeof(OctItemRecord));
  *reserved = 0;
  std::memset(value, 0, sizeof(*value));
  VariantInit(variant);
  items_.read(name, variant, &value->quality, &value->timestamp);
  value->value = variant;
  set->count = 1;
  set->items = item;
  set->reserved = reserved;
  set->values = value;
  *out = set;
  return OCT_S_OK;
}

void ReferenceHost::setConnectionInfo(const char16_t* taskName, const char16_t* dataSourceName,
                                      const char16_t* serverName) {
  log_.event("connection " + toUtf8(taskName) + ": data source " + toUtf8(dataSourceName) + ", server " +
             toUtf8(serverName));
}

int32_t ReferenceHost::createActionSystemItem(const char16_t* connectionName, const char16_t* actionName,
                                              uint32_t kind) {
  log_.event("system item for action " + toUtf8(connectionName) + "/" + toUtf8(actionName) + " (kind " +
             std::to_string(kind) + ")");
  return 1;
}

void ReferenceHost::setConnectionStatus(const char16_t* taskName, uint32_t connected) {
  log_.event("connection " + toUtf8(taskName) + ": " + (connected != 0 ? "connected" : "not connected"));
}

void ReferenceHost::setActionCounter(const char16_t* connectionName, const char16_t* actionName,
                                     const char16_t* counterName, uint32_t value) {
  log_.event("counter " + toUtf8(connectionName) + "/" + toUtf8(actionName) + " " + toUtf8(counterName) + " = " +
             std::to_string(value));
}

}  // namespace talvik::host
