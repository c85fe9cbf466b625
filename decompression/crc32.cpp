#include "decompression/crc32.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VOCARI_CRC_CLMUL 1
#endif

namespace {

// Table k gives the register change of a byte followed by k zero bytes, so
// eight bytes fold in with eight independent look-ups.
struct CrcTables {
  std::uint32_t t[8][256];

  CrcTables() {
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ kCrcPolynomial : c >> 1;
      t[0][n] = c;
    }
    for (std::uint32_t n = 0; n < 256; ++n)
      for (int k = 1; k < 8; ++k) t[k][n] = t[0][t[k - 1][n] & 0xFFu] ^ (t[k - 1][n] >> 8);
  }
};

const CrcTables& Tables() {
  // Filled on first use, not at start-up.
  static const CrcTables tables;
  return tables;
}

std::uint32_t CrcUpdateSliced(std::uint32_t crc, const std::uint8_t* bytes, std::size_t n) {
  const auto& t = Tables().t;
  while (n >= 8) {
    std::uint32_t lo, hi;
    std::memcpy(&lo, bytes, 4);
    std::memcpy(&hi, bytes + 4, 4);
    if constexpr (std::endian::native == std::endian::big) {
      lo = __builtin_bswap32(lo);
      hi = __builtin_bswap32(hi);
    }
    lo ^= crc;
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
          t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    bytes += 8;
    n -= 8;
  }
  while (n-- > 0) crc = t[0][(crc ^ *bytes++) & 0xFFu] ^ (crc >> 8);
  return crc;
}

#ifdef VOCARI_CRC_CLMUL
// Folding with carry-less multiplication: four 128-bit lanes are multiplied
// forward by x^512 (mod P) and added to the next 64 bytes, then folded into
// one lane, into 64 bits, and reduced to 32 bits by Barrett reduction. The
// constants are powers of x modulo the CRC polynomial, bit-reflected:
//   k1 = x^(4*128+32) mod P, k2 = x^(4*128-32) mod P   (fold by 512 bits)
//   k3 = x^(128+32) mod P,   k4 = x^(128-32) mod P     (fold by 128 bits)
//   k5 = x^64 mod P                                    (128 to 64 bits)
//   P' = the polynomial with its x^32 term, u' = x^64 / P (Barrett)
// Handles n >= 64 rounded down to a multiple of 16; returns the bytes done.
#define VOCARI_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

VOCARI_CLMUL_TARGET inline __m128i Load128(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// x * x^128 (mod P), added to the next 128 bits.
VOCARI_CLMUL_TARGET inline __m128i Fold128(__m128i x, __m128i k3k4, __m128i next) {
  return _mm_xor_si128(
      _mm_xor_si128(_mm_clmulepi64_si128(x, k3k4, 0x11), _mm_clmulepi64_si128(x, k3k4, 0x00)), next);
}

// The last 16-byte steps over the n bytes at buf (n rounded down to 16),
// then the 128 bits left reduced to the 32-bit register.
VOCARI_CLMUL_TARGET inline std::uint32_t FinishClmul(__m128i x1, const std::uint8_t* buf, std::size_t n,
                                                     __m128i k3k4) {
  for (; n >= 16; buf += 16, n -= 16) x1 = Fold128(x1, k3k4, Load128(buf));
  const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
  const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
  // 128 bits to 64.
  const __m128i mask32 = _mm_setr_epi32(-1, 0, -1, 0);
  __m128i x2 = _mm_clmulepi64_si128(x1, k3k4, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
  x2 = _mm_srli_si128(x1, 4);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k5, 0x00), x2);
  // Barrett reduction to 32 bits.
  x2 = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), poly, 0x10);
  x2 = _mm_clmulepi64_si128(_mm_and_si128(x2, mask32), poly, 0x00);
  x1 = _mm_xor_si128(x1, x2);
  return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

VOCARI_CLMUL_TARGET std::size_t CrcUpdateClmul(std::uint32_t& crc, const std::uint8_t* buf, std::size_t n) {
  const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  const std::size_t done = n & ~std::size_t{15};

  __m128i x1 = _mm_xor_si128(Load128(buf), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x2 = Load128(buf + 16), x3 = Load128(buf + 32), x4 = Load128(buf + 48);
  buf += 64;
  n -= 64;
  while (n >= 64) {
    const __m128i x5 = _mm_clmulepi64_si128(x1, k1k2, 0x00), x6 = _mm_clmulepi64_si128(x2, k1k2, 0x00);
    const __m128i x7 = _mm_clmulepi64_si128(x3, k1k2, 0x00), x8 = _mm_clmulepi64_si128(x4, k1k2, 0x00);
    x1 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x1, k1k2, 0x11), x5), Load128(buf));
    x2 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x2, k1k2, 0x11), x6), Load128(buf + 16));
    x3 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x3, k1k2, 0x11), x7), Load128(buf + 32));
    x4 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x4, k1k2, 0x11), x8), Load128(buf + 48));
    buf += 64;
    n -= 64;
  }
  x1 = Fold128(x1, k3k4, x2);
  x1 = Fold128(x1, k3k4, x3);
  x1 = Fold128(x1, k3k4, x4);
  crc = FinishClmul(x1, buf, n, k3k4);
  return done;
}

