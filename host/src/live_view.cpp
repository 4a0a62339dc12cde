// live_view.cpp - the terminal screen and the plain lines.
#include "live_view.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <vector>

#include "host_time.h"
#include "host_values.h"
#include "plugin_texts.h"

namespace talvik::host {

namespace {

// Column headings of the ten counters on the screen, in counter order.
constexpr const char* kCounterHeadings[] = {"Exec", "ExFail", "Queue", "Rows", "Vals",
                                            "ValsTot", "Wr", "WrTot", "WrFail", "WrFTot"};
// addActions reads a heading for each counter index, so a counter added without a heading stops
// the build instead of reading past the array.
static_assert(std::size(kCounterHeadings) == kCounterCount, "one heading per counter");

// What stands where a trace line was shortened.
constexpr const char* kShortened = "...";

// Characters of a UTF-8 text.
size_t widthOf(const std::string& text) {
  size_t characters = 0;
  for (char c : text) {
    // Bytes of the form 10xxxxxx continue a character and are not counted: "é" is two bytes but
    // one column. A double-width glyph also counts as one.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
  }
  return characters;
}

std::string padded(std::string text, size_t width) {
  const size_t w = widthOf(text);
  // Pads but does not cut, so callers with a fixed column clip the text first.
  if (w < width) text.append(width - w, ' ');
  return text;
}

std::string rightAligned(const std::string& text, size_t width) {
  const size_t w = widthOf(text);
  // Text that is too wide comes back whole, so a number keeps its digits at the cost of alignment.
  return w >= width ? text : std::string(width - w, ' ') + text;
}

// Cuts a UTF-8 text to at most width characters.
std::string clipped(const std::string& text, size_t width) {
  size_t characters = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // Stops at the first byte of the character after the last one allowed, so a multi-byte
      // character is not split.
      if (characters == width) return text.substr(0, i);
      ++characters;
    }
  }
  return text;
}

// The last width characters of a UTF-8 text.
std::string lastCharacters(const std::string& text, size_t width) {
  const size_t w = widthOf(text);
  if (w <= width) return text;
  size_t skip = w - width;
  size_t i = 0;
  while (i < text.size()) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // For "abcde" and a width of 3, two characters are skipped and the loop stops at "c", the
      // start of a character.
      if (skip == 0) break;
      --skip;
    }
    ++i;
  }
  return text.substr(i);
}

// The text in pieces of at most width characters, broken at a blank where
// there is one (the blank itself is dropped), else cut.
std::vector<std::string> wrapped(const std::string& text, size_t width) {
  std::vector<std::string> pieces;
  std::string rest = text;
  // With a width of 0 the cut piece would be empty and the loop would not end. The floor means a
  // piece can be wider than a very narrow screen; refresh() clips it.
  width = std::max<size_t>(width, 8);
  while (widthOf(rest) > width) {
    // One character beyond the width is looked at, so a blank right after a full piece counts:
    // "alpha beta gamma" at width 10 gives "alpha beta" and "gamma".
    std::string head = clipped(rest, width + 1);
    size_t blank = head.rfind(' ');
    // A blank at position 0 would produce an empty piece, so such text is cut at the width
    // instead.
    if (blank != std::string::npos && blank > 0) {
      pieces.push_back(rest.substr(0, blank));
      rest.erase(0, blank + 1);
    } else {
      head = clipped(rest, width);
      pieces.push_back(head);
      rest.erase(0, head.size());
    }
  }
  pieces.push_back(rest);
  return pieces;
}

std::string statusText(const ConnectionState& c) {
  // The state has three values: unset until there is a status to show, then true or false.
  return !c.connected ? "status unknown" : *c.connected ? "connected" : "not connected";
}

std::string connectionText(const ConnectionState& c) {
  return c.name + ": data source " + c.dataSource + ", server " + (c.server.empty() ? "(none)" : c.server) + ", " +
         statusText(c);
}

std::string itemLine(const HostItems::Snapshot& item) {
  return item.name + " = " + item.value + "  " + qualityName(item.quality);
}

