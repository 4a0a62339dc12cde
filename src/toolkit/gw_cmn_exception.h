// toolkit/gw_cmn_exception.h - the one exception of the system, thrown by
// value when memory runs out (code 1, "Out of memory").  It never crosses
// the plug-in boundary: the entry points catch it.
#ifndef TALVIK_TOOLKIT_GW_CMN_EXCEPTION_H_
#define TALVIK_TOOLKIT_GW_CMN_EXCEPTION_H_

#include <cstdint>

#include "toolkit/gw_cmn_string.h"

namespace talvik {

class GWCmnException {
 public:
  GWCmnException(int32_t code, const char16_t* text) : code_(code), text_(text) {}
  int32_t code() const { return code_; }
  const char16_t* text() const { return text_.text(); }

  // Throws code 1 with "Out of memory".
  [[noreturn]] static void throwOutOfMemory();

 private:
  int32_t code_;
  GWCmnString text_;
};

}  // namespace talvik

#endif  // TALVIK_TOOLKIT_GW_CMN_EXCEPTION_H_
