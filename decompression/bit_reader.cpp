#include "decompression/bit_reader.h"

#include "decompression/arj_header.h"
#include "decompression/mem_stream.h"

void BitReader::Start() {
  bitBuffer = 0;
  pendingByte = 0;
  pendingBits = 0;
  Fill(16);
}

std::uint8_t BitReader::NextByte() {
  // An unbound reader has nothing to read: it behaves as an exhausted one.
  if (m_header == nullptr || m_source == nullptr || m_header->compressedSize == 0) return 0;
  --m_header->compressedSize;
  return static_cast<std::uint8_t>(m_source->ReadByte());
}

void BitReader::Fill(int n) {
  // Shifting a 16-bit value by 16 or more leaves nothing; done in 32 bits so
  // the shift itself is defined.
  bitBuffer = static_cast<std::uint16_t>(n >= 16 ? 0u : (unsigned{bitBuffer} << n));
  while (n > pendingBits) {
    n -= pendingBits;
    bitBuffer =
        static_cast<std::uint16_t>(bitBuffer | ((n >= 16 ? 0u : unsigned{pendingByte} << n) & 0xFFFFu));
    pendingByte = NextByte();
    pendingBits = 8;
  }
  pendingBits -= n;
  bitBuffer = static_cast<std::uint16_t>(bitBuffer | (pendingByte >> pendingBits));
}
