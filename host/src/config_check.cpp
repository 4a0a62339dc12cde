// config_check.cpp - the configuration check.
#include "config_check.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "action_lines.h"
#include "check_connection.h"
#include "check_reading.h"
#include "conditions.h"
#include "host_items.h"
#include "host_text.h"
#include "odbc_sources.h"
#include "placeholders.h"
#include "plugin_texts.h"
#include "check_statement.h"
#include "host_values.h"
#include "reference_host.h"
#include "stored_password.h"
#include "sqltext/sql_session.h"

namespace talvik::host {

namespace {

using checking::Event;
using checking::Line;
using checking::ReadLine;
using checking::ReadText;

// A text shorter than the prefix compares unequal, so no length check is needed.
bool startsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

std::string plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Joins names for a sentence: A, B and C become "A, B and C", two names "A and B", one stands
// alone.
std::string listed(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

std::string ordinal(size_t n) {
  const char* suffix = "th";
  // 11, 12 and 13 keep "th" in every hundred, so 112 gives "112th" while 22 gives "22nd".
  if (n % 100 < 11 || n % 100 > 13) {
    if (n % 10 == 1) suffix = "st";
    if (n % 10 == 2) suffix = "nd";
    if (n % 10 == 3) suffix = "rd";
  }
  return std::to_string(n) + suffix;
}

// The host's own count of a refused line's fields, when the plug-in gave
// no reason of its own.
std::string fieldHint(const Line& line) {
  std::vector<std::string> f = splitFields(line.rest, line.keyword != "SQL2");
  // A line with nothing after its keyword then counts as one empty field, and f[0] below is there
  // to read.
  if (f.empty()) f.emplace_back();
  const std::string count = plural(f.size(), "field", "fields");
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
    // The condition, f[0], may be empty: an empty condition holds.
    if (f[1].empty() || f[2].empty()) return "the connection name and the action name must not be empty";
  } else {
    if (f.size() < 2 || f[0].empty() || f[1].empty()) {
      return "an init line has 2 fields, the connection name and the statement, neither empty";
    }
    if (startsWith(f[1], "##DISABLED##")) return "the statement begins with ##DISABLED##";
  }
  // An empty answer means the host's count found nothing either, and reportRefused then prints no
  // hint.
  return {};
}

// Takes the text from the first "[" to the next TAB or "]": "[Main", TAB, "Sales]" gives "Main".
// Without a "[" the answer is empty; without an end it is the rest of the text.
std::string firstField(const std::string& bracketed) {
  size_t open = bracketed.find('[');
  if (open == std::string::npos) return {};
  size_t end = bracketed.find_first_of("\t]", open + 1);
  return bracketed.substr(open + 1, end == std::string::npos ? std::string::npos : end - open - 1);
}

// The number comes from the plug-in's ActionCreated callback, the field from the action line; a
// number not named here is shown with the field as written, so the reader sees what it was made
// from.
std::string describeKind(uint32_t kind, const std::string& kindField) {
  switch (kind) {
    case 0: return "kind 0, a statement whose last row goes into the items";
    case 1: return "kind 1, a stored procedure or function call";
    case 3: return "kind 3, a statement whose items may be left out";
    default: return "kind " + std::to_string(kind) + ", from the kind field \"" + kindField + "\"";
  }
}

DatabaseKind databaseKindOf(const std::string& kind) {
  if (kind == "MySql") return DatabaseKind::MySql;
  if (kind == "SqlServer") return DatabaseKind::SqlServer;
  if (kind == "Oracle") return DatabaseKind::Oracle;
  return DatabaseKind::Generic;
}

bool isTextColumn(short type) {
  switch (type) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_LONGVARCHAR: case SQL_WCHAR: case SQL_WVARCHAR: case SQL_WLONGVARCHAR:
      return true;
    default: return false;
  }
}

// The bits of an integer column type, 0 for any other type.
int integerBits(short type) {
  switch (type) {
    case SQL_BIT: return 1;
    case SQL_TINYINT: return 8;
    case SQL_SMALLINT: return 16;
    case SQL_INTEGER: return 32;
    case SQL_BIGINT: return 64;
    default: return 0;
  }
}

// The bits of an integer item type, 0 for any other.
int itemIntegerBits(VARTYPE type) {
  switch (type) {
    case VT_I1: case VT_UI1: return 8;
    case VT_I2: case VT_UI2: return 16;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: return 32;
    case VT_I8: case VT_UI8: return 64;
    default: return 0;
  }
}

// The decimal digits every value of an integer item type holds.
int itemIntegerDigits(int bits) { return bits == 8 ? 2 : bits == 16 ? 4 : bits == 32 ? 9 : 18; }

std::string sqlTypeName(const CheckConnection::Column& column) {
  switch (column.type) {
    case SQL_CHAR: return "text (CHAR)";
    case SQL_VARCHAR: return "text (VARCHAR)";
    case SQL_LONGVARCHAR: return "text (LONGVARCHAR)";
    case SQL_WCHAR: return "text (WCHAR)";
    case SQL_WVARCHAR: return "text (WVARCHAR)";
    case SQL_WLONGVARCHAR: return "text (WLONGVARCHAR)";
    case SQL_BIT: return "BIT";
    case SQL_TINYINT: return "TINYINT";
    case SQL_SMALLINT: return "SMALLINT";
    case SQL_INTEGER: return "INTEGER";
    case SQL_BIGINT: return "BIGINT";
    case SQL_REAL: return "REAL";
    case SQL_FLOAT: return "FLOAT";
    case SQL_DOUBLE: return "DOUBLE";
    case SQL_DECIMAL:
    case SQL_NUMERIC:
      return std::string(column.type == SQL_DECIMAL ? "DECIMAL" : "NUMERIC") + "(" + std::to_string(column.size) +
             "," + std::to_string(column.digits) + ")";
    default: return "of SQL type " + std::to_string(column.type);
  }
}

// Why a column of this type does not go into an item of that type as it is,
// or "".
std::string columnProblem(short column, size_t size, short digits, VARTYPE item) {
  if ((item & VT_ARRAY) != 0) return {};
  const int itemBits = itemIntegerBits(item);
  const bool numericItem = itemBits > 0 || item == VT_R4 || item == VT_R8 || item == VT_CY || item == VT_DECIMAL;
  if (isTextColumn(column)) {
    if (numericItem) return "a text that is not a number fails the read of the action";
    if (item == VT_BOOL) return "a text that is not a truth value fails the read of the action";
    return {};
  }
  const int bits = integerBits(column);
  const bool floating = column == SQL_REAL || column == SQL_FLOAT || column == SQL_DOUBLE;
  const bool exact = column == SQL_DECIMAL || column == SQL_NUMERIC;
  const std::string wider = "the column is wider than the item, so a value beyond what the item holds fails the read";
  if (itemBits > 0) {
    if (bits > itemBits || floating || (exact && digits > 0)) return wider;
    if (exact && static_cast<int>(size) - digits > itemIntegerDigits(itemBits)) return wider;
  } else if (item == VT_R4) {
    if (bits > 24 || column == SQL_DOUBLE || column == SQL_FLOAT || (exact && size > 7)) return wider;
  } else if (item == VT_R8) {
    if (bits > 53 || (exact && size > 15)) return wider;
  }
  return {};
}

// One task as the plug-in took it.
struct TaskCheck {
  const ProjectTask* task = nullptr;
  ReferenceHost::AddedTask added;
  // configuration and triggers hold pointers to these events, so the runs must not be changed once
  // readText has walked them.
  std::vector<std::vector<Event>> texts;  // the configuration's events, then each trigger's
  ReadText configuration;
  std::vector<ReadText> triggers;
};

// A connection a DBR line declared and the plug-in took.
struct Declared {
  // The position in the checker's tasks_, not the task's id from the project.
  size_t task = 0;
  uint32_t line = 0;
  std::string name;
  std::vector<std::string> fields;  // of the DBR line
  bool enabled = false;
  bool connected = false;           // as the plug-in reported it while reading the line
  std::vector<std::string> inits;   // the init statements the plug-in took for it, in order
  // The check's own connection, opened for the first action that needs it.
  bool opened = false;
  // Null until ownConnection succeeds; after a failed attempt it stays null and openError tells
  // why.
  std::unique_ptr<CheckConnection> own;
  std::string openError;
};

class Checker {
 public:
  Checker(const Project& project, std::vector<TaskCheck>& tasks, std::FILE* out)
      : project_(project), tasks_(tasks), out_(out) {
    // Both must be done before the first report: an action may use a connection that a later task
    // declares, and a trigger may wait for an item that a later task writes. The second step uses
    // nothing from the first.
    findConnections();
    findWrittenItems();
  }

