#include "decompression/direct_loops.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "decompression/arj_decoder.h"

static_assert(kSymbolCount <= (1 << 10) && kMaxCodeLength < (1 << 5));
static_assert(kMaxDistanceExtraBits < (1 << 4));

namespace {

// One refill of the raw state: the same bits DirectBitReader::Refill loads.
// The caller has made sure eight bytes lie ahead.
inline void Refill(DirectBitReader::State& s) {
  std::uint64_t word;
  std::memcpy(&word, s.next, 8);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  s.bits |= word >> s.count;
  s.next += (63 - s.count) >> 3;
  s.count |= 56;
}

// A refill leaves at least 56 bits: enough for a symbol, a distance and its
// extra bits (16 + 16 + 15), or for a method 4 length and position code
// (7 + 7 + 4 + 13).
static_assert(2 * kMaxCodeLength + kMaxDistanceExtraBits <= 56);
static_assert(2 * kFastLengthPrefixMax + 4 + kFastPositionBitsMax <= 56);

// Copies a match whose source lies inside the bytes written, forward, byte
// for byte as if one at a time. The inner loops keep kInnerLoopMargin below
// the safe end, so the 8-byte blocks may run past the match.
inline void CopyInside(std::uint8_t* d, std::int64_t distance, int length) {
  const std::uint8_t* s = d - distance;
  if (distance >= 8) {
    // Two blocks whatever the length: most matches are shorter than 16, and
    // a loop whose exit depends on the length mispredicts on every one.
    std::memcpy(d, s, 8);
    std::memcpy(d + 8, s + 8, 8);
    if (length > 16) {
      for (int i = 16; i < length; i += 8) std::memcpy(d + i, s + i, 8);
    }
  } else if (distance == 1) {
    std::memset(d, *s, 16);
    if (length > 16) std::memset(d + 16, *s, static_cast<std::size_t>(length - 16));
  } else {
    // Byte by byte, since the source overlaps the bytes being written; the
    // first 16 unconditionally, for the same reason as above.
    for (int i = 0; i < 16; ++i) d[i] = s[i];
    for (int i = 16; i < length; ++i) d[i] = s[i];
  }
}

// The top n bits of x, 0 <= n <= 63, without a branch for n = 0.
inline std::uint32_t TopBits(std::uint64_t x, int n) {
  return static_cast<std::uint32_t>((x >> 1) >> (63 - n));
}

}  // namespace

void FoldDistanceTable(HuffmanTables& tables) {
  // Every value an entry of the table can hold (a class, or a node number
  // below kTreeNodes) mapped to its folded entry once, so that each of the
  // 256 entries costs a single look-up.
  std::uint64_t byClass[kDistanceCount + 1];
  for (int j = 0; j < kDistanceCount; ++j) {
    const std::uint64_t extra = j == 0 ? 0 : static_cast<std::uint64_t>(j - 1);
    const std::uint64_t base = j == 0 ? 0 : std::uint64_t{1} << (j - 1);
    const std::uint64_t taken = tables.auxLengths[j] + extra;
    byClass[j] = ((((std::uint64_t{1} << extra) - 1)) << 32) | ((base + 1) << 16) | taken;
  }
  byClass[kDistanceCount] = kFoldedDistanceNode;
  for (int i = 0; i < (1 << kAuxTableBits); ++i)
    tables.foldedDistances[i] = byClass[std::min<unsigned>(tables.auxTable[i], kDistanceCount)];
}

