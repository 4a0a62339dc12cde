// live_view.cpp - the terminal screen and the plain lines.
#include "live_view.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <map>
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

// What stands where a value or a name was cut.
constexpr const char* kEllipsis = "\u2026";

// A value cut to width characters with an ellipsis; a text keeps its
// closing quote, so that it still reads as a text that goes on.
std::string clippedValue(const std::string& text, size_t width) {
  if (widthOf(text) <= width || width < 3) return clipped(text, width);
  const bool quoted = text.size() >= 2 && text.front() == '"' && text.back() == '"';
  if (quoted) return clipped(text, width - 2) + kEllipsis + "\"";
  return clipped(text, width - 1) + kEllipsis;
}

// A line printed whole in pieces of at most width characters: the first
// as it begins, the others indented four more than it (deeper than the
// lines that belong below it, which are indented two more).
void printWrapped(std::FILE* out, const std::string& line, size_t width) {
  size_t indent = 0;
  while (indent < line.size() && line[indent] == ' ') ++indent;
  const std::string more(indent + 4, ' ');
  const size_t room = width > more.size() + 8 ? width - more.size() : 8;
  std::vector<std::string> pieces = wrapped(line.substr(indent), width > indent + 8 ? width - indent : 8);
  std::string first = std::string(indent, ' ') + pieces.front();
  std::fprintf(out, "%s\n", first.c_str());
  // The rest again, to the narrower room of the continuation lines.
  std::string rest;
  for (size_t i = 1; i < pieces.size(); ++i) rest += (i > 1 ? " " : "") + pieces[i];
  if (rest.empty()) return;
  for (const std::string& piece : wrapped(rest, room)) std::fprintf(out, "%s%s\n", more.c_str(), piece.c_str());
}

std::string staleText(const StaleMark& mark, bool fullTime) {
  const std::string since =
      mark.since != 0 ? (fullTime ? fileTimeText(mark.since, true) : localTimeOfDay(mark.since)) : std::string();
  if (mark.neverRead && mark.since == 0) return "stale: not read yet by " + mark.action + " (the project's value)";
  if (mark.neverRead) return "stale since " + since + ": not read yet, " + mark.action + " failed (the project's value)";
  return "stale since " + since + ": " + mark.action + " failed after the last write";
}

std::string staleEventText(const std::string& item, const std::string& action, const std::string& when,
                           bool neverRead) {
  return item + ": " + action + " failed at " + when +
         (neverRead ? " before the item was ever read; it keeps the project's value"
                    : " after the item's last write; it keeps its older value");
}

