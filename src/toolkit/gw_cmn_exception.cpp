/*
 * Builds the out-of-memory exception and throws it by value.
 */
#include "toolkit/gw_cmn_exception.h"

namespace talvik {

void GWCmnException::throwOutOfMemory() { throw GWCmnException(1, u"Out of memory"); }

}  // namespace talvik
