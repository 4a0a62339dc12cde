// Arbitrary stored passwords: the fuzz bytes, two per UTF-16 code unit
// (little-endian), as the wide text of a DB line's password field.  Whatever
// comes in, decryption must neither crash nor misbehave; and the same text
// taken as a password must come back through encipher and decipher.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "database/helper.h"
#include "platform/utf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string text;
  for (size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));

  (void)talvik::Helper::decryptPassword(text.c_str());
  (void)talvik::Helper::decryptPassword(text.c_str(), "k");

  // As a password: it ends at its first U+0000, and lone surrogates turn
  // into U+FFFD on the way to UTF-8.
  const std::u16string password = text.substr(0, text.find(u'\0'));
  const std::u16string expected = talvik::platform::utf8ToUtf16(talvik::platform::utf16ToUtf8(password));
  const std::u16string stored = talvik::Helper::encipherPassword(password);
  if (talvik::Helper::decryptPassword(stored.c_str()) != expected) std::abort();
  return 0;
}
