// toolkit/gw_cmn_list.cpp - linked lists and hash maps of nodes.
//
// One data record serves both structures: a linked list uses first/last, a
// map its bucket table of first/last pairs.  A plain linked list (none of
// the synchronised, node-block or reserved bits) keeps no entry count and no
// change mark, so its count() walks and its mark always reads as set.
//
// Removal unlinks a node and brings the record up to date before the value
// is released: releasing a counted object may run its destructor, and that
// may come back to this very list.
#include "toolkit/gw_cmn_list.h"

#include <cstdlib>
#include <new>

#include "platform/text.h"
#include "toolkit/gw_cmn_exception.h"
#include "toolkit/gw_cmn_object.h"
#include "toolkit/gw_cmn_sync.h"

namespace talvik {

using namespace list_flags;  // NOLINT(google-build-using-namespace)

// One entry. The node owns keyText. What it holds in value depends on the list's value kind: its
// own copy of a text, a counted reference to an object, or a bare pointer that the list neither
// copies nor frees.
struct GWCmnList::Node {
  void* value;
  Node* next;
  char16_t* keyText;  // malloc'd copy of a text key, or null
  uint32_t keyNumber;
  // Stored when the node is appended, so that unlink() and following() find its chain without
  // hashing the key again.
  uint16_t bucket;  // maps: the bucket the node sits in
};

namespace {

using Node = GWCmnList::Node;

// Both pointers are null for an empty bucket. The last pointer lets append() add at the end
// without walking the chain.
struct Bucket {
  Node* first;
  Node* last;
};

// A block of nodes: this header, then blockSize nodes.
struct Block {
  Block* next;
};

// Rounds the header up to a multiple of Node's alignment, so the first node after it is aligned.
// With a header of 8 bytes and an alignment of 8 this is (8 + 7) / 8 * 8 = 8.
constexpr size_t kBlockHeader = (sizeof(Block) + alignof(Node) - 1) / alignof(Node) * alignof(Node);

bool isMap(uint16_t flags) { return (flags & kHashMap) != 0; }
// Linked lists with any of the extension bits, and every map, keep an entry
// count and a change mark.
bool keepsCount(uint16_t flags) { return isMap(flags) || (flags & kExtendedMask) != 0; }
uint16_t keyKind(uint16_t flags) { return flags & kKeyMask; }
uint16_t valueKind(uint16_t flags) { return flags & kValueMask; }

// Multiplies by 33 and adds each unit, wrapping at 32 bits: "ab" gives 97 * 33 + 98 = 3299. A null
// text and an empty one both give 0 and share a bucket.
uint32_t textHash(const char16_t* text) {
  uint32_t hash = 0;
  if (text != nullptr) {
    for (; *text != u'\0'; ++text) hash = hash * 33u + static_cast<uint32_t>(*text);
  }
  return hash;
}

// Where pointers have 64 bits only the low 32 count, so different addresses may share a hash;
// keyMatches() makes the decision.
uint32_t addressHash(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Asks the object for its text at every call. If that text changes while the object is in a map
// hashed by text, the node stays in its old bucket and a lookup by the new text searches another
// one.
uint32_t objectTextHash(GWCmnObject* object) {
  GWCmnString keyText;
  object->getKeyText(keyText);
  return textHash(keyText.text());
}

// The hash a lookup key has in a map of these flags; false when the key
// cannot be placed in a bucket (a text looked up among objects hashed by
// address), so that every bucket must be searched.
bool lookupHash(const GWCmnListKey& key, uint16_t flags, uint32_t& hash) {
  // For a key it can place, this must give the same number as nodeHash() gives for the stored
  // node, or searchByKey() looks in the wrong bucket. Some paths set hash and still return false;
  // hash is then no guide to the bucket.
  switch (keyKind(flags)) {
    case kKeyNumber:
      hash = key.number;
      return key.kind == kKeyNumber;
    case kKeyText:
      hash = textHash(key.text);
      return key.kind == kKeyText;
    case kKeyObject:
      // With text values and object keys, the value itself serves as the key.
      if (valueKind(flags) == kValueText) {
        hash = textHash(key.text);
        return key.kind == kKeyText;
      }
      if (key.kind == kKeyText) {
        hash = textHash(key.text);
        return (flags & kObjectKeyByText) != 0;
      }
      if (key.object == nullptr) return false;
      hash = (flags & kObjectKeyByText) != 0 ? objectTextHash(key.object) : addressHash(key.object);
      return true;
    default:
      hash = 0;
      // A map without keys puts its nodes into bucket 0, as nodeHash() does.
      return true;
  }
}

uint32_t nodeHash(const Node* node, uint16_t flags) {
  switch (keyKind(flags)) {
    case kKeyNumber:
      return node->keyNumber;
    case kKeyText:
      return textHash(node->keyText);
    case kKeyObject:
      if (valueKind(flags) == kValueText) return textHash(static_cast<const char16_t*>(node->value));
      if (valueKind(flags) == kValueObject && node->value != nullptr && (flags & kObjectKeyByText) != 0) {
        return objectTextHash(static_cast<GWCmnObject*>(node->value));
      }
      // Also reached for a null value, whose address hash is 0, even in a map hashed by object
      // text.
      return addressHash(node->value);
    default:
      return 0;
  }
}

// Decides whether a node answers to a key; the hash only narrows the search. A key of another kind
// than the map's does not match, except that objects can be looked up by text as well as by
// object.
bool keyMatches(const Node* node, const GWCmnListKey& key, uint16_t flags) {
  switch (keyKind(flags)) {
    case kKeyNumber:
      return key.kind == kKeyNumber && node->keyNumber == key.number;
    case kKeyText:
      return key.kind == kKeyText && textEquals(node->keyText, key.text) != 0;
    case kKeyObject:
      if (valueKind(flags) == kValueText) {
        return key.kind == kKeyText && textEquals(static_cast<const char16_t*>(node->value), key.text) != 0;
      }
      if (valueKind(flags) == kValueObject && node->value != nullptr) {
        GWCmnObject* object = static_cast<GWCmnObject*>(node->value);
        if (key.kind == kKeyText) {
          return object->hasKeyKind(kObjectKeyAddressText) != 0 && object->hasKeyText(key.text) != 0;
        }
        return object->hasKeyKind(kObjectKeyAddress) != 0 && object->hasKey(key.object) != 0;
      }
      // Null values and values that are neither text nor object have no key to ask for, so they
      // can be found by value only.
      return false;
    default:
      return false;
  }
}

// Texts are compared by content because add() stores a copy, whose address the caller does not
// have. Other values match by address alone.
bool valueMatches(const Node* node, const void* value, uint16_t flags) {
  if (valueKind(flags) == kValueText) {
    return textEquals(static_cast<const char16_t*>(node->value), static_cast<const char16_t*>(value)) != 0;
  }
  return node->value == value;
}

}  // namespace

// The record behind a list, shared by its owner and by the views attached to it. A linked list
// leaves buckets null and bucketCount 0; a map leaves first and last null. sync is null unless the
// list is synchronised.
struct GWCmnList::Data {
  uint16_t flags = 0;
  Node* first = nullptr;  // linked lists
  Node* last = nullptr;
  Bucket* buckets = nullptr;  // maps
  GWCmnSync* sync = nullptr;
  // Unused nodes of the blocks, chained through next; used only with kNodeBlocks.
  Node* freeNodes = nullptr;
  Block* blocks = nullptr;
  uint16_t count = 0;
  uint16_t bucketCount = 0;
  uint8_t blockSize = 10;
  uint8_t changeMark = 0;

