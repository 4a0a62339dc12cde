// The three line readers of the database parser: DBR lines make database
// tasks, SQL2 lines make the actions of the trigger being read, INIT and
// SQL_INIT lines give a task its init statement.  They trace nothing on
// success; the line loop reports each line's outcome.
#include <new>
#include <string>

#include "config/config_date_time_formater.h"
#include "config/config_db_parser.h"
#include "config/config_db_trigger_action.h"
#include "config/config_text.h"
#include "config/config_trigger_item.h"
#include "database/config_db_task.h"
#include "hostlink/host_interface.h"
#include "hostlink/published_texts.h"
#include "platform/text.h"
#include "toolkit/gw_cmn_exception.h"
#include "toolkit/gw_cmn_list.h"
#include "toolkit/gw_cmn_ref.h"

namespace talvik {

namespace {

// The fields of one line, split as every reader splits them.
class LineFields {
 public:
  explicit LineFields(const char16_t* rest) {
    list_.create(kListOfTexts, 10, 17);
    // A copy, so that the fields never point into the caller's text.
    GWCmnString copy(rest);
    count_ = splitFields(copy.text(), list_);
  }
  uint32_t count() const { return count_; }
  // The field's text; the empty text past the last field.
  const char16_t* operator[](uint32_t index) {
    if (index >= count_) return platform::kEmptyText;
    const char16_t* text = GWCmnList::textOf(list_.getAt(index));
    return text != nullptr ? text : platform::kEmptyText;
  }
  bool isEmpty(uint32_t index) { return *(*this)[index] == 0; }

