// The three entry points on entries that decode nothing or cannot be decoded:
// the end marker, bad headers, methods other than 1 to 4, sizes of 2^31 and
// more, the stored CRC as the only verdict, and output buffers smaller or
// larger than the entry.
#include <gtest/gtest.h>

#include <algorithm>

#include "decompression/crc32.h"
#include "decompression/decompress.h"
#include "tests/support/bit_writer.h"
#include "tests/support/code_writers.h"
#include "tests/support/decode_check.h"
#include "tests/support/entry_builder.h"

namespace {

TEST(EntryPointsTest, EndOfArchiveMarkerIsNoEntry) {
  const Bytes record = {0x60, 0xEA, 0x00, 0x00};
  EXPECT_EQ(EntryUncompressedSize(record.data(), record.size()), 0u);
  ExpectFails(record);
}

TEST(EntryPointsTest, InvalidHeadersFailEverywhere) {
  EntryFields fields;
  fields.method = 0;
  Bytes badId = BuildEntry(fields, {});
  badId[0] = 0x61;
  Bytes cut = BuildEntry(fields, {});
  cut.resize(20);
  for (const Bytes* record : {&badId, &cut}) {
    EXPECT_EQ(EntryUncompressedSize(record->data(), record->size()), 0u);
    ExpectFails(*record);
  }
  EXPECT_FALSE(DecompressEntry(nullptr, 0));
  EXPECT_EQ(EntryUncompressedSize(nullptr, 0), 0u);
}

TEST(EntryPointsTest, MethodsWithoutDecoderPassOnlyWithCrcZero) {
  // Nothing is decoded, so the register keeps its start value and the
  // inverted register, 0, must equal the stored CRC.
  const struct {
    int method;
    std::uint32_t size;
    std::uint32_t crc;
    bool ok;
  } cases[] = {
      {0, 3, 0x12345678u, false}, {0, 3, 0, true},      {0, 0, 0, true},   {0, 0, 1, false},
      {5, 10, 0, true},           {5, 10, 0x1u, false}, {255, 4, 0, true}, {7, 0, 0x352441C2u, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "method " << c.method << ", size " << c.size << ", crc " << c.crc);
    EntryFields fields;
    fields.method = c.method;
    fields.uncompressedSize = c.size;
    fields.fileCrc = c.crc;
    const Bytes record = BuildEntry(fields, Bytes{'a', 'b', 'c'});
    EXPECT_EQ(EntryUncompressedSize(record.data(), record.size()), c.size);
    if (!c.ok) {
      ExpectFails(record);
      continue;
    }
    for (DecodePath path : kBothPaths) {
      SCOPED_TRACE(PathName(path));
      // The buffer DecompressEntry returns is cleared; the caller's buffer
      // is left as it was.
      const DecompressedEntry result = DecompressEntry(record.data(), record.size(), path);
      ASSERT_TRUE(result);
      EXPECT_EQ(Bytes(result.bytes().begin(), result.bytes().end()), Bytes(c.size, 0));
      Bytes out(c.size, 0x77);
      EXPECT_TRUE(DecompressEntryInto(out.data(), out.size(), record.data(), record.size(), path));
      EXPECT_EQ(out, Bytes(c.size, 0x77));
    }
  }
}

TEST(EntryPointsTest, SizeOfTwoToThe31DecodesNothing) {
  // A literal 'A' in method 4, but the size compares as negative.
  BitWriter bits;
  PutFastItems(bits, std::vector<Item>{Lit('A')});
  for (std::uint32_t crc : {0u, Crc32(reinterpret_cast<const std::uint8_t*>("A"), 1)}) {
    SCOPED_TRACE(crc);
    EntryFields fields;
    fields.method = 4;
    fields.uncompressedSize = 0x80000000u;
    fields.fileCrc = crc;
    const Bytes record = BuildEntry(fields, bits.Bytes());
    EXPECT_EQ(EntryUncompressedSize(record.data(), record.size()), 0x80000000u);
    for (DecodePath path : kBothPaths) {
      SCOPED_TRACE(PathName(path));
      // No buffer of that size is made.
      EXPECT_FALSE(DecompressEntry(record.data(), record.size(), path));
      Bytes out(8, 0xEE);
      EXPECT_EQ(DecompressEntryInto(out.data(), out.size(), record.data(), record.size(), path), crc == 0);
      EXPECT_EQ(out, Bytes(8, 0xEE)) << "nothing is decoded";
    }
  }
}

// A method-4 entry of literals, so that every byte decodes whatever the
// output keeps.
Bytes LiteralEntry(const Bytes& text, std::uint32_t crc) {
  std::vector<Item> items;
  for (std::uint8_t b : text) items.push_back(Lit(b));
  EntryFields fields;
  fields.method = 4;
  fields.uncompressedSize = static_cast<std::uint32_t>(text.size());
  fields.fileCrc = crc;
  return BuildEntry(fields, FastStream(items));
}

TEST(EntryPointsTest, StoredCrcIsTheVerdict) {
  const Bytes text = ToBytes("vocabulary");
  const std::uint32_t crc = Crc32(text.data(), text.size());
  ExpectDecodesTo(LiteralEntry(text, crc), text);
  for (int byte = 0; byte < 4; ++byte) {
    for (std::uint32_t flip : {0x01u, 0x80u, 0xFFu}) {
      SCOPED_TRACE(testing::Message() << "CRC byte " << byte << " xor " << flip);
      ExpectFails(LiteralEntry(text, crc ^ (flip << (8 * byte))));
    }
  }
}

TEST(EntryPointsTest, OutputSmallerOrLargerThanTheEntry) {
  // Bytes beyond outSize are refused but still count towards the CRC, so the
  // verdict does not depend on the buffer; the buffer keeps what fits.
  const Bytes text = ToBytes("abcdefghijklmnopqrstuvwxyz");
  const Bytes record = LiteralEntry(text, Crc32(text.data(), text.size()));
  for (std::size_t outSize :
       {std::size_t{0}, std::size_t{1}, std::size_t{25}, std::size_t{26}, std::size_t{40}}) {
    SCOPED_TRACE(outSize);
    for (DecodePath path : kBothPaths) {
      SCOPED_TRACE(PathName(path));
      Bytes out(outSize + 8, '#');
      EXPECT_TRUE(DecompressEntryInto(out.data(), outSize, record.data(), record.size(), path));
      const std::size_t kept = std::min(outSize, text.size());
      EXPECT_TRUE(std::equal(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(kept), out.begin()));
      EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(kept), out.end(),
                              [](std::uint8_t b) { return b == '#'; }));
    }
  }
  // No buffer at all: nothing is stored, the literals still pass their CRC.
  for (DecodePath path : kBothPaths)
    EXPECT_TRUE(DecompressEntryInto(nullptr, 26, record.data(), record.size(), path));
}

