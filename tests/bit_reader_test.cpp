// BitReader and DirectBitReader: the first 16 bits, GetBits, the compressed
// size as the limit on bytes taken, 0xFF for bytes the size counts beyond the
// source, zeros after that, and fills of up to 20 bits staying in step.
#include "decompression/bit_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "decompression/arj_header.h"
#include "decompression/direct_bit_reader.h"
#include "decompression/mem_stream.h"
#include "tests/support/test_inputs.h"

namespace {

// A BitReader over `bytes` whose entry claims `compressedSize` bytes.
struct ReaderOver {
  ReaderOver(Bytes input, std::uint32_t compressedSize) : bytes(std::move(input)) {
    source.Attach(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    header.compressedSize = compressedSize;
    reader.Bind(source, header);
    reader.Start();
  }
  Bytes bytes;
  MemStream source;
  ArjEntryHeader header;
  BitReader reader;
};

TEST(BitReaderTest, StartLoadsTwoBytesAndGetBitsShiftsThemOut) {
  ReaderOver r({0x12, 0x34, 0x56}, 3);
  EXPECT_EQ(r.reader.bitBuffer, 0x1234);
  EXPECT_EQ(r.reader.pendingBits, 0);
  EXPECT_EQ(r.header.compressedSize, 1u) << "two bytes taken";
  EXPECT_EQ(r.reader.GetBits(4), 1);
  EXPECT_EQ(r.reader.bitBuffer, 0x2345);
  EXPECT_EQ(r.reader.GetBits(0), 0);
  EXPECT_EQ(r.reader.bitBuffer, 0x2345);
  EXPECT_EQ(r.reader.GetBits(16), 0x2345);
  EXPECT_EQ(r.reader.bitBuffer, 0x6000) << "the rest of 56, then zero bits";
}

TEST(BitReaderTest, CompressedSizeLimitsTheBytesTaken) {
  ReaderOver r({0xAB, 0xCD}, 1);
  EXPECT_EQ(r.reader.bitBuffer, 0xAB00);
  EXPECT_EQ(r.source.Position(), 1) << "the second byte is not taken";
  EXPECT_EQ(r.reader.GetBits(16), 0xAB00);
  EXPECT_EQ(r.reader.GetBits(16), 0);
}

TEST(BitReaderTest, SourceEndingEarlyGivesFFUntilTheSizeThenZeros) {
  ReaderOver r({0x80}, 3);
  EXPECT_EQ(r.reader.bitBuffer, 0x80FF);
  EXPECT_EQ(r.reader.GetBits(16), 0x80FF);
  EXPECT_EQ(r.reader.GetBits(8), 0xFF) << "the third byte counted is FF as well";
  EXPECT_EQ(r.reader.bitBuffer, 0);
  EXPECT_EQ(r.header.compressedSize, 0u);
  EXPECT_EQ(r.reader.GetBits(16), 0);
}

TEST(BitReaderTest, UnboundReaderSuppliesZeros) {
  BitReader reader;
  reader.Start();
  EXPECT_EQ(reader.bitBuffer, 0);
  EXPECT_EQ(reader.GetBits(16), 0);
}

// The input stream as both readers define it, bit by bit: the source's bytes
// while the compressed size lasts, 0xFF for the bytes it counts past the
// source's end, then zeros.
class StreamModel {
 public:
  StreamModel(const Bytes& bytes, std::uint32_t compressedSize) {
    for (std::uint32_t i = 0; i < compressedSize; ++i) m_bytes.push_back(i < bytes.size() ? bytes[i] : 0xFF);
  }
  // The 16 bits starting at bit `pos`.
  std::uint16_t Window(std::size_t pos) const {
    unsigned v = 0;
    for (std::size_t i = pos; i < pos + 16; ++i) v = (v << 1) | Bit(i);
    return static_cast<std::uint16_t>(v);
  }

 private:
  unsigned Bit(std::size_t i) const {
    const std::size_t byte = i / 8;
    if (byte >= m_bytes.size()) return 0;
    return (m_bytes[byte] >> (7 - i % 8)) & 1u;
  }
  Bytes m_bytes;
};

struct StreamCase {
  const char* name;
  std::size_t available;         // bytes in the source
  std::uint32_t compressedSize;  // bytes the entry claims
};

class BitStreamModelTest : public testing::TestWithParam<StreamCase> {};

// Random mixtures of Fill (0 to 20 bits) and GetBits (0 to 16 bits): after
// each, both readers must show the model's next 16 bits.
TEST_P(BitStreamModelTest, BothReadersFollowTheModel) {
  const StreamCase& c = GetParam();
  TestRng rng(c.available * 31 + c.compressedSize);
  Bytes bytes(c.available);
  for (auto& b : bytes) b = rng.Byte();
  const StreamModel model(bytes, c.compressedSize);

  ReaderOver ref(bytes, c.compressedSize);
  DirectBitReader direct(bytes.data(), static_cast<std::uint32_t>(bytes.size()), c.compressedSize);
  std::size_t pos = 0;
  ASSERT_EQ(ref.reader.bitBuffer, model.Window(0));
  ASSERT_EQ(direct.Peek16(), model.Window(0));
  const std::size_t totalBits = (std::max<std::size_t>(c.available, c.compressedSize) + 8) * 8;
  for (int step = 0; pos < totalBits; ++step) {
    SCOPED_TRACE(testing::Message() << "step " << step << ", bit " << pos);
    if (rng.Below(2) == 0) {
      const int n = rng.Between(0, 20);
      ref.reader.Fill(n);
      direct.Fill(n);
      pos += static_cast<std::size_t>(n);
    } else {
      const int n = rng.Between(0, 16);
      const unsigned expected = n == 0 ? 0u : model.Window(pos) >> (16 - n);
      EXPECT_EQ(ref.reader.GetBits(n), expected);
      EXPECT_EQ(direct.GetBits(n), expected);
      pos += static_cast<std::size_t>(n);
    }
    ASSERT_EQ(ref.reader.bitBuffer, model.Window(pos));
    ASSERT_EQ(direct.Peek16(), model.Window(pos));
  }
  EXPECT_EQ(ref.header.compressedSize, 0u);
}

const StreamCase kStreamCases[] = {
    {"Empty", 0, 0},
    {"SizeZeroOverBytes", 40, 0},
    {"OneByte", 1, 1},
    {"SizeBelowSource", 100, 37},
    {"SizeEqualsSource", 64, 64},
    {"SourceShorterThanSize", 9, 30},
    {"NoSourceAllPadding", 0, 12},
    {"Long", 3000, 3000},
    {"LongWithPadding", 1000, 1017},
};

INSTANTIATE_TEST_SUITE_P(Streams, BitStreamModelTest, testing::ValuesIn(kStreamCases),
                         [](const testing::TestParamInfo<StreamCase>& p) { return p.param.name; });

}  // namespace
