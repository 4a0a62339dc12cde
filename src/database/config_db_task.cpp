#include "database/config_db_task.h"

#include <algorithm>
#include <new>
#include <string>
#include <string_view>

#include "config/config_date_time_formater.h"
#include "database/connection.h"
#include "database/helper.h"
#include "database/odbc_result.h"
#include "hostlink/host_interface.h"
#include "hostlink/published_texts.h"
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

namespace {

bool isHexDigit(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f'); }

// Whether a password field has the form talvik-password writes: pairs of
// hexadecimal digits for whole cipher blocks of 8 bytes and a last byte,
// the padding count, of 0 to 7.  A password typed into the field as it is
// deciphers to an empty password or to garbage, and the server's answer
// ("using password: NO", or a refusal) does not say why.
bool isEncipheredPasswordField(std::u16string_view field) {
  if (field.size() % 2 != 0 || field.size() / 2 % 8 != 1) return false;
  for (char16_t c : field) {
    if (!isHexDigit(c)) return false;
  }
  const std::string last = Helper::hexToBytes(std::string(field.end() - 2, field.end()));
  const auto padding = static_cast<int8_t>(static_cast<unsigned char>(last[0]));
  return padding >= 0 && padding <= 7;
}

}  // namespace

void ConfigDbTask::setPassword(const char16_t* enciphered) {
  if (enciphered == nullptr) return;
  const std::u16string_view field(enciphered);
  if (!field.empty() && !isEncipheredPasswordField(field)) {
    // The field itself is never shown: it may be the clear password.  The
    // connection still uses what the field deciphers to, as before.
    hostTrace(0, kHostTraceWarning, published::kTracePasswordNotEnciphered, name_.text());
  }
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
    hostTraceText(0, kHostTraceError, published::kTraceTaskNotValidated.utf16());
    return 0;
  }
  // A data source is the only way to a database: a type that names a
  // product instead is refused, and the product is found from the data
  // source's driver.
  if (connectionType_.find(u"DSN") < 0) {
    hostTrace(0, kHostTraceError, published::kTraceConnectionTypeInvalid, connectionType_.text());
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
    hostTrace(0, kHostTraceInfo, published::kTraceTaskConnected, dataSourceName_.text());
  } else {
    hostTrace(0, kHostTraceError, published::kTraceTaskConnectFailed, dataSourceName_.text());
    hostTrace(0, kHostTraceError, published::kTraceTaskNativeError, connection_->getLastNativeError(),
              orEmpty(connection_->getLastErrorText()));
  }
  hostSetConnectionInfo(name_.text(), dataSourceName_.text(), connection_->getServerName());
  hostSetConnectionStatus(name_.text(), connected == 1 ? 1u : 0u);
  return 1;
}

Connection* ConfigDbTask::getConnection() {
  if (connection_ != nullptr) return connection_.get();
  if (enabled_ != 0) {
    hostTrace(0, kHostTraceError, published::kTraceConnectionRequestInvalid);
    clearValid();
  }
  return nullptr;
}

int32_t ConfigDbTask::init() {
  if (connection_ == nullptr) {
    hostTrace(0, kHostTraceError, published::kTraceInitOnInvalidConnection, name_.text());
    clearValid();
    return 0;
  }
  connection_->setInitStatement(initStatement_.text());
  if (enabled_ != 0 && connection_->getConnectionHandle() == SQL_NULL_HANDLE) {
    // The first connect failed: a server that is still starting must not
    // cost the task for good.  The connection keeps the statement and the
    // reconnect runs it.
    initPending_.store(true);
    hostTrace(0, kHostTraceInfo, published::kTraceInitKept, name_.text());
    return 1;
  }
  if (connection_->executeInitStatement() == 1) {
    hostTrace(0, kHostTraceInfo, published::kTraceTaskInitExecuted, connection_->getInitStatement());
    return 1;
  }
  if (connection_->initLostTheLink()) {
    hostTrace(0, kHostTraceError, published::kTraceTaskNativeError, connection_->getInitNativeError(),
              connection_->getInitErrorText());
    initPending_.store(true);
    hostTrace(0, kHostTraceInfo, published::kTraceInitKept, name_.text());
    hostSetConnectionStatus(name_.text(), 0);
    return 1;
  }
  hostTrace(0, kHostTraceError, published::kTraceInitFailedTaskInvalidated, connection_->getInitStatement());
  clearValid();
  return 0;
}

}  // namespace talvik
