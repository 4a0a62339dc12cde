// toolkit/gw_cmn_ref.h - a holder of one counted reference to a GWCmnObject
// (or a class derived from it), released when the holder goes.
//
// Use it wherever a reference is held across code that can fail or throw
// (GWCmnException on allocation failure): the reference is given back on
// every way out.  A holder is moved, never copied; a moved-from holder holds
// nothing.
#ifndef TALVIK_TOOLKIT_GW_CMN_REF_H_
#define TALVIK_TOOLKIT_GW_CMN_REF_H_

#include <utility>

namespace talvik {

template <typename T>
class GWCmnRef {
 public:
  GWCmnRef() = default;
  // Takes over a reference the caller already holds (a new object's first
  // reference, or one a lookup added); null holds nothing.
  static GWCmnRef adopt(T* object) { return GWCmnRef(object); }
  // Adds a reference of its own to an object the caller keeps holding.
  static GWCmnRef share(T* object) {
    if (object != nullptr) object->addRef();
    return GWCmnRef(object);
  }

  GWCmnRef(GWCmnRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GWCmnRef& operator=(GWCmnRef&& other) noexcept {
    if (this != &other) reset(std::exchange(other.object_, nullptr));
    return *this;
  }
  GWCmnRef(const GWCmnRef&) = delete;
  GWCmnRef& operator=(const GWCmnRef&) = delete;
  ~GWCmnRef() { reset(); }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }

  // Releases what is held and takes over the given reference instead.
  void reset(T* object = nullptr) {
    T* old = std::exchange(object_, object);
    if (old != nullptr) old->release();
  }
  // Hands the reference to the caller, who must release it.
  [[nodiscard]] T* take() { return std::exchange(object_, nullptr); }

 private:
  explicit GWCmnRef(T* object) : object_(object) {}
  T* object_ = nullptr;
};

}  // namespace talvik

#endif  // TALVIK_TOOLKIT_GW_CMN_REF_H_
