// Where a match copies from: overlapping sources, sources before the start
// (moved forward by 32 000), sources still outside (byte 0), and sources
// beyond 32 767 in entries larger than 32 KB, counted at full width. Both
// byte outputs are held to the same cases: the reference path's CopyMatch
// over a write stream and the direct path's DirectOutput.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>

#include "decompression/arj_decoder.h"
#include "decompression/crc32.h"
#include "decompression/direct_output.h"
#include "decompression/match_copy.h"
#include "tests/support/test_inputs.h"

namespace {

struct CopyCase {
  const char* name;
  std::int64_t produced;  // bytes written before the match
  int back;
  int length;
  std::int64_t source;    // first source position, which may lie outside the output
  std::int64_t capacity;  // of the output; 0 for produced + length
};

const CopyCase kCopyCases[] = {
    {"back 0 repeats the last byte", 10, 0, 3, 9, 0},
    {"back 1 repeats a pair", 10, 1, 9, 8, 0},
    {"plain", 500, 99, 20, 400, 0},
    {"longest length", 1000, 300, 256, 699, 0},
    {"produced 100, back 32000", 100, 32000, 3, 99, 0},
    {"before the start lands on 0", 100, 32099, 4, 0, 0},
    {"before the start by one more", 100, 32100, 4, -1, 0},
    {"produced 2, back 5", 2, 5, 3, 31996, 0},
    {"far before the start", 5, 40000, 3, -7996, 0},
    {"wrapped source overlaps", 31998, 32001, 5, 31996, 0},
    {"produced 32768, back 0", 32768, 0, 3, 32767, 0},
    {"produced 33000, back 99", 33000, 99, 8, 32900, 0},
    {"produced 40000, back 99", 40000, 99, 8, 39900, 0},
    {"produced 70000, back 65535", 70000, 65535, 16, 4464, 0},
    {"past capacity", 10, 0, 5, 9, 12},
    {"past capacity, longer source", 10, 3, 6, 6, 12},
};

// The bytes a match of this case must emit, given the first `produced`
// bytes of `history`: byte by byte from the source, reading what has been
// kept so far (at most capacity bytes), 0 where nothing was kept.
Bytes ExpectedEmitted(const CopyCase& c, const Bytes& history, std::int64_t capacity) {
  Bytes kept(history.begin(), history.begin() + c.produced);
  Bytes emitted;
  std::int64_t src = c.source;
  for (int i = 0; i < c.length; ++i, ++src) {
    const std::uint8_t b =
        src >= 0 && src < static_cast<std::int64_t>(kept.size()) ? kept[static_cast<std::size_t>(src)] : 0;
    emitted.push_back(b);
    if (static_cast<std::int64_t>(kept.size()) < capacity) kept.push_back(b);
  }
  return emitted;
}

class CopyMatchTest : public testing::TestWithParam<CopyCase> {
 protected:
  void SetUp() override {
    TestRng rng(static_cast<std::uint64_t>(GetParam().produced));
    m_history.resize(static_cast<std::size_t>(GetParam().produced));
    for (auto& b : m_history) b = rng.Byte();
  }
  std::int64_t Capacity() const {
    const CopyCase& c = GetParam();
    return c.capacity != 0 ? c.capacity : c.produced + c.length;
  }
  Bytes m_history;
};

TEST_P(CopyMatchTest, MatchSourceRule) {
  const CopyCase& c = GetParam();
  EXPECT_EQ(MatchSource(c.produced, c.back), c.source);
}

TEST_P(CopyMatchTest, ReferenceCopyMatch) {
  const CopyCase& c = GetParam();
  const std::int64_t capacity = Capacity();
  Bytes buffer(static_cast<std::size_t>(capacity) + 8, 0xEE);
  MemStream out;
  out.Attach(buffer.data(), static_cast<std::int32_t>(capacity), StreamWrite);
  for (std::uint8_t b : m_history) ASSERT_TRUE(out.WriteByte(b));

  auto decoder = std::make_unique<ArjDecoder>();
  decoder->output = &out;
  decoder->crc = kCrcInitial;
  EXPECT_EQ(decoder->CopyMatch(c.produced, c.length, c.back), c.produced + c.length);

  const Bytes emitted = ExpectedEmitted(c, m_history, capacity);
  const std::int64_t kept = std::min(capacity, c.produced + c.length);
  EXPECT_EQ(out.Position(), kept);
  EXPECT_EQ(Bytes(buffer.begin() + c.produced, buffer.begin() + kept),
            Bytes(emitted.begin(), emitted.begin() + (kept - c.produced)));
  EXPECT_EQ(Bytes(buffer.begin() + capacity, buffer.end()), Bytes(8, 0xEE));
  // Every emitted byte counts towards the CRC, the refused ones too.
  EXPECT_EQ(~decoder->Crc(), Crc32(emitted.data(), emitted.size()));
}

TEST_P(CopyMatchTest, DirectOutputCopy) {
  const CopyCase& c = GetParam();
  const std::int64_t capacity = Capacity();
  Bytes buffer(static_cast<std::size_t>(capacity) + 8, 0xEE);
  // Nothing below the end of this match may be overrun.
  const std::int64_t safeEnd = std::min(capacity, c.produced + c.length);
  DirectOutput out(buffer.data(), static_cast<std::size_t>(capacity), static_cast<std::size_t>(safeEnd));
  for (std::uint8_t b : m_history) out.Emit(b);
  out.Copy(c.length, c.back);
  EXPECT_EQ(out.Produced(), c.produced + c.length);

  const Bytes emitted = ExpectedEmitted(c, m_history, capacity);
  const std::int64_t kept = std::min(capacity, c.produced + c.length);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + c.produced), m_history);
  EXPECT_EQ(Bytes(buffer.begin() + c.produced, buffer.begin() + kept),
            Bytes(emitted.begin(), emitted.begin() + (kept - c.produced)));
  EXPECT_EQ(Bytes(buffer.begin() + capacity, buffer.end()), Bytes(8, 0xEE));
  Bytes all = m_history;
  all.insert(all.end(), emitted.begin(), emitted.end());
  EXPECT_EQ(out.FinalCrc(), Crc32(all.data(), all.size()));
}