  bool map() const { return isMap(flags); }

  // Returns raw memory with no field set, so add() has to fill in the whole node; null when memory
  // runs out.
  Node* allocateNode() {
    if ((flags & kNodeBlocks) == 0) return static_cast<Node*>(std::malloc(sizeof(Node)));
    if (freeNodes == nullptr) {
      void* memory = std::malloc(kBlockHeader + static_cast<size_t>(blockSize) * sizeof(Node));
      if (memory == nullptr) return nullptr;
      Block* block = static_cast<Block*>(memory);
      block->next = blocks;
      blocks = block;
      Node* nodes = reinterpret_cast<Node*>(static_cast<char*>(memory) + kBlockHeader);
      // Pushes from the last node to the first so that they are handed out in address order: with
      // a block size of 3, nodes 2, 1, 0 go on and 0 comes off first. create() keeps blockSize at
      // 1 or more, so the chain is not empty afterwards.
      for (size_t i = blockSize; i > 0; --i) {
        nodes[i - 1].next = freeNodes;
        freeNodes = &nodes[i - 1];
      }
    }
    Node* node = freeNodes;
    freeNodes = node->next;
    return node;
  }

  // A block's node goes back on the free chain for the next add; its memory is returned only when
  // removeAll() frees the blocks.
  void freeNode(Node* node) {
    if ((flags & kNodeBlocks) != 0) {
      node->next = freeNodes;
      freeNodes = node;
    } else {
      std::free(node);
    }
  }

