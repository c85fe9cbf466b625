// Method 4: length and position codes bit by bit, literals and matches in
// whole entries on both paths, the bits after the compressed data (0xFF up to
// the compressed size, then zeros), and random entries past 64 KB.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "decompression/arj_decoder.h"
#include "tests/support/code_writers.h"
#include "tests/support/decode_check.h"
#include "tests/support/entry_builder.h"

namespace {

// A reference decoder reading `bits` through its method-4 bit buffer.
struct FastCodeReader {
  explicit FastCodeReader(const BitWriter& bits)
      : bytes(bits.Bytes()), decoder(std::make_unique<ArjDecoder>()) {
    input.Attach(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    header.compressedSize = static_cast<std::uint32_t>(bytes.size());
    decoder->bits.Bind(input, header);
    decoder->bits.Start();
    decoder->fastBitBuffer = 0;
    decoder->fastBitCount = 0;
  }
  // The 16 bits that follow, in two reads (FastBits takes at most 13).
  unsigned Marker() {
    const unsigned high = decoder->FastBits(8);
    return high << 8 | decoder->FastBits(8);
  }

  Bytes bytes;
  MemStream input;
  ArjEntryHeader header;
  std::unique_ptr<ArjDecoder> decoder;
};

constexpr unsigned kMarker = 0xC3A5;

TEST(FastCodesTest, LengthCodes) {
  const struct {
    const char* bits;
    int value;
  } cases[] = {
      {"0", 0},
      {"10 0", 1},
      {"10 1", 2},
      {"110 00", 3},
      {"110 11", 6},
      {"1110 000", 7},
      {"111110 11111", 62},
      {"1111110 000000", 63},
      {"1111111 0000000", 127},  // seven one-bits: no zero bit follows
      {"1111111 1111111", 254},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    BitWriter bits;
    bits.Bits(c.bits).Put(kMarker, 16);
    FastCodeReader r(bits);
    EXPECT_EQ(r.decoder->FastLength(), c.value);
    EXPECT_EQ(r.Marker(), kMarker);
    BitWriter written;
    PutFastLength(written, c.value);
    BitWriter expected;
    expected.Bits(c.bits);
    EXPECT_EQ(written.Bytes(), expected.Bytes()) << "the test's writer disagrees";
  }
}

TEST(FastCodesTest, PositionCodes) {
  const struct {
    const char* bits;
    int value;
  } cases[] = {
      {"0 000000000", 0},
      {"0 111111111", 511},
      {"10 0000000000", 512},
      {"10 1111111111", 1535},
      {"110 00000000000", 1536},
      {"1110 000000000000", 3584},
      {"1111 0000000000000", 7680},  // four one-bits: no zero bit follows
      {"1111 1111111111111", 15871},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    BitWriter bits;
    bits.Bits(c.bits).Put(kMarker, 16);
    FastCodeReader r(bits);
    EXPECT_EQ(r.decoder->FastPosition(), c.value);
    EXPECT_EQ(r.Marker(), kMarker);
    BitWriter written;
    PutFastPosition(written, c.value);
    BitWriter expected;
    expected.Bits(c.bits);
    EXPECT_EQ(written.Bytes(), expected.Bytes()) << "the test's writer disagrees";
  }
}

Bytes Method4Entry(const Bytes& data, const Bytes& expected, std::size_t size) {
  return BuildEntryFor(4, data, expected, static_cast<std::uint32_t>(size));
}

TEST(FastMethodTest, HandWrittenItems) {
  const struct {
    const char* name;
    const char* bits;
    Bytes expected;
  } cases[] = {
      {"literal 65", "0 01000001", ToBytes("A")},
      {"match of 3 right after a literal", "0 01000001  10 0  0 000000000", ToBytes("AAAA")},
      {"matches of 4 and 5",
       "0 01100001  0 01100010"  // a b
       "  10 1  0 000000001"     // length value 2: 4 bytes from 2 back
       "  110 00  0 000000000",  // length value 3: 5 copies of the last byte
       ToBytes("abababbbbbb")},
      {"longest match", "0 01111010  1111111 1111111  0 000000000", Bytes(257, 'z')},
      {"match before the start gives zeros", "0 01000001  10 0  0 000001010", Bytes{'A', 0, 0, 0}},
      {"farthest position before the start", "0 01000001  10 0  1111 1111111111111", Bytes{'A', 0, 0, 0}},
      {"zeros after the data decode as literals 0", "0 01000001", Bytes{'A', 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BitWriter bits;
    bits.Bits(c.bits);
    ExpectDecodesTo(Method4Entry(bits.Bytes(), c.expected, c.expected.size()), c.expected);
  }
}

TEST(FastMethodTest, BytesCountedPastTheRecordReadAsFF) {
  // 20 80 is "0 01000001" ('A') and seven 0 bits. With a compressed size of
  // 4 the record's end is followed by FF FF, then zeros:
  //   0 000000 11        literal 3
  //   1111111 1111111    length value 254: a match of 256
  //   0 000000000        position 0: copies of the 3
  //   then literals 0 to the size.
  const Bytes data = {0x20, 0x80};
  Bytes expected = {'A', 3};
  expected.insert(expected.end(), 256, 3);
  expected.resize(300, 0);
  Bytes entry = Method4Entry(data, expected, 300);
  PutU32(entry, kOffsetCompressedSize, 4);
  ExpectDecodesTo(entry, expected);

  // The size as written: zeros right after the 'A'.
  Bytes plain = {'A'};
  plain.resize(300, 0);
  ExpectDecodesTo(Method4Entry(data, plain, 300), plain);
}

TEST(FastMethodTest, FinalMatchRunsPastTheSize) {
  // As for methods 1 to 3: 11 'A's and 246 zeros are emitted, 10 bytes kept.
  BitWriter bits;
  PutFastItems(bits, std::vector<Item>{Lit('A'), Match(256, 0)});
  Bytes emitted(257, 0);
  std::fill_n(emitted.begin(), 11, 'A');
  ExpectDecodesTo(Method4Entry(bits.Bytes(), emitted, 10), Bytes(10, 'A'));
  ExpectFails(Method4Entry(bits.Bytes(), Bytes(10, 'A'), 10));
  ExpectFails(Method4Entry(bits.Bytes(), Bytes(257, 'A'), 10));
}

TEST(FastMethodTest, RandomEntries) {
  // Up to 100 000 bytes with positions up to 15 871: beyond 32 KB the
  // sources must still be counted from the start of the output.
  TestRng rng(4);
  for (std::size_t size :
       {std::size_t{1}, std::size_t{3}, std::size_t{5000}, std::size_t{40000}, std::size_t{100000}}) {
    SCOPED_TRACE(size);
    const std::vector<Item> items = RandomItems(rng, size, 15871);
    const Bytes expected = ModelDecode(items, size, size).emitted;
    ASSERT_EQ(expected.size(), size);
    ExpectDecodesTo(Method4Entry(FastStream(items), expected, size), expected);
  }
}

}  // namespace