  void reportTask(size_t t) {
    const TaskCheck& task = tasks_[t];
    const std::string id = std::to_string(task.task->id);
    if (task.added.result != 0) {
      std::fprintf(out_, "task %s: OCTAddTask refused the task (0x%08X)\n", id.c_str(),
                   static_cast<uint32_t>(task.added.result));
    }
    heading("task " + id + ", configuration", task.task->configuration);
    reportText(t, nullptr, task.configuration);
    // The triggers of a refused task are left out; its configuration is still listed above, so
    // that the reader sees which text it was.
    if (task.added.result != 0) return;
    for (size_t i = 0; i < task.triggers.size(); ++i) {
      const ProjectTrigger& trigger = task.task->triggers[i];
      heading("trigger " + std::to_string(trigger.key) + " \"" + trigger.name + "\" of task " + id + ", actions",
              trigger.actions);
      triggerRemark(trigger);
      reportText(t, &trigger, task.triggers[i]);
    }
  }

  int refused() const { return refused_; }
  const std::vector<std::string>& refusals() const { return refusals_; }
  const std::vector<std::string>& warnings() const { return warnings_; }

 private:
  void heading(const std::string& what, const ProjectText& text) {
    where_ = what;
    lineWhere_ = what;
    std::fprintf(out_, "%s (%s)\n", what.c_str(),
                 text.source.empty() ? ("written in " + project_.path + " at line " + std::to_string(text.line)).c_str()
                                     : text.source.c_str());
  }
  void say(const Line& line, const std::string& what) {
    lineWhere_ = where_ + ", line " + std::to_string(line.number);
    std::fprintf(out_, "  line %u: %s\n", line.number, what.c_str());
  }
  void detail(const std::string& text) { std::fprintf(out_, "      %s\n", text.c_str()); }
  void warn(const std::string& text) {
    detail("warning: " + text);
    warnings_.push_back(lineWhere_ + ": " + text);
  }
  // A refusal of the line: counted once per line, however many reasons.
  void refuse(bool* lineRefused, const std::string& text) {
    detail(text);
    refusals_.push_back(lineWhere_ + ": " + text);
    if (!*lineRefused) ++refused_;
    *lineRefused = true;
  }

