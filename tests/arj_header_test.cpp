// ArjEntryHeader: the end marker, bad ids, the fields and where the
// compressed data begins, records too short for their headers, extended
// header chains, and names and comments at their capacity.
#include "decompression/arj_header.h"

#include <gtest/gtest.h>

#include <string>

#include "decompression/mem_stream.h"
#include "tests/support/entry_builder.h"

namespace {

struct Parsed {
  ArjEntryHeader header;
  std::int32_t dataOffset = -1;  // the stream's position afterwards
};

// Runs the header constructor over a stream that holds exactly the record, so the record's length
// is where reading runs out. A test can therefore shorten the record to try an early end.
Parsed Parse(const Bytes& record) {
  MemStream in;
  in.Attach(record.data(), static_cast<std::int32_t>(record.size()));
  // The constructor moves the stream, so the position is taken only once it has finished; the 0
  // given here is overwritten.
  Parsed p{ArjEntryHeader(in), 0};
  p.dataOffset = in.Position();
  return p;
}

TEST(ArjHeaderTest, EndOfArchiveMarkerIsValidAndReadsNothingElse) {
  // The id is followed by a basic header size of 0, which makes this the end marker. The three
  // bytes after it are there to be left alone: reading any of them would move the position past 4.
  const Bytes record = {0x60, 0xEA, 0x00, 0x00, 0x01, 0x02, 0x03};
  const Parsed p = Parse(record);
  EXPECT_TRUE(p.header.IsValid());
  EXPECT_TRUE(p.header.IsEndOfArchive());
  EXPECT_EQ(p.header.firstHeaderSize, 0);
  EXPECT_EQ(p.header.method, 0);
  EXPECT_EQ(p.dataOffset, 4);
}

TEST(ArjHeaderTest, AnythingButTheIdIsInvalid) {
  // The first three records also carry a size of 0, so nothing but the id sets them apart from a
  // valid end marker. The last two end before the id is complete.
  const struct {
    const char* name;
    Bytes record;
  } cases[] = {
      {"61 EA", {0x61, 0xEA, 0x00, 0x00}},
      {"60 EB", {0x60, 0xEB, 0x00, 0x00}},
      {"byte order swapped", {0xEA, 0x60, 0x00, 0x00}},
      {"one byte", {0x60}},
      {"empty", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Parse(c.record).header.IsValid());
  }
}

TEST(ArjHeaderTest, ReadsTheFieldsAndStopsAtTheCompressedData) {
  EntryFields fields;
  fields.method = 3;
  fields.uncompressedSize = 0x00012345;
  fields.fileCrc = 0xCAFEF00Du;
  fields.name = "words.txt";
  fields.comment = "a comment";
  const Bytes data = {0xD1, 0xD2, 0xD3};
  const Bytes record = BuildEntry(fields, data);
  const Parsed p = Parse(record);
  ASSERT_TRUE(p.header.IsValid());
  EXPECT_FALSE(p.header.IsEndOfArchive());
  EXPECT_EQ(p.header.headerId, 0xEA60);
  // Name and comment have 9 characters each and a closing 0, hence 10 and 10 after the 30 fixed
  // bytes.
  EXPECT_EQ(p.header.basicHeaderSize, 30 + 10 + 10);
  EXPECT_EQ(p.header.firstHeaderSize, 30);
  // This test sets no versions, host, timestamp or mode; the values expected for them are those
  // the entry builder writes when they are left alone.
  EXPECT_EQ(p.header.archiverVersion, 11);
  EXPECT_EQ(p.header.minVersion, 1);
  EXPECT_EQ(p.header.hostOs, 2);
  EXPECT_EQ(p.header.method, 3);
  EXPECT_EQ(p.header.timestamp, 0x5A8C4E21u);
  EXPECT_EQ(p.header.compressedSize, 3u);
  EXPECT_EQ(p.header.uncompressedSize, 0x12345);
  EXPECT_EQ(p.header.fileCrc, 0xCAFEF00Du);
  EXPECT_EQ(p.header.fileMode, 0644u);
  EXPECT_STREQ(p.header.name, "words.txt");
  EXPECT_STREQ(p.header.comment, "a comment");
  // The compressed data comes last in the record, so it begins 3 bytes before the end.
  EXPECT_EQ(p.dataOffset, static_cast<std::int32_t>(record.size() - data.size()));
}

TEST(ArjHeaderTest, WideFieldsKeepTheirRange) {
  EntryFields fields;
  // Read as a signed byte, 200 would come out as -56.
  fields.method = 200;                    // a byte, not a negative number
  fields.uncompressedSize = 0x80000001u;  // read as a signed value
  const Parsed p = Parse(BuildEntry(fields, {}));
  ASSERT_TRUE(p.header.IsValid());
  EXPECT_EQ(p.header.method, 200);
  EXPECT_LT(p.header.uncompressedSize, 0);
}

TEST(ArjHeaderTest, CompressedDataFollowsTheExtendedHeaders) {
  const struct {
    const char* name;
    // 0x120 is 288, too large for one byte, so the case fails if only the low byte of the size is
    // used.
    std::vector<std::size_t> sizes;
  } cases[] = {
      {"none", {}},
      {"one of 5", {5}},
      {"two", {3, 0x120}},
      {"three of 1", {1, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EntryFields fields;
    for (std::size_t s : c.sizes) fields.extendedHeaders.push_back(Bytes(s, 0x77));
    const Bytes record = BuildEntry(fields, Bytes{0xAA, 0xBB});
    const Parsed p = Parse(record);
    ASSERT_TRUE(p.header.IsValid());
    // 4 + B, the basic header CRC, each size with its header and CRC, the 0 size.
    std::size_t expected = 4 + p.header.basicHeaderSize + 4;
    // For the case "two" this adds 2 + 3 + 4 = 9 and then 2 + 288 + 4 = 294.
    for (std::size_t s : c.sizes) expected += 2 + s + 4;
    expected += 2;
    EXPECT_EQ(static_cast<std::size_t>(p.dataOffset), expected);
    // Neither the 0x77 filler of the extended headers nor the second data byte equals 0xAA, so
    // this confirms from the record itself that the computed offset is the first data byte.
    EXPECT_EQ(record[static_cast<std::size_t>(p.dataOffset)], 0xAA);
  }
}

TEST(ArjHeaderTest, RecordEndingInsideTheHeadersIsInvalid) {
  EntryFields fields;
  fields.extendedHeaders.push_back(Bytes(5, 0x11));
  const Bytes full = BuildEntry(fields, {});
  const std::size_t b = BasicHeader(fields, 0).size();
  // Past the id and size (4 bytes), the basic header (b) and its CRC (4), this is where the first
  // extended size is stored.
  const std::size_t extStart = 4 + b + 4;
  // The cuts go through the record from front to back, ending inside or just before each part in
  // turn. In the offsets, 2 + 5 + 4 is the one extended header with its size and CRC. The last cut
  // falls one byte short of the full record, and the whole record is included to show that only
  // the shortening makes the others invalid.
  const struct {
    const char* name;
    std::size_t length;
    bool valid;
  } cases[] = {
      {"in the basic header size", 3, false},
      {"at the basic header", 4, false},
      {"basic header one byte short", 4 + b - 1, false},
      {"no basic header CRC", 4 + b, false},
      {"half the basic header CRC", 4 + b + 2, false},
      {"no extended size", extStart, false},
      {"one byte of the extended size", extStart + 1, false},
      {"extended header cut", extStart + 2 + 3, false},
      {"extended CRC cut", extStart + 2 + 5 + 2, false},
      {"no closing size", extStart + 2 + 5 + 4, false},
      {"half the closing size", extStart + 2 + 5 + 4 + 1, false},
      {"whole", full.size(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A length beyond the full record would put the end iterator below out of range.
    ASSERT_LE(c.length, full.size());
    const Bytes record(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(c.length));
    EXPECT_EQ(Parse(record).header.IsValid(), c.valid);
  }
}

TEST(ArjHeaderTest, ExtendedChainRunningOffTheEndIsInvalid) {
  EntryFields fields;
  const Bytes base = BuildEntry(fields, {});
  // With no extended headers and no data, the record's last two bytes are this size. Overwriting
  // it announces an extended header where the chain used to end.
  const std::size_t sizeOffset = base.size() - 2;  // the closing 0 size
  // The first case claims 256 bytes where 40 follow, and the second claims 65535 where none do. In
  // the third the 3 bytes and their 4-byte CRC are all present, but the record ends where the next
  // size should be.
  const struct {
    const char* name;
    std::uint16_t size;
    std::size_t following;  // bytes after the size
  } cases[] = {
      {"size larger than the rest", 0x0100, 40},
      {"size FFFF", 0xFFFF, 0},
      {"size and header but no closing size", 3, 3 + 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes record = base;
    PutU16(record, sizeOffset, c.size);
    record.resize(record.size() + c.following, 0x33);
    EXPECT_FALSE(Parse(record).header.IsValid());
  }
}

TEST(ArjHeaderTest, FirstHeaderSizeOnlySaysWhereTheNameBegins) {
  // F = 20: the name is read from the CRC field (41 42 43 00 = "ABC"), while
  // every field is still read from its fixed place.
  EntryFields fields;
  fields.firstHeaderSize = 20;
  fields.fileCrc = 0x00434241u;
  fields.uncompressedSize = 77;
  const Parsed p = Parse(BuildEntry(fields, {}));
  ASSERT_TRUE(p.header.IsValid());
  EXPECT_STREQ(p.header.name, "ABC");
  EXPECT_EQ(p.header.uncompressedSize, 77);
  EXPECT_EQ(p.header.fileCrc, 0x00434241u);

  // F = 40: a gap of 10 bytes before the name.
  fields.firstHeaderSize = 40;
  // The CRC field still spells "ABC", so a name read from the earlier start of 20 would not match.
  fields.name = "gap";
  const Parsed q = Parse(BuildEntry(fields, {}));
  ASSERT_TRUE(q.header.IsValid());
  EXPECT_STREQ(q.header.name, "gap");
}

TEST(ArjHeaderTest, FirstHeaderSizeBeyondTheBasicHeaderCutsNameAndComment) {
  // The name would start past the basic header: what is read there is the
  // end value FF, never a 0, so both fields fill up to their capacity.
  EntryFields fields;
  // The name is placed 200 bytes into a basic header that is declared to be only 40 long.
  fields.firstHeaderSize = 200;
  fields.basicHeaderSize = 40;
  const Bytes data = {0x42};
  const Bytes record = BuildEntry(fields, data);
  const Parsed p = Parse(record);
  ASSERT_TRUE(p.header.IsValid());
  // The conversion to std::string stops at the first 0, so equality also shows that the last place
  // of the field was kept for the terminator.
  EXPECT_EQ(std::string(p.header.name), std::string(kArjNameCapacity - 1, '\xFF'));
  EXPECT_EQ(std::string(p.header.comment), std::string(kArjCommentCapacity - 1, '\xFF'));
  // With B = 40 and no extended headers, the data begins at 4 + 40 + 4 + 2 = 50, while F = 200
  // would point far beyond the record.
  EXPECT_EQ(static_cast<std::size_t>(p.dataOffset), record.size() - 1) << "B, not F, places the data";
}

TEST(ArjHeaderTest, NamesAndCommentsAtCapacity) {
  // The first name is the longest that fits with its closing 0. The short name in the last case
  // shows that cutting the comment leaves the name whole.
  const struct {
    const char* name;
    std::size_t nameLength;
    std::size_t commentLength;
    std::size_t expectedName;
  } cases[] = {
      {"name fits", kArjNameCapacity - 1, 0, kArjNameCapacity - 1},
      {"name cut", 600, 0, kArjNameCapacity - 1},
      {"comment cut", 4, 3000, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EntryFields fields;
    fields.name = std::string(c.nameLength, 'n');
    fields.comment = std::string(c.commentLength, 'c');
    const Bytes data = {0x55, 0x66};
    const Bytes record = BuildEntry(fields, data);
    const Parsed p = Parse(record);
    ASSERT_TRUE(p.header.IsValid());
    EXPECT_EQ(std::string(p.header.name), std::string(c.expectedName, 'n'));
    // Only the last case has a comment, and its 3000 characters exceed the capacity, so the cut
    // length is the one to expect.
    if (c.commentLength > 0) {
      EXPECT_EQ(std::string(p.header.comment), std::string(kArjCommentCapacity - 1, 'c'));
    }
    // Characters that did not fit still belong to the basic header, so cutting a name or comment
    // must not move the start of the data.
    EXPECT_EQ(static_cast<std::size_t>(p.dataOffset), record.size() - data.size());
  }
}

}  // namespace
