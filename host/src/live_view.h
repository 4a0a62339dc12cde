// live_view.h - what talvik-host shows while a project runs.
//
// On a terminal, a screen redrawn about once a second, and at once when a
// connection's state changes: the items (value, quality, timestamp, last
// change; a stale item with the failing action below it), the connections
// (data source, server, state), the ten counters of every action with its
// last error below it, and the triggers, with the latest trace lines
// below, shortened from the left when they are wider than the screen.  It
// fits 80 columns.  What does not fit the screen's height is never hidden
// silently: the last line then says how many lines are above and below
// and which keys page (Space or PgDn, b or PgUp, g or Home).  Elsewhere
// (a pipe, a file, CI), one plain line per event, each beginning with the
// local date and time:
//
//   2024-05-01 08:00:01.250  item     Tank.Level = 52.5  GOOD
//   2024-05-01 08:00:01.250  WARNING  [    1] executeActions: ...
//
// Trace lines of the plug-in are shown up to the trace level given (0
// errors, 1 warnings, 2 information, 3 details; -1 none).  An action passed
// over because its condition does not hold is an event of its own
// ("cond"); the plug-in's warning about it shows only from level 2 on.
#ifndef TALVIK_HOST_LIVE_VIEW_H_
#define TALVIK_HOST_LIVE_VIEW_H_

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "host_items.h"
#include "host_listener.h"
#include "reference_host.h"
#include "scheduler.h"

namespace talvik::host {

class LiveView : public HostListener {
 public:
  // A screen when screen is true, else plain lines; written to out.
  static std::unique_ptr<LiveView> make(bool screen, std::FILE* out, int traceLevel, const std::string& title);

  // What the screen shows; set before begin().
  void attach(const HostItems* items, const ReferenceHost* host, const Scheduler* scheduler);

  virtual void begin() {}
  // Redraws the screen (plain lines: nothing to do).
  virtual void refresh() {}
  // Leaves the screen; later output goes to the terminal as usual.
  virtual void end() {}

  // A line of the host's own (start, stop), shown like its other events.
  virtual void note(const std::string& text) = 0;

  // A firing of the trigger returned after further firings of it fell
  // due: missed of them meanwhile, total in all so far.
  virtual void onOverrun(const Scheduler::TriggerStats& trigger, uint64_t missed) = 0;

  // Keys typed on the terminal (the screen pages with them); answers
  // whether the screen should be redrawn.
  virtual bool key(const std::string& /*typed*/) { return false; }

  // Called (from any thread) when the screen should be redrawn before its
  // next second: the run loop's wake-up.
  void setRedraw(std::function<void()> redraw) { redraw_ = std::move(redraw); }

  static const char* levelName(uint32_t level);

 protected:
  LiveView(std::FILE* out, int traceLevel, std::string title)
      : out_(out), traceLevel_(traceLevel), title_(std::move(title)) {}

  std::FILE* out_;
  int traceLevel_;
  std::string title_;
  const HostItems* items_ = nullptr;
  const ReferenceHost* host_ = nullptr;
  const Scheduler* scheduler_ = nullptr;
  std::function<void()> redraw_;
};

// The local date and time with milliseconds, as plain lines begin.
std::string timestampNow();

// The end of a run: elapsed time, triggers, actions with their counters,
// connections and items, each line wrapped to width (a continuation
// indented below its start).
void printSummary(std::FILE* out, double seconds, const HostItems& items, const ReferenceHost& host,
                  const Scheduler& scheduler, size_t width);

// The items, one a line: name, type, value, quality, timestamp; a stale
// item (host may be null) with what made it stale on a line below.
void printItems(std::FILE* out, const HostItems& items, const ReferenceHost* host, size_t width);

// The width to wrap printed lines to: the terminal's when standard output
// is one, else 80.
size_t outputWidth(std::FILE* out);

}  // namespace talvik::host

#endif  // TALVIK_HOST_LIVE_VIEW_H_
