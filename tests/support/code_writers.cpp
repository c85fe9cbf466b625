/*
 * Builds compressed streams for decoder tests and works out the output they should give.
 * RandomItems makes a list of literals and matches, which serves both formats and the model. For
 * methods 1 to 3, MakeBlock draws random code lengths that cover the items, and PutBlock writes
 * those lengths followed by the coded items. For method 4, PutFastItems uses fixed prefix codes,
 * so no tables are sent. ModelDecode replays the same items directly, without any bit stream, to
 * give the expected bytes.
 */
#include "tests/support/code_writers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <set>

// ---------------------------------------------------------------------------
// Canonical codes
// ---------------------------------------------------------------------------

CanonicalCode MakeCanonicalCode(std::span<const std::uint8_t> lengths) {
  CanonicalCode code;
  code.lengths.assign(lengths.begin(), lengths.end());
  code.codes.assign(lengths.size(), 0);
  // The first code of each length follows the last one of the length before,
  // one bit longer.
  std::uint32_t next = 0;
  // Symbols of equal length get consecutive codes in symbol order. Lengths 1, 2, 2 give 0, 10, 11:
  // after the first code next is 1, and the shift makes it 2. A length of 0 matches no pass, so
  // that symbol keeps the placeholder code 0 and PutSymbol refuses it.
  for (int l = 1; l <= 16; ++l) {
    for (std::size_t s = 0; s < lengths.size(); ++s)
      if (lengths[s] == l) code.codes[s] = next++;
    next <<= 1;
  }
  return code;
}

void PutSymbol(BitWriter& bits, const CanonicalCode& code, int symbol) {
  // A failed ASSERT returns from this function only. The caller carries on, with the test already
  // marked as failed and this symbol absent from the stream.
  ASSERT_GE(symbol, 0);
  ASSERT_LT(static_cast<std::size_t>(symbol), code.lengths.size());
  ASSERT_NE(code.lengths[symbol], 0) << "symbol " << symbol << " has no code";
  bits.Put(code.codes[symbol], code.lengths[symbol]);
}

std::vector<std::uint8_t> RandomCompleteLengths(TestRng& rng, int alphabet, std::span<const int> used,
                                                int maxLength) {
  std::vector<std::uint8_t> lengths(static_cast<std::size_t>(alphabet), 0);
  if (used.size() < 2) {
    ADD_FAILURE() << "a complete code needs two symbols";
    return lengths;
  }
  // Split leaves of a code tree until there is one per symbol: half of the
  // time the deepest splittable leaf, so that long codes occur, otherwise any.
  std::vector<int> depths = {0};
  // Replacing a leaf at depth d by two at d + 1 keeps the code complete, for example {0}, {1, 1},
  // {2, 1, 2}. The number of used symbols must not exceed 2^maxLength, or no splittable leaf would
  // remain and the search below would not end.
  while (depths.size() < used.size()) {
    std::size_t pick = rng.Below(static_cast<std::uint32_t>(depths.size()));
    if (rng.Below(2) == 0) {
      for (std::size_t i = 0; i < depths.size(); ++i)
        if (depths[i] < maxLength && (depths[pick] >= maxLength || depths[i] > depths[pick])) pick = i;
    }
    while (depths[pick] >= maxLength) pick = (pick + 1) % depths.size();
    const int d = depths[pick] + 1;
    depths[pick] = d;
    depths.push_back(d);
  }
  // Shuffle which symbol gets which length.
  for (std::size_t i = depths.size(); i > 1; --i)
    std::swap(depths[i - 1], depths[rng.Below(static_cast<std::uint32_t>(i))]);
  for (std::size_t i = 0; i < used.size(); ++i)
    lengths[static_cast<std::size_t>(used[i])] = static_cast<std::uint8_t>(depths[i]);
  return lengths;
}

// ---------------------------------------------------------------------------
// Methods 1 to 3
// ---------------------------------------------------------------------------

void PutAuxLength(BitWriter& bits, int length) {
  // Lengths 0 to 6 fit the 3-bit field. From 7 on, the field is 111 and the excess follows in
  // unary, closed by a zero: 7 is 1110 and 9 is 111110.
  if (length < 7) {
    bits.Put(static_cast<std::uint32_t>(length), 3);
  } else {
    bits.Put(7, 3).Ones(length - 7).Zeros(1);
  }
}

