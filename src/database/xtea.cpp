// database/xtea.cpp - XTEA encipher and decipher of one 64-bit block.
#include "database/xtea.h"

namespace talvik {

XteaKey xteaKeyFromText(std::string_view keyText) {
  uint8_t bytes[16] = {};
  for (size_t i = 0; i < sizeof bytes && i < keyText.size(); ++i) bytes[i] = static_cast<uint8_t>(keyText[i]);
  XteaKey key{};
  for (size_t w = 0; w < key.size(); ++w) {
    key[w] = uint32_t{bytes[4 * w]} | uint32_t{bytes[4 * w + 1]} << 8 | uint32_t{bytes[4 * w + 2]} << 16 |
             uint32_t{bytes[4 * w + 3]} << 24;
  }
  return key;
}

// All arithmetic is on uint32_t, so additions wrap and right shifts are
// logical, as the cipher requires.
void xteaEncipherBlock(uint32_t& w0, uint32_t& w1, const XteaKey& key, unsigned rounds) {
  uint32_t v0 = w0, v1 = w1, sum = 0;
  for (unsigned i = 0; i < rounds; ++i) {
    v0 += (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3]);
    sum += kXteaDelta;
    v1 += (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3]);
  }
  w0 = v0;
  w1 = v1;
}

// The running sum starts where the encipher loop ended: delta times the
// round count, modulo 2^32 (0x8DDE6E40 for 64 rounds).
void xteaDecipherBlock(uint32_t& w0, uint32_t& w1, const XteaKey& key, unsigned rounds) {
  uint32_t v0 = w0, v1 = w1, sum = kXteaDelta * rounds;
  for (unsigned i = 0; i < rounds; ++i) {
    v1 -= (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3]);
    sum -= kXteaDelta;
    v0 -= (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3]);
  }
  w0 = v0;
  w1 = v1;
}

}  // namespace talvik
