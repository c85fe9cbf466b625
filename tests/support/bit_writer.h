// BitWriter: builds a compressed bit stream by hand, most significant bit of
// each byte first, the order in which the decoders read it. The last byte is
// padded with zero bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class BitWriter {
 public:
  // The low n bits of value (0 <= n <= 32), highest first.
  BitWriter& Put(std::uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) PutBit((value >> i) & 1u);
    return *this;
  }
  BitWriter& Ones(int n) {
    for (int i = 0; i < n; ++i) PutBit(1);
    return *this;
  }
  BitWriter& Zeros(int n) {
    for (int i = 0; i < n; ++i) PutBit(0);
    return *this;
  }
  // Bits written out as '0' and '1'; spaces are for reading only.
  BitWriter& Bits(const char* text) {
    for (; *text; ++text)
      if (*text != ' ') PutBit(*text == '1');
    return *this;
  }
  BitWriter& PutBit(unsigned bit) {
    if (m_bitCount % 8 == 0) m_bytes.push_back(0);
    if (bit) m_bytes.back() = static_cast<std::uint8_t>(m_bytes.back() | (0x80u >> (m_bitCount % 8)));
    ++m_bitCount;
    return *this;
  }

  std::size_t BitCount() const { return m_bitCount; }
  const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }

 private:
  std::vector<std::uint8_t> m_bytes;
  std::size_t m_bitCount = 0;
};