// Trailing zero lengths are dropped and implied by the count. Once `special` lengths are out, a
// 2-bit field says how many zero lengths, up to 3, are skipped: with special 3, lengths 2 0 1 0 0
// 4 send 2, 0, 1, a skip of 2, then 4. Passing -1 turns the field off, since i is at least 1 when
// compared.
void PutAuxLengths(BitWriter& bits, std::span<const std::uint8_t> lengths, int special) {
  int n = static_cast<int>(lengths.size());
  while (n > 0 && lengths[static_cast<std::size_t>(n - 1)] == 0) --n;
  ASSERT_GT(n, 0) << "use the one-symbol form for an empty code";
  bits.Put(static_cast<std::uint32_t>(n), 5);
  int i = 0;
  while (i < n) {
    PutAuxLength(bits, lengths[static_cast<std::size_t>(i)]);
    ++i;
    if (i == special) {
      int z = 0;
      while (z < 3 && i + z < n && lengths[static_cast<std::size_t>(i + z)] == 0) ++z;
      bits.Put(static_cast<std::uint32_t>(z), 2);
      i += z;
    }
  }
}

void PutSingleSymbol(BitWriter& bits, int countBits, int symbol) {
  // A count of zero marks this form, and the symbol's number takes the place of the lengths.
  bits.Put(0, countBits).Put(static_cast<std::uint32_t>(symbol), countBits);
}

void PutSymbolLengths(BitWriter& bits, std::span<const std::uint8_t> lengths, const CanonicalCode& preCode) {
  int n = static_cast<int>(lengths.size());
  while (n > 0 && lengths[static_cast<std::size_t>(n - 1)] == 0) --n;
  ASSERT_GT(n, 0) << "use the one-symbol form for an empty code";
  bits.Put(static_cast<std::uint32_t>(n), 9);
  int i = 0;
  while (i < n) {
    const int len = lengths[static_cast<std::size_t>(i)];
    if (len != 0) {
      // Pre-code symbols 0 to 2 stand for runs of zeros, so a real length is shifted up by 2.
      PutSymbol(bits, preCode, len + 2);
      ++i;
      continue;
    }
    int run = 0;
    while (i + run < n && lengths[static_cast<std::size_t>(i + run)] == 0) ++run;
    i += run;
    while (run > 0) {
      // Symbol 2 covers runs of 20 to 531 in 9 bits, symbol 1 runs of 3 to 18 in 4 bits, and
      // symbol 0 a single zero. A run of 19 fits neither range and becomes 18 plus one; a run of
      // 540 becomes 531 plus 9.
      if (run >= 20) {
        const int c = std::min(run, 531);
        PutSymbol(bits, preCode, 2);
        bits.Put(static_cast<std::uint32_t>(c - 20), 9);
        run -= c;
      } else if (run >= 3) {
        const int c = std::min(run, 18);
        PutSymbol(bits, preCode, 1);
        bits.Put(static_cast<std::uint32_t>(c - 3), 4);
        run -= c;
      } else {
        PutSymbol(bits, preCode, 0);
        run -= 1;
      }
    }
  }
}

// The class is the bit width of the distance: 0 and 1 have their own classes, 2 to 3 share class
// 2, and 4 to 7 share class 3.
int DistanceClass(int back) { return back == 0 ? 0 : std::bit_width(static_cast<unsigned>(back)); }

namespace {

// Complete lengths for `used` and `spare` more symbols of the alphabet, with
// the spare ones then removed.
std::vector<std::uint8_t> LengthsWithSpares(TestRng& rng, int alphabet, const std::set<int>& used, int spare,
                                            int maxLength) {
  std::vector<int> symbols(used.begin(), used.end());
  // Draws that hit a symbol already chosen are skipped, and the number of draws is bounded by the
  // alphabet, so fewer spares than requested may be added.
  for (int s = 0; s < alphabet && spare > 0; ++s) {
    const int candidate = static_cast<int>(rng.Below(static_cast<std::uint32_t>(alphabet)));
    if (used.count(candidate) || std::find(symbols.begin(), symbols.end(), candidate) != symbols.end())
      continue;
    symbols.push_back(candidate);
    --spare;
  }
  // A complete code needs two symbols, so a lone used symbol gets a filler, which is removed again
  // below.
  if (symbols.size() < 2) {
    for (int s = 0; s < alphabet && symbols.size() < 2; ++s)
      if (!used.count(s)) symbols.push_back(s);
  }
  std::vector<std::uint8_t> lengths = RandomCompleteLengths(rng, alphabet, symbols, maxLength);
  // Zeroing the spares leaves an incomplete code that is still prefix-free, so the used symbols
  // remain decodable.
  for (int s : symbols)
    if (!used.count(s)) lengths[static_cast<std::size_t>(s)] = 0;
  return lengths;
}

}  // namespace

