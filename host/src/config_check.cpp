// config_check.cpp - the configuration check.
#include "config_check.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "conditions.h"
#include "host_items.h"
#include "host_listener.h"
#include "odbc_sources.h"
#include "plugin_texts.h"
#include "reference_host.h"

namespace talvik::host {

namespace {

// Everything the plug-in said while the tasks were added, in order.
struct Event {
  enum class Kind { Trace, HostMessage, ConnectionInfo, ConnectionStatus, ActionCreated } kind;
  uint32_t level = 0;
  std::string text;  // trace text or host message
  std::string connection;
  std::string name;  // data source, or action name
  std::string server;
  uint32_t number = 0;  // status, or action kind
};

class Recorder final : public HostListener {
 public:
  void onTrace(uint32_t /*context*/, uint32_t level, const std::string& text) override {
    add({Event::Kind::Trace, level, text, {}, {}, {}, 0});
  }
  void onHostMessage(const std::string& text) override { add({Event::Kind::HostMessage, 1, text, {}, {}, {}, 0}); }
  void onConnectionInfo(const std::string& connection, const std::string& dataSource,
                        const std::string& server) override {
    add({Event::Kind::ConnectionInfo, 2, {}, connection, dataSource, server, 0});
  }
  void onConnectionStatus(const std::string& connection, bool connected) override {
    add({Event::Kind::ConnectionStatus, 2, {}, connection, {}, {}, connected ? 1u : 0u});
  }
  void onActionCreated(const std::string& connection, const std::string& action, uint32_t kind) override {
    add({Event::Kind::ActionCreated, 2, {}, connection, action, {}, kind});
  }

  std::vector<Event> take() {
    std::lock_guard<std::mutex> guard(lock_);
    return std::exchange(events_, {});
  }

