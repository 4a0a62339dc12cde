// run_command.cpp - `talvik-host run`.
#include "run_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "control_socket.h"
#include "exit_status.h"
#include "host_items.h"
#include "host_time.h"
#include "host_values.h"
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

// The terminal's settings before the screen took its keys one by one,
// put back at the end (and by a second stop signal: tcsetattr may be
// called in a signal handler).
termios gTerminal{};
volatile sig_atomic_t gTerminalRaw = 0;

void restoreTerminal() {
  if (gTerminalRaw != 0) {
    tcsetattr(STDIN_FILENO, TCSANOW, &gTerminal);
    gTerminalRaw = 0;
  }
}

// Keys reach the screen as they are typed, without an echo.
bool takeKeys() {
  if (isatty(STDIN_FILENO) != 1 || tcgetattr(STDIN_FILENO, &gTerminal) != 0) return false;
  termios raw = gTerminal;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return false;
  gTerminalRaw = 1;
  return true;
}

void wakeLoop() {
  const char wake = 1;
  ssize_t ignored = write(gWakePipe[1], &wake, 1);
  (void)ignored;
}

void onStopSignal(int signal) {
  if (gStopSignal != 0) {
    restoreTerminal();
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

enum class Wake { TimeOut, Stop, Reload, Redraw, Keys };

// Waits up to the time given for a signal, a redraw or (keys >= 0) keys
// typed, which go into *typed.
Wake waitForWake(int milliseconds, int keys, std::string* typed) {
  if (gStopSignal == 0 && gReloadAsked == 0) {
    pollfd wake[2] = {{gWakePipe[0], POLLIN, 0}, {keys, POLLIN, 0}};
    poll(wake, keys >= 0 ? 2 : 1, milliseconds);
  }
  char drained[64];
  bool woken = false;
  while (read(gWakePipe[0], drained, sizeof(drained)) > 0) woken = true;
  if (gStopSignal != 0) return Wake::Stop;
  if (gReloadAsked != 0) {
    gReloadAsked = 0;
    return Wake::Reload;
  }
  if (keys >= 0) {
    ssize_t n = 0;
    while ((n = read(keys, drained, sizeof(drained))) > 0) typed->append(drained, static_cast<size_t>(n));
    if (!typed->empty()) return Wake::Keys;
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
  int failed = 0;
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
      const bool failedWrite = now[kWriteFailed] > old[kWriteFailed];
      const bool failedRun = now[kExecutedFailed] > old[kExecutedFailed];
      const char* what = "ran";
      if (!trigger.fired) {
        what = "not fired: the trigger's condition does not hold";
      } else if (j < trigger.conditionAnswers.size() && !trigger.conditionAnswers[j]) {
        what = "passed over: its condition does not hold";
      } else if (!executed) {
        what = "did not run";
        ++notRun;
      } else if (failedRun || failedWrite) {
        // The statement failed, or the values it read did not go into the
        // items: either way the action ran and did not do its work.
        what = "failed";
        ++failed;
      }
      std::printf("  %s/%s: %s\n", action.first.c_str(), action.second.c_str(), what);
    }
  }
  if (notRun == 0 && failed == 0 && triggersNotRun == 0) {
    std::printf("every action ran\n");
    return kExitSuccess;
  }
  if (triggersNotRun > 0) {
    std::printf("%d %s not run their actions\n", triggersNotRun, triggersNotRun == 1 ? "trigger has" : "triggers have");
  }
  if (failed > 0) std::printf("%d %s\n", failed, failed == 1 ? "action failed" : "actions failed");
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
  scheduler->setOverrunListener(
      [&view](const Scheduler::TriggerStats& trigger, uint64_t missed) { view.onOverrun(trigger, missed); });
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

// Ends the plug-in's work as at the end of a run: the running triggers
// return, the tasks are removed, the plug-in is terminated.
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

// What `talvik-host check` makes of the project file before a reload takes
// it: whether it passes, and the lines of its report that say why not.
struct ReloadCheck {
  bool passes = false;
  std::vector<std::string> reasons;
};

// The check runs in a program of its own (this one, as `talvik-host check
// --refusals-only`, which prints the check's refusals one a line): it
// initialises the plug-in and connects to every data source, which the
// plug-in serving the running project cannot do beside it.
ReloadCheck checkBeforeReload(const RunOptions& options) {
  ReloadCheck outcome;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    outcome.reasons.push_back("cannot start the check: no pipe");
    return outcome;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
  std::vector<std::string> words = {"talvik-host", "--library", options.library, "check", "--refusals-only",
                                    options.project};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string said;
  if (spawned == 0) {
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(out[0], buffer, sizeof(buffer))) != 0) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      said.append(buffer, static_cast<size_t>(n));
    }
  }
  close(out[0]);
  if (spawned != 0) {
    outcome.reasons.push_back(std::string("cannot start the check: ") + std::strerror(spawned));
    return outcome;
  }
  int wstatus = 0;
  while (waitpid(child, &wstatus, 0) < 0 && errno == EINTR) {
  }
  outcome.passes = WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == kExitSuccess;
  if (outcome.passes) return outcome;
  for (size_t at = 0; at < said.size();) {
    size_t end = said.find('\n', at);
    if (end == std::string::npos) end = said.size();
    if (end > at) outcome.reasons.push_back(said.substr(at, end - at));
    at = end + 1;
  }
  if (outcome.reasons.empty()) outcome.reasons.push_back("talvik-host check " + options.project + " failed");
  return outcome;
}

