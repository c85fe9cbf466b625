// The code tables of the static Huffman methods (ARJ methods 1 to 3), and the
// routines that read a block's code lengths, build the tables from them and
// decode symbols through them.
//
// The routines are templates over the bit source so that the byte-at-a-time
// BitReader and the word-at-a-time DirectBitReader run exactly the same table
// logic, damaged input included: the two paths can only differ in how bits
// arrive, never in what is done with them.
//
// A bit source offers:
//   std::uint16_t Peek16() const   the next 16 bits, first bit on top
//   void Fill(int n)               consume n bits, 0 <= n <= 20
//   std::uint16_t GetBits(int n)   the next n bits as a number, 0 <= n <= 16
//
// Damaged input can ask for things the tables cannot hold. These routines
// stay inside every table and always make progress; the entry's CRC decides:
//   - a pre-code or distance length above 16 is read (its bits consumed) and
//     stored as 0, an absent symbol;
//   - lengths counted past the end of the alphabet are read and dropped, and
//     zero runs stop at the alphabet's end;
//   - a one-symbol code whose symbol lies outside the alphabet decodes as
//     symbol 0;
//   - an over-subscribed code writes no table entry past the table's end and
//     makes no node past the last one (codes that would need one are left
//     out), and every value stored in a table or node is below kTreeNodes;
//   - a tree walk takes at most 16 - t steps; a walk that has not reached a
//     symbol by then gives symbol 0.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Alphabet sizes.
inline constexpr int kSymbolCount = 510;               // 256 literals + match lengths 3..256
inline constexpr int kPreCodeCount = 19;               // code-length codes
inline constexpr int kDistanceCount = 17;              // distance classes 0..16
inline constexpr int kAuxLengthCount = kPreCodeCount;  // the larger of pre-code and distance

inline constexpr int kMaxCodeLength = 16;
inline constexpr int kSymbolTableBits = 12;
inline constexpr int kAuxTableBits = 8;

// Node numbers of a code start at its alphabet size, so one pair of arrays
// holds every tree: the largest tree a 510-symbol code can need has 509
// inner nodes, numbered 510 to 1018.
inline constexpr int kTreeNodes = 2 * kSymbolCount - 1;
static_assert(kTreeNodes == 1019);
static_assert(kPreCodeCount <= kSymbolCount && kDistanceCount <= kPreCodeCount);

// Distance symbol 16 carries 15 extra bits: back values reach 2^15 + 2^15 - 1.
inline constexpr int kMaxDistanceExtraBits = kDistanceCount - 2;
static_assert(kMaxDistanceExtraBits <= 16, "GetBits takes at most 16 bits");

struct HuffmanTables {
  // Tree nodes: left[x] follows bit 0, right[x] bit 1. A value below the
  // alphabet size is a symbol, at or above it a node number.
  std::uint16_t left[kTreeNodes] = {};
  std::uint16_t right[kTreeNodes] = {};
  std::uint8_t symbolLengths[kSymbolCount] = {};
  // Pre-code lengths; after a block's distance code is read, entries 0..16
  // hold the distance lengths.
  std::uint8_t auxLengths[kAuxLengthCount] = {};
  // The literal and length table, its entries folded (FoldSymbol): both
  // paths decode through it, the direct path's inner loop with one look-up.
  std::uint16_t symbolTable[1 << kSymbolTableBits] = {};
  std::uint16_t auxTable[1 << kAuxTableBits] = {};
  // The direct path's distance table, folded from auxTable per block (see
  // FoldDistanceTable in direct_loops.h); beside the symbol table, so that
  // its inner loop reaches both through one pointer. The reference path
  // leaves it alone.
  std::uint64_t foldedDistances[1 << kAuxTableBits] = {};
  // Symbols left in the current block; 0 makes the next request read a block
  // header (a stored block size of 0 therefore means 65 536 symbols).
  std::uint16_t blockRemaining = 0;
};

// A literal and length table entry: bit 15 set for a tree node, else the
// code length in bits 10..14; in bits 0..9 the value a plain table would
// hold, the symbol (0 to 509) or the node number (510 to 1018).
inline constexpr std::uint16_t kFoldedNode = 0x8000;
inline constexpr std::uint16_t kFoldedValueMask = 0x3FF;
static_assert(kTreeNodes <= kFoldedValueMask + 1);
inline std::uint16_t FoldSymbol(const std::uint8_t* len, int v) {
  return v >= kSymbolCount ? static_cast<std::uint16_t>(kFoldedNode | v)
                           : static_cast<std::uint16_t>((len[v] << 10) | v);
}

