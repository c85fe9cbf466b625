// BuildTable: known tables, trees for codes longer than the table, incomplete
// codes, every code of random complete codes decoding to its symbol, and
// over-subscribed codes staying inside the table and the tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <vector>

#include "decompression/huffman_tables.h"
#include "tests/support/code_writers.h"

namespace {

constexpr std::uint16_t kUnset = 0xBEEF;

// A table of 2^t entries on the heap, exactly that large, so that a write
// past its end is caught by the address sanitizer, and filled with a marker
// so that entries left alone can be told apart.
std::vector<std::uint16_t> MarkedTable(int t) {
  return std::vector<std::uint16_t>(std::size_t{1} << t, kUnset);
}

struct Range {
  int first, last;  // inclusive
  int value;
};

void ExpectRanges(const std::vector<std::uint16_t>& table, const std::vector<Range>& ranges) {
  for (const Range& r : ranges)
    for (int i = r.first; i <= r.last; ++i)
      ASSERT_EQ(table[static_cast<std::size_t>(i)], r.value) << "entry " << i;
}

TEST(BuildTableTest, ShortCodesFillTheTableAndMakeNoNode) {
  auto tables = std::make_unique<HuffmanTables>();
  for (auto& v : tables->left) v = kUnset;
  for (auto& v : tables->right) v = kUnset;
  const std::uint8_t lengths[] = {1, 2, 3, 3};
  auto table = MarkedTable(8);
  BuildTable(*tables, 4, lengths, 8, table.data());
  ExpectRanges(table, {{0, 127, 0}, {128, 191, 1}, {192, 223, 2}, {224, 255, 3}});
  for (int i = 0; i < kTreeNodes; ++i) {
    ASSERT_EQ(tables->left[i], kUnset) << i;
    ASSERT_EQ(tables->right[i], kUnset) << i;
  }
}

TEST(BuildTableTest, CodesLongerThanTheTableHangOffATree) {
  auto tables = std::make_unique<HuffmanTables>();
  std::uint8_t lengths[19] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 9};
  auto table = MarkedTable(8);
  BuildTable(*tables, 19, lengths, 8, table.data());
  ExpectRanges(table, {{0, 127, 0},
                       {128, 191, 1},
                       {192, 223, 2},
                       {224, 239, 3},
                       {240, 247, 4},
                       {248, 251, 5},
                       {252, 253, 6},
                       {254, 254, 7},
                       {255, 255, 19}});
  EXPECT_EQ(tables->left[19], 8);
  EXPECT_EQ(tables->right[19], 9);
}

TEST(BuildTableTest, IncompleteCodeClearsTheRestToSymbolZero) {
  auto tables = std::make_unique<HuffmanTables>();
  const std::uint8_t lengths[] = {2, 2};
  auto table = MarkedTable(8);
  BuildTable(*tables, 2, lengths, 8, table.data());
  ExpectRanges(table, {{0, 63, 0}, {64, 127, 1}, {128, 255, 0}});
}

// Decodes the left-aligned 16-bit code value `code` as the decoders do: a
// table look-up on the top t bits, then the tree for longer codes.
int Lookup(const HuffmanTables& tables, const std::vector<std::uint16_t>& table, int n, int t,
           std::uint16_t code) {
  int j = table[code >> (16 - t)];
  if (j >= n) j = WalkTree(tables, j, n, code, t);
  return j;
}

