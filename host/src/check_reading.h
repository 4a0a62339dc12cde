// check_reading.h - what the plug-in says while it reads a project's texts,
// as the check records it: every trace line and callback while the tasks
// are added, split into one run per text (the configuration, then each
// trigger's actions), and each line of a text beside the events of its
// reading, up to the reader's closing line for it.
#ifndef TALVIK_HOST_CHECK_READING_H_
#define TALVIK_HOST_CHECK_READING_H_

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "host_listener.h"
#include "plugin_texts.h"

namespace talvik::host::checking {

// One thing the plug-in said.
struct Event {
  enum class Kind { Trace, HostMessage, ConnectionInfo, ConnectionStatus, ActionCreated } kind;
  uint32_t level = 0;
  std::string text;  // trace text or host message
  std::string connection;
  std::string name;  // data source, or action name
  std::string server;
  uint32_t number = 0;  // status, or action kind
};

// Everything the plug-in says, in order (from any thread).
class Recorder final : public HostListener {
 public:
  void onTrace(uint32_t context, uint32_t level, const std::string& text) override;
  void onHostMessage(const std::string& text) override;
  void onConnectionInfo(const std::string& connection, const std::string& dataSource,
                        const std::string& server) override;
  void onConnectionStatus(const std::string& connection, bool connected, bool changed) override;
  void onActionCreated(const std::string& connection, const std::string& action, uint32_t kind) override;

  // What was said since the last call.
  std::vector<Event> take();

 private:
  void add(Event e);
  std::mutex lock_;
  std::vector<Event> events_;
};

// What a trace event says about the reading of a text.
TraceMark markOf(const Event& e);

// Splits the events of one OCTAddTask into one run per parsed text: the
// configuration first, then each trigger's actions.
std::vector<std::vector<Event>> perText(std::vector<Event> events);

// A line as the plug-in's reader sees it.
struct Line {
  enum class Kind { Empty, Comment, Read, Ignored } kind = Kind::Empty;
  uint32_t number = 0;
  std::string keyword;  // upper case
  std::string rest;     // after the TAB that follows the keyword
  std::string why;      // for ignored lines
  std::string advice;   // for an ignored line that is likely a mistake: what to do
};

// The lines of a configuration text, or of an action text.
std::vector<Line> linesOf(const std::string& text, bool actionText);

// One line of a text with what the plug-in said about it.
struct ReadLine {
  Line line;
  enum class State { Shown, NotReported, Refused, Accepted } state = State::Shown;
  const Event* closing = nullptr;
  std::vector<const Event*> details;  // what came before its closing line

  // The last detail of that kind, or null.
  const Event* detail(Event::Kind kind) const;
};

struct ReadText {
  std::vector<ReadLine> lines;
  std::vector<const Event*> trailing;  // what the plug-in said after the last line
};

// Walks the lines of a text beside the events of its parse (which must
// outlive the result), the closing line included: each DBR, SQL2 or INIT
// line takes the events up to its closing line.
ReadText readText(const std::string& text, bool actionText, const std::vector<Event>& events);

}  // namespace talvik::host::checking

#endif  // TALVIK_HOST_CHECK_READING_H_
