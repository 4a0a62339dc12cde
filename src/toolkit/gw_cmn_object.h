// toolkit/gw_cmn_object.h - base of every long-lived object: an intrusive,
// thread-safe reference count, an object type code with a three-letter text,
// and an object trace identifier that names the object in trace lines.
//
// Ownership: whoever constructs an object holds its first reference and must
// release it; containers take their own references.  An object is never
// deleted directly: the release that brings the count to 0 deletes it.
//
// The virtual operations keep the slot order of the original design (addRef
// first, the destructor in slot 17, getObjTraceIdText last); derived classes
// only override the destructor and add operations of their own.
#ifndef TALVIK_TOOLKIT_GW_CMN_OBJECT_H_
#define TALVIK_TOOLKIT_GW_CMN_OBJECT_H_

#include <atomic>
#include <cstdint>

#include "toolkit/gw_cmn_string.h"

namespace talvik {

// Every object of the system is made with this type code ("OTH").
constexpr uint32_t kObjectTypeOther = 0x8000000u;

// Key kinds an object can answer for (hasKeyKind).
constexpr uint32_t kObjectKeyAddress = 1;
constexpr uint32_t kObjectKeyAddressText = 2;

class GWCmnObject {
 public:
  explicit GWCmnObject(uint32_t objectType);
  GWCmnObject(const GWCmnObject&) = delete;
  GWCmnObject& operator=(const GWCmnObject&) = delete;

  virtual int32_t addRef();                             // 0
  virtual int32_t release();                            // 1: deletes at 0
  virtual int32_t getKey(GWCmnObject** out);            // 2
  virtual int32_t getKeyText(GWCmnString& out);         // 3: "%8.8lX" of the address
  virtual int32_t hasKey(const GWCmnObject* key);       // 4
  virtual int32_t hasKeyText(const char16_t* text);     // 5
  virtual int32_t hasKeyKind(uint32_t kind);            // 6
  virtual GWCmnString& getObjTypeText(GWCmnString& out);  // 7
  virtual int32_t setObjTraceId(const char16_t* text);  // 8
  virtual int32_t hasObjTraceId();                      // 9
  virtual const char16_t* getObjTraceId();              // 10: builds "[%s|%8.8lX|]" once
  virtual uint8_t getFirstState();                      // 11
  virtual int32_t setFirstState(uint8_t state);         // 12
  virtual uint8_t getSecondState();                     // 13
  virtual int32_t setSecondState(uint8_t state);        // 14
  virtual uint8_t getUserByte();                        // 15
  virtual uint8_t setUserByte(uint8_t value);           // 16
  virtual ~GWCmnObject();                               // 17
  virtual void onFirstStateSet() {}                     // 18
  virtual void onSecondStateSet() {}                    // 19
  virtual const char16_t* getObjTraceIdText();          // 20

  int32_t refCount() const { return refCount_.load(); }
  uint32_t objectType() const { return objectType_; }

  // The three-letter text of a type code, "???" for unknown codes.
  static const char16_t* typeText(uint32_t objectType);

 private:
  std::atomic<int32_t> refCount_;
  uint32_t objectType_;
  GWCmnString objTraceId_;
  uint8_t firstState_ = 0;
  uint8_t secondState_ = 0;
  uint8_t userByte_ = 0;
};

// Releases an object and clears the pointer; null is left alone.
template <typename T>
inline void releaseAndClear(T*& object) {
  if (object != nullptr) {
    T* o = object;
    object = nullptr;
    o->release();
  }
}

}  // namespace talvik

#endif  // TALVIK_TOOLKIT_GW_CMN_OBJECT_H_