TEST(BuildTableTest, EveryCodeOfRandomCompleteCodesDecodes) {
  const struct {
    int n, t, used, maxLength;
  } shapes[] = {
      {510, 12, 510, 16}, {510, 12, 300, 16}, {510, 12, 40, 16}, {510, 12, 2, 16}, {510, 12, 20, 12},
      {19, 8, 19, 16},    {19, 8, 5, 16},     {17, 8, 17, 16},   {17, 8, 3, 8},
  };
  TestRng rng(2024);
  for (const auto& shape : shapes) {
    for (int round = 0; round < 8; ++round) {
      SCOPED_TRACE(testing::Message() << shape.n << " symbols, " << shape.used << " used, round " << round);
      std::vector<int> used;
      for (int s = 0; s < shape.n; ++s) used.push_back(s);
      for (std::size_t i = used.size(); i > 1; --i)
        std::swap(used[i - 1], used[rng.Below(static_cast<std::uint32_t>(i))]);
      used.resize(static_cast<std::size_t>(shape.used));
      const auto lengths = RandomCompleteLengths(rng, shape.n, used, shape.maxLength);
      const CanonicalCode code = MakeCanonicalCode(lengths);

      auto tables = std::make_unique<HuffmanTables>();
      auto table = MarkedTable(shape.t);
      BuildTable(*tables, shape.n, lengths.data(), shape.t, table.data());
      for (int s = 0; s < shape.n; ++s) {
        const int len = lengths[static_cast<std::size_t>(s)];
        if (len == 0) continue;
        // The symbol's code followed by any bits decodes to the symbol.
        const auto base = static_cast<std::uint16_t>(code.codes[static_cast<std::size_t>(s)] << (16 - len));
        const auto tail = static_cast<std::uint16_t>(rng.Next() & ((1u << (16 - len)) - 1));
        ASSERT_EQ(Lookup(*tables, table, shape.n, shape.t, base), s) << "length " << len;
        ASSERT_EQ(Lookup(*tables, table, shape.n, shape.t, static_cast<std::uint16_t>(base | tail)), s)
            << "length " << len;
      }
    }
  }
}

TEST(BuildTableTest, LengthSixteenCodes) {
  // Lengths 1, 2, ..., 15, 16, 16: a complete code that reaches 16 bits, as
  // the distance code can (17 classes).
  std::uint8_t lengths[17];
  for (int s = 0; s < 16; ++s) lengths[s] = static_cast<std::uint8_t>(s + 1);
  lengths[16] = 16;
  auto tables = std::make_unique<HuffmanTables>();
  auto table = MarkedTable(8);
  BuildTable(*tables, 17, lengths, 8, table.data());
  // Symbol s is s one-bits and a zero bit; symbol 16 is sixteen one-bits.
  for (int s = 0; s < 17; ++s) {
    const auto code = static_cast<std::uint16_t>(0xFFFFu << (16 - s));
    EXPECT_EQ(Lookup(*tables, table, 17, 8, code), s) << s;
  }
}

// Damaged lengths: whatever BuildTable makes of them, it writes inside the
// table, every value it stores is a symbol or a node number inside the tree,
// and every look-up ends on a symbol of the alphabet.
TEST(BuildTableTest, OverSubscribedAndRandomLengthsStayInside) {
  struct Shape {
    const char* name;
    int n, t;
  };
  const Shape shapes[] = {{"symbols", 510, 12}, {"pre-code", 19, 8}, {"distance", 17, 8}};
  TestRng rng(5);
  for (const Shape& shape : shapes) {
    for (int round = 0; round < 60; ++round) {
      SCOPED_TRACE(testing::Message() << shape.name << " round " << round);
      std::vector<std::uint8_t> lengths(static_cast<std::size_t>(shape.n));
      switch (round % 4) {
        case 0:  // all the same short length: far too many codes
          for (auto& l : lengths) l = static_cast<std::uint8_t>(1 + round % 3);
          break;
        case 1: {  // short codes that fill the table, then long ones whose codes wrap round to 0
          const int shortLength = std::bit_width(static_cast<unsigned>(shape.n)) - 1;
          for (std::size_t i = 0; i < lengths.size(); ++i)
            lengths[i] = static_cast<std::uint8_t>(i < (std::size_t{1} << shortLength) ? shortLength : 16);
          break;
        }
        default:  // anything from 0 to 16
          for (auto& l : lengths) l = static_cast<std::uint8_t>(rng.Below(17));
          break;
      }
      auto tables = std::make_unique<HuffmanTables>();
      auto table = MarkedTable(shape.t);
      BuildTable(*tables, shape.n, lengths.data(), shape.t, table.data());
      for (std::uint16_t v : table) ASSERT_TRUE(v == kUnset || v < kTreeNodes) << v;
      for (int i = 0; i < kTreeNodes; ++i) {
        ASSERT_LT(tables->left[i], kTreeNodes);
        ASSERT_LT(tables->right[i], kTreeNodes);
      }
      if (std::find(table.begin(), table.end(), kUnset) != table.end()) continue;
      for (unsigned code = 0; code < 0x10000; code += 7) {
        const int s = Lookup(*tables, table, shape.n, shape.t, static_cast<std::uint16_t>(code));
        ASSERT_GE(s, 0);
        ASSERT_LT(s, shape.n);
      }
    }
  }
}

