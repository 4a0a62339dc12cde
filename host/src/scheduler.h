// scheduler.h - fires the project's triggers on their schedules from one
// worker thread of the host's own: periodic triggers at their period,
// change triggers when one of their listed items changed (and their
// condition, if any, holds), with those items in the fire record.
//
// One worker means firings never overlap, as the plug-in requires.  A
// change that arrives while a trigger runs (the plug-in writing items) is
// queued and fires once the running trigger has returned; changes queued
// for a trigger are fired together.
#ifndef TALVIK_HOST_SCHEDULER_H_
#define TALVIK_HOST_SCHEDULER_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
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
  };

  explicit Scheduler(ReferenceHost& host);
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Adds a trigger of an added task (before start).
  void add(uint32_t handle, const ProjectTrigger& trigger);

  // A listed item changed (any thread; never blocks on a firing).
  void itemChanged(const std::string& name);

  void start();
  // Waits for a running firing to return, then ends the worker.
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
    Clock::time_point next{};
    std::vector<std::string> pending;  // changed items not fired yet
    TriggerStats stats;
  };

  void run();
  // Fires one trigger (the lock is not held) unless its condition does not
  // hold; counts the result.  Answers whether it was fired.
  bool fireOne(size_t index, const std::vector<std::string>& changed, int32_t* result = nullptr,
               std::vector<bool>* conditionAnswers = nullptr);

  ReferenceHost& host_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::vector<Trigger> triggers_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace talvik::host

#endif  // TALVIK_HOST_SCHEDULER_H_
