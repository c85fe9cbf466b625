// Opening and closing a dictionary: what is accepted, every refusal with its
// reason, the page directory from the count table and from the pages
// themselves, the record operations and the display name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <functional>
#include <set>

#include "decompression/decompress.h"
#include "tests/dictionary_test_support.h"
#include "tests/support/entry_builder.h"

namespace {

// Tests opening and closing a CDictionary on files made for the purpose. A TestDictionary
// describes the contents, the support builders turn it into bytes, and Write or WriteFile puts
// these on disk and returns the path that Open takes. Tests of refusals patch the description, the
// record list or the finished bytes, then check LastOpenError and pass the object to ExpectClosed.
// Records 0 to 4 come before the pages, so page k is record 5 + k throughout. Page counts come
// from the count table in record 0 or, without one, from decompressing the pages, and both ways
// are checked against the same numbers.
class OpenTest : public DictionaryFileTest {};

// The state every closed dictionary shows, after Close or a failed Open.
void ExpectClosed(CDictionary& d) {
  EXPECT_FALSE(d.IsOpen());
  EXPECT_EQ(d.GetWordCount(), 0);
  EXPECT_EQ(d.GetName(), u"");
  EXPECT_EQ(d.GetPath(), "");
  EXPECT_TRUE(d.Pages().empty());
  EXPECT_TRUE(d.Cache().empty());
  EXPECT_EQ(d.RecordCount(), 0);
  EXPECT_FALSE(d.HasCollationTable());
  EXPECT_FALSE(d.HasCountTable());
  EXPECT_EQ(d.GetRecordSize(0), 0u);
  EXPECT_EQ(d.GetPage(0), nullptr);
  // The buffer starts with a visible letter so that a write by GetWordText would show: on a closed
  // dictionary it must return 0 and leave the buffer as it was, without even storing a NUL.
  char16_t text[8] = {u'x'};
  EXPECT_EQ(d.GetWordText(0, text, 8), 0);
  EXPECT_EQ(text[0], u'x');
  EXPECT_FALSE(d.GetArticle(0).has_value());
  // A closed dictionary answers 0 here, while an open one without headwords answers -1 for a text
  // it cannot find.
  EXPECT_EQ(d.FindWord(u"apple", 0, false), 0);
}

TEST_F(OpenTest, AcceptsADictionaryAndBuildsItsPageDirectory) {
  const std::string path = Write(FruitDictionary());
  CDictionary d(Cp(1252));
  ASSERT_TRUE(d.Open(path));
  EXPECT_EQ(d.LastOpenError(), OpenError::None);
  EXPECT_TRUE(d.IsOpen());
  EXPECT_EQ(d.GetName(), u"Fruit");
  EXPECT_EQ(d.GetPath(), path);
  // Five leading records and three pages make eight; that the word count below is also 8 is a
  // coincidence of this fixture.
  EXPECT_EQ(d.RecordCount(), 8);
  EXPECT_TRUE(d.HasCountTable());
  EXPECT_FALSE(d.HasCollationTable());
  EXPECT_EQ(d.GetWordCount(), 8);
  ASSERT_EQ(d.Pages().size(), 3u);
  // The cumulative figure includes the page's own count: 3, then 3 + 3 = 6, then 6 + 2 = 8. The
  // last one therefore equals GetWordCount.
  const struct {
    const char* firstWord;
    int count, cumulative;
  } expected[] = {{"apple", 3, 3}, {"band", 3, 6}, {"date", 2, 8}};
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_STREQ(d.Pages()[k].firstWord, expected[k].firstWord);
    EXPECT_EQ(d.Pages()[k].count, expected[k].count);
    EXPECT_EQ(d.Pages()[k].cumulative, expected[k].cumulative);
  }
  // Opening reads the count table and decompresses nothing.
  EXPECT_TRUE(d.Cache().empty());
  EXPECT_EQ(d.UseCounter(), 0);
}

// The creator decides whether a file is accepted, as the refusals below show; the type next to it
// must not, even when it is empty or holds bytes that are not text.
TEST_F(OpenTest, TheTypeIsNotExamined) {
  for (const char* type : {"Dict", "XXXX", "voca", "", "\xff\xff\xff\xff"}) {
    SCOPED_TRACE(type);
    TestDictionary dictionary = FruitDictionary();
    dictionary.type = type;
    CDictionary d(Cp(1252));
    EXPECT_TRUE(d.Open(Write(dictionary)));
    EXPECT_EQ(d.GetWordCount(), 8);
  }
}

