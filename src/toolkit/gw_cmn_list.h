// toolkit/gw_cmn_list.h - the toolkit's one container: a singly linked list
// or a hash map of nodes whose values are plain pointers, texts or counted
// objects (by the type flags), optionally keyed by a 32-bit number, a text or
// the object itself, optionally synchronised by its own recursive lock.
//
// A GWCmnList value is a handle.  The handle that create()s a list owns it
// and destroys it; it never locks by itself, so its users bracket operations
// with lock()/unlock().  A handle that attach()es to another becomes a view:
// its first access takes the list's lock and keeps it until the view is
// destroyed or attached again.
//
// Value kinds: plain (not owned), text (copied, freed on removal), counted
// object (reference added on insertion, released on removal; find returns the
// object with one more reference, which the caller releases).  Heap blocks,
// variants and COM interfaces are not offered.
#ifndef TALVIK_TOOLKIT_GW_CMN_LIST_H_
#define TALVIK_TOOLKIT_GW_CMN_LIST_H_

#include <cstdint>

#include "toolkit/gw_cmn_string.h"

namespace talvik {

class GWCmnObject;
class GWCmnSync;

namespace list_flags {
constexpr uint16_t kNoList = 0x8000;
constexpr uint16_t kLinkedList = 0x4000;
constexpr uint16_t kHashMap = 0x2000;
constexpr uint16_t kStructureMask = 0x6000;
constexpr uint16_t kSynchronised = 0x0100;
constexpr uint16_t kNodeBlocks = 0x0200;
constexpr uint16_t kExtendedMask = 0x0700;
constexpr uint16_t kObjectKeyByText = 0x0040;
constexpr uint16_t kKeyMask = 0x0030;
constexpr uint16_t kKeyObject = 0x0010;
constexpr uint16_t kKeyNumber = 0x0020;
constexpr uint16_t kKeyText = 0x0030;
constexpr uint16_t kValueMask = 0x0007;
constexpr uint16_t kValuePlain = 0x0001;
constexpr uint16_t kValueText = 0x0003;
constexpr uint16_t kValueObject = 0x0004;
}  // namespace list_flags

// The lists the system uses.
constexpr uint16_t kListOfTexts = 0x4013;
constexpr uint16_t kListOfObjects = 0x4014;
constexpr uint16_t kMapOfObjectsByNumber = 0x2024;
constexpr uint16_t kMapOfObjectsByText = 0x2034;
constexpr uint16_t kSyncListOfPointers = 0x4110;
constexpr uint16_t kSyncListOfPointersPlain = 0x4111;
constexpr uint16_t kSyncBlockListOfObjects = 0x4314;

struct GWCmnListParams {
  uint16_t typeFlags = 0x4011;
  uint8_t blockSize = 10;
  uint16_t bucketCount = 17;
};

// A key: a 32-bit number, a text or an object, by kind.
struct GWCmnListKey {
  uint32_t kind = 0;  // list_flags::kKeyNumber, kKeyText or kKeyObject
  uint32_t number = 0;
  const char16_t* text = nullptr;
  GWCmnObject* object = nullptr;

  static GWCmnListKey ofNumber(uint32_t n) { return {list_flags::kKeyNumber, n, nullptr, nullptr}; }
  static GWCmnListKey ofText(const char16_t* t) { return {list_flags::kKeyText, 0, t, nullptr}; }
  static GWCmnListKey ofObject(GWCmnObject* o) { return {list_flags::kKeyObject, 0, nullptr, o}; }
};

// An entry's key as next() reports it.
struct GWCmnListKeyOut {
  uint32_t number = 0;
  GWCmnString text;
  GWCmnObject* object = nullptr;
};

class GWCmnList {
 public:
  struct Node;
  using Position = Node*;

  static constexpr uint16_t kCountSaturated = 0xFFFF;

  GWCmnList() = default;
  explicit GWCmnList(const GWCmnListParams& params) { create(params); }
  ~GWCmnList();
  GWCmnList(const GWCmnList&) = delete;
  GWCmnList& operator=(const GWCmnList&) = delete;

