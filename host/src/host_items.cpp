// host_items.cpp - the reference host's item store.
#include "host_items.h"

#include "host_text.h"
#include "host_time.h"
#include "host_values.h"

namespace talvik::host {

HostItems::~HostItems() {
  // An Item holds a plain VARIANT, which frees nothing by itself, so texts and arrays are released
  // here. No lock is taken: other threads must be done with the store by now.
  for (auto& [name, item] : items_) VariantClear(&item->value);
}

bool HostItems::add(const std::string& name, const std::string& subscriptionId, VARTYPE type, const VARIANT& value,
                    uint16_t quality, uint64_t timestamp) {
  std::lock_guard<std::mutex> guard(lock_);
  // A taken name leaves the existing item and its record untouched.
  if (items_.count(name) != 0) return false;
  auto item = std::make_unique<Item>();
  item->name = name;
  item->id16 = toUtf16(name);
  item->subscription16 = toUtf16(subscriptionId.empty() ? name : subscriptionId);
  // Counts from 1: the first item gets 1, the third 3, and its place in order_ is one less.
  item->record.hostData0 = static_cast<uint32_t>(order_.size() + 1);
  // The record points into the Item's own strings, so these must not be assigned again once it is
  // handed out.
  item->record.subscriptionItemId = item->subscription16.c_str();
  item->record.octItemId = item->id16.c_str();
  item->type = type;
  // VariantCopy clears its target first, so the target must be initialised.
  VariantInit(&item->value);
  VariantCopy(&item->value, &value);
  item->quality = quality;
  item->timestamp = timestamp;
  order_.push_back(item.get());
  // Only the owning pointer moves; the Item stays where it is on the heap, which keeps the pointer
  // in order_ and the record's texts valid.
  items_[name] = std::move(item);
  return true;
}

bool HostItems::contains(const std::string& name) const {
  std::lock_guard<std::mutex> guard(lock_);
  return items_.count(name) != 0;
}

std::vector<std::string> HostItems::names() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::string> out;
  for (const Item* item : order_) out.push_back(item->name);
  return out;
}

const OctItemRecord* HostItems::record(const std::string& name) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = items_.find(name);
  // The pointer is used after the lock is released, which holds only because items are never
  // removed.
  return it == items_.end() ? nullptr : &it->second->record;
}

VARTYPE HostItems::type(const std::string& name) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = items_.find(name);
  return it == items_.end() ? static_cast<VARTYPE>(VT_EMPTY) : it->second->type;
}

bool HostItems::read(const std::string& name, VARIANT* value, uint16_t* quality, uint64_t* timestamp) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = items_.find(name);
  if (it == items_.end()) return false;
  // Value, quality and timestamp are copied under one lock, so they belong to the same write.
  VariantCopy(value, &it->second->value);
  *quality = it->second->quality;
  *timestamp = it->second->timestamp;
  return true;
}

std::optional<double> HostItems::number(const std::string& name) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = items_.find(name);
  if (it == items_.end()) return std::nullopt;
  // An unknown item and a value that is no number both give nothing; callers cannot tell them
  // apart here.
  return numericValue(it->second->value);
}

std::optional<bool> HostItems::write(const std::string& name, const VARIANT* value, uint16_t quality,
                                     uint64_t timestamp) {
  bool changed = false;
  // Filled only on a change, so an unchanged write calls nobody.
  std::function<void(const std::string&)> listener;
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = items_.find(name);
    if (it == items_.end()) return std::nullopt;
    Item& item = *it->second;
    // The type counts too: an integer 5 replaced by a floating-point 5 is a change, and the stored
    // VARIANT takes the new type while the declared type stays.
    if (value != nullptr && !sameValue(item.value, *value)) {
      VariantCopy(&item.value, value);
      changed = true;
    }
    if (item.quality != quality) changed = true;
    item.quality = quality;
    // A new timestamp alone is no change: writing 52.5 again with the same quality moves timestamp
    // and lastWrite, but not lastChange or changes.
    item.timestamp = timestamp;
    item.lastWrite = fileTimeNow();
    if (changed) {
      item.lastChange = fileTimeNow();
      ++item.changes;
      // Copied under the lock and called after it, because the mutex is not recursive and a
      // listener that reads the store would block on it. A call may therefore still reach a
      // listener just replaced.
      listener = listener_;
    }
  }
  if (listener) listener(name);
  return changed;
}

uint64_t HostItems::lastWrite(const std::string& name) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = items_.find(name);
  return it == items_.end() ? 0 : it->second->lastWrite;
}

void HostItems::setChangeListener(std::function<void(const std::string&)> listener) {
  std::lock_guard<std::mutex> guard(lock_);
  listener_ = std::move(listener);
}

std::vector<HostItems::Snapshot> HostItems::snapshot() const {
  // One lock spans the whole loop, so the list shows all items at a single moment; values are
  // copied as text and need no VariantClear.
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<Snapshot> out;
  out.reserve(order_.size());
  for (const Item* item : order_) {
    Snapshot s;
    s.name = item->name;
    s.type = item->type;
    s.value = valueText(item->value);
    s.quality = item->quality;
    s.timestamp = item->timestamp;
    s.lastChange = item->lastChange;
    s.changes = item->changes;
    s.lastWrite = item->lastWrite;
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace talvik::host
