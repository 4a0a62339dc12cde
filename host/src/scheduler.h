// scheduler.h - fires the project's triggers on their schedules, each
// trigger from a thread of its own: periodic triggers at their period,
// change triggers when one of their listed items changed (and their
// condition, if any, holds), with those items in the fire record.
//
// A thread per trigger means that a slow firing (a long statement, a
// server that does not answer) holds up only its own trigger: the others
// fire on time beside it.  A trigger never overlaps itself.  What fell due
// while its previous firing still ran is counted as an overrun: each
// period that passed, each change that arrived.  A periodic trigger does
// not catch up the periods it missed; the changes that arrived are fired
// together once the running firing has returned.
#ifndef TALVIK_HOST_SCHEDULER_H_
#define TALVIK_HOST_SCHEDULER_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "project.h"
#include "reference_host.h"

namespace talvik::host {

class Scheduler {
 public:
  struct TriggerStats {
    uint32_t key = 0;
    std::string name;
    std::string schedule;     // "every 1 s", "on change of Tank.Level"
    uint64_t firings = 0;     // OCTFireTrigger calls
    uint64_t ran = 0;         // ... that answered 0 (the actions ran)
    uint64_t notRun = 0;      // ... that answered 1
    uint64_t conditionFalse = 0;  // changes not fired: the trigger's condition did not hold
    uint64_t overrun = 0;     // firings due while the trigger's previous one still ran
  };

  explicit Scheduler(ReferenceHost& host);
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Adds a trigger of an added task (before start).
  void add(uint32_t handle, const ProjectTrigger& trigger);

  // Called on a trigger's thread when a firing of it returned after
  // further firings fell due: the trigger's stats and how many fell due.
  using OverrunListener = std::function<void(const TriggerStats&, uint64_t)>;
  void setOverrunListener(OverrunListener listener);

  // A listed item changed (any thread; never blocks on a firing).
  void itemChanged(const std::string& name);

  void start();
  // Waits for the running firings to return, then ends the threads.
  void stop();

  // One trigger's firing in fireAllOnce.
  struct OnceResult {
    uint32_t key = 0;
    std::string name;
    bool fired = false;  // false: the trigger's own condition did not hold
    int32_t result = 0;  // OCTFireTrigger's answer
    std::vector<bool> conditionAnswers;  // the host's answers to the actions' conditions
  };

  // Fires every trigger once on the calling thread, in the order they were
  // added, as its schedule would: a change trigger with all its listed
  // items as changed (and only when its condition, if any, holds).
  std::vector<OnceResult> fireAllOnce();

  std::vector<TriggerStats> stats() const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Trigger {
    uint32_t handle = 0;
    ProjectTrigger project;
    std::vector<std::string> pending;  // changed items not fired yet
    bool firing = false;
    TriggerStats stats;
    std::thread thread;
  };

  // The loop of one trigger's thread.
  void run(Trigger& trigger);
  // Fires the trigger (the lock is not held) unless its condition does not
  // hold; counts the result.  Answers whether it was fired.
  bool fireOne(Trigger& trigger, const std::vector<std::string>& changed, int32_t* result = nullptr,
               std::vector<bool>* conditionAnswers = nullptr);

  ReferenceHost& host_;
  mutable std::mutex lock_;  // guards every trigger's state but its thread and project
  std::condition_variable wake_;
  // Stable addresses: each thread holds its trigger.
  std::vector<std::unique_ptr<Trigger>> triggers_;
  bool stopping_ = false;
  bool started_ = false;
  OverrunListener overrunListener_;
};

}  // namespace talvik::host

#endif  // TALVIK_HOST_SCHEDULER_H_
