// MemStream: reads and their end values, Seek's clamping and the growth of
// owned blocks, the write capacity, and ByteAt's reach.
#include "decompression/mem_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(MemStreamTest, DefaultStreamNeitherReadsNorWrites) {
  MemStream s;
  EXPECT_EQ(s.Mode(), StreamNone);
  EXPECT_EQ(s.ReadByte(), -1);
  std::uint8_t dest[4] = {7, 7, 7, 7};
  EXPECT_EQ(s.Read(dest, 4), 0);
  EXPECT_EQ(dest[0], 7);
  EXPECT_FALSE(s.WriteByte(1));
  EXPECT_EQ(s.Position(), 0);
  EXPECT_EQ(s.Seek(5, SeekStart), 0);
}

TEST(MemStreamTest, FixedWidthReadsAreLittleEndianWithAllOnesAtTheEnd) {
  // One real byte FF then the end: the second ReadU16 cannot tell them apart.
  const std::uint8_t bytes[] = {0x34, 0x12, 0xFF};
  MemStream s;
  s.Attach(bytes, 3);
  EXPECT_EQ(s.ReadU16(), 0x1234);
  EXPECT_EQ(s.ReadU16(), 0xFFFF);
  EXPECT_EQ(s.ReadByte(), -1);
  EXPECT_EQ(s.ReadU8(), 0xFF);
  EXPECT_EQ(s.ReadU32(), 0xFFFFFFFFu);
  EXPECT_EQ(s.Position(), 3);
}

TEST(MemStreamTest, ReadU32TakesFourBytesLowFirst) {
  const std::uint8_t bytes[] = {0x78, 0x56, 0x34, 0x12, 0xAA, 0xBB};
  MemStream s;
  s.Attach(bytes, 6);
  EXPECT_EQ(s.ReadU32(), 0x12345678u);
  // Two bytes left: they fill the low half, the end values the high half.
  EXPECT_EQ(s.ReadU32(), 0xFFFFBBAAu);
}

TEST(MemStreamTest, ReadCopiesWhatIsLeft) {
  const std::uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
  MemStream s;
  s.Attach(bytes, 6);
  ASSERT_EQ(s.Seek(2, SeekStart), 2);
  std::uint8_t dest[10] = {};
  EXPECT_EQ(s.Read(dest, 10), 4);
  EXPECT_EQ(s.Position(), s.Size());
  EXPECT_EQ(std::vector<std::uint8_t>(dest, dest + 5), (std::vector<std::uint8_t>{3, 4, 5, 6, 0}));
  EXPECT_EQ(s.Read(dest, 10), 0);
}

TEST(MemStreamTest, WriteStreamIsNotReadable) {
  std::uint8_t buffer[4] = {9, 9, 9, 9};
  MemStream s;
  s.Attach(buffer, 4, StreamWrite);
  EXPECT_EQ(s.ReadByte(), -1);
  std::uint8_t dest[2] = {};
  EXPECT_EQ(s.Read(dest, 2), 0);
  EXPECT_EQ(s.Position(), 0);
}

TEST(MemStreamTest, ReadStreamRefusesWrites) {
  std::uint8_t buffer[2] = {5, 6};
  MemStream s;
  s.Attach(buffer, 2, StreamRead);
  EXPECT_FALSE(s.WriteByte(1));
  EXPECT_EQ(buffer[0], 5);
  EXPECT_EQ(s.Position(), 0);
}

TEST(MemStreamTest, WriteStopsAtCapacity) {
  // Capacity 2 over a 3-byte block: the third byte must stay untouched.
  std::uint8_t buffer[3] = {0, 0, 0xEE};
  MemStream s;
  s.Attach(buffer, 2, StreamWrite);
  EXPECT_TRUE(s.WriteByte('A'));
  EXPECT_TRUE(s.WriteByte('B'));
  EXPECT_FALSE(s.WriteByte('C'));
  EXPECT_EQ(s.Position(), 2);
  EXPECT_EQ(buffer[0], 'A');
  EXPECT_EQ(buffer[1], 'B');
  EXPECT_EQ(buffer[2], 0xEE);
}

TEST(MemStreamTest, ByteAtReachesOnlyTheBytesBeforeThePosition) {
  std::uint8_t buffer[8] = {};
  MemStream s;
  s.Attach(buffer, 8, StreamWrite);
  for (char c : {'A', 'B', 'C'}) ASSERT_TRUE(s.WriteByte(static_cast<std::uint8_t>(c)));
  struct Case {
    std::int64_t pos;
    bool found;
    std::uint8_t value;
  };
  const Case cases[] = {{0, true, 'A'}, {2, true, 'C'}, {3, false, 0},
                        {7, false, 0},  {-1, false, 0}, {std::int64_t{1} << 32, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pos);
    std::uint8_t out = 0x5A;
    EXPECT_EQ(s.ByteAt(c.pos, out), c.found);
    EXPECT_EQ(out, c.found ? c.value : 0x5A) << "out is untouched when nothing is found";
  }
}

TEST(MemStreamTest, ByteAtDoesNotLookAtTheMode) {
  const std::uint8_t bytes[] = {10, 20, 30};
  MemStream s;
  s.Attach(bytes, 3);
  std::uint8_t out = 0;
  EXPECT_FALSE(s.ByteAt(0, out));
  s.ReadByte();
  s.ReadByte();
  EXPECT_TRUE(s.ByteAt(1, out));
  EXPECT_EQ(out, 20);
  EXPECT_FALSE(s.ByteAt(2, out));
}