// One fault each, and the reason the open gives for it.
TEST_F(OpenTest, RefusesEveryBrokenFileWithItsReason) {
  const Bytes good = MakeBytes(FruitDictionary());
  // Record 5 is the first page. Its offset is read from the untouched bytes so that the swap case
  // can still write it after the edited copy has lost it.
  const std::uint32_t pageOffset = GetDataOffset(good, 5);
  // Patches a copy of the finished file, so nothing recomputes offsets or counts around the fault
  // and the rest of the file stays as built.
  const auto edited = [&](const std::function<void(Bytes&)>& edit) {
    Bytes b = good;
    edit(b);
    return b;
  };
  // Cuts the record list before the file is written, so that the file is consistent apart from
  // having too few records. Five is the smallest number that opens.
  const auto withRecords = [&](std::size_t n) {
    BuiltDictionary built = BuildDictionary(FruitDictionary());
    built.file.records.resize(n);
    return WritePdb(built.file);
  };
  // Changes the description before building, so the offsets follow the new contents and only the
  // meaning of a record is wrong.
  const auto changed = [&](const std::function<void(TestDictionary&)>& change) {
    TestDictionary dictionary = FruitDictionary();
    change(dictionary);
    return MakeBytes(dictionary);
  };
  // Takes a std::string built with an explicit length, because the first words contain NULs at
  // which a plain C string would end.
  const auto asText = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
  // The sizes sit on the limits. The header takes 72 bytes, so 71 cut it short while 72 fail only
  // at the record list. The first words "apple", "band" and "date" with their NULs take 16 bytes:
  // 15 lose the last NUL, 11 hold two words only, and 19 leave three bytes, too many for no count
  // table and too few for one. An offset equal to the file size is allowed, so the case beyond the
  // end uses one more. Offsets that are all equal are in order, which leaves only the check
  // against the end to refuse them.
  const struct {
    const char* name;
    Bytes bytes;
    OpenError expected;
  } cases[] = {
      {"empty file", {}, OpenError::HeaderCutShort},
      {"71 bytes of header", Bytes(good.begin(), good.begin() + 71), OpenError::HeaderCutShort},
      {"creator in lower case", edited([](Bytes& b) { std::memcpy(&b[64], "voca", 4); }), OpenError::NotVoca},
      {"creator VOCB", edited([](Bytes& b) { b[67] = 'B'; }), OpenError::NotVoca},
      {"creator byte-swapped", edited([](Bytes& b) { std::memcpy(&b[64], "OVAC", 4); }), OpenError::NotVoca},
      {"header only", Bytes(good.begin(), good.begin() + 72), OpenError::RecordListCutShort},
      {"record count cut", Bytes(good.begin(), good.begin() + 77), OpenError::RecordListCutShort},
      {"record list one byte short",
       Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(RecordEntryOffset(8) - 1)),
       OpenError::RecordListCutShort},
      {"record count beyond the list", edited([](Bytes& b) { SetRecordCount(b, 0xFFFF); }),
       OpenError::RecordListCutShort},
      {"no records", withRecords(0), OpenError::TooFewRecords},
      {"four records", withRecords(4), OpenError::TooFewRecords},
      {"page offsets swapped", edited([&](Bytes& b) {
         SetDataOffset(b, 5, GetDataOffset(good, 6));
         SetDataOffset(b, 6, pageOffset);
       }),
       OpenError::OffsetsOutOfOrder},
      {"record 4 before record 3", edited([&](Bytes& b) { SetDataOffset(b, 4, GetDataOffset(good, 3) - 1); }),
       OpenError::OffsetsOutOfOrder},
      {"last offset one past the end",
       edited([&](Bytes& b) { SetDataOffset(b, 7, static_cast<std::uint32_t>(good.size() + 1)); }),
       OpenError::OffsetBeyondEnd},
      {"every offset far beyond the end", edited([](Bytes& b) {
         for (int i = 0; i < 8; ++i) SetDataOffset(b, i, 0xFFFFFFF0u);
       }),
       OpenError::OffsetBeyondEnd},
      {"record 0 begins with #",
       changed([](TestDictionary& d) { d.pages[0].entries[0].headword = "#apple"; }),
       OpenError::RecordZeroBeginsWithHash},
      {"record 0 is a lone #", changed([](TestDictionary& d) { d.pageIndex = Bytes{'#'}; }),
       OpenError::RecordZeroBeginsWithHash},
      {"last first word without its NUL",
       changed([&](TestDictionary& d) { d.pageIndex = asText(std::string("apple\0band\0date", 15)); }),
       OpenError::FirstWordsCutShort},
      {"first words for two of three pages",
       changed([&](TestDictionary& d) { d.pageIndex = asText(std::string("apple\0band\0", 11)); }),
       OpenError::FirstWordsCutShort},
      {"empty record 0", changed([](TestDictionary& d) { d.pageIndex = Bytes{}; }),
       OpenError::FirstWordsCutShort},
      {"three bytes after the first words", changed([&](TestDictionary& d) {
         d.pageIndex = asText(std::string("apple\0band\0date\0\0\0\0", 19));
       }),
       OpenError::CountTableOutsideRecord},
      {"count table one count short", changed([](TestDictionary& d) {
         d.pageIndex = MakePageIndex({"apple", "band", "date"}, {3, 3});
       }),
       OpenError::CountTableOutsideRecord},
      {"collation weight for NUL", changed([](TestDictionary& d) {
         d.collation = ByteOrderCollation();
         (*d.collation)[0] = 1;
       }),
       OpenError::CollationEntryZeroNotZero},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object for each case, so that a reason left over from the previous refusal cannot
    // satisfy the check.
    CDictionary d(Cp(1252));
    EXPECT_FALSE(d.Open(WriteFile(c.bytes)));
    EXPECT_EQ(d.LastOpenError(), c.expected) << OpenErrorMessage(d.LastOpenError());
    ExpectClosed(d);
  }
}