  // 1, or 0 when the handle already has a list.  Throws GWCmnException when
  // out of memory.
  int32_t create(const GWCmnListParams& params);
  int32_t create(uint16_t typeFlags, uint8_t blockSize = 10, uint16_t bucketCount = 17) {
    return create(GWCmnListParams{typeFlags, blockSize, bucketCount});
  }
  void attach(const GWCmnList& other);
  bool hasList() const { return data_ != nullptr; }
  uint16_t typeFlags() const { return typeFlags_; }
  uint8_t handleState() const { return handleState_; }

  // Take and leave the list's lock (nothing for an unsynchronised list).
  // These pass straight to the lock: a view's own lock, taken by its first
  // access, is left by its destruction or the next attach, not by unlock().
  void lock();
  void unlock();

  // value: a GWCmnObject* for object lists, a const char16_t* for text lists,
  // any pointer for plain lists.  Returns the new node, or null.
  Node* add(const void* value);
  Node* add(const void* value, const GWCmnListKey& key);
  Node* addText(const char16_t* text) { return add(text); }
  // Objects go in as their GWCmnObject part, which need not sit at the
  // address of the derived object: a derived pointer must be converted to
  // GWCmnObject* here, at a call that knows both types, never through void*.
  Node* add(GWCmnObject* object) { return add(static_cast<const void*>(object)); }
  Node* add(GWCmnObject* object, const GWCmnListKey& key) {
    return add(static_cast<const void*>(object), key);
  }
  Node* addObject(GWCmnObject* object) { return add(object); }

  // The first entry whose key matches; counted objects come with a reference
  // added.  Returns whether one was found.
  bool find(const GWCmnListKey& key, void** value);
  // The first node whose value is that pointer (for texts: that text), or null.
  Node* contains(const void* value);
  Node* contains(GWCmnObject* object) { return contains(static_cast<const void*>(object)); }
  int32_t remove(const void* value);
  int32_t remove(GWCmnObject* object) { return remove(static_cast<const void*>(object)); }
  int32_t removeByKey(const GWCmnListKey& key);
  void removeAll();

  uint32_t count();
  bool isEmpty();
  Position first();
  // The value at the position; moves the position on (null after the last).
  // outKey, when given, receives the entry's key of the requested kind.
  void* next(Position& position, uint32_t keyKind = 0, GWCmnListKeyOut* outKey = nullptr);
  void* getAt(uint32_t index);
  // For text lists: the text of a value returned by next/getAt.
  static const char16_t* textOf(void* value);

  void setChangeMark(bool on);
  bool testChangeMark();

  // The hash of a key for a map of those type flags (a number is its own
  // hash, a text's is hash * 33 + c over its characters, an object's is its
  // address or, with kObjectKeyByText, the hash of its address text), and
  // the bucket it falls into in this map (0 for a list).  For tests and
  // diagnostics.
  static uint32_t hashOf(const GWCmnListKey& key, uint16_t typeFlags);
  uint32_t bucketOf(const GWCmnListKey& key) const;

 private:
  struct Data;
  void ensureViewLock();
  void releaseHandle();

  Data* data_ = nullptr;
  uint16_t typeFlags_ = list_flags::kNoList;
  uint8_t handleState_ = 1;
};

// Holds a list's lock (lock() / unlock()) for the guard's lifetime, so that
// a lookup or insertion that throws never leaves the list locked.
class GWCmnListLock {
 public:
  explicit GWCmnListLock(GWCmnList& list) : list_(list) { list_.lock(); }
  ~GWCmnListLock() { list_.unlock(); }
  GWCmnListLock(const GWCmnListLock&) = delete;
  GWCmnListLock& operator=(const GWCmnListLock&) = delete;

 private:
  GWCmnList& list_;
};

}  // namespace talvik

#endif  // TALVIK_TOOLKIT_GW_CMN_LIST_H_
