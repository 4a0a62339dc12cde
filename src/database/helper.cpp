// database/helper.cpp - stored password decryption.
#include "database/helper.h"

#include "database/password_key.h"
#include "platform/utf.h"

namespace talvik {

namespace {

// Built from shifts, so the word is the same on a host of either byte order: bytes 01 02 00 00
// give 0x201. Each byte is widened to unsigned first, which keeps the shift by 24 out of an int's
// sign bit.
uint32_t loadLittleEndian(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void storeLittleEndian(uint32_t w, char* p) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(static_cast<unsigned char>(w >> (8 * i)));
}

// Unsigned arithmetic, so a character below "0" wraps instead of going
// negative; only the low 8 bits of the byte built from two values matter, and
// those come out the same as with signed characters.
uint32_t digitValue(char c) {
  const uint32_t u = static_cast<unsigned char>(c);
  if (u >= '0' && u <= '9') return u - 48u;
  if (u >= 'A' && u <= 'Z') return u - 55u;
  // "f" (102) gives 15; "/" (47) wraps to 0xFFFFFFD8, of which hexToBytes keeps what fits its
  // byte.
  return u - 87u;
}

}  // namespace

std::u16string Helper::decryptPassword(const char16_t* stored) {
  return decryptPassword(stored, passwordKeyText());
}

std::u16string Helper::decryptPassword(const char16_t* stored, std::string_view keyText) {
  if (stored == nullptr || *stored == u'\0') return {};
  // UTF-16 to UTF-8 cannot fail here (lone surrogates become U+FFFD); a
  // stored password with such characters is just malformed hexadecimal text.
  const std::string hex = platform::utf16ToUtf8(stored);
  std::string plain;
  // A wrong length or padding count ends here as the empty password, so callers cannot tell it
  // from a stored empty one.
  if (!decipherBytes(hexToBytes(hex), plain, xteaKeyFromText(keyText))) return {};
  const size_t end = plain.find('\0');
  if (end != std::string::npos) plain.resize(end);
  return platform::utf8ToUtf16(plain);
}

std::string Helper::hexToBytes(std::string_view hex) {
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  // Testing i + 1 skips an unpaired last character and, unlike size() - 1, cannot wrap on empty
  // text.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    // "4A" gives 4 * 16 + 10 = 74. "ZZ" gives 35 * 16 + 35 = 595 (0x253), cut to 0x53 by the mask.
    const uint32_t value = digitValue(hex[i]) * 16u + digitValue(hex[i + 1]);
    bytes.push_back(static_cast<char>(static_cast<unsigned char>(value & 0xFFu)));
  }
  return bytes;
}

bool Helper::decipherBytes(std::string_view bytes, std::string& plain) {
  return decipherBytes(bytes, plain, xteaKeyFromText(passwordKeyText()));
}

bool Helper::decipherBytes(std::string_view bytes, std::string& plain, const XteaKey& key) {
  plain.clear();
  // Also refuses empty input (0 % 8 is 0), so back() below has a byte to read.
  if (bytes.size() % 8 != 1) return false;
  // Read as signed, a last byte of 0x80 or more is negative and refused.
  const auto padding = static_cast<int8_t>(static_cast<unsigned char>(bytes.back()));
  if (padding < 0 || padding > 7) return false;
  plain.assign(bytes.data(), bytes.size() - 1);
  for (size_t at = 0; at < plain.size(); at += 8) {
    auto* block = reinterpret_cast<unsigned char*>(plain.data() + at);
    uint32_t w0 = loadLittleEndian(block);
    uint32_t w1 = loadLittleEndian(block + 4);
    xteaDecipherBlock(w0, w1, key);
    storeLittleEndian(w0, plain.data() + at);
    storeLittleEndian(w1, plain.data() + at + 4);
  }
  const auto dropped = static_cast<size_t>(padding);
  // With no blocks, a lone count byte of 5 would make 0 - 5 wrap to a huge size; the result is
  // empty instead.
  plain.resize(plain.size() >= dropped ? plain.size() - dropped : 0);
  return true;
}

void Helper::xteaDecipherBlock(uint32_t& w0, uint32_t& w1, const XteaKey& key) {
  // The qualifier is needed: inside the class the unqualified name finds only this three-argument
  // member.
  talvik::xteaDecipherBlock(w0, w1, key, kXteaRounds);
}

std::string Helper::encipherBytes(std::string_view plain, const XteaKey& key) {
  // 5 bytes need 3 more. The outer % 8 turns 8 into 0 for whole blocks, as decipherBytes refuses a
  // count of 8.
  const size_t padding = (8 - plain.size() % 8) % 8;
  std::string bytes(plain);
  bytes.append(padding, '\0');
  for (size_t at = 0; at < bytes.size(); at += 8) {
    auto* block = reinterpret_cast<unsigned char*>(bytes.data() + at);
    uint32_t w0 = loadLittleEndian(block);
    uint32_t w1 = loadLittleEndian(block + 4);
    xteaEncipherBlock(w0, w1, key, kXteaRounds);
    storeLittleEndian(w0, bytes.data() + at);
    storeLittleEndian(w1, bytes.data() + at + 4);
  }
  // Appended after the loop, so the count stays unenciphered and the length becomes the 8n+1 that
  // decipherBytes demands.
  bytes.push_back(static_cast<char>(padding));
  return bytes;
}

std::string Helper::bytesToHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (char c : bytes) {
    // A negative char would index outside kDigits.
    const auto b = static_cast<unsigned char>(c);
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 0x0F]);
  }
  return hex;
}

std::u16string Helper::encipherPassword(std::u16string_view password) {
  return encipherPassword(password, passwordKeyText());
}

std::u16string Helper::encipherPassword(std::u16string_view password, std::string_view keyText) {
  const std::string hex = bytesToHex(encipherBytes(platform::utf16ToUtf8(password), xteaKeyFromText(keyText)));
  // Hexadecimal digits are ASCII, so widening each char yields valid UTF-16.
  return std::u16string(hex.begin(), hex.end());
}

}  // namespace talvik
