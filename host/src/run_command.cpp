// run_command.cpp - `talvik-host run`.
#include "run_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "exit_status.h"
#include "host_items.h"
#include "live_view.h"
#include "plugin_loader.h"
#include "plugin_texts.h"
#include "project.h"
#include "reference_host.h"
#include "scheduler.h"

namespace talvik::host {

namespace {

// The counters a --once reads to tell whether an action ran.
constexpr size_t kExecuted = counterIndex(u"SQLExecutedTotal");
constexpr size_t kExecutedFailed = counterIndex(u"SQLExecutedFailedTotal");
constexpr size_t kWriteFailed = counterIndex(u"ItemsWrittenFailedTotal");

// SIGINT and SIGTERM ask for a clean stop, SIGHUP for a reload of the
// project: the handlers only note the signal and wake the main loop through
// a pipe, so they may run on any thread, the plug-in's included, and a stop
// or a reload asked for while a task is still being added (a connect that
// hangs) is done as soon as it returns.  A second stop signal ends the
// program at once.  The live view wakes the loop through the same pipe when
// the screen should be redrawn.
volatile sig_atomic_t gStopSignal = 0;
volatile sig_atomic_t gReloadAsked = 0;
int gWakePipe[2] = {-1, -1};

void wakeLoop() {
  const char wake = 1;
  ssize_t ignored = write(gWakePipe[1], &wake, 1);
  (void)ignored;
}

void onStopSignal(int signal) {
  if (gStopSignal != 0) {
    static const char kMessage[] = "talvik-host: stopped at once\n";
    ssize_t ignored = write(STDERR_FILENO, kMessage, sizeof(kMessage) - 1);
    (void)ignored;
    _exit(kExitStoppedAtOnce);
  }
  gStopSignal = signal;
  wakeLoop();
}

void onReloadSignal(int /*signal*/) {
  gReloadAsked = 1;
  wakeLoop();
}

void installSignalHandlers() {
  if (pipe2(gWakePipe, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("cannot make the wake-up pipe");
  struct sigaction action {};
  action.sa_handler = &onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  action.sa_handler = &onReloadSignal;
  sigaction(SIGHUP, &action, nullptr);
}

enum class Wake { TimeOut, Stop, Reload, Redraw };

// Waits up to the time given for a signal or a redraw.
Wake waitForWake(int milliseconds) {
  if (gStopSignal == 0 && gReloadAsked == 0) {
    pollfd wake{gWakePipe[0], POLLIN, 0};
    poll(&wake, 1, milliseconds);
  }
  char drained[64];
  bool woken = false;
  while (read(gWakePipe[0], drained, sizeof(drained)) > 0) woken = true;
  if (gStopSignal != 0) return Wake::Stop;
  if (gReloadAsked != 0) {
    gReloadAsked = 0;
    return Wake::Reload;
  }
  return woken ? Wake::Redraw : Wake::TimeOut;
}

bool onTerminal() {
  const char* term = std::getenv("TERM");
  return isatty(STDOUT_FILENO) == 1 && term != nullptr && std::strcmp(term, "dumb") != 0;
}

// What each action did in a --once: its counters before and after, and
// the answers to its condition.  An action whose condition did not hold was
// passed over as configured; every other action must have run.
ExitStatus reportOnce(const ReferenceHost& host, const std::vector<ActionState>& before,
                      const std::vector<Scheduler::OnceResult>& results) {
  const std::vector<ActionState> after = host.actions();
  auto countersOf = [](const std::vector<ActionState>& states, const std::pair<std::string, std::string>& action) {
    for (const ActionState& a : states) {
      if (a.connection == action.first && a.action == action.second) return a.counters;
    }
    return CounterValues{};
  };
  int notRun = 0;
  int triggersNotRun = 0;
  std::printf("actions\n");
  for (const Scheduler::OnceResult& trigger : results) {
    const auto actions = host.actionsOfTrigger(trigger.key);
    if (trigger.fired && trigger.result != 0) {
      std::printf("  trigger %u \"%s\": the plug-in did not run its actions\n", trigger.key, trigger.name.c_str());
      ++triggersNotRun;
    }
    for (size_t j = 0; j < actions.size(); ++j) {
      const auto& action = actions[j];
      const CounterValues old = countersOf(before, action);
      const CounterValues now = countersOf(after, action);
      const bool executed = now[kExecuted] > old[kExecuted];
      const bool failed = now[kExecutedFailed] > old[kExecutedFailed] || now[kWriteFailed] > old[kWriteFailed];
      const char* what = "ran";
      if (!trigger.fired) {
        what = "not fired: the trigger's condition does not hold";
      } else if (j < trigger.conditionAnswers.size() && !trigger.conditionAnswers[j]) {
        what = "passed over: its condition does not hold";
      } else if (!executed) {
        what = "did not run";
        ++notRun;
      } else if (failed) {
        what = "failed";
        ++notRun;
      }
      std::printf("  %s/%s: %s\n", action.first.c_str(), action.second.c_str(), what);
    }
  }
  if (notRun == 0 && triggersNotRun == 0) {
    std::printf("every action ran\n");
    return kExitSuccess;
  }
  if (triggersNotRun > 0) {
    std::printf("%d %s not run their actions\n", triggersNotRun, triggersNotRun == 1 ? "trigger has" : "triggers have");
  }
  if (notRun > 0) std::printf("%d %s not run\n", notRun, notRun == 1 ? "action was" : "actions were");
  return kExitFailed;
}

// One project handed to the plug-in: from OCTInitialize, through its
// tasks, to OCTTerminate.  A reload ends one and starts the next.
struct Session {
  HostItems items;
  std::unique_ptr<ReferenceHost> host;
  std::unique_ptr<Scheduler> scheduler;
};

// Puts the project's items into the session's store, with the values of
// previous (may be null) for the items it has of the same name and type;
// initialises the plug-in and adds the tasks.  *status turns kExitFailed
// when a task is refused.
std::unique_ptr<Session> startSession(Plugin& plugin, LiveView& view, const Project& project,
                                      const HostItems* previous, ExitStatus* status) {
  auto session = std::make_unique<Session>();
  addProjectItems(project, session->items);
  if (previous != nullptr) {
    for (const std::string& name : session->items.names()) {
      if (!previous->contains(name) || previous->type(name) != session->items.type(name)) continue;
      VARIANT value;
      VariantInit(&value);
      uint16_t quality = 0;
      uint64_t timestamp = 0;
      previous->read(name, &value, &quality, &timestamp);
      session->items.write(name, &value, quality, timestamp);
      VariantClear(&value);
    }
  }
  session->host = std::make_unique<ReferenceHost>(plugin, session->items, view);
  session->scheduler = std::make_unique<Scheduler>(*session->host);
  Scheduler* scheduler = session->scheduler.get();
  session->items.setChangeListener([scheduler](const std::string& name) { scheduler->itemChanged(name); });
  view.attach(&session->items, session->host.get(), scheduler);

  session->host->initialize();
  for (const ProjectTask& task : project.tasks) {
    ReferenceHost::AddedTask added = session->host->addTask(task);
    if (added.result != 0) {
      char code[16];
      std::snprintf(code, sizeof(code), "0x%08X", static_cast<uint32_t>(added.result));
      view.note("OCTAddTask refused task " + std::to_string(task.id) + " (" + code + ")");
      *status = kExitFailed;
      continue;
    }
    for (const ProjectTrigger& trigger : task.triggers) scheduler->add(added.handle, trigger);
  }
  return session;
}

// Ends the plug-in's work as at the end of a run: the running trigger
// returns, the tasks are removed, the plug-in is terminated.
void endSession(Session& session, const Project& project, ExitStatus* status) {
  session.scheduler->stop();
  for (const ProjectTask& task : project.tasks) session.host->removeTask(task.id);
  session.host->terminate();
  session.items.setChangeListener(nullptr);
  if (session.host->liveBlocks() != 0) {
    std::fprintf(stderr, "talvik-host: the plug-in still holds %llu blocks of host memory\n",
                 static_cast<unsigned long long>(session.host->liveBlocks()));
    *status = kExitFailed;
  }
}

}  // namespace

ExitStatus runProject(const RunOptions& options) {
  Project project = loadProject(options.project);

  if (!options.once) installSignalHandlers();

  Plugin plugin(options.library);
  const bool screen = !options.plain && !options.once && onTerminal();
  std::unique_ptr<LiveView> view = LiveView::make(screen, stdout, options.traceLevel, project.path);
  if (!options.once) view->setRedraw(&wakeLoop);
  ExitStatus status = kExitSuccess;
  const auto started = std::chrono::steady_clock::now();
  view->note("loaded " + plugin.path());
  std::unique_ptr<Session> session = startSession(plugin, *view, project, nullptr, &status);

  if (options.once) {
    std::vector<ActionState> before = session->host->actions();
    std::vector<Scheduler::OnceResult> results = session->scheduler->fireAllOnce();
    std::printf("items\n");
    printItems(stdout, session->items);
    ExitStatus once = reportOnce(*session->host, before, results);
    if (status == kExitSuccess) status = once;
    endSession(*session, project, &status);
    view->attach(nullptr, nullptr, nullptr);
    return status;
  }

  view->begin();
  view->refresh();
  session->scheduler->start();
  char running[64];
  std::snprintf(running, sizeof(running), "running for %g s", options.forSeconds);
  view->note(options.forSeconds > 0 ? running : "running; Ctrl-C stops, SIGHUP reloads the project");
  const auto deadline = started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(options.forSeconds));
  for (;;) {
    auto now = std::chrono::steady_clock::now();
    auto wait = std::chrono::milliseconds(1000);
    if (options.forSeconds > 0) {
      if (now >= deadline) break;
      wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                                std::chrono::milliseconds(1));
    }
    const Wake woken = waitForWake(static_cast<int>(wait.count()));
    if (woken == Wake::Stop) {
      view->note(std::string("stopping on ") + (gStopSignal == SIGINT ? "SIGINT" : "SIGTERM") +
                 " (again to quit at once)");
      break;
    }
    if (woken == Wake::Reload) {
      view->note("reloading " + options.project + " on SIGHUP");
      try {
        Project next = loadProject(options.project);
        endSession(*session, project, &status);
        // One host at a time: the old one goes before the new one comes,
        // and the old store only after the new one has its values.
        view->attach(nullptr, nullptr, nullptr);
        session->scheduler.reset();
        session->host.reset();
        std::unique_ptr<Session> fresh = startSession(plugin, *view, next, &session->items, &status);
        session = std::move(fresh);
        project = std::move(next);
        session->scheduler->start();
        view->note("reloaded " + options.project + ": " + std::to_string(project.items.size()) + " items, " +
                   std::to_string(project.tasks.size()) + (project.tasks.size() == 1 ? " task" : " tasks"));
      } catch (const ProjectError& error) {
        view->note(std::string("reload refused, running on as before: ") + error.what());
      }
    }
    view->refresh();
  }
  session->scheduler->stop();
  view->refresh();
  view->end();
  endSession(*session, project, &status);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  printSummary(stdout, seconds, session->items, *session->host, *session->scheduler);
  view->attach(nullptr, nullptr, nullptr);
  return status;
}

}  // namespace talvik::host
