// hostlink/value_set.cpp - making and freeing value sets in host memory.
#include "hostlink/value_set.h"

#include <cstring>

#include "hostlink/host_interface.h"

namespace talvik {

namespace {

// Memory comes back zeroed, or null when the host has none; callers must check for null.
void* allocateZeroed(uint32_t size) {
  void* block = hostAllocate(size);
  if (block != nullptr) std::memset(block, 0, size);
  return block;
}

void freeIfSet(void* block) {
  if (block != nullptr) hostFreeMemory(block);
}

}  // namespace

OctValueSet* makeValueSet(uint32_t count) {
  if (count < 1) return nullptr;
  // The three array sizes must fit the host's 32-bit size argument.
  constexpr uint32_t kLargestRecord = sizeof(OctItemRecord) > sizeof(OctValueRecord) ? sizeof(OctItemRecord)
                                                                                     : sizeof(OctValueRecord);
  // Division keeps the test itself from overflowing: were the larger record 16 bytes, the limit
  // would be 268435455, and 268435455 * 16 = 4294967280 still fits.
  if (count > UINT32_MAX / kLargestRecord) return nullptr;

  auto* set = static_cast<OctValueSet*>(allocateZeroed(sizeof(OctValueSet)));
  if (set == nullptr) return nullptr;
  // Set before the arrays exist, since freeValueSet walks count entries.
  set->count = count;
  // The order of the three allocations is the one hosts have always seen.
  set->items = static_cast<OctItemRecord*>(allocateZeroed(count * static_cast<uint32_t>(sizeof(OctItemRecord))));
  set->reserved = static_cast<uint32_t*>(allocateZeroed(count * static_cast<uint32_t>(sizeof(uint32_t))));
  set->values =
      static_cast<OctValueRecord*>(allocateZeroed(count * static_cast<uint32_t>(sizeof(OctValueRecord))));
  // Checked only after all three attempts, so any mix of null and allocated arrays can reach
  // freeValueSet.
  if (set->items == nullptr || set->reserved == nullptr || set->values == nullptr) {
    freeValueSet(set);
    return nullptr;
  }
  return set;
}

void freeValueSet(OctValueSet* set) {
  if (set == nullptr) return;
  if (set->values != nullptr) {
    for (uint32_t i = 0; i < set->count; ++i) {
      OctValueRecord& record = set->values[i];
      // Each VARIANT must belong to one entry only; a pointer shared by two entries would be freed
      // twice.
      if (record.value != nullptr) {
        // VariantClear releases what the VARIANT holds, not its block, hence the separate free
        // afterwards.
        VariantClear(record.value);
        hostFreeMemory(record.value);
        record.value = nullptr;
      }
    }
  }
  freeIfSet(set->items);
  freeIfSet(set->reserved);
  freeIfSet(set->values);
  // Last, because the array pointers are read from this block.
  hostFreeMemory(set);
}

}  // namespace talvik
