// CRC-32: known answers, the table, and the eight-at-a-time update against the
// byte-at-a-time one at every length and alignment.
#include "decompression/crc32.h"

#include <gtest/gtest.h>

#include <cstring>

#include "decompression/arj_decoder.h"
#include "tests/support/test_inputs.h"

namespace {

TEST(Crc32Test, KnownAnswers) {
  struct Case {
    const char* input;
    std::uint32_t crc;
  };
  // The check value of "123456789" is the one every CRC-32 catalogue lists
  // for the IEEE 802.3 CRC; the others are well-known vectors of the same CRC.
  const Case cases[] = {
      {"", 0x00000000u},
      {"a", 0xE8B7BE43u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.input);
    EXPECT_EQ(Crc32(bytes, std::strlen(c.input)), c.crc);
  }
}

TEST(Crc32Test, TableEntries) {
  const std::uint32_t* table = CrcTable();
  EXPECT_EQ(table[0], 0x00000000u);
  EXPECT_EQ(table[1], 0x77073096u);
  EXPECT_EQ(table[128], 0xEDB88320u);
  EXPECT_EQ(table[255], 0x2D02EF8Du);
  EXPECT_EQ(CrcTable(), table) << "one table for the process";
}

// The block update takes different routes by length (eight bytes at a
// time, and 64-byte folding where the processor has carry-less multiply);
// every length and alignment must give the byte-at-a-time register.
TEST(Crc32Test, BlockUpdateEqualsByteUpdateAtEveryLengthAndAlignment) {
  TestRng rng(7);
  Bytes data(70000);
  for (auto& b : data) b = rng.Byte();
  const std::uint32_t* table = CrcTable();
  const auto byteWise = [&](std::uint32_t crc, std::size_t offset, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) crc = CrcUpdateByte(table, crc, data[offset + i]);
    return crc;
  };
  for (std::size_t offset = 0; offset < 16; ++offset) {
    for (std::size_t n = 0; n <= 300; ++n) {
      SCOPED_TRACE(testing::Message() << "offset " << offset << ", length " << n);
      const std::uint32_t start = n % 2 == 0 ? kCrcInitial : 0x12345678u;
      ASSERT_EQ(CrcUpdate(start, data.data() + offset, n), byteWise(start, offset, n));
    }
  }
  for (std::size_t n : {511, 1024, 4095, 4096, 65535, 65536, 69985}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(CrcUpdate(kCrcInitial, data.data() + 3, n), byteWise(kCrcInitial, 3, n));
  }
  // The register carried across a split gives the same as one call.
  const std::uint32_t whole = CrcUpdate(kCrcInitial, data.data(), 1000);
  for (std::size_t split : {1, 13, 63, 64, 65, 500, 999}) {
    SCOPED_TRACE(split);
    EXPECT_EQ(CrcUpdate(CrcUpdate(kCrcInitial, data.data(), split), data.data() + split, 1000 - split),
              whole);
  }
}

TEST(Crc32Test, LongKnownAnswers) {
  // The CRC-32 of a megabyte of zero bytes and of 100 000 bytes counting
  // 0, 1, ..., 255, 0, 1, ...; both as computed by zlib's crc32().
  const Bytes zeros(1 << 20, 0);
  EXPECT_EQ(Crc32(zeros.data(), zeros.size()), 0xA738EA1Cu);
  Bytes counting(100000);
  for (std::size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(Crc32(counting.data(), counting.size()), 0xAACF4FC9u);
}

TEST(Crc32Test, DecoderRegisterStartsAtAllOnes) {
  ArjDecoder decoder;
  EXPECT_EQ(decoder.Crc(), kCrcInitial);
  const std::uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  decoder.UpdateCrc(check, 9);
  EXPECT_EQ(~decoder.Crc(), 0xCBF43926u);
}

}  // namespace
