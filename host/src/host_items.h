// host_items.h - the item store of the reference host: each item has a
// name (its OCT item identifier), a subscription identifier, a declared
// type, and a value, quality and timestamp, as a gateway holds them.
//
// Items are added before the plug-in sees them and never removed, so their
// records and identifier texts keep their addresses for the store's life.
// Every other operation may run on any thread.
#ifndef TALVIK_HOST_HOST_ITEMS_H_
#define TALVIK_HOST_HOST_ITEMS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "talvik/host_api.h"

namespace talvik::host {

class HostItems {
 public:
  // One item as the live view and the summary show it.
  struct Snapshot {
    std::string name;
    VARTYPE type = VT_EMPTY;
    std::string value;       // valueText
    uint16_t quality = 0;
    uint64_t timestamp = 0;  // FILETIME
    uint64_t lastChange = 0; // FILETIME of the last change of value or quality; 0 for none
    uint64_t changes = 0;
    uint64_t lastWrite = 0;  // FILETIME of the last write (the plug-in's or a set); 0 for none
  };

  HostItems() = default;
  ~HostItems();
  HostItems(const HostItems&) = delete;
  HostItems& operator=(const HostItems&) = delete;

  // Adds an item with a copy of its first value; false when the name is
  // taken.
  bool add(const std::string& name, const std::string& subscriptionId, VARTYPE type, const VARIANT& value,
           uint16_t quality, uint64_t timestamp);

  bool contains(const std::string& name) const;
  std::vector<std::string> names() const;  // in the order they were added
  // The item's record (stable address; hostData0 is its position + 1), or null.
  const OctItemRecord* record(const std::string& name) const;
  // The declared type, or VT_EMPTY for an unknown item.
  VARTYPE type(const std::string& name) const;

  // Copies value, quality and timestamp out (the VARIANT must be
  // initialised); false for an unknown item.
  bool read(const std::string& name, VARIANT* value, uint16_t* quality, uint64_t* timestamp) const;
  // The value as a number (numericValue), or nothing.
  std::optional<double> number(const std::string& name) const;

  // Stores a value the plug-in wrote (a null value keeps the old one).
  // Answers nothing for an unknown item, else whether value or quality
  // changed; a change is also reported to the change listener, after the
  // store's lock is released.
  std::optional<bool> write(const std::string& name, const VARIANT* value, uint16_t quality, uint64_t timestamp);

  // When the item was last written (0: never, or an unknown item).
  uint64_t lastWrite(const std::string& name) const;

  // Called with the name of every item whose value or quality changed.
  void setChangeListener(std::function<void(const std::string&)> listener);

  std::vector<Snapshot> snapshot() const;

 private:
  struct Item {
    std::string name;
    std::u16string id16;
    std::u16string subscription16;
    OctItemRecord record{};
    VARTYPE type = VT_EMPTY;
    VARIANT value{};
    uint16_t quality = 0xC0;
    uint64_t timestamp = 0;
    uint64_t lastChange = 0;
    uint64_t changes = 0;
    uint64_t lastWrite = 0;
  };

  mutable std::mutex lock_;
  std::map<std::string, std::unique_ptr<Item>> items_;
  std::vector<const Item*> order_;
  std::function<void(const std::string&)> listener_;
};

}  // namespace talvik::host

#endif  // TALVIK_HOST_HOST_ITEMS_H_