TEST(EntryPointsTest, MatchesNeedTheBytesTheOutputKept) {
  // "ab" then a match of 6 from two back: "abababab". With room for 3 bytes
  // the match finds its source only while it lies in those 3, and reads 0
  // after: the bytes produced change, and so does the verdict.
  const std::vector<Item> items = {Lit('a'), Lit('b'), Match(6, 1)};
  const Bytes full = ToBytes("abababab");
  EntryFields fields;
  fields.method = 4;
  fields.uncompressedSize = 8;
  fields.fileCrc = Crc32(full.data(), full.size());
  const Bytes record = BuildEntry(fields, FastStream(items));
  ExpectDecodesTo(record, full);
  const ModelOutput model = ModelDecode(items, 8, 3);
  ASSERT_EQ(model.stored, ToBytes("aba"));
  ASSERT_NE(model.emitted, full);
  for (DecodePath path : kBothPaths) {
    SCOPED_TRACE(PathName(path));
    Bytes out(3 + 8, '#');
    EXPECT_FALSE(DecompressEntryInto(out.data(), 3, record.data(), record.size(), path));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 3), model.stored);
    EXPECT_EQ(Bytes(out.begin() + 3, out.end()), Bytes(8, '#'));
  }
  // The same entry with the CRC of what a 3-byte output produces passes there.
  fields.fileCrc = Crc32(model.emitted.data(), model.emitted.size());
  const Bytes shortRecord = BuildEntry(fields, FastStream(items));
  for (DecodePath path : kBothPaths) {
    Bytes out(3);
    EXPECT_TRUE(DecompressEntryInto(out.data(), 3, shortRecord.data(), shortRecord.size(), path))
        << PathName(path);
  }
}

// ---- what an entry's header says, and what its data can decode to ----

