// Writers for both compressed formats, so that tests can state an entry as a
// list of literals and matches (or as individual fields) instead of as opaque
// bytes, and a model of the output those items must give.
//
// The writers produce what a correct encoder would; damaged forms (an
// over-subscribed code, a back reference before the start) are made by
// passing such lengths or items. Nothing here shares code with the decoders.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tests/support/bit_writer.h"
#include "tests/support/test_inputs.h"

// One item of an LZ77 stream: a literal byte, or `length` bytes copied from
// `back` + 1 bytes behind the end of the output (back 0 = the byte just
// before).
struct Item {
  bool isMatch = false;
  std::uint8_t literal = 0;
  int length = 0;
  int back = 0;
};
inline Item Lit(std::uint8_t b) { return Item{false, b, 0, 0}; }
inline Item Match(int length, int back) { return Item{true, 0, length, back}; }

// ---------------------------------------------------------------------------
// Canonical Huffman codes (codes in order of length, then of symbol number)
// ---------------------------------------------------------------------------

struct CanonicalCode {
  std::vector<std::uint8_t> lengths;  // 0 = symbol absent
  std::vector<std::uint32_t> codes;   // right-aligned, `lengths[s]` bits
};
CanonicalCode MakeCanonicalCode(std::span<const std::uint8_t> lengths);
// Writes the code of `symbol`; fails the current test if it has none.
void PutSymbol(BitWriter& bits, const CanonicalCode& code, int symbol);

// Complete code lengths (every code value used), at most 16 bits, for the
// `used` symbols of an alphabet of `alphabet` symbols, chosen from `rng`:
// random splits of a code tree, so that short and long codes mix.
std::vector<std::uint8_t> RandomCompleteLengths(TestRng& rng, int alphabet, std::span<const int> used,
                                                int maxLength = 16);

// ---------------------------------------------------------------------------
// Methods 1 to 3: block headers and items
// ---------------------------------------------------------------------------

inline constexpr int kTestSymbolCount = 510;
inline constexpr int kTestPreCodeCount = 19;
inline constexpr int kTestDistanceCount = 17;

// One pre-code or distance length field: 3 bits, or 111, len - 7 one-bits
// and a 0 bit for lengths of 7 and more.
void PutAuxLength(BitWriter& bits, int length);
// A pre-code (special = 3) or distance (special = -1) length list: a 5-bit
// count, the lengths, and for the pre-code a 2-bit count of zero lengths after
// the third. `lengths` must not be all zero.
void PutAuxLengths(BitWriter& bits, std::span<const std::uint8_t> lengths, int special);
// The one-symbol form: count 0, then the symbol in `countBits` bits.
void PutSingleSymbol(BitWriter& bits, int countBits, int symbol);
// The literal and length code lengths, written with `preCode`.
void PutSymbolLengths(BitWriter& bits, std::span<const std::uint8_t> lengths, const CanonicalCode& preCode);

// The distance class of a back value: 0 for 0, else its bit width.
int DistanceClass(int back);

// The codes of one block. A symbol code or distance code of one symbol is
// written in its one-symbol form and costs no bits per item.
struct HuffmanBlock {
  std::vector<std::uint8_t> preCodeLengths;   // 19
  std::vector<std::uint8_t> symbolLengths;    // 510, or empty with singleSymbol
  std::vector<std::uint8_t> distanceLengths;  // 17, or empty with singleDistance
  int singleSymbol = -1;
  int singleDistance = -1;
  std::vector<Item> items;
  // The block size field; the item count when negative.
  int blockSizeField = -1;
};

// Code lengths that cover every symbol and distance class `items` use, with
// random complete codes of up to `maxLength` bits. With spareCodes > 0 the
// codes are made for that many more symbols, which are then left out: the
// codes are incomplete, and never of one symbol.
HuffmanBlock MakeBlock(TestRng& rng, std::vector<Item> items, int maxLength = 16, int spareCodes = 0);
void PutBlock(BitWriter& bits, const HuffmanBlock& block);
Bytes HuffmanStream(std::span<const HuffmanBlock> blocks);

// ---------------------------------------------------------------------------
// Method 4
// ---------------------------------------------------------------------------

// Length code of value 0..254, position code of value 0..15 871.
void PutFastLength(BitWriter& bits, int value);
void PutFastPosition(BitWriter& bits, int value);
void PutFastItems(BitWriter& bits, std::span<const Item> items);
Bytes FastStream(std::span<const Item> items);

// ---------------------------------------------------------------------------
// What the items decode to
// ---------------------------------------------------------------------------

struct ModelOutput {
  Bytes stored;   // what a buffer of `capacity` bytes holds afterwards
  Bytes emitted;  // every byte produced, the ones beyond the capacity too: the CRC covers these
};

// Items are applied until `size` bytes are produced (a final match is copied
// whole). A match source is counted at full width; one before the start is
// moved forward by 32 000, and a source outside the bytes stored gives 0.
ModelOutput ModelDecode(std::span<const Item> items, std::size_t size, std::size_t capacity);

// Random items over a growing output: literals, and matches of 3..256 bytes at
// distances up to maxBack that stay inside the output.
std::vector<Item> RandomItems(TestRng& rng, std::size_t size, int maxBack);
