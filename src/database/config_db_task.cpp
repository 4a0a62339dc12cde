#include "database/config_db_task.h"

#include <algorithm>
#include <new>
#include <string>

#include "hostlink/host_interface.h"
#include "config/config_date_time_formater.h"
#include "database/connection.h"
#include "database/helper.h"
#include "database/odbc_result.h"
#include "toolkit/gw_cmn_exception.h"

namespace talvik {

ConfigDbTask::ConfigDbTask() : GWCmnObject(kObjectTypeOther), arraySeparator_(kDefaultArraySeparator) {
  dateTimeFormatter_ = new (std::nothrow) ConfigDateTimeFormater();
  if (dateTimeFormatter_ == nullptr) GWCmnException::throwOutOfMemory();
  dateTimeFormatter_->setMask(GWCmnString(kDefaultDateTimeFormat));
}

ConfigDbTask::~ConfigDbTask() {
  if (connection_ != nullptr) {
    connection_->disconnect();
    connection_.reset();
  }
  releaseAndClear(dateTimeFormatter_);
}

void ConfigDbTask::setName(const char16_t* text) {
  if (text != nullptr) name_ = text;
}

void ConfigDbTask::setDataSourceName(const char16_t* text) {
  if (text != nullptr) dataSourceName_ = text;
}

void ConfigDbTask::setConnectionType(const char16_t* text) {
  if (text != nullptr) connectionType_ = text;
}

void ConfigDbTask::setDatabaseAddress(const char16_t* text) {
  if (text != nullptr) databaseAddress_ = text;
}

void ConfigDbTask::setUserName(const char16_t* text) {
  if (text != nullptr) userName_ = text;
}

void ConfigDbTask::setPassword(const char16_t* enciphered) {
  if (enciphered == nullptr) return;
  std::u16string clear = Helper::decryptPassword(enciphered);
  password_ = GWCmnString(std::u16string_view(clear));
  // The clear text lives on only in the task's own copy.
  std::fill(clear.begin(), clear.end(), u'\0');
}

void ConfigDbTask::setArraySeparator(const char16_t* text) {
  if (text != nullptr) arraySeparator_ = text;
}

void ConfigDbTask::setInitStatement(const char16_t* text) {
  if (text != nullptr) initStatement_ = text;
}

void ConfigDbTask::setDateTimeFormat(const char16_t* mask) {
  if (mask == nullptr || dateTimeFormatter_ == nullptr) return;
  dateTimeFormatter_->setMask(GWCmnString(mask));
}

ConfigDateTimeFormater* ConfigDbTask::getDateTimeFormatter() const {
  if (dateTimeFormatter_ != nullptr) dateTimeFormatter_->addRef();
  return dateTimeFormatter_;
}

int32_t ConfigDbTask::connect() {
  if (valid() == 0) {
    hostTrace(0, kHostTraceError, u"Talvik ConfigDbTask: %s", u"Config DB task has not been validated !");
    return 0;
  }
  // A data source is the only way to a database: a type that names a
  // product instead is refused, and the product is found from the data
  // source's driver.
  if (connectionType_.find(u"DSN") < 0) {
    hostTrace(0, kHostTraceError, u"Talvik ConfigDbTask: Invalid connection type requested: %s",
              connectionType_.text());
    return 0;
  }

  if (connection_ != nullptr) {
    connection_->disconnect();
    connection_.reset();
  }
  Connection* made = new (std::nothrow) Connection(dataSourceName_.text(), userName_.text(), password_.text());
  if (made == nullptr) GWCmnException::throwOutOfMemory();
  connection_.reset(made);

  const int32_t connected = connection_->connect();
  if (connected == 1) {
    hostTrace(0, kHostTraceInfo, u"Talvik ConfigDbTask: Connected to data source: %s", dataSourceName_.text());
  } else {
    hostTrace(0, kHostTraceError, u"Talvik ConfigDbTask: Could not connect to data source: %s",
              dataSourceName_.text());
    hostTrace(0, kHostTraceError, u"Talvik ConfigDbTask: Native ODBC error [%d] [%s]",
              connection_->getLastNativeError(), orEmpty(connection_->getLastErrorText()));
  }
  hostSetConnectionInfo(name_.text(), dataSourceName_.text(), connection_->getServerName());
  hostSetConnectionStatus(name_.text(), connected == 1 ? 1u : 0u);
  return 1;
}

Connection* ConfigDbTask::getConnection() {
  if (connection_ != nullptr) return connection_.get();
  if (enabled_ != 0) {
    hostTrace(0, kHostTraceError, u"Talvik ConfigDbTask: Invalid connection requested !");
    clearValid();
  }
  return nullptr;
}

int32_t ConfigDbTask::init() {
  if (connection_ == nullptr) {
    hostTrace(0, kHostTraceError, u"Talvik ConfigDbTask: Could not init invalid connection to: %s", name_.text());
    clearValid();
    return 0;
  }
  connection_->setInitStatement(initStatement_.text());
  if (enabled_ != 0 && connection_->getConnectionHandle() == SQL_NULL_HANDLE) {
    // The first connect failed: a server that is still starting must not
    // cost the task for good.  The connection keeps the statement and the
    // reconnect runs it.
    initPending_.store(true);
    hostTrace(0, kHostTraceInfo, u"Talvik ConfigDbTask: Init string kept for the first connect to: %s !",
              name_.text());
    return 1;
  }
  if (connection_->executeInitStatement() == 1) {
    hostTrace(0, kHostTraceInfo, u"Talvik ConfigDbTask: Init string executed: %s !",
              connection_->getInitStatement());
    return 1;
  }
  hostTrace(0, kHostTraceError,
            u"Talvik ConfigDbTask: Could not execute init statement: %s. The task is invalidated and all "
            u"corresponding actions.",
            connection_->getInitStatement());
  clearValid();
  return 0;
}

}  // namespace talvik