HuffmanBlock MakeBlock(TestRng& rng, std::vector<Item> items, int maxLength, int spareCodes) {
  HuffmanBlock block;
  std::set<int> symbols, classes;
  for (const Item& item : items) {
    if (item.isMatch) {
      // Match lengths follow the 256 literals in one alphabet: length 3 is symbol 256 and length
      // 256 is symbol 509.
      symbols.insert(item.length + 253);
      classes.insert(DistanceClass(item.back));
    } else {
      symbols.insert(item.literal);
    }
  }
  // Each pre-code symbol gets a code, so whatever lengths and zero runs come up later can be
  // written.
  std::vector<int> all(kTestPreCodeCount);
  for (int s = 0; s < kTestPreCodeCount; ++s) all[static_cast<std::size_t>(s)] = s;
  block.preCodeLengths = RandomCompleteLengths(rng, kTestPreCodeCount, all, maxLength);
  if (symbols.size() == 1 && spareCodes == 0) {
    block.singleSymbol = *symbols.begin();
  } else {
    block.symbolLengths = LengthsWithSpares(rng, kTestSymbolCount, symbols, spareCodes, maxLength);
  }
  // Without matches there is no class to code, so class 0 is named as the single symbol even when
  // spares are requested.
  if (classes.size() <= 1 && (spareCodes == 0 || classes.empty())) {
    block.singleDistance = classes.empty() ? 0 : *classes.begin();
  } else {
    block.distanceLengths = LengthsWithSpares(rng, kTestDistanceCount, classes, spareCodes, maxLength);
  }
  block.items = std::move(items);
  return block;
}

void PutBlock(BitWriter& bits, const HuffmanBlock& block) {
  // A non-negative blockSizeField overrides the real item count, so a block can announce a size
  // that differs from what it holds. Only the low 16 bits are sent: 65536 goes out as 0.
  const std::size_t size =
      block.blockSizeField >= 0 ? static_cast<std::size_t>(block.blockSizeField) : block.items.size();
  bits.Put(static_cast<std::uint32_t>(size & 0xFFFFu), 16);
  PutAuxLengths(bits, block.preCodeLengths, 3);
  const CanonicalCode preCode = MakeCanonicalCode(block.preCodeLengths);
  CanonicalCode symbolCode, distanceCode;
  if (block.singleSymbol >= 0) {
    PutSingleSymbol(bits, 9, block.singleSymbol);
  } else {
    PutSymbolLengths(bits, block.symbolLengths, preCode);
    symbolCode = MakeCanonicalCode(block.symbolLengths);
  }
  if (block.singleDistance >= 0) {
    PutSingleSymbol(bits, 5, block.singleDistance);
  } else {
    PutAuxLengths(bits, block.distanceLengths, -1);
    distanceCode = MakeCanonicalCode(block.distanceLengths);
  }
  for (const Item& item : block.items) {
    const int symbol = item.isMatch ? item.length + 253 : item.literal;
    if (block.singleSymbol >= 0) {
      // In the one-symbol form an item costs no symbol bits, so a differing item could not be
      // expressed.
      EXPECT_EQ(symbol, block.singleSymbol) << "a one-symbol block sends only that symbol";
    } else {
      PutSymbol(bits, symbolCode, symbol);
    }
    if (!item.isMatch) continue;
    const int j = DistanceClass(item.back);
    if (block.singleDistance >= 0) {
      EXPECT_EQ(j, block.singleDistance) << "a one-symbol distance code sends only that class";
    } else {
      PutSymbol(bits, distanceCode, j);
    }
    // The class fixes the top bit of the distance, so only the bits below it are sent. Distance 5
    // is class 3 and sends 5 - 4 = 1 in two bits; classes 0 and 1 hold one value each and send
    // nothing.
    if (j >= 2) bits.Put(static_cast<std::uint32_t>(item.back - (1 << (j - 1))), j - 1);
  }
}

Bytes HuffmanStream(std::span<const HuffmanBlock> blocks) {
  // One writer serves all blocks, so each starts at the bit right after the previous one and only
  // the end of the stream is padded.
  BitWriter bits;
  for (const HuffmanBlock& block : blocks) PutBlock(bits, block);
  return bits.Bytes();
}

// ---------------------------------------------------------------------------
// Method 4
// ---------------------------------------------------------------------------

