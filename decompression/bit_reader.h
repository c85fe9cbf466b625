// BitReader: the compressed data of one entry as a bit stream, most
// significant bit of each byte first, through a 16-bit look-ahead.
//
// Bytes are taken from a MemStream one at a time while the entry header's
// compressed-size field, counted down in place, lasts. Once it is used up the
// reader supplies zero bits without end. If the stream ends first, each
// further byte taken reads as 0xFF (ReadByte's end value cut to 8 bits) until
// the count runs out. The input a decoder sees is therefore, byte by byte:
// the real bytes, then 0xFF up to the compressed size, then zeros.
#pragma once

#include <cstdint>

class MemStream;
struct ArjEntryHeader;

class BitReader {
 public:
  // The next 16 bits of input; the next bit to be consumed is the most
  // significant. Decoders read it directly to look ahead.
  std::uint16_t bitBuffer = 0;
  // How many low bits of pendingByte have not yet entered bitBuffer (0 to 8).
  std::int32_t pendingBits = 0;
  std::uint8_t pendingByte = 0;

  void Bind(MemStream& source, ArjEntryHeader& header) {
    m_source = &source;
    m_header = &header;
  }

  // Loads the first 16 bits; afterwards pendingBits is 0.
  void Start();

  // Discards the n most significant bits of bitBuffer and moves the next n
  // bits of input in at the bottom. n is 0 to 20: damaged code lengths ask for
  // fills wider than the buffer, and the reader keeps in step with the input.
  void Fill(int n);

  // The n (0 to 16) most significant bits of bitBuffer, then a Fill of n.
  std::uint16_t GetBits(int n) {
    const auto value = static_cast<std::uint16_t>(bitBuffer >> (16 - n));
    Fill(n);
    return value;
  }

  std::uint16_t Peek16() const { return bitBuffer; }

 private:
  std::uint8_t NextByte();

  MemStream* m_source = nullptr;
  ArjEntryHeader* m_header = nullptr;
};