  bool isItem(const std::string& name) const {
    return std::any_of(project_.items.begin(), project_.items.end(),
                       [&](const ProjectItem& item) { return item.name == name; });
  }
  VARTYPE typeOf(const std::string& name) const {
    for (const ProjectItem& item : project_.items) {
      if (item.name == name) return item.type;
    }
    // VT_EMPTY stands for a name that is no item of the project.
    return VT_EMPTY;
  }
  // The item a placeholder without a name stands for: the first that the
  // trigger fires on, as a firing hands the changed items in that order.
  static std::string changedItemOf(const ProjectTrigger& trigger) {
    return trigger.onChange.empty() ? std::string() : trigger.onChange.front();
  }

  // The connections every task declared, with their init statements.
  void findConnections() {
    // Goes through tasks and lines in order, so declared_ is in order of declaration; the search
    // for an init line's connection and connectionOf both take "the latest" from that order.
    for (size_t t = 0; t < tasks_.size(); ++t) {
      for (const ReadLine& r : tasks_[t].configuration.lines) {
        if (r.state != ReadLine::State::Accepted) continue;
        std::vector<std::string> f = splitFields(r.line.rest, true);
        if (r.line.keyword == "DBR") {
          auto d = std::make_unique<Declared>();
          d->task = t;
          d->line = r.line.number;
          d->name = f.empty() ? std::string() : f[0];
          d->enabled = f.size() > 10 && f[10] == "TRUE";
          // No status event came for a connection that is disabled, and connected then stays
          // false, the same as for a failed one.
          const Event* status = r.detail(Event::Kind::ConnectionStatus);
          d->connected = status != nullptr && status->number != 0;
          // Moved last, since the name and the enabled field are read from f above.
          d->fields = std::move(f);
          declared_.push_back(std::move(d));
        } else if (f.size() >= 2) {
          // An init line belongs to the latest connection of its name.
          for (auto it = declared_.rbegin(); it != declared_.rend(); ++it) {
            // An init line reaches only connections of its own task that stand above it; the same
            // name in another task is passed over.
            if ((*it)->task == t && (*it)->name == f[0]) {
              std::string statement = f[1];
              // 8 is the length of the marker. After a replacement the search goes on behind the
              // new line feed: in "a##NEWL##b" the marker at 1 is replaced and the next search
              // starts at 2.
              for (size_t at = 0; (at = statement.find("##NEWL##", at)) != std::string::npos; ++at) {
                statement.replace(at, 8, "\n");
              }
              (*it)->inits.push_back(statement);
              break;
            }
          }
        }
      }
    }
  }

  // The connection an action of task t names: the one its own task
  // declared last, else another task's declared last.
  Declared* connectionOf(size_t t, const std::string& name) const {
    Declared* other = nullptr;
    Declared* own = nullptr;
    // Each match overwrites the one before, so the last one stays. If tasks 0 and 1 both declare
    // Main, an action of task 0 gets its own, and an action of task 2, which declares none, gets
    // that of task 1. Null when no task declares the name.
    for (const auto& d : declared_) {
      if (d->name != name) continue;
      (d->task == t ? own : other) = d.get();
    }
    return own != nullptr ? own : other;
  }

  // The action lines the plug-in took and announced, with their lines.
  const ActionLine* announcedLine(const ReadLine& r, const std::vector<ActionLine>& lines) const {
    // An accepted line without ActionCreated is a disabled action, so it writes no items and gets
    // no remarks.
    if (r.state != ReadLine::State::Accepted || r.detail(Event::Kind::ActionCreated) == nullptr) return nullptr;
    for (const ActionLine& line : lines) {
      if (line.line == r.line.number) return &line;
    }
    return nullptr;
  }