// The literal and length table stores folded entries (BuildSymbolTable): for
// any lengths, damaged ones included, and whatever the tables held before,
// each entry must be the fold of the one the plain build stores, and the
// tree nodes must come out the same.
TEST(BuildTableTest, SymbolTableFoldsWhatThePlainBuildStores) {
  TestRng rng(11);
  for (int round = 0; round < 120; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    std::vector<std::uint8_t> lengths(kSymbolCount, 0);
    switch (round % 5) {
      case 0: {  // complete codes of a few to all symbols
        std::vector<int> used;
        for (int s = 0; s < kSymbolCount; ++s)
          if (rng.Below(4) == 0 || s < 2) used.push_back(s);
        lengths = RandomCompleteLengths(rng, kSymbolCount, used, 12 + round % 5);
        break;
      }
      case 1:  // no code of 12 bits or fewer: the table keeps its entries
        for (auto& l : lengths) l = static_cast<std::uint8_t>(rng.Below(3) == 0 ? 13 + rng.Below(4) : 0);
        break;
      case 2:  // the same short length for all: far too many codes
        for (auto& l : lengths) l = static_cast<std::uint8_t>(1 + round % 4);
        break;
      case 3:  // a few codes, long runs of absent symbols
        for (auto& l : lengths) l = static_cast<std::uint8_t>(rng.Below(8) == 0 ? 1 + rng.Below(16) : 0);
        break;
      default:  // anything from 0 to 16
        for (auto& l : lengths) l = static_cast<std::uint8_t>(rng.Below(17));
        break;
    }
    // The same state before the build: plain entries, their folds under
    // other lengths, and tree nodes, all values a table can hold.
    auto plain = std::make_unique<HuffmanTables>();
    auto folded = std::make_unique<HuffmanTables>();
    std::vector<std::uint8_t> before(kSymbolCount);
    for (auto& l : before) l = static_cast<std::uint8_t>(rng.Below(17));
    for (int i = 0; i < (1 << kSymbolTableBits); ++i) {
      const int value = round % 2 == 0 ? static_cast<int>(rng.Below(kTreeNodes)) : 0;
      plain->symbolTable[i] = static_cast<std::uint16_t>(value);
      folded->symbolTable[i] = FoldSymbol(before.data(), value);
    }
    for (int i = 0; i < kTreeNodes; ++i) {
      plain->left[i] = folded->left[i] = static_cast<std::uint16_t>(rng.Below(kTreeNodes));
      plain->right[i] = folded->right[i] = static_cast<std::uint16_t>(rng.Below(kTreeNodes));
    }
    std::copy(lengths.begin(), lengths.end(), folded->symbolLengths);

    BuildTable(*plain, kSymbolCount, lengths.data(), kSymbolTableBits, plain->symbolTable);
    BuildSymbolTable(*folded);
    for (int i = 0; i < (1 << kSymbolTableBits); ++i)
      ASSERT_EQ(folded->symbolTable[i], FoldSymbol(lengths.data(), plain->symbolTable[i])) << "entry " << i;
    for (int i = 0; i < kTreeNodes; ++i) {
      ASSERT_EQ(folded->left[i], plain->left[i]) << "node " << i;
      ASSERT_EQ(folded->right[i], plain->right[i]) << "node " << i;
    }
  }
}

// A damaged code can leave a cycle in the tree; the walk must still end
// after the bits a code can have (16 - t) and give a symbol of the alphabet,
// symbol 0, leaving the verdict to the CRC.
TEST(BuildTableTest, CyclicTreeWalkEnds) {
  const struct {
    int alphabet, t;
  } shapes[] = {
      {kSymbolCount, kSymbolTableBits}, {kPreCodeCount, kAuxTableBits}, {kDistanceCount, kAuxTableBits}};
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.alphabet);
    auto tables = std::make_unique<HuffmanTables>();
    const int a = shape.alphabet, b = shape.alphabet + 1;
    tables->left[a] = static_cast<std::uint16_t>(b);
    tables->right[a] = static_cast<std::uint16_t>(a);
    tables->left[b] = static_cast<std::uint16_t>(a);
    tables->right[b] = static_cast<std::uint16_t>(b);
    for (std::uint16_t look : {0x0000, 0xFFFF, 0x5555, 0xA5A5})
      EXPECT_EQ(WalkTree(*tables, a, shape.alphabet, look, shape.t), 0);
  }
}

}  // namespace