std::string conditionFalseText(const std::string& connection, const std::string& action,
                               const std::string& condition) {
  return connection + "/" + action + ": its condition \"" + condition + "\" does not hold; not run this time";
}

// The kind as the action's line has it, for an action the host knows.
std::string kindFieldFor(const ReferenceHost* reference, const std::string& connection, const std::string& action,
                         uint32_t kind) {
  // Falls back to the numeric kind when no host is attached, the action is not listed, or its kind
  // field is still empty.
  if (reference != nullptr) {
    for (const ActionState& a : reference->actions()) {
      if (a.connection == connection && a.action == action && !a.kindField.empty()) return a.kindField;
    }
  }
  return kindFieldOf(kind);
}

// Prints each event at once as a timestamped line, for output that is read as a log. The handlers
// only build the text; write() adds the time and tag and keeps lines from mixing.
class PlainView final : public LiveView {
 public:
  PlainView(std::FILE* out, int traceLevel, std::string title) : LiveView(out, traceLevel, std::move(title)) {}

  void onTrace(uint32_t context, uint32_t level, const std::string& text) override {
    // Lower numbers are more severe. The cast matters: compared as unsigned, a trace level of -1,
    // which means no trace, would let every line through.
    if (static_cast<int>(level) > traceLevel_) return;
    // The host shows a condition that does not hold as an event of its own.
    if (traceLevel_ < 2 && traceMarkOf(text) == TraceMark::ConditionFalse) return;
    char tag[32];
    std::snprintf(tag, sizeof(tag), "[%5u] ", context);
    write(levelName(level), tag + text);
  }
  void onHostMessage(const std::string& text) override { write("host", text); }
  void onItemChanged(const std::string& name) override {
    // Events can arrive before attach() has supplied the items.
    if (items_ == nullptr) return;
    // The value is looked up now rather than passed in, so the line shows what the snapshot holds,
    // which can be newer than the change that caused the call.
    for (const HostItems::Snapshot& item : items_->snapshot()) {
      if (item.name == name) write("item", itemLine(item));
    }
  }
  void onConnectionInfo(const std::string& connection, const std::string& dataSource,
                        const std::string& server) override {
    write("conn", connection + ": data source " + dataSource + ", server " + (server.empty() ? "(none)" : server));
  }
  void onConnectionStatus(const std::string& connection, bool connected, bool changed) override {
    // An action reports the status at every run; only a change is news.
    if (changed) write("conn", connection + ": " + (connected ? "connected" : "not connected"));
  }
  void onActionCreated(const std::string& connection, const std::string& action, uint32_t kind) override {
    write("action", connection + "/" + action + " (kind " + kindFieldFor(host_, connection, action, kind) + ")");
  }
  void onConditionFalse(const std::string& connection, const std::string& action,
                        const std::string& condition) override {
    write("cond", conditionFalseText(connection, action, condition));
  }
  void note(const std::string& text) override { write("host", text); }

 private:
  void write(const char* tag, const std::string& text) {
    // The line is put together before the lock is taken, so the lock covers only the output.
    std::string line = timestampNow() + "  " + padded(tag, 8) + " " + text + "\n";
    std::lock_guard<std::mutex> guard(lock_);
    std::fwrite(line.data(), 1, line.size(), out_);
    // Without the flush, lines sent to a pipe or file would sit in the buffer and appear late.
    std::fflush(out_);
  }
  std::mutex lock_;
};

// Keeps recent events in memory and draws the whole screen from scratch in refresh(). Apart from a
// connection change, which asks for a redraw, an event shows at the next refresh(). Call begin()
// before the first refresh() and end() after the last.
class ScreenView final : public LiveView {
 public:
  ScreenView(std::FILE* out, int traceLevel, std::string title)
      : LiveView(out, traceLevel, std::move(title)), started_(std::chrono::steady_clock::now()) {}