// A request of the control socket, handed to the run loop, which alone
// touches the session (a reload replaces it).
struct SetRequest {
  std::string item;
  std::string value;
  std::promise<std::pair<std::string, std::string>> answer;  // error text, reply
};

class SetRequests {
 public:
  // On the socket's thread: waits for the run loop's answer.
  std::string ask(const std::string& item, const std::string& value, std::string* reply) {
    auto request = std::make_shared<SetRequest>();
    request->item = item;
    request->value = value;
    std::future<std::pair<std::string, std::string>> answer = request->answer.get_future();
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (closed_) return "the run is ending";
      queue_.push_back(request);
    }
    wakeLoop();
    auto [error, text] = answer.get();
    *reply = text;
    return error;
  }
  std::vector<std::shared_ptr<SetRequest>> take() {
    std::lock_guard<std::mutex> guard(lock_);
    return std::exchange(queue_, {});
  }
  // Answers every waiting request with error and takes no more.
  void close(const std::string& error) {
    std::lock_guard<std::mutex> guard(lock_);
    closed_ = true;
    for (auto& request : queue_) request->answer.set_value({error, ""});
    queue_.clear();
  }

 private:
  std::mutex lock_;
  bool closed_ = false;
  std::vector<std::shared_ptr<SetRequest>> queue_;
};

// Sets an item as a gateway's own source would: the value with GOOD
// quality and the time now; its change triggers fire.
std::pair<std::string, std::string> setItem(Session& session, LiveView& view, const std::string& item,
                                            const std::string& text) {
  if (!session.items.contains(item)) return {"\"" + item + "\" is not an item of the project", ""};
  VARIANT value;
  VariantInit(&value);
  const std::string problem = parseItemValue(session.items.type(item), text, &value);
  if (!problem.empty()) {
    VariantClear(&value);
    return {item + ": " + problem, ""};
  }
  const std::string shown = valueText(value);
  const std::optional<bool> changed = session.items.write(item, &value, 0xC0, fileTimeNow());
  VariantClear(&value);
  view.note("set " + item + " = " + shown + " (talvik-host set)" + (changed && *changed ? "" : ", unchanged"));
  if (changed && *changed) view.onItemChanged(item);
  return {"", item + " = " + shown + (changed && *changed ? "" : " (unchanged)")};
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
    printItems(stdout, session->items, session->host.get(), outputWidth(stdout));
    ExitStatus once = reportOnce(*session->host, before, results);
    if (status == kExitSuccess) status = once;
    endSession(*session, project, &status);
    view->attach(nullptr, nullptr, nullptr);
    return status;
  }

  // Items set from outside while the run goes on.
  SetRequests requests;
  std::unique_ptr<ControlSocket> control;
  try {
    control = std::make_unique<ControlSocket>(
        controlSocketPath(options.project),
        [&requests](const std::string& item, const std::string& value, std::string* reply) {
          return requests.ask(item, value, reply);
        });
  } catch (const std::exception& error) {
    view->note(std::string("no control socket, so talvik-host set cannot reach this run: ") + error.what());
  }

  const int keys = screen && takeKeys() ? STDIN_FILENO : -1;
  // The terminal gets its settings back however the run ends.
  struct KeysGiven {
    ~KeysGiven() { restoreTerminal(); }
  } keysGiven;
  view->begin();
  view->refresh();
  session->scheduler->start();
  char running[64];
  std::snprintf(running, sizeof(running), "running for %g s", options.forSeconds);
  view->note(options.forSeconds > 0 ? running : "running; Ctrl-C stops, SIGHUP reloads the project");
  if (control) {
    view->note("talvik-host set " + options.project + " ITEM VALUE sets an item");
  }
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
    std::string typed;
    const Wake woken = waitForWake(static_cast<int>(wait.count()), keys, &typed);
    for (const auto& request : requests.take()) {
      request->answer.set_value(setItem(*session, *view, request->item, request->value));
    }
    if (woken == Wake::Stop) {
      view->note(std::string("stopping on ") + (gStopSignal == SIGINT ? "SIGINT" : "SIGTERM") +
                 " (again to quit at once)");
      break;
    }
    if (woken == Wake::Keys) view->key(typed);
    if (woken == Wake::Reload) {
      view->note("reloading " + options.project + " on SIGHUP");
      try {
        Project next = loadProject(options.project);
        const ReloadCheck checked = checkBeforeReload(options);
        if (!checked.passes) {
          view->note("reload refused: talvik-host check does not pass " + options.project +
                     "; running on as before. The check says:");
          for (const std::string& reason : checked.reasons) view->note("  " + reason);
        } else {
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
        }
      } catch (const ProjectError& error) {
        view->note(std::string("reload refused, running on as before: ") + error.what());
      }
    }
    view->refresh();
  }
  requests.close("the run is ending");
  control.reset();
  session->scheduler->stop();
  view->refresh();
  view->end();
  restoreTerminal();
  endSession(*session, project, &status);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  printSummary(stdout, seconds, session->items, *session->host, *session->scheduler, outputWidth(stdout));
  view->attach(nullptr, nullptr, nullptr);
  return status;
}

}  // namespace talvik::host
