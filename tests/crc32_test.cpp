// CRC-32: the standard check value, zlib's crc32() as the oracle for every
// other value (its table, short and long inputs, every length and alignment),
// and the eight-at-a-time update against the byte-at-a-time one.
#include "decompression/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>

#include "decompression/arj_decoder.h"
#include "tests/support/test_inputs.h"

namespace {

// zlib's CRC-32 of a block: the same standard CRC, written independently.
std::uint32_t ZlibCrc32(const std::uint8_t* bytes, std::size_t n) {
  return static_cast<std::uint32_t>(crc32(0L, bytes, static_cast<uInt>(n)));
}

// zlib's crc32() carried on from a register value: zlib takes and gives the
// finished CRC, the register inverted, so the register is inverted on the
// way in and out.
std::uint32_t ZlibUpdate(std::uint32_t crc, const std::uint8_t* bytes, std::size_t n) {
  return ~static_cast<std::uint32_t>(crc32(~crc, bytes, static_cast<uInt>(n)));
}

const std::uint8_t* BytesOf(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

TEST(Crc32Test, CheckValue) {
  // The check value of "123456789" that every CRC-32 catalogue lists for
  // the IEEE 802.3 CRC.
  const std::string check = "123456789";
  EXPECT_EQ(Crc32(BytesOf(check), check.size()), 0xCBF43926u);
}

TEST(Crc32Test, ShortInputsGiveZlibsCrc) {
  const std::string cases[] = {
      "",
      "a",
      std::string(1, '\0'),
      std::string(4, '\xFF'),
      "123456789",
      "The quick brown fox jumps over the lazy dog",
      std::string("\x80\x00\x7F\xFE", 4),
  };
  for (const std::string& c : cases) {
    SCOPED_TRACE(testing::Message() << "\"" << c << "\" (" << c.size() << " bytes)");
    EXPECT_EQ(Crc32(BytesOf(c), c.size()), ZlibCrc32(BytesOf(c), c.size()));
  }
}

TEST(Crc32Test, TableIsZlibsTable) {
  // Entry 128 is the polynomial itself: one bit shifted through eight steps
  // leaves it only at the last. zlib's table is the same table.
  const std::uint32_t* table = CrcTable();
  EXPECT_EQ(table[128], kCrcPolynomial);
  const z_crc_t* zlibTable = get_crc_table();
  for (int i = 0; i < 256; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(table[i], static_cast<std::uint32_t>(zlibTable[i]));
  }
  EXPECT_EQ(CrcTable(), table) << "one table for the process";
}

// The block update takes different routes by length (eight bytes at a
// time, 64-byte folding where the processor has carry-less multiply, and
// 256-byte folding where it multiplies four lanes at once, each with its
// 16-byte steps and tail); every length and alignment must give the
// byte-at-a-time register, and zlib's.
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
    for (std::size_t n = 0; n <= 600; ++n) {
      SCOPED_TRACE(testing::Message() << "offset " << offset << ", length " << n);
      const std::uint32_t start = n % 2 == 0 ? kCrcInitial : 0x12345678u;
      const std::uint32_t crc = CrcUpdate(start, data.data() + offset, n);
      ASSERT_EQ(crc, byteWise(start, offset, n));
      ASSERT_EQ(crc, ZlibUpdate(start, data.data() + offset, n));
    }
  }
  for (std::size_t n : {511, 1024, 4095, 4096, 65535, 65536, 69985}) {
    SCOPED_TRACE(n);
    const std::uint32_t crc = CrcUpdate(kCrcInitial, data.data() + 3, n);
    EXPECT_EQ(crc, byteWise(kCrcInitial, 3, n));
    EXPECT_EQ(crc, ZlibUpdate(kCrcInitial, data.data() + 3, n));
  }
  // The register carried across a split gives the same as one call.
  const std::uint32_t whole = CrcUpdate(kCrcInitial, data.data(), 1000);
  for (std::size_t split : {1, 13, 63, 64, 65, 500, 999}) {
    SCOPED_TRACE(split);
    EXPECT_EQ(CrcUpdate(CrcUpdate(kCrcInitial, data.data(), split), data.data() + split, 1000 - split),
              whole);
  }
}

TEST(Crc32Test, LongInputsGiveZlibsCrc) {
  // A megabyte of zero bytes, 100 000 bytes counting 0, 1, ..., 255, 0, 1,
  // ..., and a megabyte of random bytes.
  const Bytes zeros(1 << 20, 0);
  EXPECT_EQ(Crc32(zeros.data(), zeros.size()), ZlibCrc32(zeros.data(), zeros.size()));
  Bytes counting(100000);
  for (std::size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(Crc32(counting.data(), counting.size()), ZlibCrc32(counting.data(), counting.size()));
  TestRng rng(11);
  Bytes random(1 << 20);
  for (auto& b : random) b = rng.Byte();
  EXPECT_EQ(Crc32(random.data(), random.size()), ZlibCrc32(random.data(), random.size()));
}

TEST(Crc32Test, DecoderRegisterStartsAtAllOnes) {
  ArjDecoder decoder;
  EXPECT_EQ(decoder.Crc(), kCrcInitial);
  const std::uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  decoder.UpdateCrc(check, 9);
  EXPECT_EQ(~decoder.Crc(), 0xCBF43926u);
}

}  // namespace
