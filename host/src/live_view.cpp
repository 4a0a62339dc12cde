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
static_assert(std::size(kCounterHeadings) == kCounterCount, "one heading per counter");

std::string padded(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string rightAligned(const std::string& text, size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// Cuts a UTF-8 text to at most width characters.
std::string clipped(const std::string& text, size_t width) {
  size_t characters = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (characters == width) return text.substr(0, i);
      ++characters;
    }
  }
  return text;
}

std::string connectionText(const ConnectionState& c) {
  std::string status = !c.connected ? "status unknown" : *c.connected ? "connected" : "not connected";
  return c.name + ": data source " + c.dataSource + ", server " + (c.server.empty() ? "(none)" : c.server) + ", " +
         status;
}

std::string itemLine(const HostItems::Snapshot& item) {
  return item.name + " = " + item.value + "  " + qualityName(item.quality);
}

class PlainView final : public LiveView {
 public:
  PlainView(std::FILE* out, int traceLevel, std::string title) : LiveView(out, traceLevel, std::move(title)) {}

  void onTrace(uint32_t context, uint32_t level, const std::string& text) override {
    if (static_cast<int>(level) > traceLevel_) return;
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
  void onConnectionStatus(const std::string& connection, bool connected) override {
    write("conn", connection + ": " + (connected ? "connected" : "not connected"));
  }
  void onActionCreated(const std::string& connection, const std::string& action, uint32_t kind) override {
    write("action", connection + "/" + action + " (kind " + std::to_string(kind) + ")");
  }
  void note(const std::string& text) override { write("host", text); }

 private:
  void write(const char* tag, const std::string& text) {
    std::string line = timestampNow() + "  " + padded(tag, 8) + " " + text + "\n";
    std::lock_guard<std::mutex> guard(lock_);
    std::fwrite(line.data(), 1, line.size(), out_);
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
    char tag[40];
    std::snprintf(tag, sizeof(tag), "%-8s [%5u] ", levelName(level), context);
    log(tag + text);
  }
  void onHostMessage(const std::string& text) override { log("host     " + text); }
  void onConnectionStatus(const std::string& connection, bool connected) override {
    log("conn     " + connection + ": " + (connected ? "connected" : "not connected"));
  }
  void note(const std::string& text) override { log("host     " + text); }

  void begin() override {
    // The terminal's second screen, left again by end(): the summary then
    // appears below what was there before the run.
    std::fputs("\x1b[?1049h\x1b[?25l", out_);
    std::fflush(out_);
  }
  void end() override {
    std::fputs("\x1b[?25h\x1b[?1049l", out_);
    std::fflush(out_);
  }
  void refresh() override;

 private:
  void log(const std::string& text) {
    std::lock_guard<std::mutex> guard(lock_);
    lines_.push_back(localTimeOfDay(fileTimeNow()) + "  " + text);
    while (lines_.size() > 500) lines_.pop_front();
  }

  std::mutex lock_;
  std::deque<std::string> lines_;
  std::chrono::steady_clock::time_point started_;
};

void ScreenView::refresh() {
  winsize size{};
  size_t width = 100;
  size_t height = 30;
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

  if (items_ != nullptr) {
    std::vector<HostItems::Snapshot> items = items_->snapshot();
    size_t nameWidth = 4;
    size_t valueWidth = 5;
    for (const auto& item : items) {
      nameWidth = std::min<size_t>(std::max(nameWidth, item.name.size()), 32);
      valueWidth = std::min<size_t>(std::max(valueWidth, item.value.size()), 28);
    }
    screen.emplace_back("");
    screen.emplace_back("ITEMS");
    screen.push_back(padded("Name", nameWidth) + "  " + padded("Value", valueWidth) + "  " + padded("Quality", 16) +
                     "  " + padded("Timestamp (local)", 23) + "  Last change");
    for (const auto& item : items) {
      screen.push_back(padded(clipped(item.name, nameWidth), nameWidth) + "  " +
                       padded(clipped(item.value, valueWidth), valueWidth) + "  " +
                       padded(qualityName(item.quality), 16) + "  " +
                       padded(item.timestamp != 0 ? fileTimeText(item.timestamp, true) : "-", 23) + "  " +
                       (item.lastChange != 0 ? localTimeOfDay(item.lastChange) : "-"));
    }
  }
  if (host_ != nullptr) {
    screen.emplace_back("");
    screen.emplace_back("CONNECTIONS");
    for (const ConnectionState& c : host_->connections()) screen.push_back(connectionText(c));
    std::vector<ActionState> actions = host_->actions();
    size_t nameWidth = 6;
    for (const auto& a : actions) nameWidth = std::min<size_t>(std::max(nameWidth, a.connection.size() + 1 + a.action.size()), 32);
    screen.emplace_back("");
    std::string heading = "ACTIONS" + std::string(nameWidth > 7 ? nameWidth - 7 : 0, ' ') + " Kind";
    for (const char* h : kCounterHeadings) heading += rightAligned(h, 8);
    screen.push_back(heading);
    for (const auto& a : actions) {
      std::string line = padded(clipped(a.connection + "/" + a.action, nameWidth), nameWidth) +
                         rightAligned(std::to_string(a.kind), 5);
      for (uint32_t v : a.counters) line += rightAligned(std::to_string(v), 8);
      screen.push_back(line);
    }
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
  screen.emplace_back(traceLevel_ >= 0 ? "TRACE (up to " + std::string(levelName(static_cast<uint32_t>(traceLevel_))) +
                                             ") AND HOST EVENTS"
                                       : "HOST EVENTS");
  {
    std::lock_guard<std::mutex> guard(lock_);
    size_t room = height > screen.size() ? height - screen.size() : 0;
    size_t first = lines_.size() > room ? lines_.size() - room : 0;
    for (size_t i = first; i < lines_.size(); ++i) screen.push_back(lines_[i]);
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
    std::fprintf(out, "  %s (%s) = %s  %s  %s\n", item.name.c_str(), itemTypeName(item.type).c_str(),
                 item.value.c_str(), qualityName(item.quality).c_str(),
                 item.timestamp != 0 ? fileTimeText(item.timestamp, true).c_str() : "-");
  }
}

void printSummary(std::FILE* out, double seconds, const HostItems& items, const ReferenceHost& host,
                  const Scheduler& scheduler) {
  std::fprintf(out, "summary after %.1f s\n", seconds);
  std::fprintf(out, "triggers\n");
  for (const auto& t : scheduler.stats()) {
    std::fprintf(out, "  %s (key %u, %s): fired %llu, ran %llu, not run %llu", t.name.c_str(), t.key,
                 t.schedule.c_str(), static_cast<unsigned long long>(t.firings),
                 static_cast<unsigned long long>(t.ran), static_cast<unsigned long long>(t.notRun));
    if (t.conditionFalse > 0) {
      std::fprintf(out, ", condition false %llu", static_cast<unsigned long long>(t.conditionFalse));
    }
    std::fprintf(out, "\n");
  }
  std::fprintf(out, "actions\n");
  for (const ActionState& a : host.actions()) {
    std::fprintf(out, "  %s/%s (kind %u):", a.connection.c_str(), a.action.c_str(), a.kind);
    for (size_t i = 0; i < a.counters.size(); ++i) {
      std::fprintf(out, "%s %s %u", i == 0 ? "" : ",", published::kActionCounterNames[i].utf8(), a.counters[i]);
    }
    std::fprintf(out, "\n");
  }
  std::fprintf(out, "connections\n");
  for (const ConnectionState& c : host.connections()) std::fprintf(out, "  %s\n", connectionText(c).c_str());
  std::fprintf(out, "items\n");
  printItems(out, items);
  std::fflush(out);
}

}  // namespace talvik::host
