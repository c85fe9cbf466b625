// The direct path's inner loops. Each runs only while the output has room for
// its largest item plus a block copy's overrun below the safe end, and while
// the input holds eight more bytes for a refill, so it stores bytes without a
// capacity check and loads bits without a bounds check. Everything else goes
// back to the general loop (DecodeHuffmanItem and friends over DirectOutput),
// one item at a time: block headers, codes that need a tree walk, match
// sources outside the output, the last bytes before the capacity, the end of
// the input.
//
// The Huffman run then goes on up to the safe end itself, checking each item
// for the bytes it stores, so that only the last few bytes of an entry take
// the general loop.
//
// An inner loop decides whether it can take an item before it changes any
// state, so it hands over between items, and each item it takes is decoded
// exactly as the general loop would: the same tables, the same bits.
#pragma once

#include <cstdint>

#include "decompression/direct_bit_reader.h"
#include "decompression/direct_output.h"
#include "decompression/huffman_tables.h"

// Tried and dropped: a literal table whose entries also decode a second short
// literal. arj's streams start a new block every few kilobytes of output, and
// building the pair entries (with the checks that keep them exact for
// damaged codes) cost more per block than the pairs saved: about 20% slower
// on text.
// Also slower or no faster: a third literal looked up after two (methods 1
// to 3), and match copies of 32 bytes before the loop instead of 16.
// Faster: a refill before every item instead of items while bits remain
// (the end of each such run was the most mispredicted branch of all).
// Slower again, with the look-up ahead of the refill: a branch on whether
// the second literal is taken (with or without handing its look-up on to
// the next item when it is not), a third literal after the pair, one
// literal an item (12%), and batches of items that check only a count
// (the batch ends mispredict). No faster: 32-bit literal entries whose
// second-literal length needs no mask, and building for processors with
// BMI2's shifts.

// Margin an inner loop keeps below the safe end: the longest match and the
// overrun of its last 8-byte block; it also covers the 16 bytes every short
// copy writes and the literal bytes stored ahead of the ones that stand.
inline constexpr std::int64_t kInnerLoopMargin = 256 + 8;

// The literal and length table has each entry's code length folded in
// already (HuffmanTables::symbolTable, FoldSymbol), so a symbol costs one
// look-up; bit 15 marks a tree node, which the inner loop leaves to the
// general loop. The distance table is folded per block, from the plain one,
// into HuffmanTables::foldedDistances:
//
// Distance entry (64 bits), laid out so that the inner loop takes a distance
// with few operations: a rotation by the low bits brings the code and its
// extra bits to the bottom, where the mask keeps the extra bits; a shift by
// the same amount consumes them.
//   bits 32..46  mask of the extra bits, 2^extra - 1
//   bits 16..31  one more than the back value's base: 1 for class 0, else
//                2^(class-1) + 1
//   bit 15       1: a tree node, as above
//   bits 0..5    code length plus extra bits, 0 to 31
inline constexpr std::uint64_t kFoldedDistanceNode = 0x8000u;
void FoldDistanceTable(HuffmanTables& tables);

// Symbols of the current block while the output and input have room.
void DecodeHuffmanRun(HuffmanTables& tables, DirectBitReader& bits, DirectOutput& out);

// Method 4 items while the output and input have room.
void DecodeFastRun(DirectBitReader& bits, DirectOutput& out);
