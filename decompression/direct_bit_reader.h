// DirectBitReader: the direct path's bit input, the same bit stream as BitReader
// taken eight bytes at a time.
//
// BitReader's input is, byte by byte: the bytes the source holds while the
// compressed size lasts, then 0xFF for every byte the size counts beyond the
// source's end, then zeros without end. This reader holds up to 64 bits of
// that stream, left-aligned, and refills with one unaligned load while at
// least eight real bytes remain; near the end it builds the stream byte by
// byte. It never reads outside [data, data + available).
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

class DirectBitReader {
 public:
  // `available`: bytes the source holds from the compressed data on;
  // `compressedSize`: bytes the entry says it has.
  DirectBitReader(const std::uint8_t* data, std::uint32_t available, std::uint32_t compressedSize)
      : m_next(data),
        m_end(data + std::min(available, compressedSize)),
        m_padBytes(compressedSize > available ? compressedSize - available : 0) {
    Refill();
  }

  // At least this many bits are in the buffer after every operation.
  static constexpr int kGuaranteedBits = 32;
  // A refill leaves at least this many, enough for a symbol, a distance and
  // its extra bits (16 + 16 + 15) without another refill.
  static constexpr int kRefillBits = 56;

  std::uint16_t Peek16() const { return static_cast<std::uint16_t>(m_bits >> 48); }
  // The next n bits, 1 <= n <= 32, without consuming them.
  std::uint32_t Peek(int n) const { return static_cast<std::uint32_t>(m_bits >> (64 - n)); }
  std::uint64_t Raw() const { return m_bits; }

  // Consume n bits (0 <= n <= 20), refilling to keep kGuaranteedBits.
  void Fill(int n) {
    Skip(n);
    if (m_count < kGuaranteedBits) Refill();
  }
  std::uint16_t GetBits(int n) {
    const auto value = static_cast<std::uint16_t>(n == 0 ? 0 : m_bits >> (64 - n));
    Fill(n);
    return value;
  }

  // Consume n bits without refilling; the caller has made sure they are there.
  void Skip(int n) {
    m_bits <<= n;
    m_count -= n;
  }
  std::uint32_t TakeBits(int n) {
    const auto value = static_cast<std::uint32_t>(n == 0 ? 0 : m_bits >> (64 - n));
    Skip(n);
    return value;
  }
  int Count() const { return m_count; }

  // The raw state, for inner loops that keep it in registers: the bit buffer
  // (valid bits on top, the rest either zero or the true bits that follow),
  // how many bits are valid, and the next byte to load. While at least eight
  // bytes lie between `next` and LoadEnd() an inner loop may refill with one
  // load, exactly as Refill does.
  struct State {
    std::uint64_t bits;
    int count;
    const std::uint8_t* next;
  };
  State Save() const { return {m_bits, m_count, m_next}; }
  void Restore(const State& state) {
    m_bits = state.bits;
    m_count = state.count;
    m_next = state.next;
  }
  const std::uint8_t* LoadEnd() const { return m_end; }

  // Tops the buffer up to at least kRefillBits.
  void Refill() {
    if (m_count > kRefillBits) return;
    if (m_end - m_next >= 8) {
      std::uint64_t word;
      std::memcpy(&word, m_next, 8);
      if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
      // The bits below the whole bytes taken belong to the next byte, so the
      // next refill ORs the same values in again.
      m_bits |= word >> m_count;
      m_next += (63 - m_count) >> 3;
      m_count |= 56;
      return;
    }
    while (m_count <= kRefillBits) {
      m_bits |= std::uint64_t{NextByte()} << (56 - m_count);
      m_count += 8;
    }
  }

 private:
  std::uint8_t NextByte() {
    if (m_next < m_end) return *m_next++;
    if (m_padBytes > 0) {
      --m_padBytes;
      return 0xFF;
    }
    return 0;
  }

  const std::uint8_t* m_next;
  const std::uint8_t* m_end;
  std::uint32_t m_padBytes;
  std::uint64_t m_bits = 0;
  int m_count = 0;
};
