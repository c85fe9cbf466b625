// Reading a block's codes: pre-code and distance length fields, the zero
// count after the third pre-code length, one-symbol codes, counts beyond the
// alphabet, the literal and length code through the pre-code, distance extra
// bits and the block size. Each runs over both bit readers, and each ends on
// a marker that shows the exact number of bits consumed.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "decompression/arj_header.h"
#include "decompression/bit_reader.h"
#include "decompression/direct_bit_reader.h"
#include "decompression/huffman_tables.h"
#include "decompression/mem_stream.h"
#include "tests/support/code_writers.h"

namespace {

constexpr std::uint16_t kMarker = 0xA55A;

// The byte-at-a-time reader over a stream and a header of its own.
class ReferenceSource {
 public:
  explicit ReferenceSource(Bytes bytes) : m_bytes(std::move(bytes)) {
    m_stream.Attach(m_bytes.data(), static_cast<std::int32_t>(m_bytes.size()));
    m_header.compressedSize = static_cast<std::uint32_t>(m_bytes.size());
    m_reader.Bind(m_stream, m_header);
    m_reader.Start();
  }
  BitReader& Reader() { return m_reader; }

 private:
  Bytes m_bytes;
  MemStream m_stream;
  ArjEntryHeader m_header;
  BitReader m_reader;
};

class DirectSource {
 public:
  explicit DirectSource(Bytes bytes)
      : m_bytes(std::move(bytes)),
        m_reader(m_bytes.data(), static_cast<std::uint32_t>(m_bytes.size()),
                 static_cast<std::uint32_t>(m_bytes.size())) {}
  DirectBitReader& Reader() { return m_reader; }

 private:
  Bytes m_bytes;
  DirectBitReader m_reader;
};

template <class Source>
class CodeLengthsTest : public testing::Test {
 protected:
  CodeLengthsTest() : m_tables(std::make_unique<HuffmanTables>()) {}

  // Starts reading what `bits` holds, followed by the marker.
  auto& Read(BitWriter bits) {
    bits.Put(kMarker, 16);
    m_source = std::make_unique<Source>(bits.Bytes());
    return m_source->Reader();
  }
  void ExpectAtMarker() {
    EXPECT_EQ(m_source->Reader().Peek16(), kMarker) << "wrong number of bits consumed";
  }