// Canonical code assignment for n symbols with lengths len[] (0 = absent, at
// most 16, otherwise untrusted), into a direct table of 2^t entries and tree
// nodes for codes longer than t bits. An entry holds the symbol, or the node
// number a longer code's tree starts from.
void BuildTable(HuffmanTables& tables, int n, const std::uint8_t* len, int t, std::uint16_t* table);

// The same build for the literal and length code (tables.symbolLengths into
// tables.symbolTable, kSymbolTableBits): the same tree nodes, and each table
// entry the FoldSymbol of the one BuildTable would store.
void BuildSymbolTable(HuffmanTables& tables);

// What a build learns from the lengths before it assigns codes: how many
// symbols have each length, and the symbols with a length of 1 to 16, in
// order. Whoever writes the lengths can take it on the way.
struct CodeCensus {
  std::uint16_t count[kMaxCodeLength + 1] = {};
  std::uint16_t used[kSymbolCount];
  int usedCount = 0;
  // Symbol ch, the next in order, has length l (0 or more than 16: none).
  void Add(int ch, unsigned l) {
    if (l == 0 || l > kMaxCodeLength) return;
    ++count[l];
    used[usedCount++] = static_cast<std::uint16_t>(ch);
  }
};

// BuildSymbolTable with the census of tables.symbolLengths already taken.
void BuildSymbolTable(HuffmanTables& tables, const CodeCensus& census);

// Follows the tree from a table entry that is a node, testing the bits after
// the t table bits of look-ahead. At most 16 - t steps; symbol 0 when the walk
// does not end on a symbol.
inline int WalkTree(const HuffmanTables& tables, int j, int alphabet, std::uint16_t lookAhead, int t) {
  unsigned mask = 1u << (15 - t);
  for (int step = 0; step < kMaxCodeLength - t; ++step) {
    j = (lookAhead & mask) ? tables.right[j] : tables.left[j];
    if (j < alphabet) return j;
    mask >>= 1;
  }
  return 0;
}

// Pre-code (m = 19, special 3) or distance code (m = 17, special -1) lengths.
// Lengths are 3 bits; 7 is followed by one more 1-bit for each further unit
// and a 0 bit. With a special index, after that many lengths a 2-bit count of
// zero lengths follows. A count of 0 sends a single symbol that costs no bits.
template <class Reader>
void ReadAuxLengths(HuffmanTables& tables, Reader& reader, int m, int k, int special) {
  Reader bits = reader;  // in registers, as in ReadSymbolLengths
  const int n = bits.GetBits(k);
  if (n == 0) {
    int v = bits.GetBits(k);
    reader = bits;
    if (v >= m) v = 0;
    for (int i = 0; i < m; ++i) tables.auxLengths[i] = 0;
    for (auto& entry : tables.auxTable) entry = static_cast<std::uint16_t>(v);
    return;
  }
  int i = 0;
  while (i < n) {
    int len = bits.Peek16() >> 13;
    if (len == 7) {
      for (unsigned mask = 0x1000; bits.Peek16() & mask; mask >>= 1) ++len;
    }
    bits.Fill(len < 7 ? 3 : len - 3);
    if (i < m) tables.auxLengths[i] = static_cast<std::uint8_t>(len <= kMaxCodeLength ? len : 0);
    ++i;
    if (i == special) {
      for (int z = bits.GetBits(2); z > 0; --z, ++i)
        if (i < m) tables.auxLengths[i] = 0;
    }
  }
  reader = bits;
  for (; i < m; ++i) tables.auxLengths[i] = 0;
  BuildTable(tables, m, tables.auxLengths, kAuxTableBits, tables.auxTable);
}