 private:
  GWCmnList list_;
  uint32_t count_ = 0;
};

constexpr char16_t kDisabledMarker[] = u"##DISABLED##";

}  // namespace

// Defined here, the one file of the parser that knows the task type; the
// parser's map holds nothing but tasks.
ConfigDbTask* ConfigDbParser::findTask(const char16_t* name, uint32_t taskHandle) {
  if (name == nullptr) return nullptr;
  // A key of the usual length is written on the stack: every firing looks
  // its task up.
  std::u16string key;
  const size_t nameLength = std::char_traits<char16_t>::length(name);
  char16_t small[64];
  const char16_t* keyText = nullptr;
  if (nameLength + 12 <= sizeof small / sizeof small[0]) {
    keyText = writeTaskKey(name, nameLength, taskHandle, small);
  } else {
    writeTaskKey(name, taskHandle, key);
    keyText = key.c_str();
  }
  GWCmnListLock held(tasks_);
  void* own = nullptr;
  if (tasks_.find(GWCmnListKey::ofText(keyText), &own)) {
    return static_cast<ConfigDbTask*>(static_cast<GWCmnObject*>(own));
  }
  // Another task's connection of that name: the one declared last.
  ConfigDbTask* latest = nullptr;
  for (GWCmnList::Position position = tasks_.first(); position != nullptr;) {
    auto* task = static_cast<ConfigDbTask*>(static_cast<GWCmnObject*>(tasks_.next(position)));
    if (task == nullptr || !platform::textEquals(task->name().text(), name)) continue;
    if (latest == nullptr || task->declarationOrder() > latest->declarationOrder()) latest = task;
  }
  if (latest != nullptr) latest->addRef();
  return latest;
}

GWCmnObject* ConfigDbParser::findTaskObject(const char16_t* name) {
  ConfigDbTask* task = findTask(name, 0);
  return task;
}

int32_t ConfigDbParser::readDbLine(const char16_t* rest) {
  LineFields fields(rest);
  if (fields.count() != kDbLineFields || fields.isEmpty(0) || fields.isEmpty(1)) return 0;

  // Held until the map has its own reference: connect, the map insertion
  // and every setter may throw on allocation failure.
  GWCmnRef<ConfigDbTask> task = GWCmnRef<ConfigDbTask>::adopt(new (std::nothrow) ConfigDbTask());
  if (!task) GWCmnException::throwOutOfMemory();

  task->setName(fields[0]);
  task->setConnectionType(fields[1]);

  // "host" or "host:port"; the port keeps its low 16 bits.
  const GWCmnString address(fields[2]);
  if (address.isEmpty()) {
    task->setDatabaseAddress(u"localhost");
  } else {
    const int32_t colon = address.find(u':');
    if (colon < 0) {
      task->setDatabaseAddress(address.text());
      task->setDatabasePort(0);
    } else {
      task->setDatabaseAddress(address.left(colon).text());
      task->setDatabasePort(platform::wcstoul32(address.text() + colon + 1, nullptr, 10) & 0xFFFFu);
    }
  }

  task->setDataSourceName(fields[3]);
  task->setUserName(fields[4]);
  task->setPassword(fields[5]);
  if (!fields.isEmpty(6)) task->setArraySeparator(fields[6]);
  if (platform::textEquals(fields[7], u"REPLACE_BOOL")) task->setReplaceBool();

  if (fields.isEmpty(8)) {
    hostTrace(0, kHostTraceError, published::kTraceDateTimeFormatMissing);
    return 0;
  }
  task->setDateTimeFormat(fields[8]);

  GWCmnString zone(fields[9]);
  zone.toLower();
  task->setUseUtc(platform::textEquals(zone.text(), u"utc") ? 1 : 0);

  task->setEnabled(platform::textEquals(fields[10], u"TRUE") ? 1 : 0);
  task->setValid();
  const uint32_t taskHandle = ParsingTaskScope::current();
  task->setDeclaredBy(taskHandle, ++declarations_);

  if (task->enabled() != 0) {
    task->connect();
  } else {
    hostTrace(0, kHostTraceInfo, published::kTraceConnectionDisabled, task->name().text());
  }

  // Only a connection of the same name in the same task is replaced; the
  // connection manager then closes the replaced one's supervision.
  GWCmnRef<GWCmnObject> replaced;
  const GWCmnString key = taskKey(task->name().text(), taskHandle);
  GWCmnListLock held(tasks_);
  void* earlier = nullptr;
  if (tasks_.find(GWCmnListKey::ofText(key.text()), &earlier)) {
    replaced.reset(static_cast<GWCmnObject*>(earlier));
    hostTrace(0, kHostTraceWarning, published::kTraceConnectionReplaced, 0);
    tasks_.removeByKey(GWCmnListKey::ofText(key.text()));
  }
  tasks_.add(task.get(), GWCmnListKey::ofText(key.text()));
  return 1;
}

int32_t ConfigDbParser::readActionLine(const char16_t* rest, ConfigTriggerItem* trigger) {
  if (trigger == nullptr) return 0;
  LineFields fields(rest);
  if (fields.count() < 3 || fields.isEmpty(1) || fields.isEmpty(2)) return 0;

  const uint32_t taskHandle = ParsingTaskScope::current();
  GWCmnRef<ConfigDbTask> task = GWCmnRef<ConfigDbTask>::adopt(findTask(fields[1], taskHandle));
  if (!task || task->valid() == 0) {
    hostTrace(0, kHostTraceWarning, published::kTraceActionTaskInvalid, fields[1]);
    return 0;
  }

  GWCmnRef<ConfigDbTriggerAction> action =
      GWCmnRef<ConfigDbTriggerAction>::adopt(new (std::nothrow) ConfigDbTriggerAction());
  if (!action) GWCmnException::throwOutOfMemory();
  action->setEnabled(1);
  action->setTaskHandle(taskHandle);

  const GWCmnString statement = ConfigDbTriggerAction::statementTemplateOf(fields[4]);
  action->setCondition(fields[0]);
  action->setConnectionName(fields[1]);
  action->setActionName(fields[2]);
  action->setKindFromText(fields[3]);
  action->setStatement(statement.text());
  action->setStatementTemplate(statement.text());
  action->setItemsFromText(fields[5]);

  action->setPlaceholderFlag();
  action->scanPlaceholders();

  action->setReplaceBool(task->replaceBool());
  GWCmnRef<ConfigDateTimeFormater> formatter = GWCmnRef<ConfigDateTimeFormater>::adopt(task->getDateTimeFormatter());
  action->setFormatter(formatter.get());

  if (fields.count() > 7) action->setEnabled(platform::textEquals(fields[7], u"1") ? 1 : 0);

  if (action->enabled() == 0 || task->enabled() == 0) {
    hostTrace(0, kHostTraceInfo, published::kTraceActionDisabled, action->statement().text());
  } else {
    trigger->addAction(action.get());
    if (hostCreateActionSystemItem(action->connectionName().text(), action->actionName().text(),
                                   static_cast<uint32_t>(action->kind())) == 0) {
      hostTrace(0, kHostTraceError, published::kTraceActionItemRefused);
    }
  }
  return 1;
}

int32_t ConfigDbParser::readInitLine(const char16_t* rest) {
  LineFields fields(rest);
  if (fields.isEmpty(0) || fields.isEmpty(1)) return 0;
  if (platform::textFindText(fields[1], kDisabledMarker) == fields[1]) return 0;

  GWCmnString statement(fields[1]);
  statement.replace(u"##NEWL##", u"\n");

  GWCmnRef<ConfigDbTask> task = GWCmnRef<ConfigDbTask>::adopt(findTask(fields[0], ParsingTaskScope::current()));
  if (task) {
    // The task leaves the map while its init statement runs and comes back
    // under its key; the reader's reference keeps it alive in between.
    const GWCmnString key = taskKey(task->name().text(), task->declaringTaskHandle());
    {
      GWCmnListLock held(tasks_);
      tasks_.removeByKey(GWCmnListKey::ofText(key.text()));
    }

    task->setInitStatement(statement.text());
    task->init();

    GWCmnListLock held(tasks_);
    tasks_.add(task.get(), GWCmnListKey::ofText(key.text()));
  }
  return 1;
}

}  // namespace talvik
