// host_items.h - the items the reference host keeps: identifiers, value,
// quality and timestamp, as a gateway would hold them.
//
// An item is given on the command line as NAME, NAME:TYPE or
// NAME:TYPE=VALUE, TYPE one of i1 i2 i4 i8 ui1 ui2 ui4 ui8 r4 r8 bool text;
// the type tells the plug-in which type the database value must take.
#ifndef TALVIK_HOST_HOST_ITEMS_H_
#define TALVIK_HOST_HOST_ITEMS_H_

#include <cstdint>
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
  HostItems() = default;
  ~HostItems();
  HostItems(const HostItems&) = delete;
  HostItems& operator=(const HostItems&) = delete;

  // Adds or replaces an item from its command-line form; throws
  // std::invalid_argument on a bad form.
  void define(const std::string& spec);

  // The names, in order of definition.
  std::vector<std::string> names() const;
  // The item's record (stable address), or null.
  const OctItemRecord* record(const std::string& name) const;
  // A copy of the value, quality and timestamp into the given places (the
  // VARIANT must be initialised); false for an unknown item.
  bool read(const std::string& name, VARIANT* value, uint16_t* quality, uint64_t* timestamp) const;
  // Stores a written value; false for an unknown item.
  bool write(const std::string& name, const VARIANT* value, uint16_t quality, uint64_t timestamp);

  // A value as a person reads it: "I4 42", "BSTR \"abc\"".
  static std::string describe(const VARIANT& value);

 private:
  struct Item {
    std::u16string id16;
    OctItemRecord record{};
    VARIANT value{};
    uint16_t quality = 0xC0;
    uint64_t timestamp = 0;
  };

  mutable std::mutex lock_;
  std::map<std::string, std::unique_ptr<Item>> items_;
  std::vector<std::string> order_;
};

}  // namespace talvik::host

#endif  // TALVIK_HOST_HOST_ITEMS_H_