  static void freeBlocks(Block* block) {
    while (block != nullptr) {
      Block* next = block->next;
      std::free(block);
      block = next;
    }
  }

  void releaseValue(void* value) const {
    if (value == nullptr) return;
    if (valueKind(flags) == kValueText) {
      std::free(value);
    } else if (valueKind(flags) == kValueObject) {
      static_cast<GWCmnObject*>(value)->release();
    }
  }

  Node* firstOfBucketFrom(uint32_t bucket) const {
    for (; bucket < bucketCount; ++bucket) {
      if (buckets[bucket].first != nullptr) return buckets[bucket].first;
    }
    return nullptr;
  }

  Node* firstNode() const { return map() ? firstOfBucketFrom(0) : first; }

  // Needs a node that is still linked and whose memory is still there, so it has to be called
  // before the node is removed. In a map the order is bucket by bucket, not the order of adding.
  Node* following(const Node* node) const {
    if (node->next != nullptr) return node->next;
    return map() ? firstOfBucketFrom(static_cast<uint32_t>(node->bucket) + 1) : nullptr;
  }

  void noteAdded() {
    if (!keepsCount(flags)) return;
    // Stops at the limit instead of wrapping the 16-bit count round to 0.
    if (count < kCountSaturated) ++count;
    changeMark = 1;
  }

  void noteRemoved() {
    if (!keepsCount(flags)) return;
    // A saturated count no longer tells how many entries there are; it stays
    // saturated and count() walks the nodes.
    if (count > 0 && count < kCountSaturated) --count;
    changeMark = 1;
  }

  // Adds at the end without looking for an equal key or value, so duplicates are kept and a search
  // finds the oldest. In a map the value and key must be set already, since the bucket comes from
  // them: hash 3299 with 10 buckets goes to bucket 9.
  void append(Node* node) {
    node->next = nullptr;
    Node** head = &first;
    Node** tail = &last;
    if (map()) {
      node->bucket = static_cast<uint16_t>(nodeHash(node, flags) % bucketCount);
      head = &buckets[node->bucket].first;
      tail = &buckets[node->bucket].last;
    }
    if (*tail != nullptr) {
      (*tail)->next = node;
    } else {
      *head = node;
    }
    *tail = node;
    noteAdded();
  }

  // Unlinks node, whose predecessor in its chain is previous (or null).
  void unlink(Node* previous, Node* node) {
    Node** head = &first;
    Node** tail = &last;
    if (map()) {
      head = &buckets[node->bucket].first;
      tail = &buckets[node->bucket].last;
    }
    if (previous != nullptr) {
      previous->next = node->next;
    } else {
      *head = node->next;
    }
    // Removing the only node leaves both ends null, because previous is null then; append() relies
    // on that to set the head again.
    if (*tail == node) *tail = previous;
    noteRemoved();
  }

  // Frees the node and its key, then releases its value: by then the list
  // no longer refers to either.
  void dispose(Node* node) {
    // Read before freeNode(), after which the node may be freed or handed out again.
    void* value = node->value;
    std::free(node->keyText);
    freeNode(node);
    releaseValue(value);
  }

  // The first node of the chain that satisfies match, and its predecessor.
  template <typename Match>
  Node* search(const Match& match, Node*& previous, uint32_t onlyBucket, bool oneBucket) const {
    // previous is meaningful only when a node is returned; null then means that the node heads its
    // chain, which is how unlink() takes it.
    if (!map()) {
      previous = nullptr;
      for (Node* node = first; node != nullptr; previous = node, node = node->next) {
        if (match(node)) return node;
      }
      return nullptr;
    }
    const uint32_t from = oneBucket ? onlyBucket : 0;
    const uint32_t to = oneBucket ? onlyBucket + 1 : bucketCount;
    for (uint32_t b = from; b < to; ++b) {
      // Each bucket is a chain of its own, so a predecessor must not carry over from the bucket
      // before.
      previous = nullptr;
      for (Node* node = buckets[b].first; node != nullptr; previous = node, node = node->next) {
        if (match(node)) return node;
      }
    }
    return nullptr;
  }

