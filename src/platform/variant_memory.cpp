// platform/variant_memory.cpp - BSTR, VARIANT and SAFEARRAY memory
// (placeholder until the value layer lands).
#include "talvik/host_api.h"