std::string triggerText(const Scheduler::TriggerStats& t) {
  std::string text = t.name + " (key " + std::to_string(t.key) + ", " + t.schedule + "): fired " +
                     std::to_string(t.firings) + ", ran " + std::to_string(t.ran) + ", not run " +
                     std::to_string(t.notRun) + ", overrun " + std::to_string(t.overrun);
  if (t.conditionFalse > 0) text += ", condition false " + std::to_string(t.conditionFalse);
  return text;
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

class PlainView final : public LiveView {
 public:
  PlainView(std::FILE* out, int traceLevel, std::string title) : LiveView(out, traceLevel, std::move(title)) {}

  void onTrace(uint32_t context, uint32_t level, const std::string& text) override {
    if (static_cast<int>(level) > traceLevel_) return;
    // The host shows a condition that does not hold as an event of its own.
    if (traceLevel_ < 2 && traceMarkOf(text) == TraceMark::ConditionFalse) return;
    char tag[32];
    std::snprintf(tag, sizeof(tag), "[%5u] ", context);
    write(levelName(level), tag + text);
  }
  void onHostMessage(const std::string& text) override { write("host", text); }
  void onItemChanged(const std::string& name) override {
    if (items_ == nullptr) return;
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
  void onItemStale(const std::string& item, const std::string& action, uint64_t since, bool neverRead) override {
    write("stale", staleEventText(item, action, fileTimeText(since, true), neverRead));
  }
  void onOverrun(const Scheduler::TriggerStats& t, uint64_t missed) override {
    write("overrun", t.name + " (key " + std::to_string(t.key) + "): " + std::to_string(missed) +
                         (missed == 1 ? " firing" : " firings") + " fell due while the one before still ran (overrun " +
                         std::to_string(t.overrun) + " in all)");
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

class ScreenView final : public LiveView {
 public:
  ScreenView(std::FILE* out, int traceLevel, std::string title)
      : LiveView(out, traceLevel, std::move(title)), started_(std::chrono::steady_clock::now()) {}

  void onTrace(uint32_t context, uint32_t level, const std::string& text) override {
    if (static_cast<int>(level) > traceLevel_) return;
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
  void onItemStale(const std::string& item, const std::string& action, uint64_t since, bool neverRead) override {
    log("stale", staleEventText(item, action, localTimeOfDay(since), neverRead));
  }
  void onOverrun(const Scheduler::TriggerStats& t, uint64_t missed) override {
    log("overrun", t.name + " (key " + std::to_string(t.key) + "): " + std::to_string(missed) +
                       " due while the one before still ran");
  }
  void note(const std::string& text) override { log("host", text); }

  bool key(const std::string& typed) override {
    std::lock_guard<std::mutex> guard(lock_);
    const size_t before = top_;
    for (size_t i = 0; i < typed.size(); ++i) {
      const std::string rest = typed.substr(i);
      if (rest.rfind("\x1b[6~", 0) == 0 || typed[i] == ' ' || typed[i] == 'f') {
        top_ += page_;
        if (typed[i] == '\x1b') i += 3;
      } else if (rest.rfind("\x1b[5~", 0) == 0 || typed[i] == 'b') {
        top_ = top_ > page_ ? top_ - page_ : 0;
        if (typed[i] == '\x1b') i += 3;
      } else if (rest.rfind("\x1b[H", 0) == 0 || rest.rfind("\x1b[1~", 0) == 0 || typed[i] == 'g') {
        top_ = 0;
        if (typed[i] == '\x1b') i += rest[2] == 'H' ? 2 : 3;
      }
    }
    // refresh() keeps the top within the lines there are.
    return top_ != before || typed.find_first_of(" fbg\x1b") != std::string::npos;
  }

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

  std::mutex lock_;  // guards the lines and the paging
  std::deque<LogLine> lines_;
  std::chrono::steady_clock::time_point started_;
  size_t top_ = 0;   // the first line shown when the screen pages
  size_t page_ = 1;  // lines a page moves by
};

void ScreenView::addItems(std::vector<std::string>& screen, size_t width) const {
  std::vector<HostItems::Snapshot> items = items_->snapshot();
  size_t nameWidth = 4;
  size_t valueWidth = 5;
  size_t qualityWidth = 7;
  for (const auto& item : items) {
    nameWidth = std::min<size_t>(std::max(nameWidth, widthOf(item.name)), width < 120 ? 24 : 32);
    valueWidth = std::min<size_t>(std::max(valueWidth, widthOf(item.value)), width < 120 ? 20 : 28);
    qualityWidth = std::max(qualityWidth, widthOf(qualityName(item.quality)));
  }
  // The full timestamp and the last change where there is room; on a
  // narrow screen the timestamp's time of day only.
  const size_t full = nameWidth + 2 + valueWidth + 2 + qualityWidth + 2 + 23 + 2 + 12;
  const bool wide = full <= width;
  const size_t stampWidth = wide ? 23 : 12;
  screen.emplace_back("");
  screen.emplace_back("ITEMS");
  std::string heading = padded("Name", nameWidth) + "  " + padded("Value", valueWidth) + "  " +
                        padded("Quality", qualityWidth) + "  " +
                        (wide ? padded("Timestamp (local)", stampWidth) + "  Last change" : std::string("Time"));
  screen.push_back(heading);
  const std::map<std::string, StaleMark> stale =
      host_ != nullptr ? host_->staleItems(items) : std::map<std::string, StaleMark>();
  for (const auto& item : items) {
    std::string stamp = "-";
    if (item.timestamp != 0) stamp = wide ? fileTimeText(item.timestamp, true) : localTimeOfDay(item.timestamp);
    std::string line = padded(clippedValue(item.name, nameWidth), nameWidth) + "  " +
                       padded(clippedValue(item.value, valueWidth), valueWidth) + "  " +
                       padded(qualityName(item.quality), qualityWidth) + "  " + padded(stamp, stampWidth);
    if (wide) line += "  " + (item.lastChange != 0 ? localTimeOfDay(item.lastChange) : "-");
    screen.push_back(line);
    auto mark = stale.find(item.name);
    if (mark != stale.end()) {
      for (const std::string& piece : wrapped(staleText(mark->second, false), width > 4 ? width - 4 : width)) {
        screen.push_back("    " + piece);
      }
    }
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
  if (ioctl(fileno(out_), TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    width = size.ws_col;
    height = size.ws_row;
  }
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started_);
  char header[160];
  std::snprintf(header, sizeof(header), "talvik-host  %s  running %lld s  (Ctrl-C stops)", title_.c_str(),
                static_cast<long long>(seconds.count()));

  // The tables, whole; the screen shows them below the header.
  std::vector<std::string> body;
  if (items_ != nullptr) addItems(body, width);
  if (host_ != nullptr) {
    body.emplace_back("");
    body.emplace_back("CONNECTIONS");
    // A line too wide loses the start of the server's name, not the state
    // at its end.
    for (const ConnectionState& c : host_->connections()) {
      std::string line = connectionText(c);
      if (widthOf(line) > width && !c.server.empty()) {
        const std::string before = c.name + ": data source " + c.dataSource + ", server " + kShortened;
        const std::string after = ", " + statusText(c);
        const size_t fixed = widthOf(before) + widthOf(after);
        if (fixed < width) line = before + lastCharacters(c.server, width - fixed) + after;
      }
      body.push_back(line);
    }
    addActions(body, width);
  }
  if (scheduler_ != nullptr) {
    body.emplace_back("");
    body.emplace_back("TRIGGERS");
    for (const auto& t : scheduler_->stats()) {
      const std::vector<std::string> pieces = wrapped(triggerText(t), width > 2 ? width - 2 : width);
      for (size_t i = 0; i < pieces.size(); ++i) body.push_back((i > 0 ? "  " : "") + pieces[i]);
    }
  }
  body.emplace_back("");
  body.emplace_back(traceLevel_ >= 0 ? "TRACE (up to " + std::string(levelName(static_cast<uint32_t>(traceLevel_))) +
                                           ") AND HOST EVENTS"
                                     : "HOST EVENTS");

  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::string> trace;
  for (const LogLine& line : lines_) {
    // Too wide: the time and the tag stay, the text loses its start, so
    // that its end, which tells what happened, shows.
    if (widthOf(line.head) + widthOf(line.text) <= width || widthOf(line.head) + 8 > width) {
      trace.push_back(line.head + line.text);
    } else {
      const size_t room = width - widthOf(line.head) - std::string(kShortened).size();
      trace.push_back(line.head + kShortened + lastCharacters(line.text, room));
    }
  }

  // Room below the header.  When the tables and a few of the latest trace
  // lines fit, the trace takes what is left; else the screen pages through
  // the tables and the latest trace lines, and its last line says what is
  // hidden and which keys page.
  constexpr size_t kTraceShownWhenPaging = 8;
  const size_t room = height > 1 ? height - 1 : 1;
  const size_t traceWanted = std::min(trace.size(), kTraceShownWhenPaging);
  std::vector<std::string> screen{header};
  if (body.size() + traceWanted <= room) {
    top_ = 0;
    const size_t traceRoom = room - body.size();
    screen.insert(screen.end(), body.begin(), body.end());
    const size_t first = trace.size() > traceRoom ? trace.size() - traceRoom : 0;
    screen.insert(screen.end(), trace.begin() + static_cast<std::ptrdiff_t>(first), trace.end());
  } else {
    std::vector<std::string> all = std::move(body);
    all.insert(all.end(), trace.end() - static_cast<std::ptrdiff_t>(traceWanted), trace.end());
    page_ = room > 1 ? room - 1 : 1;
    const size_t lastTop = all.size() > page_ ? all.size() - page_ : 0;
    top_ = std::min(top_, lastTop);
    const size_t shownEnd = std::min(all.size(), top_ + page_);
    for (size_t i = top_; i < shownEnd; ++i) screen.push_back(all[i]);
    const size_t above = top_;
    const size_t below = all.size() - shownEnd;
    std::string status = std::to_string(top_ + 1) + "-" + std::to_string(shownEnd) + " of " +
                         std::to_string(all.size()) + " lines, hidden: " + std::to_string(above) + " above, " +
                         std::to_string(below) + " below; keys: Space next, b back, g top";
    if (widthOf(status) > width) {
      status = std::to_string(above) + " above, " + std::to_string(below) + " below; Space b g";
    }
    // Keep the status line at the screen's last line.
    while (screen.size() < room) screen.emplace_back("");
    screen.push_back(status);
  }

  std::string frame = "\x1b[H";
  for (size_t i = 0; i < screen.size() && i < height; ++i) {
    if (i > 0) frame += "\r\n";
    frame += clipped(screen[i], width);
    frame += "\x1b[K";
  }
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

size_t outputWidth(std::FILE* out) {
  winsize size{};
  if (isatty(fileno(out)) == 1 && ioctl(fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col >= 20) return size.ws_col;
  return 80;
}

void printItems(std::FILE* out, const HostItems& items, const ReferenceHost* host, size_t width) {
  const std::vector<HostItems::Snapshot> snapshot = items.snapshot();
  const std::map<std::string, StaleMark> stale =
      host != nullptr ? host->staleItems(snapshot) : std::map<std::string, StaleMark>();
  for (const HostItems::Snapshot& item : snapshot) {
    printWrapped(out,
                 "  " + item.name + " (" + itemTypeName(item.type) + ") = " + item.value + "  " +
                     qualityName(item.quality) + "  " +
                     (item.timestamp != 0 ? fileTimeText(item.timestamp, true) : std::string("-")),
                 width);
    auto mark = stale.find(item.name);
    if (mark != stale.end()) printWrapped(out, "    " + staleText(mark->second, true), width);
  }
}

void printSummary(std::FILE* out, double seconds, const HostItems& items, const ReferenceHost& host,
                  const Scheduler& scheduler, size_t width) {
  std::fprintf(out, "summary after %.1f s\n", seconds);
  std::fprintf(out, "triggers\n");
  for (const auto& t : scheduler.stats()) printWrapped(out, "  " + triggerText(t), width);
  std::fprintf(out, "actions\n");
  for (const ActionState& a : host.actions()) {
    const std::string kind = a.kindField.empty() ? kindFieldOf(a.kind) : a.kindField;
    std::string line = "  " + a.connection + "/" + a.action + " (kind " + kind + "):";
    for (size_t i = 0; i < a.counters.size(); ++i) {
      line += std::string(i == 0 ? "" : ",") + " " + published::kActionCounterNames[i].utf8() + " " +
              std::to_string(a.counters[i]);
    }
    printWrapped(out, line, width);
    if (a.lastError.time != 0) {
      std::fprintf(out, "    last error at %s:\n", fileTimeText(a.lastError.time, true).c_str());
      for (const std::string& text : a.lastError.lines) printWrapped(out, "      " + text, width);
    }
  }
  std::fprintf(out, "connections\n");
  for (const ConnectionState& c : host.connections()) printWrapped(out, "  " + connectionText(c), width);
  std::fprintf(out, "items\n");
  printItems(out, items, &host, width);
  std::fflush(out);
}

}  // namespace talvik::host