INSTANTIATE_TEST_SUITE_P(Cases, CopyMatchTest, testing::ValuesIn(kCopyCases),
                         [](const testing::TestParamInfo<CopyCase>& p) {
                           std::string name;
                           for (const char* c = p.param.name; *c; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

// The direct path copies in blocks when the source is far enough behind; the
// result must be the byte-by-byte one for every distance and length, also
// right below the point up to which it may write ahead.
TEST(DirectOutputTest, BlockCopiesEqualByteCopies) {
  TestRng rng(99);
  Bytes history(64);
  for (auto& b : history) b = rng.Byte();
  for (int back = 0; back < 40; ++back) {
    for (int length : {3, 7, 8, 9, 15, 16, 17, 31, 64, 256}) {
      for (std::size_t slack : {std::size_t{0}, std::size_t{7}, std::size_t{8}, std::size_t{64}}) {
        SCOPED_TRACE(testing::Message() << "back " << back << ", length " << length << ", slack " << slack);
        const std::size_t end = history.size() + static_cast<std::size_t>(length);
        const std::size_t capacity = end + slack;
        Bytes buffer(capacity + 8, 0xEE);
        DirectOutput out(buffer.data(), capacity, end + slack);
        for (std::uint8_t b : history) out.Emit(b);
        out.Copy(length, back);
        Bytes expected = history;
        for (int i = 0; i < length; ++i)
          expected.push_back(expected[expected.size() - 1 - static_cast<std::size_t>(back)]);
        ASSERT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(end)), expected);
        ASSERT_EQ(Bytes(buffer.begin() + static_cast<std::ptrdiff_t>(capacity), buffer.end()),
                  Bytes(8, 0xEE));
        ASSERT_EQ(out.FinalCrc(), Crc32(expected.data(), expected.size()));
      }
    }
  }
}

}  // namespace
