// support/config_lines.h - what the tests of configuration lines and
// database tasks share, with or without a server: building DBR lines, the
// stored form of a password, and the plug-in's core (linked into the test
// program) reporting to a test host, so that a test can look at the tasks
// and actions a text made while the host records every callback.
#ifndef TALVIK_TESTS_SUPPORT_CONFIG_LINES_H_
#define TALVIK_TESTS_SUPPORT_CONFIG_LINES_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "hostlink/host_interface.h"
#include "config/parser_instance.h"
#include "execution/manager_instance.h"
#include "config/config_db_parser.h"
#include "boundary/task_registry.h"
#include "config/config_trigger_item.h"
#include "database/config_db_task.h"
#include "database/helper.h"
#include "testhost/test_host.h"
#include "platform/utf.h"

namespace talvik::testing {

inline std::string u8(const char16_t* text) { return platform::utf16ToUtf8(text != nullptr ? text : u""); }
inline std::string u8(const std::u16string& text) { return platform::utf16ToUtf8(text); }
inline std::u16string u16(const std::string& text) { return platform::utf8ToUtf16(text); }

// The eleven fields of a DBR line, with the values most tests want.
struct DbLine {
  std::string name = "Conn1";
  std::string type = "ODBC DSN";
  std::string address = "dbhost:3306";
  std::string dataSource = "TalvikNoSuchSource";
  std::string user = "user1";
  std::string password;  // the stored (enciphered) form
  std::string separator = ";";
  std::string option;
  std::string format = "YYYY-mm-dd HH:MM:SS";
  std::string zone = "utc";
  std::string enabled = "TRUE";

  // The rest of the line after "DBR" and its TAB.
  std::string rest() const {
    return testhost::tabbed({name, type, address, dataSource, user, password, separator, option, format, zone,
                             enabled});
  }
  std::string line() const { return "DBR\t" + rest() + "\n"; }
  // The rest as the parser echoes it: the password field as ***.
  std::string shown() const {
    return testhost::tabbed({name, type, address, dataSource, user, password.empty() ? "" : "***", separator,
                             option, format, zone, enabled});
  }
  // As a line of the wrong shape is shown: every field from the user name on
  // is hidden, since the password may have moved.
  std::string shownMisshapen() const {
    const auto hide = [](const std::string& field) { return field.empty() ? std::string() : std::string("***"); };
    return testhost::tabbed({name, type, address, dataSource, hide(user), hide(password), hide(separator),
                             hide(option), hide(format), hide(zone), hide(enabled)});
  }
};

// The stored form of a clear password, as the password tool writes it.
inline std::string storedPassword(const std::string& clear) {
  return u8(Helper::encipherPassword(u16(clear)));
}

// The core of the plug-in linked into this program, reporting through the
// test host's callback table.  Parser and connection manager are the core's
// own singletons; they and the table are given up again at the end.
//
// The initialisation count says the core is initialised meanwhile, as
// OCTInitialize would leave it, so that the work of the entry points
// (removeTask, fireTrigger) runs when a test calls it directly.
class CoreOnHost {
 public:
  explicit CoreOnHost(testhost::TestHost& host) : CoreOnHost(host, host.callbacks()) {}
  CoreOnHost(testhost::TestHost& host, const HostCallbacks& table) {
    (void)host;
    copyHostCallbacks(&table);
    initCount.fetch_add(1);
  }
  ~CoreOnHost() {
    releaseConnectionManager();
    releaseParser();
    clearHostCallbacks();
    initCount.fetch_sub(1);
  }
  CoreOnHost(const CoreOnHost&) = delete;
  CoreOnHost& operator=(const CoreOnHost&) = delete;

  ConfigDbParser& parser() { return *getParser(); }
  int32_t parse(const std::string& text, ConfigTriggerItem* trigger = nullptr) {
    return getParser()->parse(u16(text).c_str(), trigger);
  }
  // The registered task of that name with a reference (released by the
  // holder), or null.
  ConfigDbTask* task(const std::string& name) { return getParser()->findTask(u16(name).c_str()); }
  uint32_t taskCount() { return getParser()->tasks().count(); }
};

// Holds a counted reference and gives it back.
template <typename T>
class Held {
 public:
  explicit Held(T* object) : object_(object) {}
  ~Held() {
    if (object_ != nullptr) object_->release();
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_;
};

// Trace lines of the host, filtered.
inline std::vector<testhost::TraceRecord> tracesWithPrefix(const testhost::TestHost& host,
                                                            const std::string& prefix) {
  std::vector<testhost::TraceRecord> out;
  for (const testhost::TraceRecord& r : host.traces()) {
    if (r.text.rfind(prefix, 0) == 0) out.push_back(r);
  }
  return out;
}

inline bool hasTrace(const testhost::TestHost& host, uint32_t level, const std::string& text) {
  for (const testhost::TraceRecord& r : host.traces()) {
    if (r.context == 0 && r.level == level && r.text == text) return true;
  }
  return false;
}

inline size_t countTrace(const testhost::TestHost& host, const std::string& text) {
  std::vector<std::string> texts = host.traceTexts();
  return static_cast<size_t>(std::count(texts.begin(), texts.end(), text));
}

// Whether any trace line holds the text.
inline bool anyTraceContains(const testhost::TestHost& host, const std::string& part) {
  for (const std::string& t : host.traceTexts()) {
    if (t.find(part) != std::string::npos) return true;
  }
  return false;
}

}  // namespace talvik::testing

#endif  // TALVIK_TESTS_SUPPORT_CONFIG_LINES_H_