  Node* searchByKey(const GWCmnListKey& key, Node*& previous) const {
    uint32_t hash = 0;
    // placed stays false for a linked list, and for a key that lookupHash() cannot place; the
    // latter has every bucket searched. It also guards the modulo below, as a linked list's
    // bucketCount is 0.
    const bool placed = map() && lookupHash(key, flags, hash);
    const uint16_t f = flags;
    return search([&key, f](const Node* node) { return keyMatches(node, key, f); }, previous,
                  placed ? hash % bucketCount : 0, placed);
  }

  Node* searchByValue(const void* value, Node*& previous) const {
    const uint16_t f = flags;
    // A value does not tell which bucket its key led to, so a map is searched in full.
    return search([value, f](const Node* node) { return valueMatches(node, value, f); }, previous, 0, false);
  }

  // Takes every node out first and then releases them in order, so that a
  // value's destructor that comes back to the list finds it empty.
  void removeAll() {
    Node* chain = nullptr;
    Node** chainTail = &chain;
    if (map()) {
      for (uint32_t b = 0; b < bucketCount; ++b) {
        if (buckets[b].first == nullptr) continue;
        *chainTail = buckets[b].first;
        // chainTail points at the link to fill next, so the following non-empty bucket is hung
        // onto the last node of this one. The final last->next is null and ends the joined chain.
        chainTail = &buckets[b].last->next;
        buckets[b].first = nullptr;
        buckets[b].last = nullptr;
      }
    } else {
      chain = first;
      first = nullptr;
      last = nullptr;
    }
    // The detached nodes still lie in these blocks, so the blocks are freed only after the loop.
    // The free chain points into them too and has to be dropped now; an add made by a destructor
    // meanwhile starts a new block.
    Block* detachedBlocks = blocks;
    blocks = nullptr;
    freeNodes = nullptr;
    if (keepsCount(flags)) {
      // Also ends saturation, so count() can use the kept number again.
      count = 0;
      if (chain != nullptr) changeMark = 1;
    }
    const bool fromBlocks = (flags & kNodeBlocks) != 0;
    while (chain != nullptr) {
      // Both fields are read first, because the node may be freed before its value is released.
      Node* next = chain->next;
      void* value = chain->value;
      std::free(chain->keyText);
      if (!fromBlocks) std::free(chain);
      releaseValue(value);
      chain = next;
    }
    freeBlocks(detachedBlocks);
  }

