// scheduler.cpp - the host's firing threads.
#include "scheduler.h"

#include <algorithm>
#include <cstdio>

namespace talvik::host {

namespace {

// Runs one thread per trigger, all sharing one mutex and one condition variable. Triggers are
// added first; start() then launches the threads, and each loops in run(), sleeping until its
// period is due or itemChanged() has queued names for it. The mutex is released around each firing
// and each listener call, so a slow one does not block the other triggers or itemChanged().
// fireOne() checks the condition, fires through the host and counts the outcome, both for the
// threads and for fireAllOnce().
std::string scheduleText(const ProjectTrigger& trigger) {
  if (trigger.periodSeconds > 0) {
    char text[48];
    std::snprintf(text, sizeof(text), "every %g s", trigger.periodSeconds);
    return text;
  }
  std::string text = "on change of ";
  for (size_t i = 0; i < trigger.onChange.size(); ++i) text += (i > 0 ? ", " : "") + trigger.onChange[i];
  if (!trigger.condition.empty()) text += " if " + trigger.condition;
  return text;
}

}  // namespace

Scheduler::Scheduler(ReferenceHost& host) : host_(host) {}

Scheduler::~Scheduler() { stop(); }

void Scheduler::add(uint32_t handle, const ProjectTrigger& trigger) {
  std::lock_guard<std::mutex> guard(lock_);
  auto t = std::make_unique<Trigger>();
  t->handle = handle;
  t->project = trigger;
  t->stats.key = trigger.key;
  t->stats.name = trigger.name;
  t->stats.schedule = scheduleText(trigger);
  triggers_.push_back(std::move(t));
}

void Scheduler::setOverrunListener(OverrunListener listener) {
  std::lock_guard<std::mutex> guard(lock_);
  overrunListener_ = std::move(listener);
}

void Scheduler::itemChanged(const std::string& name) {
  std::lock_guard<std::mutex> guard(lock_);
  bool queued = false;
  for (auto& t : triggers_) {
    const auto& listed = t->project.onChange;
    if (std::find(listed.begin(), listed.end(), name) == listed.end()) continue;
    // A name already waiting is not queued twice, so two changes of one item before a firing reach
    // it as one entry.
    if (std::find(t->pending.begin(), t->pending.end(), name) == t->pending.end()) t->pending.push_back(name);
    // The trigger is due now, and its thread is still in the firing before.
    if (t->firing && started_) ++t->stats.overrun;
    queued = true;
  }
  // All threads wait on the same condition variable, so waking just one could pick a thread with
  // nothing to do.
  if (queued) wake_.notify_all();
}

void Scheduler::start() {
  std::lock_guard<std::mutex> guard(lock_);
  if (started_) return;
  stopping_ = false;
  started_ = true;
  for (auto& t : triggers_) {
    // Changes reported before the start are dropped.
    t->pending.clear();
    Trigger* trigger = t.get();
    t->thread = std::thread([this, trigger] { run(*trigger); });
  }
}

void Scheduler::stop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Set under the lock so that a thread about to wait cannot miss the wake-up.
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : triggers_) {
    // Joined without the lock, which each thread needs to finish its loop. A trigger's own thread
    // must not call stop(), as it would join itself.
    if (t->thread.joinable()) t->thread.join();
  }
  std::lock_guard<std::mutex> guard(lock_);
  started_ = false;
}

bool Scheduler::fireOne(Trigger& trigger, const std::vector<std::string>& changed, int32_t* answer,
                        std::vector<bool>* conditionAnswers) {
  // The handle, key and condition are not changed after add().
  if (!trigger.project.condition.empty()) {
    Conditions::Result holds = host_.conditions().evaluate(trigger.project.condition, nullptr);
    if (!holds.holds) {
      std::lock_guard<std::mutex> guard(lock_);
      ++trigger.stats.conditionFalse;
      return false;
    }
  }
  int32_t result = host_.fire(trigger.handle, trigger.project.key, changed, conditionAnswers);
  if (answer != nullptr) *answer = result;
  std::lock_guard<std::mutex> guard(lock_);
  // Counted after the host returns, so a firing still running is not yet in the stats.
  ++trigger.stats.firings;
  if (result == 0) {
    ++trigger.stats.ran;
  } else {
    ++trigger.stats.notRun;
  }
  return true;
}

void Scheduler::run(Trigger& trigger) {
  const bool periodic = trigger.project.periodSeconds > 0;
  const auto period =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(trigger.project.periodSeconds));
  // The first period fires at once: the items show values from the start.
  Clock::time_point next = Clock::now();
  std::unique_lock<std::mutex> guard(lock_);
  while (!stopping_) {
    std::vector<std::string> changed;
    if (periodic) {
      if (Clock::now() < next) {
        // Changes for other triggers also end this wait, so the loop checks the stop flag and the
        // time again.
        wake_.wait_until(guard, next);
        continue;
      }
      // Stepping from the due time, not from now, keeps late wake-ups from adding up.
      next += period;
    } else {
      if (trigger.pending.empty()) {
        wake_.wait(guard);
        continue;
      }
      changed = std::move(trigger.pending);
      trigger.pending.clear();
    }
    trigger.firing = true;
    const uint64_t overrunBefore = trigger.stats.overrun;
    guard.unlock();
    fireOne(trigger, changed);
    guard.lock();
    trigger.firing = false;
    if (periodic) {
      // The periods that passed while the firing ran were due and are not
      // caught up: the next firing is the next period still ahead.
      const Clock::time_point now = Clock::now();
      // With a 1 s period, a firing from 0 to 2.5 s misses the periods at 1 and 2: overrun grows
      // by 2 and the next firing is at 3.
      while (next <= now) {
        ++trigger.stats.overrun;
        next += period;
      }
    }
    if (trigger.stats.overrun > overrunBefore && overrunListener_) {
      // Copied under the lock, so the listener can run without it and may call stats().
      const TriggerStats stats = trigger.stats;
      const OverrunListener listener = overrunListener_;
      guard.unlock();
      listener(stats, stats.overrun - overrunBefore);
      guard.lock();
    }
  }
}

std::vector<Scheduler::OnceResult> Scheduler::fireAllOnce() {
  std::vector<OnceResult> results;
  std::vector<Trigger*> triggers;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Only the pointers are collected under the lock, because fireOne() takes it again itself.
    for (auto& t : triggers_) triggers.push_back(t.get());
  }
  for (Trigger* t : triggers) {
    OnceResult once;
    once.key = t->project.key;
    once.name = t->project.name;
    once.fired = fireOne(*t, t->project.onChange, &once.result, &once.conditionAnswers);
    results.push_back(std::move(once));
  }
  return results;
}

std::vector<Scheduler::TriggerStats> Scheduler::stats() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<TriggerStats> out;
  for (const auto& t : triggers_) out.push_back(t->stats);
  return out;
}

}  // namespace talvik::host
