// platform/variant_memory.cpp - BSTR, VARIANT and SAFEARRAY memory.
//
// These are the plain C functions of host_api.h.  Host and plug-in link their
// own copies and free each other's values, so every block here is a plain
// malloc block and the layouts are exactly the header's:
//
//   BSTR       [uint32 byte length][UTF-16 characters][0]; the pointer handed
//              out points at the first character, 4 bytes into the block.
//   SAFEARRAY  one malloc block for the record, one for the element data
//              (none for an empty array).
//
// Elements that own memory (BSTR, VARIANT) are deep-copied on the way in and
// out and released when the array goes, so whoever passes a value keeps it
// and whoever receives one owns it.
#include <cstdlib>
#include <cstring>
#include <limits>

#include "talvik/host_api.h"

namespace {

constexpr size_t kPrefixBytes = sizeof(uint32_t);

// A BSTR holds at most 2^31 - 1 characters: its byte length has to fit the
// 32-bit prefix.
constexpr uint32_t kMaxBstrChars = 0x7FFFFFFFu;

uint32_t elementSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
      return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
      return 8;
    case VT_BSTR:
      return sizeof(BSTR);
    case VT_VARIANT:
      return sizeof(VARIANT);
    case VT_DECIMAL:
      // A decimal fills a whole VARIANT; its elements are plain data.
      return sizeof(VARIANT);
    default:
      // Interface pointers (VT_DISPATCH, VT_UNKNOWN) would need reference
      // counting that this platform has not got; they are refused.
      return 0;
  }
}

// Only arrays laid out as this file makes them are touched: a record with a
// foreign element size would make every offset below wrong.
bool validArray(const SAFEARRAY* a) {
  return a != nullptr && a->cDims == 1 && elementSize(a->vt) != 0 && a->cbElements == elementSize(a->vt) &&
         (a->pvData != nullptr || a->cElements == 0);
}

// The offset of the element at index, or false when index is outside the
// bounds.  Computed in 64 bits so no index can wrap into the data.
bool elementOffset(const SAFEARRAY* a, const int32_t* index, size_t* offset) {
  if (index == nullptr) return false;
  int64_t i = static_cast<int64_t>(*index) - static_cast<int64_t>(a->lLbound);
  if (i < 0 || i >= static_cast<int64_t>(a->cElements)) return false;
  *offset = static_cast<size_t>(i) * a->cbElements;
  return true;
}

BSTR copyBstr(BSTR text) {
  if (text == nullptr) return nullptr;
  return SysAllocStringLen(text, SysStringLen(text));
}

void clearElements(SAFEARRAY* a) {
  if (a->pvData == nullptr) return;
  if (a->vt == VT_BSTR) {
    BSTR* p = static_cast<BSTR*>(a->pvData);
    for (uint32_t i = 0; i < a->cElements; ++i) {
      SysFreeString(p[i]);
      p[i] = nullptr;
    }
  } else if (a->vt == VT_VARIANT) {
    VARIANT* p = static_cast<VARIANT*>(a->pvData);
    for (uint32_t i = 0; i < a->cElements; ++i) VariantClear(&p[i]);
  }
}

}  // namespace