  // Every item an action of the project writes: a change trigger on items
  // none of them writes never fires.
  void findWrittenItems() {
    for (const TaskCheck& task : tasks_) {
      for (size_t i = 0; i < task.triggers.size(); ++i) {
        const ProjectTrigger& trigger = task.task->triggers[i];
        // The plug-in's events carry no item list, so the text is split once more here and the two
        // views of a line are matched by line number.
        const std::vector<ActionLine> lines = actionLinesOf(trigger.actions.text);
        for (const ReadLine& r : task.triggers[i].lines) {
          const ActionLine* line = announcedLine(r, lines);
          // Kind 4 is the answer for a kind field that is not understood; such an action fails at
          // each run and so writes nothing.
          if (line == nullptr || actionKindOf(line->kindField) == 4) continue;
          for (const std::string& text : line->items) {
            const PlaceholderAnswer answer =
                answerPlaceholder(text, [this](const std::string& n) { return isItem(n); }, changedItemOf(trigger));
            // The answer's item has a nameless placeholder already resolved to the trigger's first
            // changed item; it is empty when the text names no item.
            if (!answer.item.empty()) written_.insert(answer.item);
          }
        }
      }
    }
  }

  void triggerRemark(const ProjectTrigger& trigger) {
    if (trigger.onChange.empty()) return;
    if (std::none_of(trigger.onChange.begin(), trigger.onChange.end(),
                     [this](const std::string& item) { return written_.count(item) != 0; })) {
      std::fprintf(out_, "  warning: the trigger fires on a change of %s, which no action of the project writes, so it "
                         "never fires\n",
                   listed(trigger.onChange).c_str());
      warnings_.push_back(where_ + ": the trigger fires on a change of " + listed(trigger.onChange) +
                          ", which no action of the project writes, so it never fires");
    }
  }

  void reportText(size_t t, const ProjectTrigger* trigger, const ReadText& text) {
    const std::vector<ActionLine> lines =
        trigger != nullptr ? actionLinesOf(trigger->actions.text) : std::vector<ActionLine>();
    for (const ReadLine& r : text.lines) {
      switch (r.state) {
        case ReadLine::State::Shown:
          if (r.line.kind == Line::Kind::Comment) say(r.line, "comment");
          if (r.line.kind == Line::Kind::Ignored) {
            say(r.line, "ignored: " + r.line.why);
            if (!r.line.advice.empty()) warn(r.line.advice);
          }
          break;
        case ReadLine::State::NotReported:
          say(r.line, "the plug-in did not report this line");
          refusals_.push_back(lineWhere_ + ": the plug-in did not report this line");
          ++refused_;
          break;
        case ReadLine::State::Refused: reportRefused(r); break;
        case ReadLine::State::Accepted: reportAccepted(t, trigger, r, lines); break;
      }
    }
    // What the plug-in said after its last line, warnings and errors only.
    for (const Event* e : text.trailing) {
      if ((e->kind == Event::Kind::Trace || e->kind == Event::Kind::HostMessage) && e->level <= 1 &&
          checking::markOf(*e) != TraceMark::TextParsed) {
        detail(e->text);
      }
    }
  }

  void traceDetails(const ReadLine& r, uint32_t maxLevel) {
    for (const Event* e : r.details) {
      if ((e->kind == Event::Kind::Trace || e->kind == Event::Kind::HostMessage) && e->level <= maxLevel) {
        detail(e->text);
      }
    }
  }

  void reportRefused(const ReadLine& r) {
    say(r.line, "refused");
    refusals_.push_back(lineWhere_ + ": refused: " + r.closing->text);
    ++refused_;
    traceDetails(r, 2);
    detail(r.closing->text);
    bool ownReason = std::any_of(r.details.begin(), r.details.end(), [](const Event* e) {
      return e->kind == Event::Kind::Trace && e->level <= 1;
    });
    std::string hint = ownReason ? std::string() : fieldHint(r.line);
    if (!hint.empty()) detail("(" + hint + ")");
  }

