// bench_settings.h - what the benchmarks read of the test servers'
// environment (scripts/db/env.sh), and the DBR line of a connection to one
// of its data sources with the test account.
#ifndef TALVIK_BENCH_BENCH_SETTINGS_H_
#define TALVIK_BENCH_BENCH_SETTINGS_H_

#include <cstdlib>
#include <string>

#include "database/helper.h"
#include "platform/utf.h"

namespace bench {

// The variable's value, or fallback when it is unset or empty.
inline std::string env(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != 0 ? value : fallback;
}

// A DBR line naming the connection name on the data source, logged in as
// the test account with its password stored enciphered.
inline std::string dbLine(const std::string& name, const std::string& dataSource) {
  const std::string stored = talvik::platform::utf16ToUtf8(
      talvik::Helper::encipherPassword(talvik::platform::utf8ToUtf16(env("TALVIK_DB_PASSWORD", ""))));
  return "DBR\t" + name + "\tODBC DSN\tlocalhost\t" + dataSource + "\t" + env("TALVIK_DB_USER", "talvik") + "\t" +
         stored + "\t;\t\tYYYY-mm-dd HH:MM:SS\tutc\tTRUE\n";
}

}  // namespace bench

#endif  // TALVIK_BENCH_BENCH_SETTINGS_H_