 private:
  void add(Event e) {
    std::lock_guard<std::mutex> guard(lock_);
    events_.push_back(std::move(e));
  }
  std::mutex lock_;
  std::vector<Event> events_;
};

bool startsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// What a trace event says about the reading of a text.
TraceMark markOf(const Event& e) { return e.kind == Event::Kind::Trace ? traceMarkOf(e.text) : TraceMark::None; }

// Whether the event is the reader's closing line of a DBR, SQL2 or INIT line.
bool closesLine(const Event& e) {
  const TraceMark mark = markOf(e);
  return mark == TraceMark::LineAccepted || mark == TraceMark::LineRefused;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::vector<std::string> splitTabs(const std::string& text) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t tab = text.find('\t', start);
    fields.push_back(text.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  // A TAB at the end makes no field of its own.
  if (fields.size() > 1 && fields.back().empty()) fields.pop_back();
  return fields;
}

// A line as the plug-in's reader sees it.
struct Line {
  enum class Kind { Empty, Comment, Read, Ignored } kind = Kind::Empty;
  uint32_t number = 0;
  std::string keyword;  // upper case
  std::string rest;     // after the TAB that follows the keyword
  std::string why;      // for ignored lines
};

// The keywords the reader knows but the database plug-in skips.
constexpr const char* kSkippedKeywords[] = {
    "DB", "SQL", "CONDITION", "FILE_TIMEFORMAT", "FILE", "TEXT", "FILEHEADER", "FILEFOOTER", "PROC", "PROCDATA",
    "LOCALE", "COPY", "TIMEFORMAT_STORE", "SQL_COMMANDSTORE", "SQL_TIMESTAMPFORMAT", "STOREANDFORWARD",
    "STORE_MAXITEMCHANGES", "STORE_MAXFILESIZE", "STORE_FOLDER", "STORE_FILEBASENAME", "STORE_ROLLOVERVALUES",
    "FORWARD", "FORWARD_MAXCHANGES", "FORWARD_PACKED_DATA_CHANGES", "FORWARD_CYCLE_TIME", "STORE", "MODIFIER",
    "FILE_TIMESTAMPFORMAT", "REST", "REST_PROXY", "REST_REQ_PROC", "REST_TIMEFORMAT", "REST_TIMESTAMPFORMAT",
    "REST_REQ", "NOSQL", "NOSQL_PROXY", "NOSQL_REQ_PROC", "NOSQL_TIMEFORMAT", "NOSQL_TIMESTAMPFORMAT", "NOSQL_REQ"};

std::vector<Line> linesOf(const std::string& text, bool actionText) {
  std::vector<Line> lines;
  size_t start = 0;
  uint32_t number = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string raw = text.substr(start, end - start);
    start = end + 1;
    Line line;
    line.number = ++number;
    size_t first = raw.find_first_not_of('\t');
    if (first == std::string::npos || raw[first] == '\r') {
      lines.push_back(line);
      continue;
    }
    size_t stop = raw.find_first_of("\t\r", first);
    std::string word = raw.substr(first, stop == std::string::npos ? std::string::npos : stop - first);
    line.keyword = upper(word);
    if (word[0] == '#') {
      line.kind = Line::Kind::Comment;
    } else if (line.keyword == "DBR" || line.keyword == "SQL2" || line.keyword == "INIT" || line.keyword == "SQL_INIT") {
      if (stop == std::string::npos || raw[stop] != '\t') {
        line.kind = Line::Kind::Ignored;
        line.why = word + " without fields";
      } else if (line.keyword == "SQL2" && !actionText) {
        line.kind = Line::Kind::Ignored;
        line.why = "SQL2 lines are read from a trigger's actions, not from the configuration";
      } else {
        line.kind = Line::Kind::Read;
        size_t cr = raw.find('\r', stop + 1);
        line.rest = raw.substr(stop + 1, cr == std::string::npos ? std::string::npos : cr - stop - 1);
      }
    } else {
      line.kind = Line::Kind::Ignored;
      bool known = std::find(std::begin(kSkippedKeywords), std::end(kSkippedKeywords), line.keyword) !=
                   std::end(kSkippedKeywords);
      line.why = known ? word + " lines are not read by the database plug-in" : "unknown keyword " + word;
    }
    lines.push_back(line);
  }
  return lines;
}

// The host's own count of a refused line's fields, when the plug-in gave
// no reason of its own.
std::string fieldHint(const Line& line) {
  std::string rest = line.rest;
  if (line.keyword != "SQL2") rest.erase(std::remove(rest.begin(), rest.end(), '"'), rest.end());
  std::vector<std::string> f = splitTabs(rest);
  const std::string count = std::to_string(f.size()) + (f.size() == 1 ? " field" : " fields");
  if (line.keyword == "DBR") {
    if (f.size() != 11) {
      return "the line has " + count + " after DBR; a DBR line has 11: name, type, address, data source, user, "
             "password, array separator, bool option, date and time format, time zone, enabled";
    }
    if (f[0].empty() || f[1].empty()) return "the connection name and the connection type must not be empty";
  } else if (line.keyword == "SQL2") {
    if (f.size() < 3) {
      return "the line has " + count + " after SQL2; an action line has at least 3: condition, connection, action "
             "name (then kind, statement, items, -, enabled)";
    }
    if (f[1].empty() || f[2].empty()) return "the connection name and the action name must not be empty";
  } else {
    if (f.size() < 2 || f[0].empty() || f[1].empty()) {
      return "an init line has 2 fields, the connection name and the statement, neither empty";
    }
    if (startsWith(f[1], "##DISABLED##")) return "the statement begins with ##DISABLED##";
  }
  return {};
}

std::string firstField(const std::string& bracketed) {
  size_t open = bracketed.find('[');
  if (open == std::string::npos) return {};
  size_t end = bracketed.find_first_of("\t]", open + 1);
  return bracketed.substr(open + 1, end == std::string::npos ? std::string::npos : end - open - 1);
}

std::string describeKind(uint32_t kind) {
  switch (kind) {
    case 0: return "kind 0, a statement whose last row goes into the items";
    case 1: return "kind 1, a stored procedure or function call";
    case 3: return "kind 3, a statement whose items may be left out";
    default: return "kind " + std::to_string(kind) + ": the kind field is not 0, 1 or 2, so every run of it fails";
  }
}

class Checker {
 public:
  Checker(const Project& project, std::FILE* out) : project_(project), out_(out) {}