  void onTrace(uint32_t context, uint32_t level, const std::string& text) override {
    if (static_cast<int>(level) > traceLevel_) return;
    // From level 2 on the trace line is kept as well, next to the "cond" line of onConditionFalse.
    if (traceLevel_ < 2 && traceMarkOf(text) == TraceMark::ConditionFalse) return;
    char tag[16];
    std::snprintf(tag, sizeof(tag), "[%5u] ", context);
    log(levelName(level), tag + text);
  }
  void onHostMessage(const std::string& text) override { log("host", text); }
  void onConnectionStatus(const std::string& connection, bool connected, bool changed) override {
    if (!changed) return;
    log("conn", connection + ": " + (connected ? "connected" : "not connected"));
    // The screen shows the new state now, not at its next second.
    if (redraw_) redraw_();
  }
  void onConditionFalse(const std::string& connection, const std::string& action,
                        const std::string& condition) override {
    log("cond", conditionFalseText(connection, action, condition));
  }
  void note(const std::string& text) override { log("host", text); }

  void begin() override {
    // The terminal's second screen, left again by end(): the summary then
    // appears below what was there before the run.
    std::fputs("\x1b[?1049h\x1b[?25l", out_);
    std::fflush(out_);
  }
  void end() override {
    // Undoes begin() in reverse order: the cursor comes back, then the first screen. A run that
    // skips this leaves the terminal without a cursor.
    std::fputs("\x1b[?25h\x1b[?1049l", out_);
    std::fflush(out_);
  }
  void refresh() override;

 private:
  // A line below the screen's tables: the time of day and a tag, then the
  // text, kept apart so that a line too wide loses the start of its text.
  struct LogLine {
    std::string head;  // "08:00:01.250  ERROR    "
    std::string text;
  };

  void log(const char* tag, const std::string& text) {
    // The time is taken when the event arrives, not when it is drawn.
    LogLine line{localTimeOfDay(fileTimeNow()) + "  " + padded(tag, 8) + " ", text};
    std::lock_guard<std::mutex> guard(lock_);
    // The oldest lines are dropped beyond 500, so a long run does not keep growing in memory.
    lines_.push_back(std::move(line));
    while (lines_.size() > 500) lines_.pop_front();
  }

  void addItems(std::vector<std::string>& screen, size_t width) const;
  void addActions(std::vector<std::string>& screen, size_t width) const;

  // Guards lines_ only: events append to it while refresh() reads it.
  std::mutex lock_;
  std::deque<LogLine> lines_;
  std::chrono::steady_clock::time_point started_;
};

void ScreenView::addItems(std::vector<std::string>& screen, size_t width) const {
  // One snapshot serves both the widths and the rows, so a value that changes meanwhile can't
  // break the alignment.
  std::vector<HostItems::Snapshot> items = items_->snapshot();
  // The starting widths are those of the headings Name, Value and Quality.
  size_t nameWidth = 4;
  size_t valueWidth = 5;
  size_t qualityWidth = 7;
  for (const auto& item : items) {
    // Names and values are capped and clipped in their rows. Quality has no cap, so its text stays
    // whole within the table.
    nameWidth = std::min<size_t>(std::max(nameWidth, widthOf(item.name)), width < 120 ? 24 : 32);
    valueWidth = std::min<size_t>(std::max(valueWidth, widthOf(item.value)), width < 120 ? 20 : 28);
    qualityWidth = std::max(qualityWidth, widthOf(qualityName(item.quality)));
  }
  // The full timestamp and the last change where there is room; on a
  // narrow screen the timestamp's time of day only.
  const size_t full = nameWidth + 2 + valueWidth + 2 + qualityWidth + 2 + 23 + 2 + 12;
  // With the smallest columns the wide form needs 4+2+5+2+7+2+23+2+12 = 59 columns; 23 is the
  // length of a full timestamp and 12 that of a time of day.
  const bool wide = full <= width;
  const size_t stampWidth = wide ? 23 : 12;
  screen.emplace_back("");
  screen.emplace_back("ITEMS");
  std::string heading = padded("Name", nameWidth) + "  " + padded("Value", valueWidth) + "  " +
                        padded("Quality", qualityWidth) + "  " +
                        (wide ? padded("Timestamp (local)", stampWidth) + "  Last change" : std::string("Time"));
  screen.push_back(heading);
  for (const auto& item : items) {
    std::string stamp = "-";
    // A timestamp of 0 means there is none yet, and would otherwise print as a date in 1601.
    if (item.timestamp != 0) stamp = wide ? fileTimeText(item.timestamp, true) : localTimeOfDay(item.timestamp);
    std::string line = padded(clipped(item.name, nameWidth), nameWidth) + "  " +
                       padded(clipped(item.value, valueWidth), valueWidth) + "  " +
                       padded(qualityName(item.quality), qualityWidth) + "  " + padded(stamp, stampWidth);
    if (wide) line += "  " + (item.lastChange != 0 ? localTimeOfDay(item.lastChange) : "-");
    screen.push_back(line);
  }
}

