// database/xtea.h - the XTEA block cipher as the stored passwords use it.
//
// Stored passwords are enciphered with 64 rounds, twice the usual 32.  The
// round count is a parameter only so that the routine can be checked
// against the published 32-round test vectors; everything else uses the
// default.
#ifndef TALVIK_DATABASE_XTEA_H_
#define TALVIK_DATABASE_XTEA_H_

#include <array>
#include <cstdint>
#include <string_view>

namespace talvik {

using XteaKey = std::array<uint32_t, 4>;

inline constexpr uint32_t kXteaDelta = 0x9E3779B9u;
inline constexpr unsigned kXteaRounds = 64;

// The key words k0..k3 from a key text: its bytes, cut or filled with zero
// bytes to 16, each group of four read little-endian.
XteaKey xteaKeyFromText(std::string_view keyText);

void xteaEncipherBlock(uint32_t& w0, uint32_t& w1, const XteaKey& key, unsigned rounds = kXteaRounds);
void xteaDecipherBlock(uint32_t& w0, uint32_t& w1, const XteaKey& key, unsigned rounds = kXteaRounds);

}  // namespace talvik

#endif  // TALVIK_DATABASE_XTEA_H_