  void reportAccepted(size_t t, const ProjectTrigger* trigger, const ReadLine& r, const std::vector<ActionLine>& lines) {
    const std::string name = firstField(r.closing->text);
    if (r.line.keyword == "DBR") {
      const Event* info = r.detail(Event::Kind::ConnectionInfo);
      const Event* status = r.detail(Event::Kind::ConnectionStatus);
      const std::string state = status == nullptr ? "disabled, no connection is made"
                                : status->number != 0 ? "connected"
                                                      : "not connected";
      say(r.line, "connection " + name + (info == nullptr ? "" : ", data source " + info->name) + ": " + state);
      duplicateRemark(t, name);
      std::vector<std::string> f = splitFields(r.line.rest, true);
      if (status == nullptr && f.size() > 10) enabledRemark(f[10], "TRUE", "FALSE", "connection");
      traceDetails(r, 2);
      // After the driver's message, which it explains.
      if (status != nullptr && status->number == 0 && f.size() > 5) loginRemark(r, f[5]);
      return;
    } else if (r.line.keyword == "SQL2") {
      const Event* created = r.detail(Event::Kind::ActionCreated);
      if (created == nullptr) {
        std::vector<std::string> f = splitFields(r.line.rest, false);
        say(r.line, "action " + (f.size() > 2 ? f[2] : std::string()) + " on " + (f.size() > 1 ? f[1] : std::string()) +
                        ": disabled, not added to the trigger");
        if (f.size() > 7) enabledRemark(f[7], "1", "0", "action");
      } else {
        const ActionLine* line = announcedLine(r, lines);
        say(r.line, "action " + created->name + " on " + created->connection + ", " +
                        describeKind(created->number, line != nullptr ? line->kindField : std::string()));
        bool lineRefused = false;
        conditionRemark(r.line, trigger->periodSeconds > 0, &lineRefused);
        if (line != nullptr) actionRemarks(t, *trigger, *line, &lineRefused);
      }
    } else {
      say(r.line, "init statement of " + name);
    }
    traceDetails(r, 2);
  }

  // An enabled field enables only with its exact text; anything but that
  // and the usual disabling text is more likely a slip than a choice.
  void enabledRemark(const std::string& field, const char* enables, const char* disables, const char* what) {
    if (field == enables || field == disables) return;
    warn(std::string("the enabled field \"") + field + "\" is not " + enables + ", so the " + what +
         " is disabled; write " + enables + " (exactly so) to enable it, or " + disables + " to disable it");
  }

  // A login the database refused: the password field is deciphered with
  // this process's key, which may not be the key it was enciphered with.
  void loginRemark(const ReadLine& r, const std::string& passwordField) {
    const bool refusedLogin = std::any_of(r.details.begin(), r.details.end(), [](const Event* e) {
      return e->text.find("Access denied") != std::string::npos ||
             e->text.find("password authentication failed") != std::string::npos;
    });
    if (!refusedLogin || passwordField.empty()) return;
    if (clearPasswordOf(passwordField).empty()) {
      detail("(the password field is not an enciphered password, so the plug-in logs in with an empty one; "
             "encipher the password with talvik-password and write what it prints into the field)");
    } else {
      detail("(the password field is deciphered with the key of TALVIK_PASSWORD_KEY, or the default key when it "
             "is not set; if talvik-password enciphered it with another key, set TALVIK_PASSWORD_KEY to that key "
             "for the check and the run, or encipher the password again)");
    }
  }

  // The names the host sees carry no task, so two tasks with the same
  // connection name share its state, and their actions' counters mix.
  void duplicateRemark(size_t t, const std::string& name) {
    for (const auto& d : declared_) {
      // Looks only at earlier tasks and stops at the first, so each line warns at most once: with
      // Main in tasks 0, 1 and 2, the lines in 1 and 2 warn, and both name task 0.
      if (d->task < t && d->name == name) {
        warn("task " + std::to_string(tasks_[d->task].task->id) + " has a connection " + name +
             " too; the host knows connections and actions by their names only, so the two show as one");
        return;
      }
    }
  }

  // The condition field of an action: the host evaluates it when the
  // plug-in asks, which it does only for a trigger fired by changed items.
  void conditionRemark(const Line& line, bool periodic, bool* lineRefused) {
    std::vector<std::string> f = splitFields(line.rest, false);
    const std::string condition = f.empty() ? std::string() : f[0];
    if (condition.find_first_not_of(" \t") == std::string::npos) return;
    if (periodic) {
      // A plain detail, not a warning: it does not change the exit status, even with --strict.
      detail("(its condition \"" + condition + "\" is never asked: the trigger fires on a period)");
      return;
    }
    std::string problem = conditionProblem(condition, [this](const std::string& n) -> std::optional<VARTYPE> {
      for (const ProjectItem& item : project_.items) {
        if (item.name == n) return item.type;
      }
      // No type makes conditionProblem answer that the name is not an item.
      return std::nullopt;
    });
    if (!problem.empty()) {
      refuse(lineRefused,
             "refused by the host: its condition \"" + condition + "\" cannot be evaluated: " + problem);
    }
  }

