// ListArjArchive: cutting local entries out of an archive, and stopping at
// archives that are cut short or damaged.
#include "decompression/arj_archive.h"

#include <gtest/gtest.h>

#include "tests/support/entry_builder.h"

namespace {

// A main header (same layout, no data), two entries and the end marker.
struct Archive {
  Archive() {
    EntryFields main;
    main.name = "test.arj";
    main.method = 0;
    bytes = BuildEntry(main, {});
    // The main header's size field at 16 means something else there; it
    // must not be taken as data.
    PutU32(bytes, kOffsetCompressedSize, 0x00100000u);
    EntryFields first;
    first.name = "one.txt";
    first.method = 1;
    first.extendedHeaders.push_back(Bytes(3, 0x44));
    firstOffset = bytes.size();
    const Bytes a = BuildEntry(first, Bytes(11, 0xAA));
    bytes.insert(bytes.end(), a.begin(), a.end());
    EntryFields second;
    second.name = "two.bin";
    second.method = 4;
    secondOffset = bytes.size();
    const Bytes b = BuildEntry(second, Bytes(5, 0xBB));
    bytes.insert(bytes.end(), b.begin(), b.end());
    endOffset = bytes.size();
    bytes.insert(bytes.end(), {0x60, 0xEA, 0x00, 0x00});
  }
  Bytes bytes;
  std::size_t firstOffset = 0, secondOffset = 0, endOffset = 0;
};

TEST(ArjArchiveTest, ListsTheLocalEntries) {
  const Archive archive;
  const ArjArchive listed = ListArjArchive(archive.bytes);
  EXPECT_EQ(listed.error, "");
  ASSERT_EQ(listed.entries.size(), 2u);
  EXPECT_EQ(listed.entries[0].offset, archive.firstOffset);
  EXPECT_EQ(listed.entries[0].size, archive.secondOffset - archive.firstOffset);
  EXPECT_EQ(listed.entries[0].method, 1);
  EXPECT_EQ(listed.entries[0].name, "one.txt");
  EXPECT_EQ(listed.entries[1].offset, archive.secondOffset);
  EXPECT_EQ(listed.entries[1].size, archive.endOffset - archive.secondOffset);
  EXPECT_EQ(listed.entries[1].method, 4);
  EXPECT_EQ(listed.entries[1].name, "two.bin");
}

TEST(ArjArchiveTest, DamagedArchivesReportAnError) {
  const Archive archive;
  const struct {
    const char* name;
    std::size_t cut;  // archive length
    std::size_t entries;
  } cases[] = {
      {"no end marker", archive.endOffset, 2},
      {"second entry's data cut", archive.endOffset - 1, 1},
      {"inside the first entry's header", archive.firstOffset + 10, 0},
      {"empty", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes cut(archive.bytes.begin(), archive.bytes.begin() + static_cast<std::ptrdiff_t>(c.cut));
    const ArjArchive listed = ListArjArchive(cut);
    EXPECT_NE(listed.error, "");
    EXPECT_EQ(listed.entries.size(), c.entries);
  }
  Bytes badId = archive.bytes;
  badId[archive.secondOffset] = 0x61;
  EXPECT_NE(ListArjArchive(badId).error, "");
}

}  // namespace
