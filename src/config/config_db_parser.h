// config/config_db_parser.h - the configuration reader of the database
// plug-in: the line loop that picks out DBR, SQL2 and INIT/SQL_INIT lines,
// and the map of database tasks keyed by connection name within the task
// that declared them.
//
// Names resolve within their task first: the host's tasks are independent,
// and two of them may declare connections of the same name.  A text is read
// for the task whose handle ParsingTaskScope names on the reading thread (0
// outside any task).  A DBR line replaces only a same-named connection of
// its own task; an action or INIT line names a connection of its own task,
// or else the one of that name declared last by any task.
//
// One instance lives in the process (getParser), from the first OCTAddTask
// to the OCTTerminate that ends the plug-in.
#ifndef TALVIK_CONFIG_CONFIG_DB_PARSER_H_
#define TALVIK_CONFIG_CONFIG_DB_PARSER_H_

#include <cstdint>
#include <string>

#include "config/config_parser.h"
#include "toolkit/gw_cmn_list.h"

namespace talvik {

class ConfigDbTask;

// Names the task whose text the calling thread reads while the scope lasts.
class ParsingTaskScope {
 public:
  explicit ParsingTaskScope(uint32_t taskHandle);
  ~ParsingTaskScope();
  ParsingTaskScope(const ParsingTaskScope&) = delete;
  ParsingTaskScope& operator=(const ParsingTaskScope&) = delete;
  // The handle named on this thread, 0 when none.
  static uint32_t current();

 private:
  uint32_t previous_;
};

// A DBR line has 11 fields after its keyword; the user name and the
// enciphered password are fields 4 and 5 (counted from 0).
constexpr uint32_t kDbLineFields = 11;
constexpr uint32_t kDbLineUserField = 4;
constexpr uint32_t kDbLinePasswordField = 5;

class ConfigDbParser : public ConfigParser {
 public:
  ConfigDbParser();
  ~ConfigDbParser() override;

  int32_t parse(const char16_t* text, ConfigTriggerItem* trigger) override;

  // The line readers; each gets the rest of its line after the keyword and
  // its TAB.  1 when the line was taken, 0 when refused.
  int32_t readDbLine(const char16_t* rest);
  int32_t readActionLine(const char16_t* rest, ConfigTriggerItem* trigger);
  int32_t readInitLine(const char16_t* rest);

  // The database tasks (map of counted objects by text), keyed by taskKey.
  // Users bracket lookups and insertions with lock()/unlock().
  GWCmnList& tasks() { return tasks_; }
  // The key of a connection name declared by a task.
  static GWCmnString taskKey(const char16_t* name, uint32_t taskHandle);
  // The same key written into key (its text replaced).
  static void writeTaskKey(const char16_t* name, uint32_t taskHandle, std::u16string& key);
  // The same key written with its terminating null into out, which has
  // room for nameLength + 12 characters; answers out.
  static const char16_t* writeTaskKey(const char16_t* name, size_t nameLength, uint32_t taskHandle, char16_t* out);
  // The connection the name means to the task with that handle, with a
  // reference added (the caller releases it), or null: the task's own
  // connection of that name, else the one of that name declared last by any
  // task.  findTask is defined with the line readers, which know the task
  // type; findTaskObject is the same lookup without the type, by the name
  // alone (the one declared last).
  ConfigDbTask* findTask(const char16_t* name, uint32_t taskHandle);
  ConfigDbTask* findTask(const char16_t* name) { return findTask(name, 0); }
  GWCmnObject* findTaskObject(const char16_t* name);

 private:
  GWCmnList tasks_;
  // The order number of the next declaration.
  uint64_t declarations_ = 0;
};

}  // namespace talvik

#endif  // TALVIK_CONFIG_CONFIG_DB_PARSER_H_