// Literal and length code lengths, coded with the pre-code: symbol 0 is one
// zero length, 1 is 3..18 zero lengths, 2 is 20..531 zero lengths, and s >= 3
// is one length of s - 2.
template <class Reader>
void ReadSymbolLengths(HuffmanTables& tables, Reader& reader) {
  // Through a copy of the reader, which the compiler keeps in registers:
  // through the reference, every length stored might change the reader, so
  // its state would go back to memory and come again at each step.
  Reader bits = reader;
  const int n = bits.GetBits(9);
  if (n == 0) {
    int v = bits.GetBits(9);
    reader = bits;
    if (v >= kSymbolCount) v = 0;
    for (auto& length : tables.symbolLengths) length = 0;
    // The lengths are all 0, so the folded entry is the symbol itself.
    for (auto& entry : tables.symbolTable) entry = static_cast<std::uint16_t>(v);
    return;
  }
  // The census of the lengths as they are written, for the build.
  CodeCensus census;
  int i = 0;
  while (i < n) {
    const std::uint16_t look = bits.Peek16();
    int s = tables.auxTable[look >> (16 - kAuxTableBits)];
    if (s >= kPreCodeCount) s = WalkTree(tables, s, kPreCodeCount, look, kAuxTableBits);
    bits.Fill(tables.auxLengths[s]);
    if (s <= 2) {
      const int z = s == 0 ? 1 : s == 1 ? bits.GetBits(4) + 3 : bits.GetBits(9) + 20;
      if (i < kSymbolCount)
        std::memset(tables.symbolLengths + i, 0, static_cast<std::size_t>(std::min(z, kSymbolCount - i)));
      i += z;
    } else {
      if (i < kSymbolCount) {
        tables.symbolLengths[i] = static_cast<std::uint8_t>(s - 2);
        census.Add(i, static_cast<unsigned>(s - 2));
      }
      ++i;
    }
  }
  reader = bits;
  if (i < kSymbolCount) std::memset(tables.symbolLengths + i, 0, static_cast<std::size_t>(kSymbolCount - i));
  BuildSymbolTable(tables, census);
}

// A block header: the block's symbol count, then its three codes.
template <class Reader>
void ReadBlockHeader(HuffmanTables& tables, Reader& bits) {
  tables.blockRemaining = bits.GetBits(16);
  ReadAuxLengths(tables, bits, kPreCodeCount, 5, 3);
  ReadSymbolLengths(tables, bits);
  ReadAuxLengths(tables, bits, kDistanceCount, 5, -1);
}

// The next literal (0..255) or match length symbol (256..509).
template <class Reader>
int DecodeSymbol(HuffmanTables& tables, Reader& bits) {
  if (tables.blockRemaining == 0) ReadBlockHeader(tables, bits);
  --tables.blockRemaining;
  const std::uint16_t look = bits.Peek16();
  const std::uint16_t entry = tables.symbolTable[look >> (16 - kSymbolTableBits)];
  int j = entry & kFoldedValueMask;
  if (entry & kFoldedNode) j = WalkTree(tables, j, kSymbolCount, look, kSymbolTableBits);
  bits.Fill(tables.symbolLengths[j]);
  return j;
}

// The next back value: class 0 is 0, class j >= 1 is 2^(j-1) plus j - 1
// extra bits.
template <class Reader>
int DecodeDistance(HuffmanTables& tables, Reader& bits) {
  const std::uint16_t look = bits.Peek16();
  int j = tables.auxTable[look >> (16 - kAuxTableBits)];
  if (j >= kDistanceCount) j = WalkTree(tables, j, kDistanceCount, look, kAuxTableBits);
  bits.Fill(tables.auxLengths[j]);
  if (j == 0) return 0;
  return (1 << (j - 1)) + bits.GetBits(j - 1);
}

// One literal or match. A match that starts below the entry's size is copied
// whole; the output decides what it keeps. Output offers Produced(),
// Emit(byte) and Copy(length, back).
template <class Reader, class Output>
void DecodeHuffmanItem(HuffmanTables& tables, Reader& bits, Output& out) {
  const int s = DecodeSymbol(tables, bits);
  if (s <= 255) {
    out.Emit(static_cast<std::uint8_t>(s));
  } else {
    const int length = s - 253;
    out.Copy(length, DecodeDistance(tables, bits));
  }
}

// The whole entry: items until `size` bytes have been produced.
template <class Reader, class Output>
void DecodeHuffmanEntry(HuffmanTables& tables, Reader& bits, Output& out, std::int32_t size) {
  tables.blockRemaining = 0;
  while (out.Produced() < size) DecodeHuffmanItem(tables, bits, out);
}