namespace {

// The bytes a literal pair stores from its position on, and those a match
// of `length` does (see CopyInside).
constexpr std::int64_t kLiteralStores = 2;
inline std::int64_t MatchStores(int length) { return std::max(16, (length + 7) & ~7); }

// The run of DecodeHuffmanRun. Below the margin every item fits; at the
// edge (kEdge) each item is checked for the bytes it stores before it is
// taken, so that the last bytes of a page before the safe end, a few hundred
// of every 16 KB, need not go through the general loop.
template <bool kEdge>
void HuffmanRun(HuffmanTables& tables, DirectBitReader& reader, DirectOutput& out) {
  // The state lives in locals the compiler can keep in registers (byte
  // stores may alias anything reached through a pointer).
  DirectBitReader::State s = reader.Save();
  std::uint8_t* const data = out.Data();
  const std::int64_t safeEnd = out.SafeEnd();
  const std::int64_t limit = kEdge ? safeEnd : safeEnd - kInnerLoopMargin;
  const std::int64_t produced = out.Produced();
  // The loop keeps pointers: the next byte to store and the last load
  // position that leaves eight bytes for a refill.
  std::uint8_t* o = data + produced;
  unsigned remaining = tables.blockRemaining;
  if (remaining < 2 || produced >= limit || reader.LoadEnd() - s.next < 8) return;
  std::uint8_t* const oLimit = data + limit;
  std::uint8_t* const oSafeEnd = data + safeEnd;
  const std::uint8_t* const loadLimit = reader.LoadEnd() - 8;

  // A refill before every item: a few instructions without a branch, where
  // taking as many items as the bits allow would end each run of items at a
  // point the predictor cannot foresee. The loop runs while two symbols of
  // the block remain, so that a literal pair needs no check of its own; the
  // block's last symbol goes to the general loop.
  while (remaining >= 2 && o < oLimit && s.next <= loadLimit) {
    // The symbol is looked up before the refill, so that the refill runs
    // beside the look-up rather than ahead of it. A refill only adds bits
    // below the valid ones, and the top 12 bits here are the stream's: at
    // least 32 bits are valid on entry, and after a refill all 64 bits are
    // the stream's, of which an item consumes at most 47.
    const unsigned entry = tables.symbolTable[s.bits >> (64 - kSymbolTableBits)];
    Refill(s);
    {
      if (entry & kFoldedNode) goto handBack;
      const int length = static_cast<int>(entry >> 10);
      const unsigned symbol = entry & 0x3FF;
      const std::uint64_t after = s.bits << length;
      if (symbol < 256) {
        if (kEdge && oSafeEnd - o < kLiteralStores) goto handBack;
        // Literals come in runs: the next item is looked up at once and,
        // when it is a literal of this block too, taken with this one,
        // without a branch (its byte is stored either way; a byte beyond
        // the ones that stand is written again before anything reads it).
        // A refill leaves room for two codes of 16 bits. The second code's
        // length is masked rather than multiplied or selected: a multiply
        // would lengthen the chain from one look-up to the next, and the
        // compiler turns a select into a branch the predictor misses.
        const unsigned next = tables.symbolTable[after >> (64 - kSymbolTableBits)];
        const int nextLength = static_cast<int>(next >> 10);  // below 64 even for a node
        const bool second = (next & (kFoldedNode | 0x300)) == 0;
        o[0] = static_cast<std::uint8_t>(symbol);
        o[1] = static_cast<std::uint8_t>(next);
        const int secondLength = nextLength & -static_cast<int>(second);
        s.bits = after << secondLength;
        s.count -= length + secondLength;
        remaining -= 1 + static_cast<unsigned>(second);
        o += 1 + static_cast<int>(second);
        continue;
      }
      const std::uint64_t d = tables.foldedDistances[after >> (64 - kAuxTableBits)];
      if (d & kFoldedDistanceNode) goto handBack;
      const int taken = static_cast<int>(d & 63);
      const auto extraBits = static_cast<std::uint32_t>(std::rotl(after, taken) & (d >> 32));
      const std::int64_t distance = static_cast<std::int64_t>(((d >> 16) & 0xFFFF) + extraBits);
      if (distance > o - data) goto handBack;  // the general copy knows what to do
      const int matchLength = static_cast<int>(symbol) - 253;
      if (kEdge && oSafeEnd - o < MatchStores(matchLength)) goto handBack;
      s.bits = after << taken;
      s.count -= length + taken;
      --remaining;
      CopyInside(o, distance, matchLength);
      o += matchLength;
    }
  }
handBack:
  tables.blockRemaining = static_cast<std::uint16_t>(remaining);
  out.SetProduced(o - data);
  reader.Restore(s);
  reader.Refill();
}

}  // namespace