  // Reports one text; events are those of its parse, the closing line
  // included.  periodic: the trigger fires on a period (conditions unused).
  void report(const std::string& heading, const ProjectText& text, bool actionText, bool periodic,
              const std::vector<Event>& events) {
    std::fprintf(out_, "%s (%s)\n", heading.c_str(),
                 text.source.empty() ? ("written in " + project_.path + " at line " + std::to_string(text.line)).c_str()
                                     : text.source.c_str());
    size_t cursor = 0;
    for (const Line& line : linesOf(text.text, actionText)) {
      switch (line.kind) {
        case Line::Kind::Empty: break;
        case Line::Kind::Comment: say(line, "comment"); break;
        case Line::Kind::Ignored: say(line, "ignored: " + line.why); break;
        case Line::Kind::Read: readLine(line, periodic, events, &cursor); break;
      }
    }
    // What the plug-in said after its last line, warnings and errors only.
    for (; cursor < events.size(); ++cursor) {
      const Event& e = events[cursor];
      if ((e.kind == Event::Kind::Trace || e.kind == Event::Kind::HostMessage) && e.level <= 1 &&
          markOf(e) != TraceMark::TextParsed) {
        std::fprintf(out_, "      %s\n", e.text.c_str());
      }
    }
  }

  int refused() const { return refused_; }

 private:
  void say(const Line& line, const std::string& what) {
    std::fprintf(out_, "  line %u: %s\n", line.number, what.c_str());
  }

  void readLine(const Line& line, bool periodic, const std::vector<Event>& events, size_t* cursor) {
    std::vector<const Event*> details;
    const Event* closing = nullptr;
    for (; *cursor < events.size(); ++*cursor) {
      const Event& e = events[*cursor];
      if (closesLine(e)) {
        closing = &e;
        ++*cursor;
        break;
      }
      details.push_back(&e);
    }
    if (closing == nullptr) {
      say(line, "the plug-in did not report this line");
      ++refused_;
      return;
    }
    auto traceDetails = [&](uint32_t maxLevel) {
      for (const Event* e : details) {
        if ((e->kind == Event::Kind::Trace || e->kind == Event::Kind::HostMessage) && e->level <= maxLevel) {
          std::fprintf(out_, "      %s\n", e->text.c_str());
        }
      }
    };
    if (markOf(*closing) == TraceMark::LineRefused) {
      say(line, "refused");
      ++refused_;
      traceDetails(2);
      std::fprintf(out_, "      %s\n", closing->text.c_str());
      bool ownReason = std::any_of(details.begin(), details.end(), [](const Event* e) {
        return e->kind == Event::Kind::Trace && e->level <= 1;
      });
      std::string hint = ownReason ? std::string() : fieldHint(line);
      if (!hint.empty()) std::fprintf(out_, "      (%s)\n", hint.c_str());
      return;
    }
    const std::string name = firstField(closing->text);
    if (line.keyword == "DBR") {
      std::string dataSource;
      std::string status = "disabled, no connection is made";
      for (const Event* e : details) {
        if (e->kind == Event::Kind::ConnectionInfo) dataSource = e->name;
        if (e->kind == Event::Kind::ConnectionStatus) status = e->number != 0 ? "connected" : "not connected";
      }
      say(line, "connection " + name + (dataSource.empty() ? "" : ", data source " + dataSource) + ": " + status);
    } else if (line.keyword == "SQL2") {
      const Event* created = nullptr;
      for (const Event* e : details) {
        if (e->kind == Event::Kind::ActionCreated) created = e;
      }
      if (created == nullptr) {
        std::vector<std::string> f = splitTabs(line.rest);
        say(line, "action " + (f.size() > 2 ? f[2] : std::string()) + " on " + (f.size() > 1 ? f[1] : std::string()) +
                      ": disabled, not added to the trigger");
      } else {
        say(line, "action " + created->name + " on " + created->connection + ", " + describeKind(created->number));
        conditionRemark(line, periodic);
      }
    } else {
      say(line, "init statement of " + name);
    }
    traceDetails(2);
  }