void ScreenView::addActions(std::vector<std::string>& screen, size_t width) const {
  std::vector<ActionState> actions = host_->actions();
  // Each counter column as wide as its heading or its widest value, one
  // blank before it.
  size_t columns[kCounterCount];
  size_t countersWidth = 0;
  for (size_t i = 0; i < kCounterCount; ++i) {
    columns[i] = std::string(kCounterHeadings[i]).size();
    // A counter of 12345 under "Exec" makes the column 5 wide, and 6 with its blank. Widths are
    // worked out anew at each draw, so columns grow with their counters.
    for (const ActionState& a : actions) columns[i] = std::max(columns[i], std::to_string(a.counters[i]).size());
    countersWidth += columns[i] + 1;
  }
  const size_t kindWidth = 5;  // " Kind"
  size_t nameWidth = 7;        // "ACTIONS"
  for (const ActionState& a : actions) nameWidth = std::max(nameWidth, widthOf(a.connection + "/" + a.action));
  nameWidth = std::min<size_t>(nameWidth, 40);
  // A name that leaves the counters no room has a line of its own above them.
  const bool ownLine = nameWidth + kindWidth + countersWidth > width;
  const size_t lead = ownLine ? 2 : nameWidth;

  std::string heading = ownLine ? "ACTIONS" : padded("ACTIONS", nameWidth);
  std::string columnsHeading = std::string(lead, ' ') + " Kind";
  for (size_t i = 0; i < kCounterCount; ++i) columnsHeading += rightAligned(kCounterHeadings[i], columns[i] + 1);
  screen.emplace_back("");
  if (ownLine) {
    screen.push_back(heading);
    screen.push_back(columnsHeading);
  } else {
    // The blanks that stand for the name column are cut off, because the padded "ACTIONS" takes
    // their place.
    screen.push_back(heading + columnsHeading.substr(lead));
  }
  for (const ActionState& a : actions) {
    const std::string name = a.connection + "/" + a.action;
    // Clipped to four characters, so one blank remains before the kind in its five-wide column.
    std::string counters = rightAligned(clipped(a.kindField.empty() ? kindFieldOf(a.kind) : a.kindField, 4), kindWidth);
    for (size_t i = 0; i < kCounterCount; ++i) counters += rightAligned(std::to_string(a.counters[i]), columns[i] + 1);
    if (ownLine) {
      screen.push_back(clipped(name, width));
      screen.push_back(std::string(lead, ' ') + counters);
    } else {
      screen.push_back(padded(name, nameWidth) + counters);
    }
    // A time of 0 means that no error has been recorded.
    if (a.lastError.time != 0) {
      // The whole of the last error, wrapped to the screen.
      screen.push_back("  last error at " + localTimeOfDay(a.lastError.time) + ":");
      for (const std::string& text : a.lastError.lines) {
        // Four columns go to the indent. The test keeps the subtraction from wrapping to a huge
        // width on a tiny screen.
        for (const std::string& piece : wrapped(text, width > 4 ? width - 4 : width)) screen.push_back("    " + piece);
      }
    }
  }
}

