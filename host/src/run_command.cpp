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

// SIGINT and SIGTERM ask for a clean stop: the handler only notes the
// signal and wakes the main loop through a pipe, so it may run on any
// thread, the plug-in's included, and a stop asked for while a task is
// still being added (a connect that hangs) is done as soon as it returns.
// A second signal ends the program at once.
volatile sig_atomic_t gStopSignal = 0;
int gStopPipe[2] = {-1, -1};

void onStopSignal(int signal) {
  if (gStopSignal != 0) {
    static const char kMessage[] = "talvik-host: stopped at once\n";
    ssize_t ignored = write(STDERR_FILENO, kMessage, sizeof(kMessage) - 1);
    (void)ignored;
    _exit(kExitStoppedAtOnce);
  }
  gStopSignal = signal;
  const char wake = 1;
  ssize_t ignored = write(gStopPipe[1], &wake, 1);
  (void)ignored;
}

void installStopHandler() {
  if (pipe2(gStopPipe, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("cannot make the stop pipe");
  struct sigaction action {};
  action.sa_handler = &onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// Waits up to the time given for a stop signal; true when one came.
bool waitForStop(int milliseconds) {
  if (gStopSignal != 0) return true;
  pollfd wake{gStopPipe[0], POLLIN, 0};
  int ready = poll(&wake, 1, milliseconds);
  return (ready > 0 || gStopSignal != 0) && gStopSignal != 0;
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

}  // namespace

ExitStatus runProject(const RunOptions& options) {
  Project project = loadProject(options.project);

  if (!options.once) installStopHandler();

  Plugin plugin(options.library);
  HostItems items;
  addProjectItems(project, items);
  const bool screen = !options.plain && !options.once && onTerminal();
  std::unique_ptr<LiveView> view = LiveView::make(screen, stdout, options.traceLevel, project.path);
  ExitStatus status = kExitSuccess;
  const auto started = std::chrono::steady_clock::now();
  {
    ReferenceHost host(plugin, items, *view);
    Scheduler scheduler(host);
    items.setChangeListener([&scheduler](const std::string& name) { scheduler.itemChanged(name); });
    view->attach(&items, &host, &scheduler);
    view->note("loaded " + plugin.path());

    host.initialize();
    for (const ProjectTask& task : project.tasks) {
      ReferenceHost::AddedTask added = host.addTask(task);
      if (added.result != 0) {
        char code[16];
        std::snprintf(code, sizeof(code), "0x%08X", static_cast<uint32_t>(added.result));
        view->note("OCTAddTask refused task " + std::to_string(task.id) + " (" + code + ")");
        status = kExitFailed;
        continue;
      }
      for (const ProjectTrigger& trigger : task.triggers) scheduler.add(added.handle, trigger);
    }

    if (options.once) {
      std::vector<ActionState> before = host.actions();
      std::vector<Scheduler::OnceResult> results = scheduler.fireAllOnce();
      std::printf("items\n");
      printItems(stdout, items);
      ExitStatus once = reportOnce(host, before, results);
      if (status == kExitSuccess) status = once;
    } else {
      view->begin();
      view->refresh();
      scheduler.start();
      char running[64];
      std::snprintf(running, sizeof(running), "running for %g s", options.forSeconds);
      view->note(options.forSeconds > 0 ? running : "running; Ctrl-C stops");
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
        if (waitForStop(static_cast<int>(wait.count()))) {
          view->note(std::string("stopping on ") + (gStopSignal == SIGINT ? "SIGINT" : "SIGTERM") +
                     " (again to quit at once)");
          break;
        }
        view->refresh();
      }
      scheduler.stop();
      view->refresh();
      view->end();
    }
    for (const ProjectTask& task : project.tasks) host.removeTask(task.id);
    host.terminate();
    items.setChangeListener(nullptr);
    if (!options.once) {
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      printSummary(stdout, seconds, items, host, scheduler);
    }
    if (host.liveBlocks() != 0) {
      std::fprintf(stderr, "talvik-host: the plug-in still holds %llu blocks of host memory\n",
                   static_cast<unsigned long long>(host.liveBlocks()));
      status = kExitFailed;
    }
  }
  return status;
}

}  // namespace talvik::host