  // The condition field of an action: the host evaluates it when the
  // plug-in asks, which it does only for a trigger fired by changed items.
  void conditionRemark(const Line& line, bool periodic) {
    std::vector<std::string> f = splitTabs(line.rest);
    const std::string condition = f.empty() ? std::string() : f[0];
    if (condition.find_first_not_of(" \t") == std::string::npos) return;
    if (periodic) {
      std::fprintf(out_, "      (its condition \"%s\" is never asked: the trigger fires on a period)\n",
                   condition.c_str());
      return;
    }
    std::string problem = conditionProblem(condition, [this](const std::string& n) -> std::optional<VARTYPE> {
      for (const ProjectItem& item : project_.items) {
        if (item.name == n) return item.type;
      }
      return std::nullopt;
    });
    if (!problem.empty()) {
      std::fprintf(out_, "      refused by the host: its condition \"%s\" cannot be evaluated: %s\n", condition.c_str(),
                   problem.c_str());
      ++refused_;
    }
  }

  const Project& project_;
  std::FILE* out_;
  int refused_ = 0;
};

// Splits the events of one OCTAddTask into one run per parsed text: the
// configuration first, then each trigger's actions.
std::vector<std::vector<Event>> perText(std::vector<Event> events) {
  std::vector<std::vector<Event>> texts(1);
  for (Event& e : events) {
    const bool closing = markOf(e) == TraceMark::TextParsed;
    texts.back().push_back(std::move(e));
    if (closing) texts.emplace_back();
  }
  return texts;
}

}  // namespace

ExitStatus checkProject(const Project& project, Plugin& plugin, std::FILE* out) {
  Recorder recorder;
  HostItems items;
  addProjectItems(project, items);
  ReferenceHost host(plugin, items, recorder);
  Checker checker(project, out);

  std::fprintf(out, "check of %s\n", project.path.c_str());
  host.initialize();
  for (const ProjectTask& task : project.tasks) {
    ReferenceHost::AddedTask added = host.addTask(task);
    std::vector<std::vector<Event>> texts = perText(recorder.take());
    if (added.result != 0) {
      std::fprintf(out, "task %u: OCTAddTask refused the task (0x%08X)\n", task.id, static_cast<uint32_t>(added.result));
      checker.report("task " + std::to_string(task.id) + ", configuration", task.configuration, false, false, {});
      continue;
    }
    checker.report("task " + std::to_string(task.id) + ", configuration", task.configuration, false, false,
                   texts.empty() ? std::vector<Event>() : texts[0]);
    for (size_t i = 0; i < task.triggers.size(); ++i) {
      const ProjectTrigger& trigger = task.triggers[i];
      checker.report("trigger " + std::to_string(trigger.key) + " \"" + trigger.name + "\" of task " +
                         std::to_string(task.id) + ", actions",
                     trigger.actions, true, trigger.periodSeconds > 0,
                     i + 1 < texts.size() ? texts[i + 1] : std::vector<Event>());
    }
  }

  std::fprintf(out, "data sources\n");
  std::vector<ConnectionState> connections = host.connections();
  if (connections.empty()) std::fprintf(out, "  none tried\n");
  for (const ConnectionState& c : connections) {
    DataSourceInfo info = lookUpDataSource(c.dataSource);
    std::string where;
    if (info.system) {
      where = "driver " + info.driver + ", database kind " + info.kind;
    } else if (info.user) {
      where = "a user data source (driver " + info.driver + "): the plug-in takes it as Generic";
    } else {
      where = "not a data source the driver manager knows";
    }
    if (c.dataSource.size() >= 30) where += "; the name has 30 or more characters, which the plug-in cannot look up";
    std::string status = !c.connected ? "status unknown" : *c.connected ? "connected" : "not connected";
    std::fprintf(out, "  %s: data source %s, %s, server %s: %s\n", c.name.c_str(), c.dataSource.c_str(), where.c_str(),
                 c.server.empty() ? "(none)" : ("\"" + c.server + "\"").c_str(), status.c_str());
  }

  for (const ProjectTask& task : project.tasks) host.removeTask(task.id);
  host.terminate();
  recorder.take();

  const int refused = checker.refused();
  std::fprintf(out, "%s\n", refused == 0 ? "nothing refused"
                                         : (std::to_string(refused) + (refused == 1 ? " line" : " lines") + " refused")
                                               .c_str());
  std::fflush(out);
  return refused == 0 ? kExitSuccess : kExitFailed;
}

}  // namespace talvik::host