void ScreenView::refresh() {
  winsize size{};
  size_t width = 100;
  size_t height = 30;
  // The size is asked for at each draw, so a resized window is followed. The 100 by 30 default
  // holds when the output is not a terminal or reports a size of zero.
  if (ioctl(fileno(out_), TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    width = size.ws_col;
    height = size.ws_row;
  }
  std::vector<std::string> screen;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started_);
  char header[160];
  std::snprintf(header, sizeof(header), "talvik-host  %s  running %lld s  (Ctrl-C stops)", title_.c_str(),
                static_cast<long long>(seconds.count()));
  screen.emplace_back(header);

  // Sections whose source is not attached are left out; addItems and addActions use their pointers
  // without a test of their own.
  if (items_ != nullptr) addItems(screen, width);
  if (host_ != nullptr) {
    screen.emplace_back("");
    screen.emplace_back("CONNECTIONS");
    // A line too wide loses the start of the server's name, not the state
    // at its end.
    for (const ConnectionState& c : host_->connections()) {
      std::string line = connectionText(c);
      if (widthOf(line) > width && !c.server.empty()) {
        const std::string before = c.name + ": data source " + c.dataSource + ", server " + kShortened;
        const std::string after = ", " + statusText(c);
        const size_t fixed = widthOf(before) + widthOf(after);
        // If the fixed parts take 60 of 80 columns, the last 20 characters of the server name are
        // kept. With no room at all the line stays whole and is clipped on the right when drawn.
        if (fixed < width) line = before + lastCharacters(c.server, width - fixed) + after;
      }
      screen.push_back(line);
    }
    addActions(screen, width);
  }
  if (scheduler_ != nullptr) {
    screen.emplace_back("");
    screen.emplace_back("TRIGGERS");
    for (const auto& t : scheduler_->stats()) {
      screen.push_back(t.name + " (key " + std::to_string(t.key) + ", " + t.schedule + "): fired " +
                       std::to_string(t.firings) + ", ran " + std::to_string(t.ran) + ", not run " +
                       std::to_string(t.notRun) + (t.conditionFalse > 0 ? ", condition false " +
                                                                               std::to_string(t.conditionFalse)
                                                                         : ""));
    }
  }
  screen.emplace_back("");
  // A negative trace level means no trace lines are shown, so the heading names host events only.
  screen.emplace_back(traceLevel_ >= 0 ? "TRACE (up to " + std::string(levelName(static_cast<uint32_t>(traceLevel_))) +
                                             ") AND HOST EVENTS"
                                       : "HOST EVENTS");
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Worked out after the tables are in place, so the log gets what they leave: on 30 rows with
    // 22 used, the newest 8 lines. The test avoids an unsigned wrap when the tables fill the
    // screen.
    size_t room = height > screen.size() ? height - screen.size() : 0;
    size_t first = lines_.size() > room ? lines_.size() - room : 0;
    for (size_t i = first; i < lines_.size(); ++i) {
      const LogLine& line = lines_[i];
      // Too wide: the time and the tag stay, the text loses its start, so
      // that its end, which tells what happened, shows.
      if (widthOf(line.head) + widthOf(line.text) <= width || widthOf(line.head) + 8 > width) {
        screen.push_back(line.head + line.text);
      } else {
        // The head is 23 columns, so on an 80-column screen "..." and the last 54 characters of
        // the text remain. Requiring 8 columns beyond the head keeps this subtraction positive.
        const size_t room = width - widthOf(line.head) - std::string(kShortened).size();
        screen.push_back(line.head + kShortened + lastCharacters(line.text, room));
      }
    }
  }

  // Goes to the top left and writes over the old frame instead of clearing first, which would
  // flicker.
  std::string frame = "\x1b[H";
  for (size_t i = 0; i < screen.size() && i < height; ++i) {
    // The line break comes before each line but the first. One after the bottom line would scroll
    // the top line away.
    if (i > 0) frame += "\r\n";
    // A line wider than the screen would wrap and push the rest down. Clearing to the end of the
    // line then removes what a longer old line left behind.
    frame += clipped(screen[i], width);
    frame += "\x1b[K";
  }
  // Removes old lines below when this frame is shorter than the last.
  frame += "\x1b[J";
  std::fwrite(frame.data(), 1, frame.size(), out_);
  std::fflush(out_);
}

}  // namespace

