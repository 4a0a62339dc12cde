// database/helper.h - stored password decryption (and its inverse).
//
// The password field of a DB line holds the password enciphered with XTEA
// (64 rounds) and written as hexadecimal text, two digits per byte, high
// digit first.  The decoded bytes are n blocks of 8 bytes of ciphertext and
// one final byte p (0 to 7), the number of zero bytes that filled the plain
// text up to whole blocks.  The plain text is UTF-8; it ends at its first
// zero byte or after 8n - p bytes.
//
// Helper has no state.  Its operations are static, so they may be called
// with or without an object.  Nothing here traces or logs: a malformed stored
// password simply gives the empty password, and no password ever reaches an
// output.
#ifndef TALVIK_DATABASE_HELPER_H_
#define TALVIK_DATABASE_HELPER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "database/xtea.h"

namespace talvik {

class Helper {
 public:
  virtual ~Helper() = default;

  // The clear-text password of a stored password, deciphered with the key
  // text setting (or the given key text).  Empty when the input is null,
  // empty or malformed.
  static std::u16string decryptPassword(const char16_t* stored);
  static std::u16string decryptPassword(const char16_t* stored, std::string_view keyText);

  // Hexadecimal text to bytes, two characters per byte from the start; a
  // last single character is ignored.  The digits are not validated: any
  // character has a value (c-48 for "0".."9", c-55 for "A".."Z", c-87 for
  // all others, so "a".."f" are 10..15), and each byte is kept to 8 bits.
  static std::string hexToBytes(std::string_view hex);

  // Deciphers 8n+1 bytes into the 8n-p plain bytes.  Returns false, with
  // plain empty, when the length is not 8n+1 or p (signed) is not 0 to 7.
  static bool decipherBytes(std::string_view bytes, std::string& plain);
  static bool decipherBytes(std::string_view bytes, std::string& plain, const XteaKey& key);

  static void xteaDecipherBlock(uint32_t& w0, uint32_t& w1, const XteaKey& key);

  // The inverse, for the password tool: the plain bytes filled with zero
  // bytes to whole blocks, enciphered, followed by the count of added bytes.
  // The empty plain text gives the single byte 0.
  static std::string encipherBytes(std::string_view plain, const XteaKey& key);
  // Bytes as upper-case hexadecimal text.
  static std::string bytesToHex(std::string_view bytes);
  // The stored form of a password (upper-case hexadecimal); the empty
  // password gives "00".  A password containing U+0000 would be cut there
  // when deciphered; the caller refuses such passwords.
  static std::u16string encipherPassword(std::u16string_view password);
  static std::u16string encipherPassword(std::u16string_view password, std::string_view keyText);
};

}  // namespace talvik

#endif  // TALVIK_DATABASE_HELPER_H_
