// toolkit/gw_cmn_object.cpp - reference counting, type texts and trace
// identifiers of the object base.
#include "toolkit/gw_cmn_object.h"

#include "toolkit/gw_cmn_trace.h"

namespace talvik {

namespace {

// Implements an intrusively counted object base: construction ends with one reference, addRef and
// release move the atomic count, and the release that exhausts it deletes the object. Trace lines
// name the object by an identifier that is built on first use from its type text and address, then
// kept. The same address text serves as the object's default text key. With object-log tracing
// enabled, construction and destruction also enter and remove the object in a shared list of
// living objects, under that list's lock.
struct TypeText {
  uint32_t code;
  const char16_t* text;
};

// Codes are matched whole, not bit by bit: 0x80001001 gives "ITM", although it contains all the
// bits of 0x80001000, "LEF".
constexpr TypeText kTypeTexts[] = {
    {0x00010000u, u"ENT"}, {0x00020000u, u"CBK"}, {0x00040000u, u"REQ"}, {0x00080000u, u"CAH"},
    {0x00100000u, u"TAC"}, {0x04000000u, u"EVT"}, {0x08000000u, u"OTH"}, {0x80000000u, u"ELT"},
    {0x80000800u, u"ITG"}, {0x80001000u, u"LEF"}, {0x80001001u, u"ITM"}, {0x80001004u, u"SUS"},
    {0x80001008u, u"SUC"}, {0x80001020u, u"SRC"}, {0x80002000u, u"AEL"}, {0x80002002u, u"ATR"},
    {0x80002004u, u"CON"}, {0x80002010u, u"ATV"}, {0x80002801u, u"PRO"}, {0x80004000u, u"BRA"},
    {0x80004002u, u"GRP"}, {0x80004008u, u"CAT"}, {0x80004010u, u"COC"}, {0x80004080u, u"ARE"},
    {0x80004401u, u"SRD"}, {0x80004500u, u"SRA"}, {0x80004804u, u"NOD"}, {0x80008000u, u"ROT"},
    {0x80009802u, u"TAG"}, {0x8000A008u, u"BAR"}, {0x8001C100u, u"ENC"}, {0x88000001u, u"BEV"},
    {0x88008002u, u"BNA"},
};

// The address as "%8.8lX" prints it here: the whole 64-bit address, upper
// case, at least 8 digits, so that no two living objects share a text.
void formatAddress(GWCmnString& out, const GWCmnObject* object) {
  out.format(u"%8.8lX", static_cast<const void*>(object));
}

}  // namespace

const char16_t* GWCmnObject::typeText(uint32_t objectType) {
  for (const TypeText& t : kTypeTexts) {
    if (t.code == objectType) return t.text;
  }
  return u"???";
}

// The creation line is written before the count reaches 1 and builds the
// trace identifier from this class's own slots: derived parts do not exist
// yet.
GWCmnObject::GWCmnObject(uint32_t objectType) : refCount_(0), objectType_(objectType) {
  if (GWCmnTrace::enabled(kTraceInfo, kTraceGroupRef)) {
    toolkitTrace(kTraceInfo, kTraceGroupRef, getObjTraceId(), u"create");
  }
  if (GWCmnTrace::enabled(kTraceDebug, kTraceGroupObjectLog)) {
    // The list handle does not lock by itself, so the insertion is bracketed here.
    GWCmnList& living = GWCmnTrace::instance()->livingObjects();
    living.lock();
    living.add(this);
    living.unlock();
  }
  // This first reference belongs to whoever constructs the object.
  const int32_t count = ++refCount_;
  if (GWCmnTrace::enabled(kTraceDebug, kTraceGroupRef)) {
    toolkitTrace(kTraceDebug, kTraceGroupRef, getObjTraceId(), u"addRef %li", count);
  }
}

GWCmnObject::~GWCmnObject() {
  if (GWCmnTrace::enabled(kTraceInfo, kTraceGroupRef)) {
    toolkitTrace(kTraceInfo, kTraceGroupRef, getObjTraceId(), u"free");
  }
  if (GWCmnTrace::enabled(kTraceDebug, kTraceGroupObjectLog)) {
    GWCmnList& living = GWCmnTrace::instance()->livingObjects();
    living.lock();
    living.remove(this);
    living.unlock();
  }
  refCount_.store(-1);
  objectType_ = 0;
}

int32_t GWCmnObject::addRef() {
  // The count is taken from the increment itself, so a concurrent change cannot alter the value
  // traced and returned.
  const int32_t count = ++refCount_;
  if (GWCmnTrace::enabled(kTraceDebug, kTraceGroupRef)) {
    toolkitTrace(kTraceDebug, kTraceGroupRef, getObjTraceId(), u"addRef %li", count);
  }
  return count;
}

// Only the caller that brings the count to 0 sees 0, so exactly one deletes.
int32_t GWCmnObject::release() {
  const int32_t count = --refCount_;
  if (GWCmnTrace::enabled(kTraceDebug, kTraceGroupRef)) {
    toolkitTrace(kTraceDebug, kTraceGroupRef, getObjTraceId(), u"release %li", count);
  }
  if (count <= 0) {
    // Requires an object made with new. The virtual destructor runs the derived parts first, and
    // no member may be touched afterwards, hence the literal 0.
    delete this;
    return 0;
  }
  return count;
}

// Hands out the object itself without adding a reference.
int32_t GWCmnObject::getKey(GWCmnObject** out) {
  if (out != nullptr) *out = this;
  return 1;
}

int32_t GWCmnObject::getKeyText(GWCmnString& out) {
  formatAddress(out, this);
  return 1;
}

int32_t GWCmnObject::hasKey(const GWCmnObject* key) { return key == this ? 1 : 0; }

// Formats the address exactly as getKeyText does, so a text obtained there matches here.
int32_t GWCmnObject::hasKeyText(const char16_t* text) {
  GWCmnString own;
  formatAddress(own, this);
  return textEquals(own.text(), text);
}

// Kinds are plain values, not flags: 1 and 2 are accepted, 3 is not.
int32_t GWCmnObject::hasKeyKind(uint32_t kind) {
  return (kind == kObjectKeyAddress || kind == kObjectKeyAddressText) ? 1 : 0;
}

GWCmnString& GWCmnObject::getObjTypeText(GWCmnString& out) {
  out = typeText(objectType_);
  return out;
}

int32_t GWCmnObject::setObjTraceId(const char16_t* text) {
  objTraceId_ = text;
  return 1;
}

int32_t GWCmnObject::hasObjTraceId() { return objTraceId_.isEmpty() ? 0 : 1; }

// For type 0x08000000 at address 0x1234ABCD this builds "[OTH|1234ABCD|]". An identifier set
// beforehand is returned unchanged.
const char16_t* GWCmnObject::getObjTraceId() {
  if (objTraceId_.isEmpty()) {
    GWCmnString type;
    getObjTypeText(type);
    GWCmnString id;
    id.format(u"[%s|%8.8lX|]", type.text(), static_cast<const void*>(this));
    setObjTraceId(id.text());
  }
  return getObjTraceIdText();
}

uint8_t GWCmnObject::getFirstState() { return firstState_; }

int32_t GWCmnObject::setFirstState(uint8_t state) {
  firstState_ = state;
  // Called after the store, so an override already reads the new state; it runs even when the
  // value is unchanged.
  onFirstStateSet();
  return 1;
}

uint8_t GWCmnObject::getSecondState() { return secondState_; }

int32_t GWCmnObject::setSecondState(uint8_t state) {
  secondState_ = state;
  onSecondStateSet();
  return 1;
}

uint8_t GWCmnObject::getUserByte() { return userByte_; }

// Unlike the state setters, this calls no hook and returns the stored value instead of 1.
uint8_t GWCmnObject::setUserByte(uint8_t value) {
  userByte_ = value;
  return value;
}

const char16_t* GWCmnObject::getObjTraceIdText() { return objTraceId_.text(); }

}  // namespace talvik