TEST_F(OpenTest, RefusesWhatIsNoReadableFile) {
  // On POSIX systems a directory can be opened for reading, so a successful open call is not
  // enough: the kind of file has to be checked as well.
  ASSERT_EQ(::mkdir(m_dir.File("folder.pdb").c_str(), 0755), 0);
  // A FIFO with no writer: the open must neither block nor read it.
  ASSERT_EQ(::mkfifo(m_dir.File("fifo.pdb").c_str(), 0644), 0);
  // A path that cannot be opened carries the system's own explanation after the colon, and the
  // empty path gives the same one as a missing file. The device /dev/null opens and reads as
  // empty, so without the check of the file kind it would be reported as a header cut short.
  const struct {
    std::string path;
    OpenError error;
    const char* text;
  } cases[] = {
      {m_dir.File("missing.pdb"), OpenError::CannotOpenFile,
       "cannot open the file: No such file or directory"},
      {std::string(), OpenError::CannotOpenFile, "cannot open the file: No such file or directory"},
      {m_dir.File("folder.pdb"), OpenError::NotRegularFile, "not a regular file"},
      {m_dir.File("fifo.pdb"), OpenError::NotRegularFile, "not a regular file"},
      {"/dev/null", OpenError::NotRegularFile, "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    CDictionary d(Cp(1252));
    EXPECT_FALSE(d.Open(c.path));
    EXPECT_EQ(d.LastOpenError(), c.error);
    // The text is compared as well as the code because the system's explanation is not part of the
    // OpenError value.
    EXPECT_EQ(d.LastOpenErrorText(), c.text);
    ExpectClosed(d);
  }
}

// The command-line tool prints these as one-line reasons.
TEST(OpenErrorMessageTest, EachReasonIsOneDistinctLine) {
  std::set<std::string> seen;
  // The loop relies on the enumerators being consecutive, with None first and OutOfMemory last. A
  // reason added after OutOfMemory is not covered until the bound moves.
  for (int e = static_cast<int>(OpenError::None); e <= static_cast<int>(OpenError::OutOfMemory); ++e) {
    const std::string message = OpenErrorMessage(static_cast<OpenError>(e));
    SCOPED_TRACE(message);
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(message.find('\n'), std::string::npos);
    // Inserting into a set reports false for a message already present, so two reasons that share
    // a wording fail here.
    EXPECT_TRUE(seen.insert(message).second);
  }
}

TEST_F(OpenTest, FiveRecordsOpenWithNoHeadwords) {
  // A description without pages still yields records 0 to 4, the fewest that Open accepts.
  TestDictionary empty;
  CDictionary d(Cp(1252));
  ASSERT_TRUE(d.Open(Write(empty)));
  EXPECT_EQ(d.RecordCount(), 5);
  EXPECT_TRUE(d.Pages().empty());
  EXPECT_EQ(d.GetWordCount(), 0);
  EXPECT_EQ(d.GetPage(0), nullptr);
  EXPECT_EQ(d.LocateWord(0), nullptr);
  EXPECT_FALSE(d.GetArticle(0).has_value());
  // The dictionary is open but has no row to offer, so the answer is -1 with and without wrap, not
  // the 0 that a closed one gives.
  EXPECT_EQ(d.FindWord(u"a", 0, false), -1);
  EXPECT_EQ(d.FindWord(u"a", 0, true), -1);
}

TEST_F(OpenTest, FiveRecordsOpenWhateverRecordZeroHolds) {
  // With no pages there is no count to read: bytes after the (no) first
  // words that would not hold a count table are no reason to refuse.
  for (std::size_t size : {3u, 4u, 5u, 9u}) {
    SCOPED_TRACE(size);
    TestDictionary empty;
    // The filler must not be '#', since a record 0 that begins with that character is refused for
    // a reason of its own.
    empty.pageIndex = Bytes(size, 'x');
    CDictionary d(Cp(1252));
    ASSERT_TRUE(d.Open(Write(empty)));
    EXPECT_EQ(d.GetWordCount(), 0);
  }
}

TEST_F(OpenTest, SixRecordsMakeOnePage) {
  TestDictionary one;
  // The second member of the page is left unset, so its record is built from the entries. An
  // explicit Bytes{} there would mean a record of no bytes instead.
  one.pages = {{{{"only", "the one entry"}, {"other", "and another"}}, {}}};
  CDictionary d(Cp(1252));
  ASSERT_TRUE(d.Open(Write(one)));
  EXPECT_EQ(d.RecordCount(), 6);
  ASSERT_EQ(d.Pages().size(), 1u);
  EXPECT_EQ(d.GetWordCount(), 2);
  // Rows are numbered from 0 across the whole dictionary, so row 1 is the second headword.
  EXPECT_EQ(RowText(d, 1), "other");
}

TEST_F(OpenTest, TheHeadwordTotalMayReachTheLargest32BitNumberButNotPassIt) {
  // 32 768 pages of 65 535 entries and one of 32 767 add up to 2^31 - 1.
  // Every page is the same small method 1 entry that claims room for 65 535
  // entries, which five bytes of data can decode to (its CRC fails, so it
  // reads as missing): the count table and the pages' headers are all the
  // open reads.
  const Bytes page = BuildEntryFor(1, Bytes(5, 0), {}, 3 * 65535);
  for (const std::uint16_t last : {std::uint16_t{32767}, std::uint16_t{32768}}) {
    SCOPED_TRACE(last);
    TestDictionary huge;
    // 32768 * 65535 is 2147450880. Adding 32767 gives 2147483647, the largest value of the signed
    // 32-bit total, and adding 32768 passes it by one.
    std::vector<std::uint16_t> counts(32768, 65535);
    counts.push_back(last);
    // The first words are all equal, which Open accepts: it does not ask them to rise from page to
    // page.
    huge.pageIndex = MakePageIndex(std::vector<std::string>(counts.size(), "a"), counts);
    huge.pages.assign(counts.size(), FixturePage{{}, page});
    CDictionary d(Cp(1252));
    const bool opened = d.Open(Write(huge));
    if (last == 32767) {
      ASSERT_TRUE(opened) << OpenErrorMessage(d.LastOpenError());
      EXPECT_EQ(d.GetWordCount(), INT32_MAX);
      // Index 32767 is the last of the full pages, so its cumulative count is the total without
      // the 32767 entries of the final page.
      EXPECT_EQ(d.Pages()[32767].cumulative, INT32_MAX - 32767);
      // Its page fails its CRC: the row exists but has no text.
      EXPECT_EQ(d.LocateWord(INT32_MAX - 1), nullptr);
    } else {
      EXPECT_FALSE(opened);
      EXPECT_EQ(d.LastOpenError(), OpenError::TooManyHeadwords);
      ExpectClosed(d);
    }
  }
}

// An open that leaves the page checks to the walk refuses what the full
// open refuses, for the same reason: a count that does not fit comes before
// a total too large, as the full open checks them.
TEST_F(OpenTest, ADeferredOpenRefusesATotalTooLargeForTheFullOpensReason) {
  const Bytes page = BuildEntryFor(1, Bytes(5, 0), {}, 3 * 65535);
  for (const bool emptyFirstPage : {false, true}) {
    SCOPED_TRACE(emptyFirstPage);
    TestDictionary huge;
    // One full page more than fits: 32769 * 65535 is 2147516415, above 2147483647, so the total is
    // too large whatever the first page holds.
    std::vector<std::uint16_t> counts(32769, 65535);
    huge.pageIndex = MakePageIndex(std::vector<std::string>(counts.size(), "a"), counts);
    huge.pages.assign(counts.size(), FixturePage{{}, page});
    // The count for page 0 stays 65535 while its record now has no bytes. The file then has two
    // faults, and the one that the full open meets first must be reported.
    if (emptyFirstPage) huge.pages[0].record = Bytes{};
    const std::string path = Write(huge);
    const OpenError expected = emptyFirstPage ? OpenError::CountBeyondPage : OpenError::TooManyHeadwords;
    // The same file is opened in both modes. A deferred open that looked only at the count table
    // would know just the total and give the wrong reason for the empty first page.
    for (const auto checks : {CDictionary::PageChecks::AtOpen, CDictionary::PageChecks::Deferred}) {
      CDictionary d(Cp(1252));
      EXPECT_FALSE(d.Open(path, checks));
      EXPECT_EQ(d.LastOpenError(), expected);
      // A refused open must not leave page checks waiting, since there are no pages left to walk.
      EXPECT_FALSE(d.PageChecksPending());
      ExpectClosed(d);
    }
  }
}

TEST_F(OpenTest, RecordThreeIsACollationTableFrom256Bytes) {
  // The case-blind table makes "APPLE" and "apple" equal; without a table
  // the byte order puts "APPLE" first.
  const struct {
    std::size_t size;
    bool table;
  } cases[] = {{0, false}, {255, false}, {256, true}, {300, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    TestDictionary dictionary = FruitDictionary();
    Bytes record3 = CaseBlindCollation();
    // Bytes past the first 256 are not part of the table.
    record3.resize(c.size, 0xFF);
    if (c.size > 0) dictionary.collation = record3;
    CDictionary d(Cp(1252));
    ASSERT_TRUE(d.Open(Write(dictionary)));
    EXPECT_EQ(d.HasCollationTable(), c.table);
    // The two comparisons show which order is in force: the words are equal exactly when the table
    // is used, and otherwise 'A' (0x41) sorts below 'a' (0x61).
    EXPECT_EQ(d.CompareWords("APPLE", "apple") == 0, c.table);
    EXPECT_EQ(d.CompareWords("APPLE", "apple") < 0, !c.table);
  }
}

TEST_F(OpenTest, RecordOperationsAnswerForRecordsOnly) {
  const Bytes bytes = MakeBytes(FruitDictionary());
  CDictionary d(Cp(1252));
  ASSERT_TRUE(d.Open(WriteFile(bytes)));
  // The expected contents are made from the entries alone, not read back through the dictionary,
  // so they check the decompression independently.
  const Bytes page0 = MakePageContent(FruitDictionary().pages[0].entries);
  const Bytes page2 = MakePageContent(FruitDictionary().pages[2].entries);

  EXPECT_EQ(d.GetRecordSize(-1), 0u);
  EXPECT_EQ(d.GetRecordSize(8), 0u);
  // A record stores no length of its own: its size is the next record's offset minus its own,
  // which also makes records with equal offsets empty.
  EXPECT_EQ(d.GetRecordSize(0), GetDataOffset(bytes, 1) - GetDataOffset(bytes, 0));
  EXPECT_EQ(d.GetRecordSize(1), 0u);  // records 1, 2, 3 and 4 are empty here
  EXPECT_EQ(d.GetRecordSize(5), GetDataOffset(bytes, 6) - GetDataOffset(bytes, 5));
  // The last record runs to the end of the file.
  EXPECT_EQ(d.GetRecordSize(7), bytes.size() - GetDataOffset(bytes, 7));
  EXPECT_EQ(d.GetRecordSize(7), LiteralEntry(page2).size());

  EXPECT_EQ(d.GetRecordUncompressedSize(5), page0.size());
  EXPECT_EQ(d.GetRecordUncompressedSize(7), page2.size());
  EXPECT_EQ(d.GetRecordUncompressedSize(0), 0u);  // no ARJ entry
  EXPECT_EQ(d.GetRecordUncompressedSize(-1), 0u);
  EXPECT_EQ(d.GetRecordUncompressedSize(8), 0u);

  // Starts at a wrong value so that the comparison below holds only if DecompressRecord really
  // stores the size.
  std::uint32_t size = 99;
  const auto record = d.DecompressRecord(5, &size);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(Bytes(record.get(), record.get() + size), page0);
  EXPECT_EQ(d.DecompressRecord(0), nullptr);
  EXPECT_EQ(d.DecompressRecord(-1), nullptr);
  EXPECT_EQ(d.DecompressRecord(8), nullptr);

  // DecompressPage counts pages, not records: page 2 is record 7. It fills the caller's buffer and
  // returns that same pointer, or null when there is no such page, as for 3, which would be record
  // 8.
  Bytes buffer(page2.size());
  EXPECT_EQ(d.DecompressPage(2, buffer.data(), static_cast<std::uint32_t>(buffer.size())), buffer.data());
  EXPECT_EQ(buffer, page2);
  EXPECT_EQ(d.DecompressPage(-1, buffer.data(), static_cast<std::uint32_t>(buffer.size())), nullptr);
  EXPECT_EQ(d.DecompressPage(3, buffer.data(), static_cast<std::uint32_t>(buffer.size())), nullptr);
}

TEST_F(OpenTest, TheCountTableStartsAtTheFirstEvenOffsetFromMPlus5) {
  // Record 0 by hand: the first words, bytes nobody reads (0xEE), then the
  // counts. Counts above 255 show they are read big-endian.
  const struct {
    std::vector<std::string> firstWords;
    std::size_t m, offset;
  } cases[] = {
      {{"ab"}, 3, 8}, {{"a", "b"}, 4, 10}, {{"ab", "c"}, 5, 10}, {{"abcde"}, 6, 12}, {{"abc", "de"}, 7, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    Bytes index;
    for (const std::string& word : c.firstWords) {
      index.insert(index.end(), word.begin(), word.end());
      index.push_back(0);
    }
    ASSERT_EQ(index.size(), c.m);
    index.resize(c.offset, 0xEE);
    TestDictionary dictionary;
    for (std::size_t k = 0; k < c.firstWords.size(); ++k) {
      // For page 0 the bytes 0x01 0x02 mean 258; read in the other order they would be 513.
      index.push_back(static_cast<std::uint8_t>(k + 1));  // count 0x0102, 0x0203, ...
      index.push_back(static_cast<std::uint8_t>(k + 2));
      // Long enough to hold counts above 255: 3 bytes an entry at least.
      dictionary.pages.push_back({{{c.firstWords[k], std::string(2000, 'x')}}, {}});
    }
    dictionary.pageIndex = index;
    CDictionary d(Cp(1252));
    ASSERT_TRUE(d.Open(Write(dictionary))) << OpenErrorMessage(d.LastOpenError());
    EXPECT_TRUE(d.HasCountTable());
    std::int32_t total = 0;
    for (std::size_t k = 0; k < c.firstWords.size(); ++k) {
      // Each page holds a single entry, so a count such as 258 can only have come from the table
      // and not from the page.
      const std::int32_t count = static_cast<std::int32_t>(((k + 1) << 8) | (k + 2));
      total += count;
      EXPECT_STREQ(d.Pages()[k].firstWord, c.firstWords[k].c_str());
      EXPECT_EQ(d.Pages()[k].count, count);
      EXPECT_EQ(d.Pages()[k].cumulative, total);
    }
    EXPECT_TRUE(d.Cache().empty());
  }
}

TEST_F(OpenTest, TwoBytesAfterTheFirstWordsMeanNoCountTable) {
  TestDictionary dictionary = FruitDictionary();
  // Two bytes that would read as a count of 0xFFFF if they were taken as one.
  dictionary.pageIndex = MakePageIndex({"apple", "band", "date"}, {});
  // Exactly two bytes may follow the first words without being a table; three are refused in the
  // test of broken files. The counts then have to come from the pages, which gives 2 for the last
  // one.
  dictionary.pageIndex->insert(dictionary.pageIndex->end(), {0xFF, 0xFF});
  CDictionary d(Cp(1252));
  ASSERT_TRUE(d.Open(Write(dictionary)));
  EXPECT_FALSE(d.HasCountTable());
  EXPECT_EQ(d.GetWordCount(), 8);
  EXPECT_EQ(d.Pages()[2].count, 2);
}

// Counts read from the table and counted in the pages agree, for pages
// compressed by arj with every method and for pages built here (method 0).
class CountAgreementTest : public DictionaryFileTest, public ::testing::WithParamInterface<int> {
 protected:
  // Methods 1 to 4 need the external arj program and method 0 does not. Skipping in SetUp keeps
  // the test body from running at all.
  void SetUp() override {
    if (GetParam() > 0 && !ArjAvailable())
      GTEST_SKIP() << kArjProgram << " is missing: install Debian's arj (scripts/test does)";
  }
};

TEST_P(CountAgreementTest, CountingThePagesGivesTheCountTablesNumbers) {
  // The counts add up to the 172 numbered entries. The running index next hands them out in order,
  // so row n of either dictionary is numbered entry n.
  const int perPage[] = {1, 7, 30, 2, 12, 120};
  const TestDictionary numbered = NumberedDictionary(1, 172);
  TestDictionary dictionary;
  std::size_t next = 0;
  for (const int n : perPage) {
    FixturePage page;
    for (int i = 0; i < n; ++i) page.entries.push_back(numbered.pages[0].entries[next++]);
    dictionary.pages.push_back(page);
  }
  dictionary.arjMethod = GetParam();
  const BuiltDictionary withTable = BuildDictionary(dictionary);
  ASSERT_TRUE(withTable) << withTable.error;
  // A page that arj stored without compressing would pass the comparisons below without ever
  // testing the method named by the parameter.
  EXPECT_TRUE(withTable.literalPages.empty()) << "arj stored a page";
  dictionary.countTable = false;
  const BuiltDictionary without = BuildDictionary(dictionary);
  ASSERT_TRUE(without) << without.error;

  CDictionary fromTable(Cp(1252)), fromPages(Cp(1252));
  // The files need different names because both dictionaries are open at the same time.
  ASSERT_TRUE(fromTable.Open(WriteFile(WritePdb(withTable.file), "table.pdb")));
  ASSERT_TRUE(fromPages.Open(WriteFile(WritePdb(without.file), "pages.pdb")));
  EXPECT_TRUE(fromTable.HasCountTable());
  EXPECT_FALSE(fromPages.HasCountTable());
  EXPECT_EQ(fromPages.GetWordCount(), 172);
  ASSERT_EQ(fromPages.Pages().size(), fromTable.Pages().size());
  for (std::size_t k = 0; k < fromTable.Pages().size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(fromPages.Pages()[k].count, perPage[k]);
    EXPECT_EQ(fromPages.Pages()[k].count, fromTable.Pages()[k].count);
    EXPECT_EQ(fromPages.Pages()[k].cumulative, fromTable.Pages()[k].cumulative);
  }
  // The count keeps nothing decompressed.
  EXPECT_TRUE(fromPages.Cache().empty());
  // ASSERT stops at the first wrong row: one wrong page count shifts the rows after it and would
  // otherwise repeat the same failure many times.
  for (std::int32_t n = 0; n < 172; ++n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(RowText(fromPages, n), numbered.pages[0].entries[static_cast<std::size_t>(n)].headword);
    ASSERT_EQ(RowText(fromTable, n), RowText(fromPages, n));
  }
}

// The suffixes are plain letters and digits, as GoogleTest requires of parameter names.
INSTANTIATE_TEST_SUITE_P(Methods, CountAgreementTest, ::testing::Values(0, 1, 2, 3, 4),
                         [](const ::testing::TestParamInfo<int>& method) {
                           return method.param == 0 ? std::string("Literals")
                                                    : "Arj" + std::to_string(method.param);
                         });

TEST_F(OpenTest, CountingThePagesTakesWhatEachPageReallyHolds) {
  const auto text = [](const char* s, std::size_t n) { return Bytes(s, s + n); };
  Bytes badCrc = LiteralEntry(MakePageContent({{"c", "x"}}));
  // Flips one bit of the stored checksum. The contents stay correct, so only the CRC check can
  // turn this page's count into 0.
  badCrc[kOffsetFileCrc] ^= 1;
  // An entry counts once its headword and its article both have their NUL, even if the article is
  // empty, as for "bb". The closing empty headword is not required: "d" and "e" count without it.
  // In the next page "g" has its headword but no article, so only "f" counts, and "ij" after "h"
  // lacks even the headword's NUL.
  const struct {
    const char* name;
    Bytes record;
    int count;
  } pages[] = {
      {"sound", LiteralEntry(MakePageContent({{"a", "1"}, {"b", "2"}, {"bb", ""}})), 3},
      {"CRC fails", badCrc, 0},
      {"no empty headword at its end", LiteralEntry(text("d\0x\0e\0y\0", 8)), 2},
      {"ends inside an entry", LiteralEntry(text("f\0x\0g\0", 6)), 1},
      {"ends inside a headword", LiteralEntry(text("h\0x\0ij", 6)), 1},
      {"only the empty headword", LiteralEntry(text("\0", 1)), 0},
      {"empty record", {}, 0},
      {"not an ARJ entry", text("k\0x\0\0", 5), 0},
      {"sound again", LiteralEntry(MakePageContent({{"m", "1"}, {"n", "2"}})), 2},
  };
  TestDictionary dictionary;
  dictionary.countTable = false;
  std::vector<std::string> firstWords;
  for (const auto& page : pages) {
    dictionary.pages.push_back({{}, page.record});
    firstWords.push_back(page.name);
  }
  // The page names serve as first words. They match nothing inside the pages, and the file still
  // opens, because the counting does not compare them.
  dictionary.firstWords = firstWords;
  CDictionary d(Cp(1252));
  ASSERT_TRUE(d.Open(Write(dictionary)));
  EXPECT_FALSE(d.HasCountTable());
  std::int32_t total = 0;
  for (std::size_t k = 0; k < std::size(pages); ++k) {
    SCOPED_TRACE(pages[k].name);
    total += pages[k].count;
    EXPECT_EQ(d.Pages()[k].count, pages[k].count);
    EXPECT_EQ(d.Pages()[k].cumulative, total);
  }
  // Rows after the damaged pages keep their own text.
  EXPECT_EQ(d.GetWordCount(), 9);
  const char* rows[] = {"a", "b", "bb", "d", "e", "f", "h", "m", "n"};
  // Pages with a count of 0 take up no row numbers, so "d" follows "bb" directly as row 3, and "m"
  // follows "h" as row 7.
  for (std::int32_t n = 0; n < 9; ++n) EXPECT_EQ(RowText(d, n), rows[n]) << n;
}

TEST_F(OpenTest, ARecordMayEndAtTheEndOfTheFile) {
  // The last page is an empty record whose data offset is the file size. It
  // holds nothing, so its count is 0 (a count for it is refused, see the
  // hostile page tests).
  TestDictionary dictionary = FruitDictionary();
  dictionary.pages.push_back({{{"grape", "a small fruit"}}, Bytes{}});
  // The counts are given by hand because the entry "grape" is there only to supply a first word;
  // its page has no bytes and can hold no entry.
  dictionary.counts = std::vector<std::uint16_t>{3, 3, 2, 0};
  const Bytes bytes = MakeBytes(dictionary);
  // Confirms the premise of the test: if the builder placed anything after the empty record, the
  // boundary would not be reached.
  ASSERT_EQ(GetDataOffset(bytes, 8), bytes.size());
  CDictionary d(Cp(1252));
  ASSERT_TRUE(d.Open(WriteFile(bytes)));
  EXPECT_EQ(d.GetRecordSize(8), 0u);
  EXPECT_EQ(d.GetWordCount(), 8);
  EXPECT_EQ(d.GetPage(3), nullptr);
  EXPECT_EQ(RowText(d, 7), "fig");
  EXPECT_EQ(d.FindWord(u"grape", 0, false), 0);  // past the last row
}

TEST_F(OpenTest, CloseEmptiesTheDictionaryAndASecondCloseDoesNothing) {
  CDictionary d(Cp(1252));
  ASSERT_TRUE(d.Open(Write(FruitDictionary())));
  // Puts a decompressed page into the cache first, so that Close has something to drop.
  ASSERT_NE(d.GetPage(0), nullptr);
  d.Close();
  ExpectClosed(d);
  d.Close();
  ExpectClosed(d);
}

TEST_F(OpenTest, OpeningAnotherFileClosesTheFirstWhetherOrNotItOpens) {
  TestDictionary second = FruitDictionary();
  second.name = "Second";
  // Removing the last page takes "date" and "fig" with it and leaves six words in two pages.
  second.pages.pop_back();
  const std::string first = Write(FruitDictionary(), "first.pdb");
  const std::string other = Write(second, "second.pdb");
  CDictionary d(Cp(1252));
  ASSERT_TRUE(d.Open(first));
  // Caches page 2, a page that the second dictionary does not have, so one that survived the
  // change of file would be wrong there.
  ASSERT_NE(d.GetPage(2), nullptr);
  ASSERT_TRUE(d.Open(other));
  EXPECT_EQ(d.GetName(), u"Second");
  EXPECT_EQ(d.GetPath(), other);
  EXPECT_EQ(d.GetWordCount(), 6);
  // The first dictionary's pages went with it.
  EXPECT_TRUE(d.Cache().empty());
  // A failed open does not fall back to the dictionary that was open before: it is closed first,
  // whatever becomes of the new file.
  EXPECT_FALSE(d.Open(m_dir.File("missing.pdb")));
  ExpectClosed(d);
  // And a failed open does not stand in the way of the next.
  EXPECT_TRUE(d.Open(first));
  EXPECT_EQ(d.LastOpenError(), OpenError::None);
  EXPECT_EQ(d.GetWordCount(), 8);
}

TEST_F(OpenTest, TheDisplayNameIsTheNameFieldUpToItsNul) {
  // The name ends at the first NUL or after 32 bytes, so a field filled to the last byte needs no
  // NUL. The limit is in bytes, before decoding: in code page 932 four bytes make two characters.
  // A byte that the code page does not define becomes U+FFFD.
  const struct {
    const char* name;
    std::string field;  // the first 32 bytes are stored
    int codePage;
    std::u16string expected;
  } cases[] = {
      {"31 characters", std::string(31, 'n'), 1252, std::u16string(31, u'n')},
      {"32 bytes, no NUL", std::string(31, 'n') + "X", 1252, std::u16string(31, u'n') + u"X"},
      {"empty", "", 1252, u""},
      {"NUL inside", std::string("ab\0cd", 5), 1252, u"ab"},
      {"cp1251", "\xD1\xEB\xEE\xE2\xE0\xF0\xFC", 1251, u"Словарь"},
      {"32 Cyrillic bytes", std::string(32, '\xDF'), 1251, std::u16string(32, u'Я')},
      {"cp1252 high bytes", "Caf\xE9 \x80", 1252, u"Café €"},
      {"cp932", "\x93\xFA\x96\x7B", 932, u"日本"},
      {"undefined byte", "a\x81", 1252, u"a\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestDictionary dictionary = FruitDictionary();
    dictionary.name = c.field;
    const Bytes bytes = MakeBytes(dictionary);
    // DisplayName works from the header alone, with no dictionary opened, and has to agree with
    // the name that Open stores.
    EXPECT_EQ(CDictionary::DisplayName(ParsePdbHeader(bytes.data()), Cp(c.codePage)), c.expected);
    CDictionary d(Cp(c.codePage));
    ASSERT_TRUE(d.Open(WriteFile(bytes)));
    EXPECT_EQ(d.GetName(), c.expected);
  }
}

}  // namespace