std::unique_ptr<LiveView> LiveView::make(bool screen, std::FILE* out, int traceLevel, const std::string& title) {
  if (screen) return std::make_unique<ScreenView>(out, traceLevel, title);
  return std::make_unique<PlainView>(out, traceLevel, title);
}

void LiveView::attach(const HostItems* items, const ReferenceHost* host, const Scheduler* scheduler) {
  // The pointers are stored, not owned, so the three objects must outlive the last event or
  // refresh() that uses them.
  items_ = items;
  host_ = host;
  scheduler_ = scheduler;
}

const char* LiveView::levelName(uint32_t level) {
  switch (level) {
    case 0: return "ERROR";
    case 1: return "WARNING";
    case 2: return "INFO";
    case 3: return "DETAIL";
    default: return "LEVEL?";
  }
}

std::string timestampNow() { return fileTimeText(fileTimeNow(), true); }

void printItems(std::FILE* out, const HostItems& items) {
  for (const HostItems::Snapshot& item : items.snapshot()) {
    // The temporary strings behind these c_str() calls live until the whole call is done, so the
    // pointers hold while it prints.
    std::fprintf(out, "  %s (%s) = %s  %s  %s\n", item.name.c_str(), itemTypeName(item.type).c_str(),
                 item.value.c_str(), qualityName(item.quality).c_str(),
                 item.timestamp != 0 ? fileTimeText(item.timestamp, true).c_str() : "-");
  }
}

// Prints the figures of the live screen once more in full: names, kinds and error lines are
// neither clipped nor wrapped here.
void printSummary(std::FILE* out, double seconds, const HostItems& items, const ReferenceHost& host,
                  const Scheduler& scheduler) {
  std::fprintf(out, "summary after %.1f s\n", seconds);
  std::fprintf(out, "triggers\n");
  for (const auto& t : scheduler.stats()) {
    std::fprintf(out, "  %s (key %u, %s): fired %llu, ran %llu, not run %llu", t.name.c_str(), t.key,
                 t.schedule.c_str(), static_cast<unsigned long long>(t.firings),
                 static_cast<unsigned long long>(t.ran), static_cast<unsigned long long>(t.notRun));
    // Shown only when it happened, as in the screen's trigger lines.
    if (t.conditionFalse > 0) {
      std::fprintf(out, ", condition false %llu", static_cast<unsigned long long>(t.conditionFalse));
    }
    std::fprintf(out, "\n");
  }
  std::fprintf(out, "actions\n");
  for (const ActionState& a : host.actions()) {
    const std::string kind = a.kindField.empty() ? kindFieldOf(a.kind) : a.kindField;
    std::fprintf(out, "  %s/%s (kind %s):", a.connection.c_str(), a.action.c_str(), kind.c_str());
    for (size_t i = 0; i < a.counters.size(); ++i) {
      // The comma goes before each counter but the first, so the line does not end in one.
      std::fprintf(out, "%s %s %u", i == 0 ? "" : ",", published::kActionCounterNames[i].utf8(), a.counters[i]);
    }
    std::fprintf(out, "\n");
    if (a.lastError.time != 0) {
      std::fprintf(out, "    last error at %s:\n", fileTimeText(a.lastError.time, true).c_str());
      for (const std::string& line : a.lastError.lines) std::fprintf(out, "      %s\n", line.c_str());
    }
  }
  std::fprintf(out, "connections\n");
  for (const ConnectionState& c : host.connections()) std::fprintf(out, "  %s\n", connectionText(c).c_str());
  std::fprintf(out, "items\n");
  printItems(out, items);
  // Pushes the summary out before anything the program writes to another stream afterwards.
  std::fflush(out);
}

}  // namespace talvik::host
