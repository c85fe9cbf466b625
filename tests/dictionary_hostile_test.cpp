// Pages whose headers claim sizes no real page has: beyond the ceiling a
// reader takes, or beyond what their compressed data can decode to. Such a
// page reads as missing, as one that fails its CRC does, and is never
// allocated or decoded at its claimed size, on every path that reads pages
// (the cache, the count by decompression, the record operations, the
// search). Also the reason the store gives for each, and the count table
// checked against what the pages can hold.
#include <gtest/gtest.h>

#include <cstring>

#include "decompression/crc32.h"
#include "decompression/decompress.h"
#include "dictionary/headword_search.h"
#include "tests/dictionary_test_support.h"
#include "tests/support/code_writers.h"
#include "tests/support/entry_builder.h"

namespace {

Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes WithClaimedSize(Bytes entry, std::uint32_t size) {
  PutU32(entry, kOffsetUncompressedSize, size);
  return entry;
}

// Page 1 of the fruit dictionary as it is written, a method 4 entry of
// literals.
Bytes FruitPage1() { return LiteralEntry(MakePageContent(FruitDictionary().pages[1].entries)); }

// A sound page of exactly `size` bytes (from 30 on) in the place of the
// fruit dictionary's page 1: "band" with a long article of x, then
// "bandage" and "cherry". The article is coded with the longest matches, so
// a few kilobytes of entry hold a megabyte and more.
Bytes LongPage1(std::size_t size) {
  const std::string head("band\0x", 6);
  const std::string tail("\0bandage\0y\0cherry\0z\0\0", 21);
  Bytes content = ToBytes(head);
  content.resize(size - tail.size(), 'x');
  content.insert(content.end(), tail.begin(), tail.end());
  std::vector<Item> items;
  for (char c : head) items.push_back(Lit(static_cast<std::uint8_t>(c)));
  std::size_t done = head.size();
  for (; done + 256 <= size - tail.size(); done += 256) items.push_back(Match(256, 0));
  for (; done < size - tail.size(); ++done) items.push_back(Lit('x'));
  for (char c : tail) items.push_back(Lit(static_cast<std::uint8_t>(c)));
  EntryFields fields;
  fields.method = 4;
  fields.uncompressedSize = static_cast<std::uint32_t>(size);
  fields.fileCrc = Crc32(content.data(), content.size());
  return BuildEntry(fields, FastStream(items));
}

// An entry whose data end long before its claimed size, and whose CRC is
// that of what the decoders make of it all the same: the data, then the
// zero bits the bit reader supplies past their end. The decoders accept it;
// no encoder writes it.
Bytes BeyondItsData(int method, const Bytes& decoded, std::uint32_t claimed, const Bytes& data) {
  Bytes expected = decoded;
  expected.resize(claimed, 0);
  return BuildEntryFor(method, data, expected, claimed);
}

struct HostilePage {
  const char* name;
  Bytes record;  // page 1
  RecordFault fault;
  std::uint32_t claimed;
  std::uint16_t count;  // page 1's count in the count table
};

std::vector<HostilePage> HostilePages() {
  // "band\0x\0\0" as method 4 literals: 72 bits, 9 bytes, which can decode
  // to 1 024 bytes at the most.
  std::vector<Item> literals;
  for (char c : std::string("band\0x\0\0", 8)) literals.push_back(Lit(static_cast<std::uint8_t>(c)));
  const Bytes fast = FastStream(literals);
  return {
      {"one bit flipped in the size field", WithClaimedSize(FruitPage1(), 0x40003E6B),
       RecordFault::OverCeiling, 0x40003E6B, 3},
      {"the largest positive size", WithClaimedSize(FruitPage1(), 0x7FFFFFFF), RecordFault::OverCeiling,
       0x7FFFFFFF, 3},
      {"every bit of the size set", WithClaimedSize(FruitPage1(), 0xFFFFFFFF), RecordFault::OverCeiling,
       0xFFFFFFFF, 3},
      {"a sound page one byte over the ceiling", LongPage1(kMaxReadPageSize + 1), RecordFault::OverCeiling,
       kMaxReadPageSize + 1, 3},
      {"method 4, more than its data can decode to",
       BeyondItsData(4, ToBytes(std::string("band\0x\0\0", 8)), 5000, fast), RecordFault::BeyondCompressed,
       5000, 1},
      {"method 1, no room for a block header", BeyondItsData(1, {}, 64, Bytes(4, 0)),
       RecordFault::BeyondCompressed, 64, 0},
      {"stored, claiming more than it holds", BeyondItsData(0, {}, 1000, ToBytes("abc")),
       RecordFault::BeyondCompressed, 1000, 0},
  };
}

class HostilePageTest : public DictionaryFileTest {
 protected:
  std::string WriteWith(const HostilePage& page, bool countTable, const std::string& name) {
    TestDictionary d = FruitDictionary();
    d.pages[1].record = page.record;
    d.countTable = countTable;
    if (countTable) d.counts = std::vector<std::uint16_t>{3, page.count, 2};
    return Write(d, name);
  }
};

TEST_F(HostilePageTest, ClaimsNoRealPageMakesReadAsMissing) {
  for (const HostilePage& page : HostilePages()) {
    SCOPED_TRACE(page.name);
    for (const bool countTable : {true, false}) {
      SCOPED_TRACE(countTable ? "with a count table" : "counted by decompression");
      CDictionary d(Cp(1252));
      ASSERT_TRUE(d.Open(WriteWith(page, countTable, "hostile.pdb"))) << d.LastOpenErrorText();
      const RecordCheck check = d.CheckRecord(6);
      EXPECT_EQ(check.fault, page.fault);
      EXPECT_EQ(check.claimedSize, page.claimed);
      EXPECT_EQ(d.GetRecordUncompressedSize(6), page.claimed);  // what the header says, believed or not

      const std::int32_t pageRows = countTable ? page.count : 0;
      EXPECT_EQ(d.Pages()[1].count, pageRows);
      EXPECT_EQ(d.GetPage(1), nullptr);
      EXPECT_EQ(d.DecompressRecord(6), nullptr);
      std::uint8_t buffer[64];
      EXPECT_EQ(d.DecompressPage(1, buffer, sizeof buffer), nullptr);
      for (std::int32_t n = 3; n < 3 + pageRows; ++n) EXPECT_EQ(d.LocateWord(n), nullptr) << n;
      // The pages around it read, and the search passes over it.
      EXPECT_EQ(RowText(d, 2), "banana");
      EXPECT_EQ(RowText(d, 3 + pageRows), "date");
      EXPECT_EQ(d.FindWord(u"date", 0, false), 3 + pageRows);
      EXPECT_EQ(d.FindWord(u"bandage", 0, false), 3 + pageRows);
    }
  }
}

TEST_F(HostilePageTest, ClaimsCostNoMoreMemoryThanARealPage) {
  // Every path that reads pages, in a child whose peak memory is measured:
  // before these claims were refused, the flipped bit cost a gigabyte and
  // all bits set four (the count by decompression cleared a buffer of the
  // largest claimed size).
  constexpr long kBoundKb = 64 * 1024;
  std::vector<HostilePage> pages = HostilePages();
  pages.push_back(
      {"a sound page at the ceiling", LongPage1(kMaxReadPageSize), RecordFault::None, kMaxReadPageSize, 3});
  for (const HostilePage& page : pages) {
    SCOPED_TRACE(page.name);
    const std::string withTable = WriteWith(page, true, "table.pdb");
    const std::string without = WriteWith(page, false, "pages.pdb");
    const std::optional<long> grown = PeakMemoryGrowthKb([&] {
      for (const std::string& path : {withTable, without}) {
        CDictionary d(Cp(1252));
        if (!d.Open(path)) continue;
        for (std::int32_t n = 0; n < d.GetWordCount(); ++n) {
          RowText(d, n);
          d.GetArticle(n);
        }
        d.FindWord(u"bandage", 0, false);
        d.FindWord(u"cherry", 0, true);
        for (std::int32_t r = 0; r < d.RecordCount(); ++r) d.DecompressRecord(r);
        std::vector<std::uint8_t> buffer(kMaxReadPageSize);
        d.DecompressPage(1, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
      }
    });
    ASSERT_TRUE(grown.has_value()) << "the child did not finish";
    EXPECT_LT(*grown, kBoundKb);
  }
}

TEST_F(HostilePageTest, APageUpToTheCeilingReads) {
  TestDictionary d = FruitDictionary();
  d.pages[1].record = LongPage1(kMaxReadPageSize);
  CDictionary dictionary(Cp(1252));
  ASSERT_TRUE(dictionary.Open(Write(d)));
  EXPECT_EQ(dictionary.CheckRecord(6).fault, RecordFault::None);
  std::uint32_t size = 0;
  ASSERT_NE(dictionary.GetPage(1, &size), nullptr);
  EXPECT_EQ(size, kMaxReadPageSize);
  EXPECT_EQ(RowText(dictionary, 3), "band");
  EXPECT_EQ(dictionary.GetArticle(3)->size(), kMaxReadPageSize - 26);
  EXPECT_EQ(RowText(dictionary, 5), "cherry");
  EXPECT_EQ(dictionary.FindWord(u"bandage", 0, false), 4);
}

// The reason CheckRecord gives, for the records a page can hold.
TEST_F(HostilePageTest, CheckRecordTellsWhyARecordIsNotDecoded) {
  Bytes badCrc = FruitPage1();
  badCrc[kOffsetFileCrc] ^= 1;
  const Bytes sound = FruitPage1();
  const std::uint32_t data = GetU32(sound, kOffsetCompressedSize);  // the literals
  const struct {
    const char* name;
    Bytes record;
    RecordFault fault;
    int method;
    std::uint32_t compressed;
    bool reads;
  } cases[] = {
      {"a sound page", sound, RecordFault::None, 4, data, true},
      {"a CRC that fails: decoded, then refused", badCrc, RecordFault::None, 4, data, false},
      {"an empty record", {}, RecordFault::NoEntry, 0, 0, false},
      {"a header cut short", {0x60, 0xEA, 0x00}, RecordFault::NoEntry, 0, 0, false},
      {"no ARJ header id", ToBytes(std::string("band\0x\0\0", 8)), RecordFault::NoEntry, 0, 0, false},
      {"an end-of-archive marker", {0x60, 0xEA, 0x00, 0x00}, RecordFault::NoEntry, 0, 0, false},
      {"a compressed size beyond the record: only what it holds counts",
       [&] {
         Bytes b = sound;
         PutU32(b, kOffsetCompressedSize, 1000);
         return b;
       }(),
       RecordFault::None, 4, data, true},
      {"over the ceiling", WithClaimedSize(sound, kMaxReadPageSize + 1), RecordFault::OverCeiling, 4, data,
       false},
      {"beyond the data", WithClaimedSize(sound, static_cast<std::uint32_t>(MostDecodedBytes(4, data) + 1)),
       RecordFault::BeyondCompressed, 4, data, false},
      {"as much as the data can decode to: decoded, then refused by its CRC",
       WithClaimedSize(sound, static_cast<std::uint32_t>(MostDecodedBytes(4, data))), RecordFault::None, 4,
       data, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestDictionary d = FruitDictionary();
    d.pages[1].record = c.record;
    d.counts = std::vector<std::uint16_t>{3, 0, 2};
    CDictionary dictionary(Cp(1252));
    ASSERT_TRUE(dictionary.Open(Write(d))) << dictionary.LastOpenErrorText();
    const RecordCheck check = dictionary.CheckRecord(6);
    EXPECT_EQ(check.fault, c.fault);
    EXPECT_EQ(check.method, c.method);
    EXPECT_EQ(check.compressedBytes, c.compressed);
    EXPECT_EQ(check.mostDecodable, MostDecodedBytes(c.method, c.compressed));
    EXPECT_EQ(dictionary.GetPage(1) != nullptr, c.reads);
  }
  // Records outside the list have no entry.
  CDictionary d(Cp(1252));
  ASSERT_TRUE(d.Open(Write(FruitDictionary())));
  for (const std::int32_t r : {-1, 8, INT32_MAX})
    EXPECT_EQ(d.CheckRecord(r).fault, RecordFault::NoEntry) << r;
  EXPECT_EQ(d.CheckRecord(0).fault, RecordFault::NoEntry);  // record 0 is the page index
}

// ---- the count table against what the pages can hold ----

// An open that leaves the pages' checks to the walk opens the file, and
// finishing the checks then gives the full open's answer (`opens`), whether
// a walk read every page (on one thread or several), only the first (a
// limit stopped it), or none.
void ExpectDeferredChecksAgree(const std::string& path, bool opens) {
  const struct {
    const char* name;
    bool walk;
    std::size_t limit;
    unsigned jobs;
  } walks[] = {
      {"no walk", false, 0, 1},
      {"every page, one thread", true, 0, 1},
      {"every page, four threads", true, 0, 4},
      {"stopped at the first hit", true, 1, 1},
  };
  for (const auto& w : walks) {
    SCOPED_TRACE(w.name);
    CDictionary dictionary(Cp(1252));
    ASSERT_TRUE(dictionary.Open(path, CDictionary::PageChecks::Deferred));
    EXPECT_TRUE(dictionary.PageChecksPending());
    if (w.walk) {
      SearchOptions options;
      options.strategy = SearchStrategy::Substring;
      const auto matcher = MakeHeadwordMatcher("", options, nullptr);
      SearchHeadwords(dictionary, *matcher, options.strategy, w.limit, {.jobs = w.jobs});
    }
    EXPECT_EQ(dictionary.FinishPageChecks(), opens);
    EXPECT_FALSE(dictionary.PageChecksPending());
    EXPECT_EQ(dictionary.IsOpen(), opens);
    EXPECT_EQ(dictionary.LastOpenError(), opens ? OpenError::None : OpenError::CountBeyondPage);
    // Nothing is pending any more.
    EXPECT_TRUE(dictionary.FinishPageChecks());
  }
}

TEST_F(HostilePageTest, ACountTableThePagesCannotHoldIsRefused) {
  // Page 2 is 37 bytes ("date\0a sweet fruit\0fig\0a soft fruit\0\0"):
  // room for 12 entries of 3 bytes.
  const Bytes page2 = MakePageContent(FruitDictionary().pages[2].entries);
  ASSERT_EQ(page2.size(), 37u);
  const struct {
    const char* name;
    std::vector<std::uint16_t> counts;
    std::optional<Bytes> page1;
    bool opens;
  } cases[] = {
      {"every count as many as the page holds", {3, 3, 2}, std::nullopt, true},
      {"a count of a third of the claimed size", {3, 3, 12}, std::nullopt, true},
      {"one more than a third", {3, 3, 13}, std::nullopt, false},
      {"the largest count", {3, 65535, 2}, std::nullopt, false},
      {"a count for an empty record", {3, 3, 2}, Bytes{}, false},
      {"no count for an empty record", {3, 0, 2}, Bytes{}, true},
      {"a count for data that decode to nothing", {3, 1, 2}, BuildEntryFor(1, Bytes(4, 0), {}, 64), false},
      {"within what the data can decode to",
       {3, 341, 2},
       BeyondItsData(4, {}, 5000, FastStream(std::vector<Item>(8, Lit(0)))),
       true},
      {"beyond what the data can decode to",
       {3, 342, 2},
       BeyondItsData(4, {}, 5000, FastStream(std::vector<Item>(8, Lit(0)))),
       false},
      // A damaged page: what it held cannot be known, so its count stands
      // and its rows have no text.
      {"a count for a header cut short", {3, 3, 2}, Bytes{0x60, 0xEA, 0x00}, true},
      {"a count for a flipped bit in the size", {3, 3, 2}, WithClaimedSize(FruitPage1(), 0x40003E6B), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestDictionary d = FruitDictionary();
    d.counts = c.counts;
    if (c.page1) d.pages[1].record = *c.page1;
    const std::string path = Write(d);
    CDictionary dictionary(Cp(1252));
    EXPECT_EQ(dictionary.Open(path), c.opens);
    EXPECT_EQ(dictionary.LastOpenError(), c.opens ? OpenError::None : OpenError::CountBeyondPage);
    if (!c.opens) {
      EXPECT_EQ(dictionary.LastOpenErrorText(),
                "the count table gives a page more entries than the page can hold");
    }
    ExpectDeferredChecksAgree(path, c.opens);
  }
}

// A large dictionary's pages are checked by several threads, each a run of
// its own: a count too large is found in any of the runs.
TEST_F(HostilePageTest, ACountTooLargeIsFoundOnAnyPageOfALargeDictionary) {
  constexpr std::size_t kPages = 3000;
  for (const std::optional<std::size_t> overfull :
       {std::optional<std::size_t>{}, std::optional<std::size_t>{0}, std::optional<std::size_t>{1499},
        std::optional<std::size_t>{kPages - 1}}) {
    SCOPED_TRACE(overfull ? std::to_string(*overfull) : "none");
    TestDictionary d;
    d.pages.assign(kPages, FixturePage{{{"w", "x"}}, {}});
    std::vector<std::uint16_t> counts(kPages, 1);
    // "w\0x\0\0" has room for one entry.
    if (overfull) counts[*overfull] = 2;
    d.counts = counts;
    const std::string path = Write(d);
    CDictionary dictionary(Cp(1252));
    EXPECT_EQ(dictionary.Open(path), !overfull);
    EXPECT_EQ(dictionary.LastOpenError(), overfull ? OpenError::CountBeyondPage : OpenError::None);
    if (!overfull) {
      EXPECT_EQ(dictionary.GetWordCount(), static_cast<std::int32_t>(kPages));
    }
    ExpectDeferredChecksAgree(path, !overfull);
  }
}

TEST_F(HostilePageTest, AFewBytesPresentNoMillionsOfEmptyRows) {
  // Empty page records whose counts say 65 535 each: a file of 136 bytes
  // for 65 535 rows, one of 1 324 bytes for six and a half million.
  for (const int pages : {1, 100}) {
    SCOPED_TRACE(pages);
    TestDictionary d;
    d.pageIndex = MakePageIndex(std::vector<std::string>(static_cast<std::size_t>(pages), "a"),
                                std::vector<std::uint16_t>(static_cast<std::size_t>(pages), 65535));
    d.pages.assign(static_cast<std::size_t>(pages), FixturePage{{}, Bytes{}});
    CDictionary dictionary(Cp(1252));
    EXPECT_FALSE(dictionary.Open(Write(d)));
    EXPECT_EQ(dictionary.LastOpenError(), OpenError::CountBeyondPage);
    EXPECT_EQ(dictionary.GetWordCount(), 0);
  }
}

}  // namespace