  uint32_t walk() const {
    uint32_t n = 0;
    for (const Node* node = firstNode(); node != nullptr; node = following(node)) ++n;
    return n;
  }
};

GWCmnList::~GWCmnList() { releaseHandle(); }

// Returns 1 when the list was made, 0 when this handle already has one or the value kind is
// refused, and throws when memory runs out. The handle is changed only after the last step that
// can fail.
int32_t GWCmnList::create(const GWCmnListParams& params) {
  if (data_ != nullptr) return 0;
  const uint16_t kind = params.typeFlags & kValueMask;
  // Heap blocks, variants, COM interfaces and self-deleting objects are not
  // offered: refuse them rather than treat them as plain values.
  if (kind == 2 || kind > kValueObject) return 0;

  Data* data = new (std::nothrow) Data();
  if (data == nullptr) GWCmnException::throwOutOfMemory();
  data->flags = params.typeFlags;
  // Zero is raised to 1 here and for the buckets below: allocateNode() needs at least one node in
  // a block, and bucket numbers are taken modulo bucketCount.
  data->blockSize = params.blockSize == 0 ? 1 : params.blockSize;
  if (isMap(params.typeFlags)) {
    data->bucketCount = params.bucketCount == 0 ? 1 : params.bucketCount;
    // Zeroed memory makes every bucket start out empty.
    data->buckets = static_cast<Bucket*>(std::calloc(data->bucketCount, sizeof(Bucket)));
    if (data->buckets == nullptr) {
      delete data;
      GWCmnException::throwOutOfMemory();
    }
  }
  if ((params.typeFlags & kSynchronised) != 0) {
    try {
      data->sync = new GWCmnSync();
    } catch (...) {
      std::free(data->buckets);
      delete data;
      GWCmnException::throwOutOfMemory();
    }
  }
  data_ = data;
  typeFlags_ = params.typeFlags;
  // The 0x80 bit marks the owner, which destroys the record. The low two bits are the lock state:
  // 1 is a view that has not locked, 2 a view holding the lock, and 3 leaves locking to explicit
  // lock() calls.
  handleState_ = 0x83;
  return 1;
}

// A view gives back the lock it holds and forgets the record; the owner destroys the record with
// its entries. Views are not counted, so the owner must outlive them. The handle can be used for
// create() or attach() afterwards.
void GWCmnList::releaseHandle() {
  if (data_ != nullptr) {
    if ((handleState_ & 3) == 2 && data_->sync != nullptr) data_->sync->unlock();
    if ((handleState_ & 0x80) != 0) {
      data_->removeAll();
      std::free(data_->buckets);
      delete data_->sync;
      delete data_;
    }
  }
  data_ = nullptr;
  typeFlags_ = kNoList;
  handleState_ = 1;
}

// Makes this handle a view of the other's record without owning it. Attaching to itself must do
// nothing, since releaseHandle() would drop the very record to attach to.
void GWCmnList::attach(const GWCmnList& other) {
  if (&other == this) return;
  releaseHandle();
  data_ = other.data_;
  typeFlags_ = data_ != nullptr ? other.typeFlags_ : kNoList;
  handleState_ = 1;
}

// A view locks at its first use and keeps the lock until releaseHandle(), so its calls form one
// locked sequence. For an owner this does nothing: callers put lock() and unlock() around their
// work, as the event pool does.
void GWCmnList::ensureViewLock() {
  if ((handleState_ & 3) != 1 || data_ == nullptr || data_->sync == nullptr) return;
  data_->sync->lock();
  handleState_ = static_cast<uint8_t>((handleState_ & ~3) | 2);
}

void GWCmnList::lock() {
  if (data_ != nullptr && data_->sync != nullptr) data_->sync->lock();
}

void GWCmnList::unlock() {
  if (data_ != nullptr && data_->sync != nullptr) data_->sync->unlock();
}

GWCmnList::Node* GWCmnList::add(const void* value) { return add(value, GWCmnListKey{}); }

// Returns the new node, or null when there is no list or no memory, in which case the list is
// unchanged.
GWCmnList::Node* GWCmnList::add(const void* value, const GWCmnListKey& key) {
  ensureViewLock();
  if (data_ == nullptr) return nullptr;
  Node* node = data_->allocateNode();
  if (node == nullptr) return nullptr;
  node->value = const_cast<void*>(value);
  node->next = nullptr;
  node->keyText = nullptr;
  node->keyNumber = 0;
  node->bucket = 0;

  const uint16_t kind = valueKind(typeFlags_);
  if (kind == kValueText && value != nullptr) {
    node->value = platform::textDuplicate(static_cast<const char16_t*>(value));
    if (node->value == nullptr) {
      data_->freeNode(node);
      return nullptr;
    }
  }
  if (keyKind(typeFlags_) == kKeyNumber) {
    node->keyNumber = key.number;
  } else if (keyKind(typeFlags_) == kKeyText && key.text != nullptr) {
    node->keyText = platform::textDuplicate(key.text);
    if (node->keyText == nullptr) {
      // Only a text value is the list's own copy at this point; other values still belong to the
      // caller.
      if (kind == kValueText) std::free(node->value);
      data_->freeNode(node);
      return nullptr;
    }
  }
  // Taken after the last step that can fail, so no error path has to give a reference back.
  if (kind == kValueObject && value != nullptr) static_cast<GWCmnObject*>(node->value)->addRef();
  data_->append(node);
  return node;
}

// On success an object comes with an extra reference that the caller must release. A text is still
// the list's copy and lasts only as long as its entry. value may be null to test for presence, and
// is left untouched when nothing matches.
bool GWCmnList::find(const GWCmnListKey& key, void** value) {
  ensureViewLock();
  if (data_ == nullptr) return false;
  Node* previous = nullptr;
  Node* node = data_->searchByKey(key, previous);
  if (node == nullptr) return false;
  if (value != nullptr) {
    if (valueKind(typeFlags_) == kValueObject && node->value != nullptr) {
      static_cast<GWCmnObject*>(node->value)->addRef();
    }
    *value = node->value;
  }
  return true;
}

GWCmnList::Node* GWCmnList::contains(const void* value) {
  ensureViewLock();
  if (data_ == nullptr) return nullptr;
  Node* previous = nullptr;
  return data_->searchByValue(value, previous);
}

// Removes the first match only, so a value added twice needs two calls. The list's copy or
// reference is released with it.
int32_t GWCmnList::remove(const void* value) {
  ensureViewLock();
  if (data_ == nullptr) return 0;
  Node* previous = nullptr;
  Node* node = data_->searchByValue(value, previous);
  if (node == nullptr) return 0;
  data_->unlink(previous, node);
  data_->dispose(node);
  return 1;
}

int32_t GWCmnList::removeByKey(const GWCmnListKey& key) {
  ensureViewLock();
  if (data_ == nullptr) return 0;
  Node* previous = nullptr;
  Node* node = data_->searchByKey(key, previous);
  if (node == nullptr) return 0;
  data_->unlink(previous, node);
  data_->dispose(node);
  return 1;
}

void GWCmnList::removeAll() {
  ensureViewLock();
  if (data_ != nullptr) data_->removeAll();
}

uint32_t GWCmnList::count() {
  ensureViewLock();
  if (data_ == nullptr) return 0;
  // A saturated count is no longer exact, so the nodes are walked then, as for lists that keep
  // none.
  if (keepsCount(typeFlags_) && data_->count < kCountSaturated) return data_->count;
  return data_->walk();
}

// Looks for a first node instead of counting, which for a plain linked list would walk every
// entry.
bool GWCmnList::isEmpty() { return first() == nullptr; }

GWCmnList::Position GWCmnList::first() {
  ensureViewLock();
  return data_ == nullptr ? nullptr : data_->firstNode();
}

// Returns the value at position and moves position on. An object gets no extra reference here,
// unlike in find(). A stored null value also returns null, so loops should test position, not the
// result.
void* GWCmnList::next(Position& position, uint32_t keyKind, GWCmnListKeyOut* outKey) {
  ensureViewLock();
  Node* node = position;
  if (node == nullptr || data_ == nullptr) {
    position = nullptr;
    return nullptr;
  }
  if (outKey != nullptr) {
    // The parameter keyKind hides the helper of that name, hence the mask written out here. It
    // selects the key wanted from an object: its text or its object key.
    switch (list_flags::kKeyMask & typeFlags_) {
      case kKeyNumber:
        outKey->number = node->keyNumber;
        break;
      case kKeyText:
        outKey->text = node->keyText;
        break;
      case kKeyObject:
        if (valueKind(typeFlags_) == kValueObject && node->value != nullptr) {
          GWCmnObject* object = static_cast<GWCmnObject*>(node->value);
          if (keyKind == kKeyText) {
            object->getKeyText(outKey->text);
          } else {
            object->getKey(&outKey->object);
          }
        } else if (valueKind(typeFlags_) == kValueText) {
          outKey->text = static_cast<const char16_t*>(node->value);
        }
        break;
      default:
        break;
    }
  }
  // Already past the returned node, so the caller may remove that entry and go on. Removing the
  // entry that position now refers to would leave it pointing at a released node.
  position = data_->following(node);
  return node->value;
}

void* GWCmnList::getAt(uint32_t index) {
  ensureViewLock();
  if (data_ == nullptr) return nullptr;
  for (Node* node = data_->firstNode(); node != nullptr; node = data_->following(node)) {
    // Counts down one per node: index 2 passes two nodes and returns the third. Past the end the
    // result is null, just as for a stored null.
    if (index-- == 0) return node->value;
  }
  return nullptr;
}

const char16_t* GWCmnList::textOf(void* value) {
  return value == nullptr ? platform::kEmptyText : static_cast<const char16_t*>(value);
}

void GWCmnList::setChangeMark(bool on) {
  ensureViewLock();
  if (data_ != nullptr && keepsCount(typeFlags_)) data_->changeMark = on ? 1 : 0;
}

bool GWCmnList::testChangeMark() {
  ensureViewLock();
  // Without a kept mark the answer is "changed", so that a caller never takes an untracked change
  // for none.
  if (data_ == nullptr || !keepsCount(typeFlags_)) return true;
  return data_->changeMark != 0;
}

uint32_t GWCmnList::hashOf(const GWCmnListKey& key, uint16_t typeFlags) {
  uint32_t hash = 0;
  // The result of lookupHash() is ignored, so a key it cannot place still yields a number, one
  // that need not lead to the entry's bucket. The same holds for bucketOf().
  lookupHash(key, typeFlags, hash);
  return hash;
}

uint32_t GWCmnList::bucketOf(const GWCmnListKey& key) const {
  // Without a map, 0 is returned before the modulo. A view does not take its lock here.
  if (data_ == nullptr || !data_->map()) return 0;
  uint32_t hash = 0;
  lookupHash(key, typeFlags_, hash);
  return hash % data_->bucketCount;
}

}  // namespace talvik
