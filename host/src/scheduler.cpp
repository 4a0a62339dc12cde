// scheduler.cpp - the host's firing worker.
#include "scheduler.h"

#include <algorithm>
#include <cstdio>

namespace talvik::host {

namespace {

// Fires triggers through the host, from a worker thread or, in fireAllOnce, on the caller's
// thread. The worker loop collects due periods and queued item changes under lock_, releases it,
// and passes each to fireOne, which checks the condition, fires and counts the outcome.
// itemChanged only queues names and wakes the worker. Triggers are addressed by index once the
// lock is released, so entries must keep their positions in triggers_.
std::string scheduleText(const ProjectTrigger& trigger) {
  if (trigger.periodSeconds > 0) {
    char text[48];
    std::snprintf(text, sizeof(text), "every %g s", trigger.periodSeconds);
    return text;
  }
  std::string text = "on change of ";
  // Items A and B with condition "A > 5" give "on change of A, B if A > 5".
  for (size_t i = 0; i < trigger.onChange.size(); ++i) text += (i > 0 ? ", " : "") + trigger.onChange[i];
  if (!trigger.condition.empty()) text += " if " + trigger.condition;
  return text;
}

}  // namespace

Scheduler::Scheduler(ReferenceHost& host) : host_(host) {}

Scheduler::~Scheduler() { stop(); }

void Scheduler::add(uint32_t handle, const ProjectTrigger& trigger) {
  std::lock_guard<std::mutex> guard(lock_);
  Trigger& t = triggers_.emplace_back();
  t.handle = handle;
  t.project = trigger;
  t.stats.key = trigger.key;
  t.stats.name = trigger.name;
  t.stats.schedule = scheduleText(trigger);
}

void Scheduler::itemChanged(const std::string& name) {
  std::lock_guard<std::mutex> guard(lock_);
  bool queued = false;
  for (Trigger& t : triggers_) {
    if (std::find(t.project.onChange.begin(), t.project.onChange.end(), name) == t.project.onChange.end()) continue;
    // A name already waiting is not queued twice, so an item that changes five times before the
    // firing is reported once.
    if (std::find(t.pending.begin(), t.pending.end(), name) == t.pending.end()) t.pending.push_back(name);
    queued = true;
  }
  if (queued) wake_.notify_all();
}

void Scheduler::start() {
  std::lock_guard<std::mutex> guard(lock_);
  if (worker_.joinable()) return;
  const Clock::time_point now = Clock::now();
  for (Trigger& t : triggers_) {
    // The first period fires at once: the items show values from the start.
    t.next = now;
    // Changes queued before the start, or left over from an earlier run, are dropped.
    t.pending.clear();
  }
  stopping_ = false;
  worker_ = std::thread([this] { run(); });
}

void Scheduler::stop() {
  {
    // Set under the lock so that the worker cannot miss it between testing stopping_ and starting
    // to wait.
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Joined without the lock, which the worker needs in order to finish. Once joined, the thread is
  // no longer joinable, so a repeated stop does nothing and start may run again.
  if (worker_.joinable()) worker_.join();
}

bool Scheduler::fireOne(size_t index, const std::vector<std::string>& changed, int32_t* answer,
                        std::vector<bool>* conditionAnswers) {
  uint32_t handle = 0;
  uint32_t key = 0;
  std::string condition;
  {
    // Copied out so that the lock is free during the evaluation and the firing; itemChanged can
    // then queue changes meanwhile, even from this thread.
    std::lock_guard<std::mutex> guard(lock_);
    handle = triggers_[index].handle;
    key = triggers_[index].project.key;
    condition = triggers_[index].project.condition;
  }
  if (!condition.empty()) {
    Conditions::Result holds = host_.conditions().evaluate(condition, nullptr);
    if (!holds.holds) {
      std::lock_guard<std::mutex> guard(lock_);
      ++triggers_[index].stats.conditionFalse;
      return false;
    }
  }
  int32_t result = host_.fire(handle, key, changed, conditionAnswers);
  if (answer != nullptr) *answer = result;
  std::lock_guard<std::mutex> guard(lock_);
  TriggerStats& stats = triggers_[index].stats;
  ++stats.firings;
  // Any nonzero answer counts as not run, negative failure codes included.
  if (result == 0) {
    ++stats.ran;
  } else {
    ++stats.notRun;
  }
  return true;
}

void Scheduler::run() {
  std::unique_lock<std::mutex> guard(lock_);
  while (!stopping_) {
    const Clock::time_point now = Clock::now();
    std::vector<std::pair<size_t, std::vector<std::string>>> work;
    Clock::time_point wakeAt = Clock::time_point::max();
    for (size_t i = 0; i < triggers_.size(); ++i) {
      Trigger& t = triggers_[i];
      if (t.project.periodSeconds > 0) {
        if (t.next <= now) {
          work.emplace_back(i, std::vector<std::string>());
          const auto period = std::chrono::duration_cast<Clock::duration>(
              std::chrono::duration<double>(t.project.periodSeconds));
          // Stepping from the planned time avoids drift: with a 1 s period planned at 10.0 and
          // seen at 10.3, the next is 11.0. Seen at 12.5, 11.0 has passed too, so it becomes 13.5.
          t.next += period;
          // A firing that took longer than the period does not queue up
          // the firings it missed.
          if (t.next <= now) t.next = now + period;
        }
        wakeAt = std::min(wakeAt, t.next);
      } else if (!t.pending.empty()) {
        work.emplace_back(i, std::move(t.pending));
        // A moved-from vector has unspecified content, so it is emptied explicitly.
        t.pending.clear();
      }
    }
    if (work.empty()) {
      // No periodic trigger exists, so only a notification can bring work.
      if (wakeAt == Clock::time_point::max()) {
        wake_.wait(guard);
      } else {
        wake_.wait_until(guard, wakeAt);
      }
      // After any wakeup, even a spurious one, the stop flag and the triggers are examined afresh.
      continue;
    }
    guard.unlock();
    for (const auto& [index, changed] : work) {
      fireOne(index, changed);
      std::lock_guard<std::mutex> check(lock_);
      // Stopping abandons the rest of this batch.
      if (stopping_) break;
    }
    guard.lock();
  }
}

std::vector<Scheduler::OnceResult> Scheduler::fireAllOnce() {
  std::vector<OnceResult> results;
  size_t count = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    count = triggers_.size();
  }
  for (size_t i = 0; i < count; ++i) {
    OnceResult once;
    std::vector<std::string> changed;
    {
      std::lock_guard<std::mutex> guard(lock_);
      changed = triggers_[i].project.onChange;
      once.key = triggers_[i].project.key;
      once.name = triggers_[i].project.name;
    }
    // When the condition fails, result keeps its 0, the same value as a successful run; only fired
    // tells them apart.
    once.fired = fireOne(i, changed, &once.result, &once.conditionAnswers);
    results.push_back(std::move(once));
  }
  return results;
}

std::vector<Scheduler::TriggerStats> Scheduler::stats() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<TriggerStats> out;
  for (const Trigger& t : triggers_) out.push_back(t.stats);
  return out;
}

}  // namespace talvik::host
