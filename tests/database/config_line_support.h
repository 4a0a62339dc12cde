// database/config_line_support.h - configuration lines (support/config_lines.h)
// for the tests on the test servers: a DBR line for one of their data
// sources.
#ifndef TALVIK_TESTS_DATABASE_CONFIG_LINE_SUPPORT_H_
#define TALVIK_TESTS_DATABASE_CONFIG_LINE_SUPPORT_H_

#include <string>

#include "support/database_support.h"
#include "support/config_lines.h"

namespace talvik::testing {

// A DBR line for a data source of the test servers, with the test user and
// its stored password.
inline DbLine lineFor(const std::string& name, const std::u16string& dataSource) {
  DbLine line;
  line.name = name;
  line.dataSource = u8(dataSource);
  line.user = u8(settings().user);
  line.password = storedPassword(u8(settings().password));
  return line;
}

}  // namespace talvik::testing

#endif  // TALVIK_TESTS_DATABASE_CONFIG_LINE_SUPPORT_H_
