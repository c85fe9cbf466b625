// Whole entries of methods 1 to 3 built by hand, decoded through the entry
// points on both paths: codes of one symbol, a block size of 0, codes of 16
// bits, over-subscribed codes, matches before the start and past the end, and
// random multi-block streams larger than 64 KB.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/code_writers.h"
#include "tests/support/decode_check.h"
#include "tests/support/entry_builder.h"

namespace {

// A block header whose three codes each have one symbol: no bits per item.
void PutOneSymbolBlock(BitWriter& bits, int blockSize, int symbol) {
  bits.Put(static_cast<std::uint32_t>(blockSize), 16);  // block size
  PutSingleSymbol(bits, 5, 0);                          // pre-code: one symbol, unused
  PutSingleSymbol(bits, 9, symbol);                     // literal and length code: one symbol
  PutSingleSymbol(bits, 5, 0);                          // distance code: one class
}

Bytes Repeat(char c, std::size_t n) { return Bytes(n, static_cast<std::uint8_t>(c)); }

class HuffmanEntryTest : public testing::TestWithParam<int> {
 protected:
  Bytes Entry(const Bytes& data, const Bytes& expected) const {
    return BuildEntryFor(GetParam(), data, expected, static_cast<std::uint32_t>(expected.size()));
  }
};

TEST_P(HuffmanEntryTest, OneSymbolLiteralCodeCostsNoBits) {
  // Two blocks: three 'A's, then two 'B's; the items themselves take no bits.
  BitWriter bits;
  PutOneSymbolBlock(bits, 3, 'A');
  PutOneSymbolBlock(bits, 2, 'B');
  EXPECT_EQ(bits.BitCount(), 2u * (16 + 10 + 18 + 10));
  ExpectDecodesTo(Entry(bits.Bytes(), ToBytes("AAABB")), ToBytes("AAABB"));
}

TEST_P(HuffmanEntryTest, BlockSizeZeroMeans65536Symbols) {
  BitWriter bits;
  PutOneSymbolBlock(bits, 0, 'A');  // 65 536 'A's
  PutOneSymbolBlock(bits, 1, 'B');
  Bytes expected = Repeat('A', 65536 + 1);
  expected.back() = 'B';
  ExpectDecodesTo(Entry(bits.Bytes(), expected), expected);
}

TEST_P(HuffmanEntryTest, EmptyEntryReadsNothing) {
  // Nothing is decoded, so whatever follows the header does not matter.
  ExpectDecodesTo(Entry(Bytes{0xFF, 0x00, 0x13}, Bytes{}), Bytes{});
}

TEST_P(HuffmanEntryTest, ShortestAndLongestMatchSymbols) {
  // Symbol 256 is a match of 3, symbol 509 one of 256.
  std::vector<std::uint8_t> symbols(kTestSymbolCount, 0);
  symbols['x'] = 1;
  symbols[256] = 2;
  symbols[509] = 2;
  const CanonicalCode code = MakeCanonicalCode(symbols);
  std::vector<std::uint8_t> pre(kTestPreCodeCount, 0);
  pre[1] = 2;  // 3..18 zero lengths
  pre[2] = 2;  // 20..531 zero lengths
  pre[3] = 2;  // length 1
  pre[4] = 2;  // length 2
  BitWriter bits;
  bits.Put(3, 16);              // block size: 3 items
  PutAuxLengths(bits, pre, 3);  // pre-code
  PutSymbolLengths(bits, symbols, MakeCanonicalCode(pre));
  PutSingleSymbol(bits, 5, 0);  // distance: class 0 only, back 0
  PutSymbol(bits, code, 'x');   // x
  PutSymbol(bits, code, 256);   // + 3 copies of the last byte
  PutSymbol(bits, code, 509);   // + 256 more
  const Bytes expected = Repeat('x', 260);
  ExpectDecodesTo(Entry(bits.Bytes(), expected), expected);
}

TEST_P(HuffmanEntryTest, FinalMatchRunsPastTheSize) {
  // Size 10: 'A' and a match of 256 back 0 are decoded whole. The buffer
  // keeps 10 bytes; the copy reads them back, one more 'A' from position 9
  // (refused), then finds nothing at 10 and on: 246 zeros. The CRC covers all
  // 257 bytes emitted.
  BitWriter bits;
  PutOneSymbolBlock(bits, 1, 'A');
  PutOneSymbolBlock(bits, 1, 509);
  Bytes emitted(257, 0);
  std::fill_n(emitted.begin(), 11, 'A');
  ASSERT_EQ(ModelDecode(std::vector<Item>{Lit('A'), Match(256, 0)}, 10, 10).emitted, emitted);
  ExpectDecodesTo(BuildEntryFor(GetParam(), bits.Bytes(), emitted, 10), Repeat('A', 10));
  ExpectFails(BuildEntryFor(GetParam(), bits.Bytes(), Repeat('A', 10), 10));
  ExpectFails(BuildEntryFor(GetParam(), bits.Bytes(), Repeat('A', 257), 10));
}

TEST_P(HuffmanEntryTest, BackReferencesBeforeTheStart) {
  // At 2 bytes, back 32 001 is moved forward by 32 000 to position 0; at 5,
  // back 5 lands on 31 999, beyond the output, and back 40 000 stays before
  // the start: both give zeros.
  const std::vector<Item> items = {Lit('A'), Lit('B'), Match(3, 32001), Match(3, 5), Match(4, 40000)};
  const Bytes expected = {'A', 'B', 'A', 'B', 'A', 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(ModelDecode(items, expected.size(), expected.size()).emitted, expected);
  TestRng rng(1);
  const HuffmanBlock block = MakeBlock(rng, items);
  ExpectDecodesTo(Entry(HuffmanStream(std::vector{block}), expected), expected);
}

TEST_P(HuffmanEntryTest, OverSubscribedCodeKeepsTheCodesThatFit) {
  // 'A', 'B' and 'C' all of length 1: 'A' takes bit 0, 'B' bit 1, and 'C'
  // has no room. The distance code is over-subscribed the same way.
  std::vector<std::uint8_t> symbols(kTestSymbolCount, 0);
  symbols['A'] = symbols['B'] = symbols['C'] = 1;
  std::vector<std::uint8_t> distances(kTestDistanceCount, 0);
  distances[0] = distances[1] = distances[2] = 1;
  std::vector<std::uint8_t> pre(kTestPreCodeCount, 0);
  pre[1] = pre[2] = pre[3] = 2;
  BitWriter bits;
  bits.Put(4, 16);              // block size
  PutAuxLengths(bits, pre, 3);  // pre-code
  PutSymbolLengths(bits, symbols, MakeCanonicalCode(pre));
  PutAuxLengths(bits, distances, -1);  // distance code
  bits.Bits("0 1 1 0");                // A B B A
  const Bytes expected = ToBytes("ABBA");
  ExpectDecodesTo(Entry(bits.Bytes(), expected), expected);
}

TEST_P(HuffmanEntryTest, OverSubscribedLongCodesDecodeTheSameOnBothPaths) {
  // 256 literals of length 8 fill the 12-bit table; the 254 length symbols of
  // length 16 then start again at code 0 and need tree nodes from entries
  // already taken. What that decodes to is a matter of the damaged code; both
  // paths must agree on the bytes and on the verdict.
  std::vector<std::uint8_t> symbols(kTestSymbolCount, 16);
  for (int s = 0; s < 256; ++s) symbols[static_cast<std::size_t>(s)] = 8;
  std::vector<std::uint8_t> pre(kTestPreCodeCount, 0);
  pre[10] = 1;  // length 8
  pre[18] = 1;  // length 16
  TestRng rng(3);
  BitWriter bits;
  bits.Put(2000, 16);  // block size
  PutAuxLengths(bits, pre, 3);
  PutSymbolLengths(bits, symbols, MakeCanonicalCode(pre));
  PutSingleSymbol(bits, 5, 1);                             // distance: class 1 only, back 1
  for (int i = 0; i < 4000; ++i) bits.Put(rng.Byte(), 8);  // items: random bits
  const std::uint32_t size = 3000;
  const Bytes probe = BuildEntryFor(GetParam(), bits.Bytes(), Bytes{}, size);
  Bytes decoded(size);
  DecompressEntryInto(decoded.data(), size, probe.data(), probe.size(), DecodePath::Reference);
  const Bytes entry = BuildEntryFor(GetParam(), bits.Bytes(), decoded, size);
  Bytes direct(size, 1), reference(size, 2);
  const bool okDirect =
      DecompressEntryInto(direct.data(), size, entry.data(), entry.size(), DecodePath::Direct);
  const bool okReference =
      DecompressEntryInto(reference.data(), size, entry.data(), entry.size(), DecodePath::Reference);
  EXPECT_EQ(okDirect, okReference);
  EXPECT_EQ(direct, decoded);
  EXPECT_EQ(reference, decoded);
}

TEST_P(HuffmanEntryTest, CodesOfSixteenBits) {
  // Every code reaches 16 bits somewhere: literals 'a'..'p' and the match
  // symbol 256 have lengths 1..15, 16, 16; distance classes 0..16 lengths
  // 1..15, 16, 16; the pre-code has two codes of 16 bits, so its length
  // fields take the form 111 + nine 1-bits + 0.
  std::vector<std::uint8_t> symbols(kTestSymbolCount, 0);
  for (int i = 0; i < 16; ++i)
    symbols[static_cast<std::size_t>('a' + i)] = static_cast<std::uint8_t>(std::min(i + 1, 16));
  symbols[256] = 16;
  std::vector<std::uint8_t> distances(kTestDistanceCount);
  for (int c = 0; c < kTestDistanceCount; ++c)
    distances[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(std::min(c + 1, 16));
  // Pre-code lengths 2,2,3,3,3,4,...,15,16,16: complete, 19 codes.
  const std::vector<std::uint8_t> pre = {16, 2, 3, 2, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

  // Items over 40 000 bytes: literals of every one of those codes, and
  // matches of 3 whose distances reach classes 15 and 16 (back 16 384 and
  // more, 32 768 and more).
  TestRng rng(16);
  std::vector<Item> items;
  std::size_t produced = 0;
  while (produced < 40000) {
    if (produced < 100 || rng.Below(3) != 0) {
      items.push_back(Lit(static_cast<std::uint8_t>('a' + rng.Below(16))));
      ++produced;
    } else {
      const int cls = static_cast<int>(rng.Below(17));
      const int lo = cls == 0 ? 0 : 1 << (cls - 1);
      const int hi = cls == 0 ? 0 : (1 << cls) - 1;
      if (lo >= static_cast<int>(produced)) continue;
      items.push_back(Match(3, rng.Between(lo, std::min(hi, static_cast<int>(produced) - 1))));
      produced += 3;
    }
  }
  HuffmanBlock block;
  block.preCodeLengths = pre;
  block.symbolLengths = symbols;
  block.distanceLengths = distances;
  block.items = items;
  const Bytes expected = ModelDecode(items, produced, produced).emitted;
  const Bytes data = HuffmanStream(std::vector{block});
  ExpectDecodesTo(Entry(data, expected), expected);
}

TEST_P(HuffmanEntryTest, RandomMultiBlockStreams) {
  // Blocks of random sizes, each with its own random complete codes, over
  // entries that go past 32 KB and 64 KB with distances up to 65 535.
  TestRng rng(static_cast<std::uint64_t>(GetParam()));
  for (std::size_t size : {std::size_t{1}, std::size_t{700}, std::size_t{40000}, std::size_t{90000}}) {
    SCOPED_TRACE(size);
    const std::vector<Item> items = RandomItems(rng, size, 65535);
    std::vector<HuffmanBlock> blocks;
    for (std::size_t i = 0; i < items.size();) {
      const std::size_t n = std::min(items.size() - i, static_cast<std::size_t>(rng.Between(1, 6000)));
      blocks.push_back(MakeBlock(rng, std::vector<Item>(items.begin() + static_cast<std::ptrdiff_t>(i),
                                                        items.begin() + static_cast<std::ptrdiff_t>(i + n))));
      i += n;
    }
    const Bytes expected = ModelDecode(items, size, size).emitted;
    ASSERT_EQ(expected.size(), size);
    ExpectDecodesTo(Entry(HuffmanStream(blocks), expected), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, HuffmanEntryTest, testing::Values(1, 2, 3),
                         [](const testing::TestParamInfo<int>& p) {
                           return "Method" + std::to_string(p.param);
                         });

}  // namespace
