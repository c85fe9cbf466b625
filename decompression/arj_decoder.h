// ArjDecoder: the state of one decompression. It owns the CRC-32 register,
// hands the compressed data to the decoder the entry's method calls for, and
// supplies the byte output and match copy the decoders share. Success is
// decided by one test alone: the CRC-32 of the bytes produced must equal the
// CRC stored in the entry header.
//
// Two decoders: DecodeHuffman for the static Huffman methods 1 to 3, and
// DecodeFast for method 4, the "fast" method, whose codes need no tables
// (every name with Fast in it belongs to method 4).
//
// Two ways through the same decoders:
//   Decode        the reference path: bits come byte by byte through
//                 BitReader, bytes go one at a time through a MemStream
//                 (EmitByte, CopyMatch), the CRC is updated per byte.
//   DecodeDirect  the direct path, the one the program uses: bits come eight
//                 bytes at a time (DirectBitReader), bytes are stored straight
//                 into the destination (DirectOutput) and matches copied in
//                 blocks where both ends are known to be inside it, inner
//                 loops take most items (direct_loops.h), and the CRC is
//                 computed over the result at the end.
// Both give the same bytes and the same verdict for every input, damaged or
// not; the tests check the one against the other.
//
// The decoded sequence is the history: there is no window buffer. A match
// source is counted at full width from the start of the output, so entries
// of any size copy from the right place. A source before the start of the
// output (only damaged data asks for one) is moved forward by kWindowSize; a
// source still outside the bytes written gives kMissingByte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decompression/arj_header.h"
#include "decompression/bit_reader.h"
#include "decompression/crc32.h"
#include "decompression/direct_loops.h"
#include "decompression/huffman_tables.h"
#include "decompression/match_copy.h"
#include "decompression/mem_stream.h"

// Method 4 codes.
inline constexpr int kFastLengthPrefixMax = 7;  // unary prefix of a length code
inline constexpr int kFastPositionBitsMin = 9;  // position code: 9 + k bits
inline constexpr int kFastPositionBitsMax = 13;
inline constexpr int kMatchLengthMin = 3;
inline constexpr int kMatchLengthMax = 256;

class ArjDecoder {
 public:
  ArjDecoder();
  ArjDecoder(const ArjDecoder&) = delete;
  ArjDecoder& operator=(const ArjDecoder&) = delete;

  // The reference decompression of one entry from `input` (positioned at the
  // compressed data) into `output` (a write stream). True when the CRC of the
  // bytes produced equals header.fileCrc. A method other than 1 to 4 decodes
  // nothing, so it passes exactly when the stored CRC is 0.
  bool Decode(ArjEntryHeader& header, MemStream& input, MemStream& output);

  // The direct decompression: the same bytes and verdict as Decode with a
  // write stream of capacity outSize over `out`.
  bool DecodeDirect(ArjEntryHeader& header, MemStream& input, std::uint8_t* out, std::size_t outSize);

  // Byte output and match copy of the reference path.
  void UpdateCrc(const std::uint8_t* bytes, std::size_t n);
  void EmitByte(std::uint8_t b);
  std::int64_t CopyMatch(std::int64_t produced, int length, int back);

  // Static Huffman (methods 1 to 3), reference path.
  void DecodeHuffman();

  // Method 4, reference path: a second 16-bit buffer in front of the bit
  // reader.
  void DecodeFast();
  void FastRefill();
  int FastBit();
  unsigned FastBits(int n);
  int FastLength();
  int FastPosition();

  std::uint32_t Crc() const { return crc; }

  // Puts the tables in the state a new decoder has, as far as a decode can
  // tell: both entry points call it first, so that an entry decodes alike
  // on a new decoder and on one that decoded others before (a damaged block
  // can leave table entries unbuilt and read what was there).
  void StartEntry();

  ArjEntryHeader* header = nullptr;
  MemStream* input = nullptr;
  MemStream* output = nullptr;
  BitReader bits;
  std::uint32_t crc = kCrcInitial;
  std::int16_t fastBitCount = 0;
  std::uint16_t fastBitBuffer = 0;
  HuffmanTables tables;

 private:
  const std::uint32_t* m_crcTable;
};
