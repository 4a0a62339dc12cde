// database/password_key.cpp - reads the key text setting once.
#include "database/password_key.h"

#include <cstdlib>

namespace talvik {

std::string passwordKeyFromEnvironment() {
  const char* value = std::getenv(kPasswordKeyVariable);
  if (value == nullptr || *value == '\0') return kDefaultPasswordKey;
  return value;
}

const std::string& passwordKeyText() {
  static const std::string key = passwordKeyFromEnvironment();
  return key;
}

namespace {
// Fixes the key at load time rather than at the first password: the
// environment is read before any host thread can change it, and a task added
// later sees the same key as the first.  The function-local static keeps the
// value safe to use from other objects' static initialisation.
[[maybe_unused]] const bool keyReadAtLoad = (passwordKeyText(), true);
}  // namespace

}  // namespace talvik
