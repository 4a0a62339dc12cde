// placement_time - how long placing values into a statement takes, for each
// server's readings.  First a firing's usual statement (three placeholders,
// short values) in microseconds per firing, the cost the readings add to
// every firing; then one long value: a 1 MiB text (ASCII, quotes and
// backslashes, characters past ASCII), inside the template's literal and as
// a literal of its own, and the 200,000 start markers that once kept the
// firing thread busy for half a minute, as the median and the slowest of a
// few runs in milliseconds (the goal: at most 50 ms for a 1 MiB value).
//
//   placement_time [runs]   (default 9)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/config_db_trigger_action.h"
#include "sqltext/sql_session.h"

namespace {

using talvik::ConfigDbTriggerAction;
using talvik::DatabaseKind;
using talvik::SqlServer;
using talvik::SqlSession;

// Times how ConfigDbTriggerAction turns placeholders into SQL literals, under one SqlSession per
// server. main() builds the texts and sessions once and then prints three tables: a short
// statement placed many times on one action, single large values through placeOnce(), which makes
// a new action for each run, and statements with thousands of placeholders. A placement follows
// the same order throughout: set the statement, open a PlacementScope, set the session, then
// replace each placeholder. The action and the strings its values hold are released after the
// clock has been read.
constexpr const char16_t* kP = u"#%-ItemValue%Plant.A-%#";

struct Server {
  const char* name;
  SqlSession session;
};

// Starts from the defaults of the kind and overrides the rest. The server is passed separately
// because the kind alone does not tell servers apart: PostgreSQL and SQLite both come in as
// Generic.
SqlSession session(DatabaseKind kind, SqlServer server, bool backslashes) {
  SqlSession s = SqlSession::forKind(kind);
  s.server = server;
  s.backslashEscapes = backslashes;
  s.characterSet = "utf8mb4";
  return s;
}

// The milliseconds of one placement, with a firing's placement around it.
double placeOnce(const std::u16string& statement, const std::u16string& text, const SqlSession& s, bool* written) {
  ConfigDbTriggerAction* action = new ConfigDbTriggerAction();
  action->setStatement(statement.c_str());
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  // Made before the clock starts, so copying a 1 MiB text into the BSTR is not counted. The
  // variant owns the copy until VariantClear below.
  value.u.bstrVal = SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()));
  const auto start = std::chrono::steady_clock::now();
  {
    // The scope sits in a block of its own so that its destructor runs before the end time is
    // taken; opening and closing it are both part of the figure.
    ConfigDbTriggerAction::PlacementScope placement(*action);
    action->setSqlSession(s);
    action->replaceBySqlLiteral(kP, &value, u"", 0, s.kind, 0, 1);
    *written = !action->placementRefused() && !action->holdsUnwrittenPlaceholder();
  }
  const auto end = std::chrono::steady_clock::now();
  VariantClear(&value);
  action->release();
  return std::chrono::duration<double, std::milli>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number makes atoi return 0, which is raised to 1: the median and maximum
  // below need at least one time.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  constexpr size_t kMiB = 1 << 20;
  std::u16string ascii;
  std::u16string quoting;
  std::u16string wide;
  // Needs no resize below: it grows by three units at a time and stops at exactly 600,000, which
  // is 200,000 whole markers.
  std::u16string markers;
  while (ascii.size() < kMiB) ascii += u"Tank 17 level ok; ";
  while (quoting.size() < kMiB) quoting += u"it's a \"quote\" -- /* not */ C:\\temp ";
  while (wide.size() < kMiB) wide += u"Gr\u00FC\u00DFe \u20AC \u8868 \U0001F600 ";
  while (markers.size() < 3 * 200000) markers += u"#%-";
  // The loops append whole phrases and overshoot, so each text is cut to 1,048,576 UTF-16 units.
  // The size counts units, not bytes.
  ascii.resize(kMiB);
  quoting.resize(kMiB);
  wide.resize(kMiB);

  const Server servers[] = {
      {"Generic (any server)", SqlSession::forKind(DatabaseKind::Generic)},
      {"MySQL", session(DatabaseKind::MySql, SqlServer::kMySql, true)},
      {"PostgreSQL", session(DatabaseKind::Generic, SqlServer::kPostgreSql, false)},
      {"SQLite", session(DatabaseKind::Generic, SqlServer::kSqlite, false)},
      {"SQL Server", session(DatabaseKind::SqlServer, SqlServer::kSqlServer, false)},
      {"Oracle", session(DatabaseKind::Oracle, SqlServer::kOracle, false)},
  };
  struct Value {
    const char* name;
    const std::u16string* text;
  };
  const Value values[] = {{"1 MiB ASCII", &ascii},
                          {"1 MiB quotes, comments, backslashes", &quoting},
                          {"1 MiB past ASCII", &wide},
                          {"200,000 start markers", &markers}};
  // The same placeholder in two positions: here it stands bare and the value has to bring its own
  // quotes, while below it lies inside a quoted literal that the template has already opened.
  const std::u16string inCode = std::u16string(u"INSERT INTO log (k, v) VALUES (1, ") + kP + u")";
  const std::u16string inLiteral = std::u16string(u"UPDATE log SET v = 'note: ") + kP + u"' WHERE k = 1";

  // A short statement with three placeholders, as the examples write them.
  constexpr const char16_t* kA = u"#%-ItemValue%Line1.Setpoint-%#";
  constexpr const char16_t* kB = u"#%-ItemValue%Line1.Running-%#";
  constexpr const char16_t* kC = u"#%-ItemTimestampMS-%#";
  const std::u16string usual = std::u16string(u"INSERT INTO talvik_example_log (line, setpoint, running, logged_at) "
                                              u"VALUES ('Line1', ") + kA + u", " + kB + u", " + kC + u")";
  std::printf("%-22s %s\n", "server", "usual firing: 3 placeholders, us per firing");
  for (const Server& server : servers) {
    constexpr int kFirings = 20000;
    VARIANT number;
    VariantInit(&number);
    number.vt = VT_R8;
    number.u.dblVal = 21.5;
    VARIANT flag;
    VariantInit(&flag);
    // VARIANT_TRUE is -1, not 1.
    flag.vt = VT_BOOL;
    flag.u.boolVal = -1;
    VARIANT stamp;
    VariantInit(&stamp);
    stamp.vt = VT_BSTR;
    stamp.u.bstrVal = SysAllocString(u"2024-05-06 07:08:09.250");
    ConfigDbTriggerAction* action = new ConfigDbTriggerAction();
    // Set once for all firings. The loop never sets the statement again, so each firing depends on
    // the reset() of the one before to have placeholders to fill.
    action->setStatementTemplate(usual.c_str());
    action->setStatement(usual.c_str());
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFirings; ++i) {
      ConfigDbTriggerAction::PlacementScope placement(*action);
      // The pairs hold pointers to the variants above, so each firing reuses the same three values
      // and the loop allocates none of its own.
      for (auto [placeholder, value] : {std::pair{kA, &number}, std::pair{kB, &flag}, std::pair{kC, &stamp}}) {
        action->setSqlSession(server.session);
        action->replaceBySqlLiteral(placeholder, value, u"", 0, server.session.kind, 0, 1);
      }
      // Counted in the time, and run while the scope is still open, since the scope lasts to the
      // end of the loop body.
      action->reset();
    }
    // The total for all firings, divided when printed: 50,000 us over 20,000 firings shows as
    // 2.50.
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-22s %.2f\n", server.name, us / kFirings);
    VariantClear(&stamp);
    action->release();
  }
  std::printf("\n%-22s %-38s %-9s %10s %10s %s\n", "server", "value", "where", "median ms", "max ms", "written");
  for (const Server& server : servers) {
    for (const Value& value : values) {
      for (const auto& [where, statement] : {std::pair{"code", &inCode}, std::pair{"literal", &inLiteral}}) {
        std::vector<double> times;
        bool written = false;
        // Each run overwrites written, so the last column tells the outcome of the final run only.
        for (int i = 0; i < runs; ++i) times.push_back(placeOnce(*statement, *value.text, server.session, &written));
        std::sort(times.begin(), times.end());
        // After sorting, the middle entry is the median: index 4 of 9 runs. With an even number it
        // is the upper of the middle two, index 2 of 4.
        std::printf("%-22s %-38s %-9s %10.2f %10.2f %s\n", server.name, value.name, where, times[times.size() / 2],
                    times.back(), written ? "yes" : "refused");
      }
    }
  }

  // Many placeholders: one firing's placement of all of them.
  std::u16string hundred;
  while (hundred.size() < 100) hundred += u"it's level 17 of tank 4; ";
  // The phrase has 25 units, so four copies already make 100; the cut matters only if the phrase
  // changes.
  hundred.resize(100);
  std::printf("\n%-22s %12s %14s %14s %s\n", "server", "placeholders", "first ms", "later ms", "written");
  for (const Server& server : servers) {
    for (const size_t count : {size_t{1000}, size_t{2000}, size_t{4000}}) {
      std::vector<std::u16string> names;
      std::u16string statement = u"INSERT INTO log VALUES (";
      for (size_t i = 0; i < count; ++i) {
        const std::string number = std::to_string(i);
        // The digits are plain ASCII, so widening them one by one is correct. The closing "-%#"
        // keeps the name for tank 1 from being the beginning of the name for tank 10.
        names.push_back(u"#%-ItemValue%Plant.Tank" + std::u16string(number.begin(), number.end()) + u"-%#");
        statement += (i > 0 ? u", " : u"") + names.back();
      }
      statement += u")";
      VARIANT value;
      VariantInit(&value);
      value.vt = VT_BSTR;
      value.u.bstrVal = SysAllocStringLen(hundred.data(), static_cast<uint32_t>(hundred.size()));
      ConfigDbTriggerAction* action = new ConfigDbTriggerAction();
      action->setStatementTemplate(statement.c_str());
      action->setStatement(statement.c_str());
      std::vector<double> times;
      bool written = false;
      // At least two runs, because the first is reported apart and the median of the later ones
      // needs an entry.
      for (int run = 0; run < std::max(runs, 2); ++run) {
        const auto start = std::chrono::steady_clock::now();
        {
          ConfigDbTriggerAction::PlacementScope placement(*action);
          for (const std::u16string& name : names) {
            action->setSqlSession(server.session);
            action->replaceBySqlLiteral(name.c_str(), &value, u"", 0, server.session.kind, 0, 1);
          }
          // The length check guards against a statement left as it was. A name has at most 30
          // units, the value 100, so placing the values must make the statement longer.
          written = !action->placementRefused() && !action->holdsUnwrittenPlaceholder() &&
                    action->statement().length() > statement.size();
        }
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        // Outside the measured time here, unlike in the short-statement loop, but still needed
        // before the next run places into the same action.
        action->reset();
      }
      // Taken while the times are still in run order; only the copy without the first entry is
      // sorted.
      const double first = times.front();
      std::vector<double> later(times.begin() + 1, times.end());
      std::sort(later.begin(), later.end());
      std::printf("%-22s %12zu %14.2f %14.2f %s\n", server.name, count, first, later[later.size() / 2],
                  written ? "yes" : "refused");
      VariantClear(&value);
      action->release();
    }
  }
  return 0;
}
