// toolkit/gw_cmn_event_pool.cpp - the process-wide pool of free events.
//
// The pool is a synchronised list of plain pointers.  Its own list lock
// needs an event too; that one is made while the pool does not exist yet, so
// it is created directly, and when the pool is destroyed it is closed, since
// the pool is already gone by then.  The same holds for every lock that is
// constructed before library load or destroyed after unload.
#include "toolkit/gw_cmn_event_pool.h"

#include <atomic>
#include <new>

#include "toolkit/gw_cmn_exception.h"
#include "toolkit/gw_cmn_list.h"
#include "toolkit/toolkit_runtime.h"

namespace talvik {

namespace {

// Links the automatic load and unload along with this part.
[[gnu::used]] const int* const kRuntimeAnchor = &toolkitRuntimeAnchor;

std::atomic<GWCmnList*> thePool{nullptr};

GWCmnList* pool() {
  GWCmnList* p = thePool.load();
  return (p != nullptr && p->hasList()) ? p : nullptr;
}

platform::Event* newEvent() { return new (std::nothrow) platform::Event(false, false); }

}  // namespace

platform::Event* GWCmnEventPool::take() {
  GWCmnList* p = pool();
  if (p == nullptr) return newEvent();
  platform::Event* event = nullptr;
  p->lock();
  GWCmnList::Position position = p->first();
  if (position != nullptr) {
    event = static_cast<platform::Event*>(p->next(position));
    p->remove(event);
  }
  p->unlock();
  return event != nullptr ? event : newEvent();
}

void GWCmnEventPool::giveBack(platform::Event* event) {
  if (event == nullptr) return;
  GWCmnList* p = pool();
  if (p == nullptr) {
    delete event;
    return;
  }
  event->reset();
  p->lock();
  const bool kept = p->add(event) != nullptr;
  p->unlock();
  if (!kept) delete event;
}

void GWCmnEventPool::create() {
  if (thePool.load() != nullptr) return;
  GWCmnList* p = new (std::nothrow) GWCmnList();
  if (p == nullptr) GWCmnException::throwOutOfMemory();
  try {
    p->create(kSyncListOfPointersPlain);
  } catch (...) {
    delete p;
    throw;
  }
  thePool.store(p);
}

void GWCmnEventPool::destroy() {
  // Unpublish first: from here on take() creates and giveBack() closes, and
  // the list's own lock, destroyed last, closes its event.
  GWCmnList* p = thePool.exchange(nullptr);
  if (p == nullptr) return;
  p->lock();
  GWCmnList::Position position = p->first();
  while (position != nullptr) delete static_cast<platform::Event*>(p->next(position));
  p->removeAll();
  p->unlock();
  delete p;
}

bool GWCmnEventPool::exists() { return pool() != nullptr; }

size_t GWCmnEventPool::pooledCount() {
  GWCmnList* p = pool();
  if (p == nullptr) return 0;
  p->lock();
  const size_t n = p->count();
  p->unlock();
  return n;
}

}  // namespace talvik