bool HaveClmul() {
  static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return have;
}

// The same folding on processors that multiply four lanes in one
// instruction: four 64-byte registers fold across 256 bytes a step, by
//   x^(8*256+32) mod P and x^(8*256-32) mod P   (fold by 2048 bits)
// then into one register by k1, k2, whose four lanes go on as above. Takes
// n >= 256 rounded down to a multiple of 16; returns the bytes done.
#define VOCARI_WIDE_CLMUL_TARGET __attribute__((target("avx512f,vpclmulqdq,pclmul,sse4.1")))

VOCARI_WIDE_CLMUL_TARGET inline __m512i Load512(const std::uint8_t* p) { return _mm512_loadu_si512(p); }

// In each lane x.hi * k.hi + x.lo * k.lo + next (0x96: a three-way XOR).
VOCARI_WIDE_CLMUL_TARGET inline __m512i Fold512(__m512i x, __m512i k, __m512i next) {
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x11), _mm512_clmulepi64_epi128(x, k, 0x00),
                                   next, 0x96);
}

VOCARI_WIDE_CLMUL_TARGET std::size_t CrcUpdateWideClmul(std::uint32_t& crc, const std::uint8_t* buf,
                                                        std::size_t n) {
  const __m512i k256 = _mm512_set_epi64(0x01322d1430, 0x011542778a, 0x01322d1430, 0x011542778a, 0x01322d1430,
                                        0x011542778a, 0x01322d1430, 0x011542778a);
  const __m512i k1k2 = _mm512_set_epi64(0x01c6e41596, 0x0154442bd4, 0x01c6e41596, 0x0154442bd4, 0x01c6e41596,
                                        0x0154442bd4, 0x01c6e41596, 0x0154442bd4);
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  const std::size_t done = n & ~std::size_t{15};

  __m512i x0 =
      _mm512_xor_si512(Load512(buf), _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc))));
  __m512i x1 = Load512(buf + 64), x2 = Load512(buf + 128), x3 = Load512(buf + 192);
  buf += 256;
  n -= 256;
  while (n >= 256) {
    x0 = Fold512(x0, k256, Load512(buf));
    x1 = Fold512(x1, k256, Load512(buf + 64));
    x2 = Fold512(x2, k256, Load512(buf + 128));
    x3 = Fold512(x3, k256, Load512(buf + 192));
    buf += 256;
    n -= 256;
  }
  x1 = Fold512(x0, k1k2, x1);
  x2 = Fold512(x1, k1k2, x2);
  x3 = Fold512(x2, k1k2, x3);
  // The lanes through memory: GCC's lane extracts warn of an undefined
  // source inside its own header.
  alignas(64) std::uint8_t lanes[64];
  _mm512_store_si512(lanes, x3);
  __m128i x = Load128(lanes);
  x = Fold128(x, k3k4, Load128(lanes + 16));
  x = Fold128(x, k3k4, Load128(lanes + 32));
  x = Fold128(x, k3k4, Load128(lanes + 48));
  crc = FinishClmul(x, buf, n, k3k4);
  return done;
}

bool HaveWideClmul() {
  static const bool have =
      HaveClmul() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq");
  return have;
}
#endif

}  // namespace

const std::uint32_t* CrcTable() { return Tables().t[0]; }

std::uint32_t CrcUpdate(std::uint32_t crc, const std::uint8_t* bytes, std::size_t n) {
#ifdef VOCARI_CRC_CLMUL
  if (n >= 256 && HaveWideClmul()) {
    const std::size_t done = CrcUpdateWideClmul(crc, bytes, n);
    bytes += done;
    n -= done;
  } else if (n >= 64 && HaveClmul()) {
    const std::size_t done = CrcUpdateClmul(crc, bytes, n);
    bytes += done;
    n -= done;
  }
#endif
  return CrcUpdateSliced(crc, bytes, n);
}