TEST(EntrySizesTest, TakesTheHeaderAsStoredAndCountsOnlyTheDataThere) {
  EntryFields fields;
  fields.method = 4;
  fields.uncompressedSize = 0xFFFFFFFFu;
  const Bytes sound = BuildEntry(fields, Bytes{1, 2, 3, 4, 5});
  Bytes longer = sound;
  PutU32(longer, kOffsetCompressedSize, 1000);  // more than the block holds
  Bytes shorter = sound;
  PutU32(shorter, kOffsetCompressedSize, 2);  // less than follows the headers
  Bytes badId = sound;
  badId[1] = 0xEB;
  const struct {
    const char* name;
    Bytes block;
    bool isEntry;
    std::uint32_t compressed;
  } cases[] = {
      {"as written", sound, true, 5},
      {"a compressed size beyond the block", longer, true, 5},
      {"a compressed size short of the block", shorter, true, 2},
      {"the end marker", {0x60, 0xEA, 0x00, 0x00}, false, 0},
      {"no header id", badId, false, 0},
      {"empty", {}, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const EntrySizes sizes = ReadEntrySizes(c.block.data(), c.block.size());
    EXPECT_EQ(sizes.isEntry, c.isEntry);
    EXPECT_EQ(sizes.compressedBytes, c.compressed);
    EXPECT_EQ(sizes.method, c.isEntry ? 4 : 0);
    EXPECT_EQ(sizes.uncompressedSize, c.isEntry ? 0xFFFFFFFFu : 0u);
  }
}

TEST(MostDecodedBytesTest, HoldsForTheMostCompressingStreamsOfEachMethod) {
  // Method 4: one literal, then nothing but the longest matches, 256 bytes
  // in 24 bits: the bound is met to within one match and a byte's rounding.
  for (const int matches : {0, 1, 10, 4096}) {
    SCOPED_TRACE(matches);
    std::vector<Item> items = {Lit('a')};
    items.insert(items.end(), static_cast<std::size_t>(matches), Match(256, 0));
    const Bytes data = FastStream(items);
    const Bytes expected(1 + 256 * static_cast<std::size_t>(matches), 'a');
    ExpectDecodesTo(BuildEntryFor(4, data, expected, static_cast<std::uint32_t>(expected.size())), expected);
    const std::uint64_t bound = MostDecodedBytes(4, data.size());
    EXPECT_GE(bound, expected.size());
    EXPECT_LE(bound, expected.size() + 2 * 256 + 11);
  }
  // Methods 1 to 3: a block of one literal, then blocks of 65 536 longest
  // matches whose codes have one symbol each, so that a match costs no bit:
  // 54 bits a block for 16 MiB.
  for (const int method : {1, 2, 3}) {
    SCOPED_TRACE(method);
    BitWriter bits;
    bits.Put(1, 16);                // one symbol
    PutSingleSymbol(bits, 5, 0);    // pre-code
    PutSingleSymbol(bits, 9, 'a');  // the literal
    PutSingleSymbol(bits, 5, 0);    // distances
    bits.Put(0, 16);                // 65 536 symbols
    PutSingleSymbol(bits, 5, 0);
    PutSingleSymbol(bits, 9, 509);  // a match of 256
    PutSingleSymbol(bits, 5, 0);    // distance class 0: the byte before
    const Bytes expected(1 + (std::size_t{1} << 24), 'a');
    ExpectDecodesTo(
        BuildEntryFor(method, bits.Bytes(), expected, static_cast<std::uint32_t>(expected.size())), expected);
    EXPECT_GE(MostDecodedBytes(method, bits.Bytes().size()), expected.size());
  }
}

TEST(MostDecodedBytesTest, FollowsTheFewestBitsAnItemTakes) {
  const struct {
    int method;
    std::uint64_t compressed;
    std::uint64_t most;
  } cases[] = {
      {1, 0, 0},
      {2, 4, 0},                       // 32 bits: no room for a block header of 35
      {3, 5, std::uint64_t{1} << 24},  // one block
      {1, 35, std::uint64_t{8} << 24},
      {1, 0xFFFFFFFFu, (std::uint64_t{0xFFFFFFFFu} * 8 / 35) << 24},
      {4, 0, 256},
      {4, 3, 256 + 256},  // 24 bits, one longest match
      {4, 30, 2560 + 256},
      {0, 17, 17},  // stored: the bytes themselves
      {5, 17, 17},
      {255, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "method " << c.method << ", " << c.compressed << " bytes");
    EXPECT_EQ(MostDecodedBytes(c.method, c.compressed), c.most);
  }
}

}  // namespace