extern "C" {

BSTR SysAllocString(const OctChar* text) {
  if (text == nullptr) return nullptr;
  size_t n = 0;
  while (text[n] != 0) {
    if (n == kMaxBstrChars) return nullptr;
    ++n;
  }
  return SysAllocStringLen(text, static_cast<uint32_t>(n));
}

BSTR SysAllocStringLen(const OctChar* text, uint32_t len) {
  if (len > kMaxBstrChars) return nullptr;
  size_t bytes = static_cast<size_t>(len) * sizeof(OctChar);
  unsigned char* block = static_cast<unsigned char*>(std::malloc(kPrefixBytes + bytes + sizeof(OctChar)));
  if (block == nullptr) return nullptr;
  uint32_t prefix = static_cast<uint32_t>(bytes);
  std::memcpy(block, &prefix, kPrefixBytes);
  BSTR result = reinterpret_cast<BSTR>(block + kPrefixBytes);
  if (text != nullptr) {
    std::memcpy(result, text, bytes);
  } else {
    std::memset(result, 0, bytes);
  }
  result[len] = 0;
  return result;
}

void SysFreeString(BSTR text) {
  if (text == nullptr) return;
  std::free(reinterpret_cast<unsigned char*>(text) - kPrefixBytes);
}

uint32_t SysStringLen(BSTR text) {
  if (text == nullptr) return 0;
  uint32_t bytes;
  std::memcpy(&bytes, reinterpret_cast<const unsigned char*>(text) - kPrefixBytes, kPrefixBytes);
  return bytes / sizeof(OctChar);
}

void VariantInit(VARIANT* v) {
  if (v == nullptr) return;
  std::memset(v, 0, sizeof(VARIANT));
  v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v) {
  if (v == nullptr) return OCT_E_INVALIDARG;
  if ((v->vt & VT_BYREF) == 0) {
    if (v->vt & VT_ARRAY) {
      HRESULT hr = SafeArrayDestroy(v->u.parray);
      if (hr != OCT_S_OK) return hr;
    } else if (v->vt == VT_BSTR) {
      SysFreeString(v->u.bstrVal);
    }
  }
  // Everything else owns no memory; a by-reference value belongs to whoever
  // made it.  The value bytes are zeroed so no stale pointer survives.
  VariantInit(v);
  return OCT_S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (dest == nullptr || src == nullptr) return OCT_E_INVALIDARG;
  if (dest == src) return OCT_S_OK;
  // Build the copy before the destination is released: the source may be
  // owned by the destination (an element of its array, say).
  VARIANT copy = *src;
  if ((src->vt & VT_BYREF) == 0) {
    if (src->vt & VT_ARRAY) {
      copy.u.parray = nullptr;
      if (src->u.parray != nullptr) {
        HRESULT hr = SafeArrayCopy(src->u.parray, &copy.u.parray);
        if (hr != OCT_S_OK) return hr;
      }
    } else if (src->vt == VT_BSTR && src->u.bstrVal != nullptr) {
      copy.u.bstrVal = copyBstr(src->u.bstrVal);
      if (copy.u.bstrVal == nullptr) return OCT_E_OUTOFMEMORY;
    }
  }
  HRESULT hr = VariantClear(dest);
  if (hr != OCT_S_OK) {
    VariantClear(&copy);
    return hr;
  }
  *dest = copy;
  return OCT_S_OK;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, int32_t lowerBound, uint32_t count) {
  uint32_t size = elementSize(vt);
  if (size == 0) return nullptr;
  // The upper bound (lowerBound + count - 1) must be a 32-bit index too.
  int64_t upper = static_cast<int64_t>(lowerBound) + count - 1;
  if (upper > std::numeric_limits<int32_t>::max() || upper < std::numeric_limits<int32_t>::min()) return nullptr;
  SAFEARRAY* a = static_cast<SAFEARRAY*>(std::malloc(sizeof(SAFEARRAY)));
  if (a == nullptr) return nullptr;
  a->cDims = 1;
  a->vt = vt;
  a->cbElements = size;
  a->cElements = count;
  a->lLbound = lowerBound;
  a->pvData = nullptr;
  if (count > 0) {
    // calloc checks count * size for overflow; zeroed bytes are valid empty
    // elements of every type (null BSTR, VT_EMPTY VARIANT, 0).
    a->pvData = std::calloc(count, size);
    if (a->pvData == nullptr) {
      std::free(a);
      return nullptr;
    }
  }
  return a;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
  if (array == nullptr) return OCT_S_OK;
  if (!validArray(array)) return OCT_E_INVALIDARG;
  clearElements(array);
  std::free(array->pvData);
  std::free(array);
  return OCT_S_OK;
}

HRESULT SafeArrayCopy(const SAFEARRAY* array, SAFEARRAY** out) {
  if (out == nullptr) return OCT_E_INVALIDARG;
  *out = nullptr;
  if (array == nullptr) return OCT_S_OK;
  if (!validArray(array)) return OCT_E_INVALIDARG;
  SAFEARRAY* copy = SafeArrayCreateVector(array->vt, array->lLbound, array->cElements);
  if (copy == nullptr) return OCT_E_OUTOFMEMORY;
  if (array->vt == VT_BSTR) {
    const BSTR* from = static_cast<const BSTR*>(array->pvData);
    BSTR* to = static_cast<BSTR*>(copy->pvData);
    for (uint32_t i = 0; i < array->cElements; ++i) {
      if (from[i] == nullptr) continue;
      to[i] = copyBstr(from[i]);
      if (to[i] == nullptr) {
        SafeArrayDestroy(copy);
        return OCT_E_OUTOFMEMORY;
      }
    }
  } else if (array->vt == VT_VARIANT) {
    const VARIANT* from = static_cast<const VARIANT*>(array->pvData);
    VARIANT* to = static_cast<VARIANT*>(copy->pvData);
    for (uint32_t i = 0; i < array->cElements; ++i) {
      HRESULT hr = VariantCopy(&to[i], &from[i]);
      if (hr != OCT_S_OK) {
        SafeArrayDestroy(copy);
        return hr;
      }
    }
  } else if (array->cElements > 0) {
    std::memcpy(copy->pvData, array->pvData, static_cast<size_t>(array->cElements) * array->cbElements);
  }
  *out = copy;
  return OCT_S_OK;
}

HRESULT SafeArrayGetLBound(const SAFEARRAY* array, uint32_t dim, int32_t* out) {
  if (array == nullptr || out == nullptr) return OCT_E_INVALIDARG;
  if (dim != 1) return OCT_DISP_E_BADINDEX;
  *out = array->lLbound;
  return OCT_S_OK;
}

HRESULT SafeArrayGetUBound(const SAFEARRAY* array, uint32_t dim, int32_t* out) {
  if (array == nullptr || out == nullptr) return OCT_E_INVALIDARG;
  if (dim != 1) return OCT_DISP_E_BADINDEX;
  *out = static_cast<int32_t>(static_cast<int64_t>(array->lLbound) + array->cElements - 1);
  return OCT_S_OK;
}

HRESULT SafeArrayGetElement(const SAFEARRAY* array, const int32_t* index, void* out) {
  if (!validArray(array) || out == nullptr) return OCT_E_INVALIDARG;
  size_t offset;
  if (!elementOffset(array, index, &offset)) return OCT_DISP_E_BADINDEX;
  const unsigned char* element = static_cast<const unsigned char*>(array->pvData) + offset;
  // Whatever out held is ignored: it receives a value the caller owns.
  if (array->vt == VT_BSTR) {
    BSTR text;
    std::memcpy(&text, element, sizeof text);
    BSTR copy = copyBstr(text);
    if (text != nullptr && copy == nullptr) return OCT_E_OUTOFMEMORY;
    std::memcpy(out, &copy, sizeof copy);
    return OCT_S_OK;
  }
  if (array->vt == VT_VARIANT) {
    VARIANT* dest = static_cast<VARIANT*>(out);
    VariantInit(dest);
    return VariantCopy(dest, reinterpret_cast<const VARIANT*>(element));
  }
  std::memcpy(out, element, array->cbElements);
  return OCT_S_OK;
}

HRESULT SafeArrayPutElement(SAFEARRAY* array, const int32_t* index, const void* value) {
  if (!validArray(array)) return OCT_E_INVALIDARG;
  size_t offset;
  if (!elementOffset(array, index, &offset)) return OCT_DISP_E_BADINDEX;
  unsigned char* element = static_cast<unsigned char*>(array->pvData) + offset;
  if (array->vt == VT_BSTR) {
    // A BSTR is passed as itself, not by its address.
    BSTR text = static_cast<BSTR>(const_cast<void*>(value));
    BSTR copy = copyBstr(text);
    if (text != nullptr && copy == nullptr) return OCT_E_OUTOFMEMORY;
    BSTR old;
    std::memcpy(&old, element, sizeof old);
    SysFreeString(old);
    std::memcpy(element, &copy, sizeof copy);
    return OCT_S_OK;
  }
  if (value == nullptr) return OCT_E_INVALIDARG;
  if (array->vt == VT_VARIANT) {
    return VariantCopy(reinterpret_cast<VARIANT*>(element), static_cast<const VARIANT*>(value));
  }
  std::memcpy(element, value, array->cbElements);
  return OCT_S_OK;
}

}  // extern "C"