  // What a run would find about an action the plug-in took.
  void actionRemarks(size_t t, const ProjectTrigger& trigger, const ActionLine& line, bool* lineRefused) {
    const uint32_t kind = actionKindOf(line.kindField);
    const std::string changedItem = changedItemOf(trigger);
    const bool periodic = trigger.periodSeconds > 0;
    auto isItemFn = [this](const std::string& n) { return isItem(n); };
    bool runs = true;
    auto never = [&](const std::string& why) {
      refuse(lineRefused, "refused by the host: " + why);
      runs = false;
    };

    if (kind == 4) never("the kind field is not 0, 1 or 2, so every run of it fails");
    if (kind == 0 && line.items.empty()) {
      never("an action of kind 0 without items never runs (the plug-in wants an item for its result); kind 2 is a "
            "statement without items");
    }
    for (const std::string& text : line.items) {
      const PlaceholderAnswer answer = answerPlaceholder(text, isItemFn, changedItem);
      if (!answer.why.empty()) never("its item list: " + answer.why + ", so the action never runs");
    }
    const StatementPlaceholders placeholders = placeholdersOf(line.statement);
    if (placeholders.unterminated) {
      never("a placeholder begins with \"#%-\" and has no \"-%#\" after it, so the statement keeps its markers and "
            "never runs");
    }
    for (const std::string& text : placeholders.texts) {
      const PlaceholderAnswer answer = answerPlaceholder(text, isItemFn, changedItem);
      if (!answer.why.empty()) {
        never(answer.why + (periodic && answer.why.find("no changed item") != std::string::npos
                                ? " (the trigger fires on a period)"
                                : "") +
              ", so the statement never runs");
      }
    }

    Declared* connection = connectionOf(t, line.connection);
    if (connection == nullptr) return;
    const std::string dataSource = connection->fields.size() > 3 ? connection->fields[3] : std::string();
    const DataSourceInfo info = lookUpDataSource(dataSource);
    if (kind == 1) {
      if (info.kind == "Generic") {
        never(std::string("a procedure action (kind 1) needs a database of the kind ") + procedureKinds() +
              "; data source " + dataSource + " is Generic" +
              (info.driver.empty() ? std::string() : " (driver " + info.driver + ")") +
              ", for which the plug-in builds no call, so every run fails");
      } else if (runs) {
        procedureRemark(*connection, line, lineRefused);
      }
      return;
    }
    if (!runs) return;
    prepareRemark(*connection, info, line, trigger, lineRefused);
  }

  CheckConnection* ownConnection(Declared& d) {
    if (!d.opened) {
      // Set before the attempt, so a failure is remembered too: later actions on this connection
      // get the same openError instead of another try at connecting.
      d.opened = true;
      auto own = std::make_unique<CheckConnection>();
      const std::string user = d.fields.size() > 4 ? d.fields[4] : std::string();
      const std::string password = d.fields.size() > 5 ? clearPasswordOf(d.fields[5]) : std::string();
      d.openError = own->open(d.fields[3], user, password);
      if (d.openError.empty()) {
        // The statements see the session the plug-in's connection has.
        for (const std::string& init : d.inits) {
          // Unlike the actions' statements, which are only prepared, these really run on the data
          // source. They go in the order of their lines, and the first failure ends the attempt.
          const std::string error = own->run(init);
          if (!error.empty()) {
            d.openError = "its init statement failed there: " + error;
            break;
          }
        }
      }
      // Kept only when opening and each init statement succeeded; otherwise the local pointer
      // closes the connection on return and the caller gets null.
      if (d.openError.empty()) d.own = std::move(own);
    }
    return d.own.get();
  }

  // A procedure action: the procedure or function it calls looked up in
  // the database's catalog; its call itself the plug-in builds only when it
  // runs, from the values of that firing.
  void procedureRemark(Declared& d, const ActionLine& line, bool* lineRefused) {
    const std::string& dataSource = d.fields[3];
    const size_t cut = line.statement.find("||");
    std::string name = line.statement.substr(0, cut);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (!d.connected) {
      detail("not looked up: connection " + d.name + " did not connect");
      return;
    }
    CheckConnection* own = ownConnection(d);
    if (own == nullptr) {
      detail("not looked up: the check's own connection to " + dataSource + " failed: " + d.openError);
      return;
    }
    std::string why;
    const std::optional<bool> found = own->routineExists(name, &why);
    if (!found) {
      detail("not looked up: the catalog of " + dataSource + " could not be read: " + why +
             "; the check proves less here");
    } else if (!*found) {
      refuse(lineRefused, "refused by the data source: the action calls " + name + ", which the catalog of " +
                              dataSource + " does not list as a procedure or function, so every run fails");
    } else {
      detail("found in the catalog of " + dataSource + ": " + name +
             "; the call is built from each firing's values only when it runs, so its arguments are not proved; the "
             "check proves less here");
    }
  }

  // The item an item text of the action writes, and its type.
  VARTYPE itemTypeOf(const std::string& text, const ProjectTrigger& trigger, std::string* name) const {
    const PlaceholderAnswer answer =
        answerPlaceholder(text, [this](const std::string& n) { return isItem(n); }, changedItemOf(trigger));
    *name = answer.item.empty() ? text : answer.item;
    return typeOf(*name);
  }

