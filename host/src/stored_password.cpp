// stored_password.cpp - the plug-in's decipher, called from the host.
#include "stored_password.h"

#include "database/helper.h"
#include "host_text.h"

namespace talvik::host {

std::string clearPasswordOf(std::string_view storedField) {
  const std::u16string stored = toUtf16(storedField);
  return toUtf8(Helper::decryptPassword(stored.c_str()));
}

}  // namespace talvik::host
