// config/config_db_parser.h - the configuration reader of the database
// plug-in: the line loop that picks out DBR, SQL2 and INIT/SQL_INIT lines,
// and the map of database tasks keyed by connection name.
//
// One instance lives in the process (getParser), from the first OCTAddTask
// to the OCTTerminate that ends the plug-in.
#ifndef TALVIK_CONFIG_CONFIG_DB_PARSER_H_
#define TALVIK_CONFIG_CONFIG_DB_PARSER_H_

#include <cstdint>

#include "config/config_parser.h"
#include "toolkit/gw_cmn_list.h"

namespace talvik {

class ConfigDbTask;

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

  // The database tasks by connection name (map of counted objects by text).
  // Users bracket lookups and insertions with lock()/unlock().
  GWCmnList& tasks() { return tasks_; }
  // The task of that name with a reference added (the caller releases it),
  // or null.  findTask is defined with the line readers, which know the
  // task type; findTaskObject is the same lookup without the type.
  ConfigDbTask* findTask(const char16_t* name);
  GWCmnObject* findTaskObject(const char16_t* name);

 private:
  GWCmnList tasks_;
};

}  // namespace talvik

#endif  // TALVIK_CONFIG_CONFIG_DB_PARSER_H_