  // Result columns that the items they go into cannot take as they are.
  void columnRemarks(const std::vector<CheckConnection::Column>& columns, const ActionLine& line,
                     const ProjectTrigger& trigger) {
    for (size_t i = 0; i < columns.size() && i < line.items.size(); ++i) {
      std::string item;
      const VARTYPE type = itemTypeOf(line.items[i], trigger, &item);
      const std::string problem = columnProblem(columns[i].type, columns[i].size, columns[i].digits, type);
      if (problem.empty()) continue;
      const std::string column = "column " + std::to_string(i + 1) +
                                 (columns[i].name.empty() ? std::string() : " (" + columns[i].name + ")");
      warn(column + " is " + sqlTypeName(columns[i]) + " and goes into item " + item + " of type " +
           itemTypeName(type) + ": " + problem);
    }
  }

  void prepareRemark(Declared& d, const DataSourceInfo& info, const ActionLine& line, const ProjectTrigger& trigger,
                     bool* lineRefused) {
    const std::string& dataSource = d.fields[3];
    if (!d.connected) {
      detail("not prepared: connection " + d.name + " did not connect");
      return;
    }
    CheckConnection* own = ownConnection(d);
    if (own == nullptr) {
      detail("not prepared: the check's own connection to " + dataSource + " failed: " + d.openError);
      return;
    }
    const std::string changedItem = changedItemOf(trigger);
    // The statement is read as the plug-in reads it on this connection: by
    // the readings of its kind's server, or for the Generic kind those of
    // the server its driver names.
    const SqlServer server = readingServer(databaseKindOf(info.kind), serverOfDbmsName(toUtf16(own->dbmsName())));
    const CheckStatement text = checkStatementOf(line.statement, server, [&](const std::string& placeholder) {
      const PlaceholderParts parts = placeholderPartsOf(placeholder);
      const std::string item = parts.name.empty() ? changedItem : parts.name;
      return sampleTextOf(parts, typeOf(item), item);
    });
    if (!text.problem.empty()) {
      refuse(lineRefused, "refused by the host: " + text.problem);
      return;
    }
    const CheckConnection::Prepared prepared =
        own->prepare(text.text, {text.markers, text.keyword, text.parenthesised, text.severalStatements});
    switch (prepared.outcome) {
      case CheckConnection::Prepared::Outcome::NotProved:
        detail("not prepared: " + prepared.message + "; the check proves less here");
        return;
      case CheckConnection::Prepared::Outcome::Refused:
        refuse(lineRefused, "refused by the data source: " + prepared.message);
        return;
      case CheckConnection::Prepared::Outcome::Accepted: break;
    }
    if (!text.routine.empty()) {
      // The servers take a CALL of a routine that is not there until it
      // runs; the catalog knows.
      std::string why;
      const std::optional<bool> found = own->routineExists(text.routine, &why);
      if (!found) {
        detail("the catalog of " + dataSource + " could not be read for " + text.routine + ": " + why +
               "; the check proves less here");
      } else if (!*found) {
        refuse(lineRefused, "refused by the data source: the statement calls " + text.routine +
                                ", which the catalog of " + dataSource +
                                " does not list as a procedure or function, so every run fails");
        return;
      }
    }
    const size_t columns = prepared.columns.size();
    const size_t items = line.items.size();
    detail("prepared on " + dataSource + ": the database takes the statement, " +
           (columns == 0 ? std::string("no result columns") : plural(columns, "result column", "result columns")) +
           (items == 0 ? std::string() : " for " + plural(items, "item", "items")));
    if (items == 0) return;
    columnRemarks(prepared.columns, line, trigger);
    if (columns < items) {
      const std::vector<std::string> keep(line.items.begin() + static_cast<std::ptrdiff_t>(columns), line.items.end());
      warn("the statement gives " + plural(columns, "column", "columns") + " for " + plural(items, "item", "items") +
           ": " + listed(keep) + (keep.size() == 1 ? " keeps its value" : " keep their values"));
    } else if (columns > items) {
      warn("the statement gives " + plural(columns, "column", "columns") + " for " + plural(items, "item", "items") +
           ": the columns after the " + ordinal(items) + " are not read");
    }
  }

  const Project& project_;
  std::vector<TaskCheck>& tasks_;
  std::FILE* out_;
  std::vector<std::unique_ptr<Declared>> declared_;
  std::set<std::string> written_;
  int refused_ = 0;  // lines
  std::vector<std::string> refusals_;  // every reason, where it was found
  std::vector<std::string> warnings_;
  std::string where_;      // the text being reported
  std::string lineWhere_;  // its line being reported
};

}  // namespace