  std::unique_ptr<HuffmanTables> m_tables;
  std::unique_ptr<Source> m_source;
};

using Sources = testing::Types<ReferenceSource, DirectSource>;
class SourceNames {
 public:
  template <class T>
  static std::string GetName(int) {
    return std::is_same_v<T, ReferenceSource> ? "Reference" : "Direct";
  }
};
TYPED_TEST_SUITE(CodeLengthsTest, Sources, SourceNames);

TYPED_TEST(CodeLengthsTest, LengthFields) {
  const struct {
    const char* bits;
    int length;  // as stored; lengths above 16 are stored as 0, their bits consumed
  } cases[] = {
      {"000", 0},
      {"001", 1},
      {"101", 5},
      {"110", 6},
      {"111 0", 7},
      {"111 1 0", 8},
      {"111 111111111 0", 16},
      {"111 1111111111 0", 0},     // 17
      {"111 1111111111111 0", 0},  // 20: thirteen one-bits fill the look-ahead
      {"111 1111111111111 1", 0},  // 20 again: the bit after them is consumed unseen
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    BitWriter bits;
    bits.Put(1, 5);  // count: one length
    bits.Bits(c.bits);
    auto& reader = this->Read(bits);
    ReadAuxLengths(*this->m_tables, reader, kDistanceCount, 5, -1);
    EXPECT_EQ(this->m_tables->auxLengths[0], c.length);
    for (int i = 1; i < kAuxLengthCount; ++i) EXPECT_EQ(this->m_tables->auxLengths[i], 0) << i;
    this->ExpectAtMarker();
  }
}

TYPED_TEST(CodeLengthsTest, ZeroCountAfterTheThirdPreCodeLength) {
  for (int z = 0; z <= 3; ++z) {
    SCOPED_TRACE(z);
    BitWriter bits;
    bits.Put(static_cast<std::uint32_t>(3 + z + 1), 5);  // count, the zeros included
    bits.Bits("010 011 100");                            // lengths 2, 3, 4
    bits.Put(static_cast<std::uint32_t>(z), 2);          // that many zero lengths
    bits.Bits("101");                                    // length 5
    auto& reader = this->Read(bits);
    ReadAuxLengths(*this->m_tables, reader, kPreCodeCount, 5, 3);
    std::vector<int> expected(kPreCodeCount, 0);
    expected[0] = 2;
    expected[1] = 3;
    expected[2] = 4;
    expected[static_cast<std::size_t>(3 + z)] = 5;
    EXPECT_EQ(std::vector<int>(this->m_tables->auxLengths, this->m_tables->auxLengths + kPreCodeCount),
              expected);
    this->ExpectAtMarker();
  }
}

TYPED_TEST(CodeLengthsTest, DistanceLengthsHaveNoZeroCount) {
  BitWriter bits;
  bits.Put(4, 5);                // count
  bits.Bits("010 011 100 101");  // lengths 2, 3, 4, 5 and no 2-bit count after the third
  auto& reader = this->Read(bits);
  ReadAuxLengths(*this->m_tables, reader, kDistanceCount, 5, -1);
  EXPECT_EQ(this->m_tables->auxLengths[3], 5);
  this->ExpectAtMarker();
}

TYPED_TEST(CodeLengthsTest, CountZeroSendsOneSymbolThatCostsNoBits) {
  const struct {
    int m;
    int v;
    int expected;  // a symbol outside the alphabet decodes as 0
  } cases[] = {{kPreCodeCount, 7, 7},
               {kPreCodeCount, 18, 18},
               {kDistanceCount, 16, 16},
               {kDistanceCount, 17, 0},
               {kPreCodeCount, 31, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.m << " symbols, v " << c.v);
    for (auto& l : this->m_tables->auxLengths) l = 9;
    BitWriter bits;
    bits.Put(0, 5).Put(static_cast<std::uint32_t>(c.v), 5);  // count 0, the symbol
    auto& reader = this->Read(bits);
    ReadAuxLengths(*this->m_tables, reader, c.m, 5, c.m == kPreCodeCount ? 3 : -1);
    for (int i = 0; i < c.m; ++i) EXPECT_EQ(this->m_tables->auxLengths[i], 0);
    for (std::uint16_t e : this->m_tables->auxTable) ASSERT_EQ(e, c.expected);
    this->ExpectAtMarker();
  }
}

TYPED_TEST(CodeLengthsTest, SymbolCountZeroSendsOneSymbol) {
  for (const auto& [v, expected] :
       {std::pair{65, 65}, std::pair{509, 509}, std::pair{510, 0}, std::pair{511, 0}}) {
    SCOPED_TRACE(v);
    BitWriter bits;
    bits.Put(0, 9).Put(static_cast<std::uint32_t>(v), 9);  // count 0, the symbol
    auto& reader = this->Read(bits);
    ReadSymbolLengths(*this->m_tables, reader);
    for (std::uint16_t e : this->m_tables->symbolTable) ASSERT_EQ(e, expected);
    for (std::uint8_t l : this->m_tables->symbolLengths) ASSERT_EQ(l, 0);
    this->ExpectAtMarker();
  }
}

TYPED_TEST(CodeLengthsTest, PreCodeCountBeyondTheAlphabetIsReadAndDropped) {
  // 31 lengths for 19 symbols. The tables after auxLengths must not change.
  for (auto& e : this->m_tables->symbolTable) e = 0x1234;
  BitWriter bits;
  bits.Put(31, 5);
  for (int i = 0; i < 31; ++i) {
    bits.Bits("101");            // length 5
    if (i == 2) bits.Put(0, 2);  // no zero lengths after the third
  }
  auto& reader = this->Read(bits);
  ReadAuxLengths(*this->m_tables, reader, kPreCodeCount, 5, 3);
  for (int i = 0; i < kPreCodeCount; ++i) EXPECT_EQ(this->m_tables->auxLengths[i], 5);
  for (std::uint16_t e : this->m_tables->symbolTable) ASSERT_EQ(e, 0x1234);
  this->ExpectAtMarker();
}

TYPED_TEST(CodeLengthsTest, ZeroRunPastTheAlphabetStopsAtItsEnd) {
  // Pre-code: only symbol 2 (20 + 9 bits zeros) and symbol 5 (length 3),
  // both of length 1.
  std::vector<std::uint8_t> pre(kPreCodeCount, 0);
  pre[2] = 1;
  pre[5] = 1;
  const CanonicalCode preCode = MakeCanonicalCode(pre);
  for (auto& l : this->m_tables->auxLengths) l = 0;
  BitWriter bits;
  PutAuxLengths(bits, pre, 3);
  bits.Put(511, 9);             // count 511, beyond the 510 symbols
  PutSymbol(bits, preCode, 5);  // symbol 0: length 3
  PutSymbol(bits, preCode, 2);  // 20 + 511 = 531 zero lengths,
  bits.Put(511, 9);             // running far past 510
  auto& reader = this->Read(bits);
  ReadAuxLengths(*this->m_tables, reader, kPreCodeCount, 5, 3);
  const std::vector<std::uint8_t> preRead(this->m_tables->auxLengths,
                                          this->m_tables->auxLengths + kPreCodeCount);
  ReadSymbolLengths(*this->m_tables, reader);
  EXPECT_EQ(this->m_tables->symbolLengths[0], 3);
  for (int i = 1; i < kSymbolCount; ++i) ASSERT_EQ(this->m_tables->symbolLengths[i], 0) << i;
  EXPECT_EQ(std::vector<std::uint8_t>(this->m_tables->auxLengths, this->m_tables->auxLengths + kPreCodeCount),
            preRead)
      << "the zero run wrote past the symbol lengths";
  this->ExpectAtMarker();
}

TYPED_TEST(CodeLengthsTest, SymbolLengthsThroughThePreCode) {
  TestRng rng(11);
  struct Pattern {
    const char* name;
    std::vector<std::uint8_t> lengths;
  };
  std::vector<Pattern> patterns;
  {
    // Zero runs of every form: 1, 2 (two single zeros), 3 and 18 (4-bit
    // count), 19 (18 and one), 20 and more (9-bit count).
    std::vector<std::uint8_t> l(kSymbolCount, 0);
    std::size_t i = 0;
    for (int run : {1, 2, 3, 18, 19, 20, 100}) {
      l[i] = 4;
      i += 1 + static_cast<std::size_t>(run);
    }
    l[i] = 7;
    patterns.push_back({"zero runs", l});
  }
  {
    std::vector<std::uint8_t> l(kSymbolCount, 0);
    l[509] = 1;
    patterns.push_back({"509-long run then the last symbol", l});
    l[0] = 2;
    l[509] = 0;
    l[508] = 16;
    patterns.push_back({"first and 16 bits near the end", l});
  }
  {
    std::vector<std::uint8_t> l(kSymbolCount);
    for (std::size_t i = 0; i < l.size(); ++i) l[i] = static_cast<std::uint8_t>(1 + i % 16);
    patterns.push_back({"every length", l});
  }
  for (int round = 0; round < 6; ++round) {
    std::vector<std::uint8_t> l(kSymbolCount);
    for (auto& v : l) v = rng.Below(3) == 0 ? static_cast<std::uint8_t>(rng.Between(1, 16)) : 0;
    patterns.push_back({"random", l});
  }
  std::vector<int> allPre(kPreCodeCount);
  for (int s = 0; s < kPreCodeCount; ++s) allPre[static_cast<std::size_t>(s)] = s;
  for (const Pattern& p : patterns) {
    SCOPED_TRACE(p.name);
    const auto pre = RandomCompleteLengths(rng, kPreCodeCount, allPre);
    BitWriter bits;
    PutAuxLengths(bits, pre, 3);
    PutSymbolLengths(bits, p.lengths, MakeCanonicalCode(pre));
    auto& reader = this->Read(bits);
    ReadAuxLengths(*this->m_tables, reader, kPreCodeCount, 5, 3);
    ReadSymbolLengths(*this->m_tables, reader);
    EXPECT_EQ(std::vector<std::uint8_t>(this->m_tables->symbolLengths,
                                        this->m_tables->symbolLengths + kSymbolCount),
              p.lengths);
    this->ExpectAtMarker();
    // The table built from what the reading counted on the way equals the
    // one a build gives that counts the lengths itself.
    auto counted = std::make_unique<HuffmanTables>();
    std::copy(p.lengths.begin(), p.lengths.end(), counted->symbolLengths);
    BuildSymbolTable(*counted);
    for (int e = 0; e < (1 << kSymbolTableBits); ++e)
      ASSERT_EQ(this->m_tables->symbolTable[e], counted->symbolTable[e]) << "entry " << e;
  }
}

TYPED_TEST(CodeLengthsTest, DistanceExtraBits) {
  const struct {
    int symbol;
    std::uint32_t extra;
    int back;
  } cases[] = {{0, 0, 0},    {1, 0, 1},      {2, 0, 2},      {2, 1, 3},
               {5, 0xA, 26}, {9, 0xFF, 511}, {16, 0, 32768}, {16, 0x7FFF, 65535}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.symbol);
    BitWriter bits;
    PutSingleSymbol(bits, 5, c.symbol);  // a distance code of one class: no bits per class
    if (c.symbol >= 2) bits.Put(c.extra, c.symbol - 1);
    auto& reader = this->Read(bits);
    ReadAuxLengths(*this->m_tables, reader, kDistanceCount, 5, -1);
    EXPECT_EQ(DecodeDistance(*this->m_tables, reader), c.back);
    this->ExpectAtMarker();
  }
}

TYPED_TEST(CodeLengthsTest, BlockSizeZeroMeans65536Symbols) {
  for (const auto& [field, remaining] : {std::pair{0, 65535}, std::pair{1, 0}, std::pair{300, 299}}) {
    SCOPED_TRACE(field);
    BitWriter bits;
    bits.Put(static_cast<std::uint32_t>(field), 16);  // block size
    PutSingleSymbol(bits, 5, 0);                      // pre-code: one symbol
    PutSingleSymbol(bits, 9, 'A');                    // literals: only 'A', no bits each
    PutSingleSymbol(bits, 5, 0);                      // distances: one class
    auto& reader = this->Read(bits);
    this->m_tables->blockRemaining = 0;
    EXPECT_EQ(DecodeSymbol(*this->m_tables, reader), 'A');
    EXPECT_EQ(this->m_tables->blockRemaining, remaining);
    this->ExpectAtMarker();
  }
}

}  // namespace