void DecodeHuffmanRun(HuffmanTables& tables, DirectBitReader& reader, DirectOutput& out) {
  HuffmanRun<false>(tables, reader, out);
  if (out.Produced() >= out.SafeEnd() - kInnerLoopMargin) HuffmanRun<true>(tables, reader, out);
}

void DecodeFastRun(DirectBitReader& reader, DirectOutput& out) {
  DirectBitReader::State s = reader.Save();
  const std::uint8_t* const loadEnd = reader.LoadEnd();
  std::uint8_t* const data = out.Data();
  const std::int64_t limit = out.SafeEnd() - kInnerLoopMargin;
  std::int64_t p = out.Produced();
  constexpr int kMaxPrefix = kFastPositionBitsMax - kFastPositionBitsMin;

  // A refill before every item: it costs a few instructions without a
  // branch, where taking as many items as the bits allow ends that run at a
  // point the predictor cannot foresee (a third of all mispredictions).
  while (p < limit && loadEnd - s.next >= 8) {
    Refill(s);
    {
      if (static_cast<std::int64_t>(s.bits) >= 0) {
        // A 0 bit, then the literal's 8 bits; text has runs of them. Up to
        // three are taken at once without a branch: all three bytes are
        // stored, and the count of leading literals says how many stand.
        // The bytes beyond stay below the margin and are written again by
        // whatever comes next before anything reads them.
        const std::uint64_t b = s.bits;
        data[p] = static_cast<std::uint8_t>(b >> 55);
        data[p + 1] = static_cast<std::uint8_t>((b << 9) >> 55);
        data[p + 2] = static_cast<std::uint8_t>((b << 18) >> 55);
        const unsigned second = static_cast<unsigned>(((b << 9) >> 63) ^ 1);
        const unsigned third = second & static_cast<unsigned>(((b << 18) >> 63) ^ 1);
        const int n = 1 + static_cast<int>(second + third);
        p += n;
        s.bits <<= 9 * n;
        s.count -= 9 * n;
        continue;
      }
      // The prefixes' lengths without a branch: clearing the bit after the
      // longest prefix caps the count of ones there, and the stop bit is
      // there exactly when the count stays below the cap.
      const int w = std::countl_one(s.bits & ~(std::uint64_t{1} << (63 - kFastLengthPrefixMax)));
      const int prefix = w + static_cast<int>(w < kFastLengthPrefixMax);
      const std::uint64_t afterPrefix = s.bits << prefix;
      const int value = static_cast<int>((1u << w) - 1 + TopBits(afterPrefix, w));
      const std::uint64_t afterLength = afterPrefix << w;
      const int k = std::countl_one(afterLength & ~(std::uint64_t{1} << (63 - kMaxPrefix)));
      const int positionPrefix = k + static_cast<int>(k < kMaxPrefix);
      const int positionBits = kFastPositionBitsMin + k;
      const std::uint64_t afterPositionPrefix = afterLength << positionPrefix;
      const int back = static_cast<int>(512u * ((1u << k) - 1) + TopBits(afterPositionPrefix, positionBits));
      const std::int64_t src = p - back - 1;
      if (src < 0) goto handBack;  // the general copy knows what to do
      s.bits = afterPositionPrefix << positionBits;
      s.count -= prefix + w + positionPrefix + positionBits;
      CopyInside(data + p, back + 1, value + 2);
      p += value + 2;
    }
  }
handBack:
  out.SetProduced(p);
  reader.Restore(s);
  reader.Refill();
}