CheckFindings checkProjectFindings(const Project& project, Plugin& plugin, bool strict, std::FILE* report) {
  CheckFindings findings;
  // Without a report the findings alone are wanted: the text goes nowhere.
  char* discardedText = nullptr;
  size_t discardedSize = 0;
  std::FILE* out = report != nullptr ? report : open_memstream(&discardedText, &discardedSize);
  checking::Recorder recorder;
  HostItems items;
  addProjectItems(project, items);
  ReferenceHost host(plugin, items, recorder);

  std::fprintf(out, "check of %s\n", project.path.c_str());
  host.initialize();
  // Every task first, so that what one task's actions name is known from
  // all of them.
  std::vector<TaskCheck> tasks(project.tasks.size());
  for (size_t t = 0; t < project.tasks.size(); ++t) {
    TaskCheck& task = tasks[t];
    task.task = &project.tasks[t];
    task.added = host.addTask(project.tasks[t]);
    task.texts = checking::perText(recorder.take());
    if (task.added.result != 0) task.texts.assign(1, {});
    task.configuration = checking::readText(task.task->configuration.text, false, task.texts[0]);
    for (size_t i = 0; i < task.task->triggers.size(); ++i) {
      static const std::vector<Event> kNone;
      task.triggers.push_back(checking::readText(task.task->triggers[i].actions.text, true,
                                       i + 1 < task.texts.size() ? task.texts[i + 1] : kNone));
    }
  }

  int notConnected = 0;
  int refused = 0;
  {
    Checker checker(project, tasks, out);
    for (size_t t = 0; t < tasks.size(); ++t) checker.reportTask(t);
    refused = checker.refused();
    findings.refusals = checker.refusals();
    findings.warnings = checker.warnings();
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
      const OdbcFiles files = odbcFiles();
      where = "not a data source the driver manager knows (it looked in " + files.system + " and " + files.user +
              "; the plug-in takes a system data source, a [" + c.dataSource + "] section in " + files.system + ")";
    }
    if (info.tooLong) where += "; the name has 30 or more characters, which the plug-in cannot look up";
    std::string status = !c.connected ? "status unknown" : *c.connected ? "connected" : "not connected";
    if (c.connected && !*c.connected) {
      ++notConnected;
      findings.refusals.push_back("connection " + c.name + ": data source " + c.dataSource + " did not connect");
    }
    std::fprintf(out, "  %s: data source %s, %s, server %s: %s\n", c.name.c_str(), c.dataSource.c_str(), where.c_str(),
                 c.server.empty() ? "(none)" : ("\"" + c.server + "\"").c_str(), status.c_str());
    const MissingTimeouts missing = missingDriverTimeouts(c.dataSource, info);
    if (!missing.settings.empty()) {
      std::string keys;
      for (size_t i = 0; i < missing.settings.size(); ++i) {
        keys += (i == 0 ? "" : i + 1 == missing.settings.size() ? " and " : ", ") + missing.settings[i];
      }
      std::fprintf(out, "      warning: data source %s lacks %s's time-out %s %s, so a statement on a server that "
                        "stops answering can wait without end; see \"Driver time-outs\" in docs/troubleshooting.md\n",
                   c.dataSource.c_str(), missing.driver.c_str(), missing.settings.size() == 1 ? "setting" : "settings",
                   keys.c_str());
      findings.warnings.push_back("connection " + c.name + ": data source " + c.dataSource + " lacks " +
                                  missing.driver + "'s time-out " +
                                  (missing.settings.size() == 1 ? "setting " : "settings ") + keys);
    }
  }

  for (const ProjectTask& task : project.tasks) host.removeTask(task.id);
  host.terminate();
  recorder.take();

  std::vector<std::string> parts;
  if (refused > 0) parts.push_back(plural(static_cast<size_t>(refused), "line", "lines") + " refused");
  if (notConnected > 0) {
    parts.push_back(plural(static_cast<size_t>(notConnected), "data source", "data sources") + " not connected");
  }
  std::string summary = parts.empty() ? "nothing refused" : parts[0];
  for (size_t i = 1; i < parts.size(); ++i) summary += ", " + parts[i];
  const size_t warnings = findings.warnings.size();
  if (warnings > 0) {
    summary += ", " + plural(warnings, "warning", "warnings");
    if (strict) summary += " (--strict: they count)";
  }
  std::fprintf(out, "%s\n", summary.c_str());
  std::fflush(out);
  const bool failed = refused > 0 || notConnected > 0 || (strict && warnings > 0);
  findings.status = failed ? kExitFailed : kExitSuccess;
  if (report == nullptr) {
    std::fclose(out);
    std::free(discardedText);
  }
  return findings;
}

ExitStatus checkProject(const Project& project, Plugin& plugin, bool strict, std::FILE* out) {
  return checkProjectFindings(project, plugin, strict, out).status;
}

}  // namespace talvik::host