TEST(MemStreamTest, SeekOnBorrowedBlockClamps) {
  std::uint8_t buffer[10] = {};
  struct Case {
    const char* name;
    std::int64_t start;  // position before the seek
    std::int64_t offset;
    std::int32_t origin;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"start", 0, 4, SeekStart, 4},
      {"start negative", 6, -5, SeekStart, 0},
      {"start past size", 0, 17, SeekStart, 10},
      {"current forward", 3, 4, SeekCurrent, 7},
      {"current back past start", 3, -4, SeekCurrent, 0},
      {"current past size", 3, 8, SeekCurrent, 10},
      {"end", 3, -2, SeekEnd, 8},
      {"end forward", 3, 1, SeekEnd, 10},
      {"end far back", 3, -40, SeekEnd, 0},
      {"unknown origin 5", 3, 2, 5, 3},
      {"unknown origin -1", 3, 2, -1, 3},
      {"huge offset", 3, std::int64_t{1} << 40, SeekStart, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::int32_t mode : {StreamRead, StreamWrite, StreamNone}) {
      MemStream s;
      s.Attach(buffer, 10, mode);
      ASSERT_EQ(s.Seek(c.start, SeekStart), c.start);
      EXPECT_EQ(s.Seek(c.offset, c.origin), c.expected);
      EXPECT_EQ(s.Position(), c.expected);
      EXPECT_EQ(s.Size(), 10) << "a borrowed block never changes size";
    }
  }
}

TEST(MemStreamTest, CopyFromMakesAnOwnedReadStream) {
  const std::uint8_t bytes[] = {1, 2, 3, 4, 5};
  MemStream source;
  source.Attach(bytes, 5);
  source.ReadByte();
  MemStream copy;
  EXPECT_TRUE(copy.CopyFrom(source, 3));
  EXPECT_TRUE(copy.Owned());
  EXPECT_EQ(copy.Mode(), StreamRead);
  EXPECT_EQ(copy.Size(), 3);
  EXPECT_EQ(copy.Position(), 0);
  EXPECT_EQ(source.Position(), 4);
  EXPECT_EQ(copy.ReadByte(), 2);
  EXPECT_EQ(copy.ReadByte(), 3);
  EXPECT_EQ(copy.ReadByte(), 4);
  EXPECT_EQ(copy.ReadByte(), -1);
}

TEST(MemStreamTest, CopyFromShortSourceKeepsFullSizeAndFails) {
  const std::uint8_t bytes[] = {1, 2, 3};
  MemStream source;
  source.Attach(bytes, 3);
  MemStream copy;
  EXPECT_FALSE(copy.CopyFrom(source, 8));
  EXPECT_EQ(copy.Size(), 8);
  EXPECT_EQ(source.Position(), 3) << "the bytes obtained are consumed";
  EXPECT_EQ(copy.ReadByte(), 1);
}

TEST(MemStreamTest, SeekGrowsAnOwnedBlock) {
  const std::uint8_t bytes[] = {'a', 'b', 'c', 'd'};
  MemStream source;
  source.Attach(bytes, 4);
  MemStream copy;
  ASSERT_TRUE(copy.CopyFrom(source, 4));
  EXPECT_EQ(copy.Seek(4 + 7, SeekStart), 11);
  EXPECT_EQ(copy.Size(), 11);
  EXPECT_EQ(copy.ReadByte(), -1) << "the position is at the new end";
  // The bytes copied before survive the growth.
  for (std::int64_t i = 0; i < 4; ++i) {
    std::uint8_t out = 0;
    ASSERT_TRUE(copy.ByteAt(i, out));
    EXPECT_EQ(out, bytes[i]);
  }
  // Growth from the current position and from the end, and no shrinking.
  EXPECT_EQ(copy.Seek(2, SeekCurrent), 13);
  EXPECT_EQ(copy.Seek(3, SeekEnd), 16);
  EXPECT_EQ(copy.Size(), 16);
  EXPECT_EQ(copy.Seek(-20, SeekEnd), 0);
  EXPECT_EQ(copy.Size(), 16);
}

TEST(MemStreamTest, AttachAfterCopyGivesTheOwnedBlockBack) {
  const std::uint8_t bytes[] = {1, 2, 3};
  MemStream source;
  source.Attach(bytes, 3);
  MemStream s;
  ASSERT_TRUE(s.CopyFrom(source, 3));
  std::uint8_t other[2] = {};
  s.Attach(other, 2, StreamWrite);
  EXPECT_FALSE(s.Owned());
  EXPECT_EQ(s.Buffer(), other);
  // Seeking past a borrowed block no longer grows anything.
  EXPECT_EQ(s.Seek(9, SeekStart), 2);
  EXPECT_EQ(s.Size(), 2);
}

TEST(MemStreamTest, ReleaseLeavesABorrowedBlockAlone) {
  std::uint8_t buffer[3] = {1, 2, 3};
  MemStream s;
  s.Attach(buffer, 3, StreamRead);
  s.ReadByte();
  s.Release();
  EXPECT_EQ(s.Buffer(), buffer);
  EXPECT_EQ(s.Position(), 1);
  EXPECT_EQ(s.ReadByte(), 2);
}

TEST(MemStreamTest, NegativeAttachSizeIsEmpty) {
  std::uint8_t buffer[1] = {1};
  MemStream s;
  s.Attach(buffer, -4, StreamRead);
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.ReadByte(), -1);
}

}  // namespace
