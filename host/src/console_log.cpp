// console_log.cpp - printing trace lines and host events.
#include "console_log.h"

#include <chrono>
#include <ctime>
#include <string>

namespace talvik::host {

namespace {

// Every trace and event line takes its time from here, in the process's local zone.
std::string localTimeNow() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t seconds = system_clock::to_time_t(now);
  // Both parts come from the one clock reading, so the milliseconds belong to the second shown:
  // 1500250 ms since the epoch leaves 250.
  auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm parts{};
  // localtime_r fills the caller's own buffer; localtime shares a static one, which threads
  // logging at once would overwrite.
  localtime_r(&seconds, &parts);
  char text[32];
  std::snprintf(text, sizeof(text), "%02d:%02d:%02d.%03d", parts.tm_hour, parts.tm_min, parts.tm_sec,
                static_cast<int>(millis));
  return text;
}

}  // namespace

const char* ConsoleLog::levelName(uint32_t level) {
  switch (level) {
    case 0: return "ERROR";
    case 1: return "WARNING";
    case 2: return "INFO";
    case 3: return "DETAIL";
    default: return "LEVEL?";
  }
}

void ConsoleLog::trace(uint32_t context, uint32_t level, std::string_view text) {
  // Lower numbers are more severe: a maximum of 1 lets ERROR and WARNING through.
  if (level > maxLevel_) return;
  char tag[40];
  // 8 + 1 + 7 characters make the 16 that write() pads to, so "host" gets 12 blanks and the texts
  // line up.
  std::snprintf(tag, sizeof(tag), "%-8s [%5u]", levelName(level), context);
  write(tag, text);
}

void ConsoleLog::event(std::string_view text) { write("host", text); }

void ConsoleLog::write(std::string_view tag, std::string_view text) {
  std::string line = localTimeNow();
  line += "  ";
  line += tag;
  if (tag.size() < 16) line.append(16 - tag.size(), ' ');
  line += "  ";
  line += text;
  line += '\n';
  // The line is already complete, so one fwrite under the lock keeps threads from mixing their
  // output.
  std::lock_guard<std::mutex> guard(lock_);
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fflush(out_);
}

}  // namespace talvik::host
