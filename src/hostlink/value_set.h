// hostlink/value_set.h - the value sets that carry item values between host
// and plug-in, made and freed in host memory.
//
// A set is four host blocks: the OctValueSet itself and its three arrays of
// count entries (item records, the 32-bit entries, value records).  Every
// block is allocated with the host's allocate and freed with its freeMemory,
// whoever made the set, so a set the host returns and a set the plug-in makes
// are freed alike.
#ifndef TALVIK_HOSTLINK_VALUE_SET_H_
#define TALVIK_HOSTLINK_VALUE_SET_H_

#include <cstdint>

#include "talvik/host_api.h"

namespace talvik {

// A set of count entries, every byte of its arrays zero (so each value
// pointer is null until filled, and freeing a half-filled set is safe).
// Null for a count of 0, or when the host gives no memory; the blocks
// already allocated are then given back.
OctValueSet* makeValueSet(uint32_t count);

// Clears and frees every VARIANT the set points to, then the three arrays
// and the set.  A null set is left alone.  A set of count 0 has no values;
// its arrays (those not null) and the set itself are still freed, so an
// empty answer of the host does not leak.
void freeValueSet(OctValueSet* set);

}  // namespace talvik

#endif  // TALVIK_HOSTLINK_VALUE_SET_H_