void PutFastLength(BitWriter& bits, int value) {
  ASSERT_GE(value, 0);
  ASSERT_LE(value, 254);
  // w ones select the range from 2^w - 1 to 2^(w+1) - 2, and w bits give the offset in it. Value 5
  // has w = 2 and offset 2, written 11 0 10. At w = 7 the closing zero is omitted, as no longer
  // prefix exists.
  int w = 0;
  while (w < 7 && value >= (1 << (w + 1)) - 1) ++w;
  bits.Ones(w);
  if (w < 7) bits.Zeros(1);
  bits.Put(static_cast<std::uint32_t>(value - ((1 << w) - 1)), w);
}

void PutFastPosition(BitWriter& bits, int value) {
  ASSERT_GE(value, 0);
  ASSERT_LE(value, 15871);
  // Same scheme with wider ranges: k ones select a range of 512 * 2^k values, sent in 9 + k bits.
  // Value 2000 has k = 2, which starts at 1536, so 464 goes out in 11 bits. The last range, k = 4,
  // ends at 15871.
  int k = 0;
  while (k < 4 && value >= 512 * ((1 << (k + 1)) - 1)) ++k;
  bits.Ones(k);
  if (k < 4) bits.Zeros(1);
  bits.Put(static_cast<std::uint32_t>(value - 512 * ((1 << k) - 1)), 9 + k);
}

void PutFastItems(BitWriter& bits, std::span<const Item> items) {
  for (const Item& item : items) {
    if (item.isMatch) {
      // Length value 0 marks a literal, so matches must be at least 3 long, which gives value 1.
      PutFastLength(bits, item.length - 2);
      PutFastPosition(bits, item.back);
    } else {
      PutFastLength(bits, 0);
      bits.Put(item.literal, 8);
    }
  }
}

Bytes FastStream(std::span<const Item> items) {
  BitWriter bits;
  PutFastItems(bits, items);
  return bits.Bytes();
}

// ---------------------------------------------------------------------------
// Model
// ---------------------------------------------------------------------------

ModelOutput ModelDecode(std::span<const Item> items, std::size_t size, std::size_t capacity) {
  ModelOutput out;
  for (const Item& item : items) {
    if (out.emitted.size() >= size) break;
    if (!item.isMatch) {
      out.emitted.push_back(item.literal);
      continue;
    }
    // A back of 0 means the byte just emitted. A source before the start wraps by 32000, so back 0
    // at position 0 reads 31999, which yields 0 as nothing is stored there.
    std::int64_t src = static_cast<std::int64_t>(out.emitted.size()) - item.back - 1;
    if (src < 0) src += 32000;
    for (int i = 0; i < item.length; ++i, ++src) {
      // Recomputed for each byte so that an overlapping match sees its own output: after one 'a',
      // length 3 with back 0 gives three more. Positions at or beyond capacity count as not stored
      // and read as 0.
      const auto stored = static_cast<std::int64_t>(std::min(out.emitted.size(), capacity));
      out.emitted.push_back(src >= 0 && src < stored ? out.emitted[static_cast<std::size_t>(src)] : 0);
    }
  }
  EXPECT_GE(out.emitted.size(), size) << "the items end before the entry's size";
  // The size is checked only between items, so a last match may run past it and those extra bytes
  // are kept.
  out.stored.assign(out.emitted.begin(), out.emitted.begin() + static_cast<std::ptrdiff_t>(
                                                                   std::min(out.emitted.size(), capacity)));
  return out;
}

std::vector<Item> RandomItems(TestRng& rng, std::size_t size, int maxBack) {
  std::vector<Item> items;
  std::size_t produced = 0;
  while (produced < size) {
    int length = rng.Below(4) == 0 ? rng.Between(3, 256) : rng.Between(3, 12);
    // Clamping to what is left makes the items add up to exactly size. A remainder below 3 is too
    // short for a match and is filled with literals.
    length = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(length), size - produced));
    if (produced == 0 || length < 3 || rng.Below(5) < 2) {
      // Literals from a small alphabet most of the time, like text.
      items.push_back(Lit(rng.Below(4) == 0 ? rng.Byte() : static_cast<std::uint8_t>('a' + rng.Below(8))));
      ++produced;
      continue;
    }
    // The largest back is produced - 1, which reaches byte 0, so these matches do not point before
    // the start. The first item is forced to be a literal above, which keeps this subtraction from
    // wrapping.
    const int limit =
        static_cast<int>(std::min<std::size_t>(produced - 1, static_cast<std::size_t>(maxBack)));
    // Short distances are common, long ones (with many extra bits) occur.
    const int back = rng.Below(3) == 0 ? rng.Between(0, limit) : rng.Between(0, std::min(limit, 64));
    items.push_back(Match(length, back));
    produced += static_cast<std::size_t>(length);
  }
  return items;
}
