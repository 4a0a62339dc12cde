// console_log.h - what the host shows a person: the plug-in's trace lines
// and the host's own events, one line each, with the local time.
//
//   14:02:17.523  DETAIL   [    7]  OCTAddTask - Talvik
//   14:02:17.530  host              connection Demo: connected
//
// Lines may come from the plug-in's timer threads; each is written whole.
#ifndef TALVIK_HOST_CONSOLE_LOG_H_
#define TALVIK_HOST_CONSOLE_LOG_H_

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string_view>

namespace talvik::host {

class ConsoleLog {
 public:
  explicit ConsoleLog(std::FILE* out, uint32_t maxLevel = 3) : out_(out), maxLevel_(maxLevel) {}

  // A trace line of the plug-in; levels above maxLevel are not shown.
  void trace(uint32_t context, uint32_t level, std::string_view text);
  // A line of the host itself.
  void event(std::string_view text);

  static const char* levelName(uint32_t level);

 private:
  void write(std::string_view tag, std::string_view text);

  std::FILE* out_;
  uint32_t maxLevel_;
  std::mutex lock_;
};

}  // namespace talvik::host

#endif  // TALVIK_HOST_CONSOLE_LOG_H_
