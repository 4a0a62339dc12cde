// database/config_db_task.h - one configured database connection: the
// settings of a DBR line, the ODBC connection made from them, the date and
// time formatter of its values, and the validity flag that decides whether
// the actions bound to the connection may run.
//
// Lifecycle: the parser creates the task, fills it from the line, marks it
// valid and, when it is enabled, connects it; an INIT line hands it its init
// statement.  Once cleared, valid never returns to 1.  The task has no lock:
// its settings are written while parsing and only read afterwards; valid is
// a plain word that any thread may clear.
#ifndef TALVIK_DATABASE_CONFIG_DB_TASK_H_
#define TALVIK_DATABASE_CONFIG_DB_TASK_H_

#include <atomic>
#include <cstdint>
#include <memory>

#include "toolkit/gw_cmn_object.h"
#include "toolkit/gw_cmn_string.h"

namespace talvik {

class Connection;
class ConfigDateTimeFormater;

class ConfigDbTask : public GWCmnObject {
 public:
  static constexpr const char16_t* kDefaultDateTimeFormat = u"YYYY-mm-dd HH:MM:SS";
  static constexpr const char16_t* kDefaultArraySeparator = u";";

  // Throws GWCmnException (code 1, "Out of memory") when the formatter
  // cannot be made.
  ConfigDbTask();
  ~ConfigDbTask() override;

  // Setters of texts ignore null.
  void setName(const char16_t* text);
  void setDataSourceName(const char16_t* text);
  void setConnectionType(const char16_t* text);
  void setDatabaseAddress(const char16_t* text);
  void setUserName(const char16_t* text);
  // Takes the enciphered password of the line and keeps the clear text.
  void setPassword(const char16_t* enciphered);
  void setArraySeparator(const char16_t* text);
  void setInitStatement(const char16_t* text);
  void setDatabasePort(uint32_t port) { databasePort_ = port; }
  void setUseUtc(int32_t on) { useUtc_ = on; }
  void setReplaceBool() { replaceBool_ = 1; }
  void setValid() { valid_.store(1, std::memory_order_relaxed); }
  void clearValid() { valid_.store(0, std::memory_order_relaxed); }
  void setEnabled(int32_t on) { enabled_ = on; }
  // Hands the mask to the formatter; null is ignored.
  void setDateTimeFormat(const char16_t* mask);

  const GWCmnString& name() const { return name_; }
  const GWCmnString& dataSourceName() const { return dataSourceName_; }
  const GWCmnString& connectionType() const { return connectionType_; }
  const GWCmnString& databaseAddress() const { return databaseAddress_; }
  uint32_t databasePort() const { return databasePort_; }
  int32_t replaceBool() const { return replaceBool_; }
  int32_t valid() const { return valid_.load(std::memory_order_relaxed); }
  const GWCmnString& userName() const { return userName_; }
  const GWCmnString& password() const { return password_; }
  const GWCmnString& arraySeparator() const { return arraySeparator_; }
  const GWCmnString& initStatement() const { return initStatement_; }
  int32_t useUtc() const { return useUtc_; }
  int32_t enabled() const { return enabled_; }
  // The formatter with a reference added (the caller releases it), or null.
  ConfigDateTimeFormater* getDateTimeFormatter() const;

  // Opens the connection of a validated task whose connection type names
  // "DSN", traces the outcome and reports the connection's info and status
  // to the host.  1 when the attempt was made (even a failed one: the task
  // keeps its not-connected Connection and stays valid), 0 when refused.
  int32_t connect();
  // The connection, or null; an enabled task without one becomes invalid
  // (with a trace), a disabled one answers null silently.
  Connection* getConnection();
  // Runs the init statement on the connection.  1 when it ran; otherwise 0
  // and the task is invalid.  An enabled task whose first connect failed
  // (its server may still be starting), or whose statement failed because
  // the link went or the server was not ready for it, keeps the statement
  // for the connection instead and answers 1, the connection not connected:
  // the reconnect runs it after the next successful connect (see
  // takePendingInit).
  int32_t init();
  // Whether an init statement waits for its first run on a live
  // connection; the flag is cleared by the call.  The reconnect asks it
  // after running the statement: a failure of that first run invalidates
  // the task, as a failed init does.
  bool takePendingInit() { return initPending_.exchange(false); }
  // Keeps it waiting again: its run failed on the link, not by the server.
  void keepPendingInit() { initPending_.store(true); }

  // The handle of the task whose configuration text declared this one (0
  // for a text read outside any task) and the place of the declaration in
  // the order of all declarations, so that a name declared by several tasks
  // can resolve to the one declared last.
  void setDeclaredBy(uint32_t taskHandle, uint64_t order) {
    declaringTaskHandle_ = taskHandle;
    declarationOrder_ = order;
  }
  uint32_t declaringTaskHandle() const { return declaringTaskHandle_; }
  uint64_t declarationOrder() const { return declarationOrder_; }

 private:
  std::unique_ptr<Connection> connection_;
  GWCmnString name_;
  GWCmnString dataSourceName_;
  GWCmnString connectionType_;
  GWCmnString databaseAddress_;
  uint32_t databasePort_ = 0;
  int32_t replaceBool_ = 0;
  std::atomic<int32_t> valid_{0};
  GWCmnString userName_;
  GWCmnString password_;
  GWCmnString arraySeparator_;
  GWCmnString initStatement_;
  ConfigDateTimeFormater* dateTimeFormatter_ = nullptr;
  int32_t useUtc_ = 0;
  int32_t enabled_ = 0;
  std::atomic<bool> initPending_{false};
  uint32_t declaringTaskHandle_ = 0;
  uint64_t declarationOrder_ = 0;
};

}  // namespace talvik

#endif  // TALVIK_DATABASE_CONFIG_DB_TASK_H_
