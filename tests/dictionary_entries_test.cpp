// The page cache and entry access: use stamps and eviction order, rows to
// pages, headwords as UTF-16 and as bytes within a capacity, articles with
// CR LF line breaks, and rows whose page is missing or damaged.
#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>
#include <utility>

#include "tests/dictionary_test_support.h"
#include "tests/support/entry_builder.h"

namespace {

class CacheTest : public DictionaryFileTest {
 protected:
  // The cache as (record, stamp) pairs, in its own order.
  static std::vector<std::pair<int, std::int64_t>> Contents(const CDictionary& d) {
    std::vector<std::pair<int, std::int64_t>> out;
    for (const PageCacheEntry& entry : d.Cache()) out.emplace_back(entry.record, entry.stamp);
    return out;
  }
};

using Stamps = std::vector<std::pair<int, std::int64_t>>;

// Stamps must keep ordering uses beyond 2^31 page accesses.
static_assert(std::is_same_v<decltype(PageCacheEntry::stamp), std::int64_t>);
static_assert(std::is_same_v<decltype(std::declval<CDictionary>().UseCounter()), std::int64_t>);

TEST_F(CacheTest, StampsAndEvictionFollowTheLeastRecentlyUsedPage) {
  const std::string path = Write(NumberedDictionary(6, 4));
  CDictionary d(Cp(1252));
  ASSERT_TRUE(d.Open(path));
  const std::uint8_t* page1 = nullptr;
  for (std::int32_t k = 0; k < 3; ++k) {
    const std::uint8_t* content = d.GetPage(k);
    ASSERT_NE(content, nullptr);
    if (k == 1) page1 = content;
  }
  EXPECT_EQ(Contents(d), (Stamps{{5, 0}, {6, 1}, {7, 2}}));
  EXPECT_EQ(d.UseCounter(), 3);

  // Page 3 evicts page 0, the least recently used; the others keep their
  // order and place.
  ASSERT_NE(d.GetPage(3), nullptr);
  EXPECT_EQ(Contents(d), (Stamps{{6, 1}, {7, 2}, {8, 3}}));

  // A hit takes a new stamp and hands out the same content.
  EXPECT_EQ(d.GetPage(1), page1);
  EXPECT_EQ(Contents(d), (Stamps{{6, 4}, {7, 2}, {8, 3}}));

  // Page 4 now evicts page 2, not page 1.
  ASSERT_NE(d.GetPage(4), nullptr);
  EXPECT_EQ(Contents(d), (Stamps{{6, 4}, {8, 3}, {9, 5}}));
  EXPECT_EQ(d.UseCounter(), 6);
  EXPECT_STREQ(reinterpret_cast<const char*>(page1), "w00004");

  // The counter goes on across Close and Open.
  d.Close();
  EXPECT_TRUE(d.Cache().empty());
  EXPECT_EQ(d.UseCounter(), 6);
  ASSERT_TRUE(d.Open(path));
  ASSERT_NE(d.GetPage(2), nullptr);
  EXPECT_EQ(Contents(d), (Stamps{{7, 6}}));
}

TEST_F(CacheTest, RowAccessGoesThroughTheCacheOfPageRecords) {
  CDictionary d(Cp(1252));
  ASSERT_TRUE(d.Open(Write(NumberedDictionary(6, 4))));
  // Neighbouring rows share one page: one miss, then hits.
  for (std::int32_t n = 8; n < 12; ++n) EXPECT_EQ(RowText(d, n), NumberedWord(n));
  EXPECT_EQ(Contents(d), (Stamps{{7, 3}}));
  EXPECT_EQ(d.UseCounter(), 4);
  ASSERT_TRUE(d.GetArticle(23).has_value());
  EXPECT_EQ(Contents(d), (Stamps{{7, 3}, {10, 4}}));
}

TEST_F(CacheTest, PagesOutsideTheDictionaryAreNoAccess) {
  CDictionary d(Cp(1252));
  ASSERT_TRUE(d.Open(Write(NumberedDictionary(2, 4))));
  ASSERT_NE(d.GetPage(0), nullptr);
  for (const std::int32_t k : {-6, -5, -1, 2, 3, INT32_MAX, INT32_MIN}) {
    SCOPED_TRACE(k);
    std::uint32_t size = 7;
    EXPECT_EQ(d.GetPage(k, &size), nullptr);
    EXPECT_EQ(size, 0u);
  }
  EXPECT_EQ(Contents(d), (Stamps{{5, 0}}));
  EXPECT_EQ(d.UseCounter(), 1);
}

TEST_F(CacheTest, APageThatFailsIsCachedWithoutContent) {
  TestDictionary dictionary = NumberedDictionary(3, 2);
  Bytes damaged = LiteralEntry(MakePageContent(dictionary.pages[1].entries));
  damaged.back() ^= 0x40;  // the last literal: the CRC no longer matches
  dictionary.pages[1].record = damaged;
  CDictionary d(Cp(1252));
  ASSERT_TRUE(d.Open(Write(dictionary)));
  EXPECT_EQ(d.GetPage(1), nullptr);
  ASSERT_EQ(d.Cache().size(), 1u);
  EXPECT_EQ(d.Cache()[0].record, 6);
  EXPECT_EQ(d.Cache()[0].data, nullptr);
  // Asking again is a hit on the empty entry.
  EXPECT_EQ(d.GetPage(1), nullptr);
  EXPECT_EQ(Contents(d), (Stamps{{6, 1}}));
  // Its rows have no text; the other pages' rows do.
  EXPECT_EQ(d.LocateWord(2), nullptr);
  EXPECT_EQ(d.LocateWord(3), nullptr);
  EXPECT_FALSE(d.GetArticle(2).has_value());
  EXPECT_EQ(RowText(d, 1), "w00001");
  EXPECT_EQ(RowText(d, 4), "w00004");
}

TEST_F(CacheTest, APageThatFailedIsNotDecodedAgainWhileOpen) {
  // Page 1 fails its CRC. The file is mended under the open dictionary
  // after the page has failed once and left the cache: the page stays
  // missing, since it is not decoded again (a search passing over damaged
  // pages, or the list showing their rows, would decode them at every
  // turn), until the file is opened again.
  TestDictionary dictionary = NumberedDictionary(5, 2);
  const Bytes sound = LiteralEntry(MakePageContent(dictionary.pages[1].entries));
  Bytes damaged = sound;
  damaged[kOffsetFileCrc] ^= 1;
  dictionary.pages[1].record = damaged;
  Bytes file = MakeBytes(dictionary);
  const std::string path = WriteFile(file);
  CDictionary d(Cp(1252));
  ASSERT_TRUE(d.Open(path));
  EXPECT_EQ(d.GetPage(1), nullptr);
  for (const int k : {0, 2, 3}) ASSERT_NE(d.GetPage(k), nullptr);
  ASSERT_EQ(Contents(d), (Stamps{{5, 1}, {7, 2}, {8, 3}}));

  const std::size_t at = GetDataOffset(file, 6) + kOffsetFileCrc;
  file[at] = sound[kOffsetFileCrc];
  {
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fseek(f, static_cast<long>(at), SEEK_SET), 0);
    ASSERT_EQ(std::fputc(file[at], f), file[at]);
    ASSERT_EQ(std::fclose(f), 0);
  }
  EXPECT_EQ(d.GetPage(1), nullptr);
  EXPECT_EQ(RowText(d, 2), "");
  EXPECT_EQ(d.FindWord(u"w00002", 0, false), 4);

  ASSERT_TRUE(d.Open(path));
  EXPECT_NE(d.GetPage(1), nullptr);
  EXPECT_EQ(RowText(d, 2), "w00002");
}

TEST_F(CacheTest, GetPageGivesTheContentAndItsSize) {
  const TestDictionary dictionary = NumberedDictionary(2, 3);
  CDictionary d(Cp(1252));
  ASSERT_TRUE(d.Open(Write(dictionary)));
  const Bytes expected = MakePageContent(dictionary.pages[1].entries);
  std::uint32_t size = 0;
  const std::uint8_t* content = d.GetPage(1, &size);
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(Bytes(content, content + size), expected);
}

class EntryTest : public DictionaryFileTest {};

TEST_F(EntryTest, RowsRunOverPagesInOrderWhateverTheirSize) {
  // Pages of 2, 0, 0, 3, 0 and 1 entries: the rows skip the empty pages.
  TestDictionary dictionary;
  const std::vector<std::vector<DictEntry>> pages = {
      {{"a", "1"}, {"b", "2"}}, {}, {}, {{"c", "3"}, {"d", "4"}, {"e", "5"}}, {}, {{"f", "6"}}};
  for (const auto& entries : pages) dictionary.pages.push_back({entries, {}});
  dictionary.firstWords = std::vector<std::string>{"a", "b", "b", "c", "e", "f"};
  CDictionary d(Cp(1252));
  ASSERT_TRUE(d.Open(Write(dictionary)));
  ASSERT_EQ(d.GetWordCount(), 6);
  const struct {
    std::int32_t row;
    const char* text;
    int record;
  } rows[] = {{0, "a", 5}, {1, "b", 5}, {2, "c", 8}, {3, "d", 8}, {4, "e", 8}, {5, "f", 10}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.row);
    EXPECT_EQ(RowText(d, r.row), r.text);
    // The page the row lives in is the one used last.
    ASSERT_FALSE(d.Cache().empty());
    EXPECT_EQ(d.Cache().back().record, r.record);
  }
}

TEST_F(EntryTest, EveryRowOfALargerDictionaryInAnyOrder) {
  CDictionary d(Cp(1252));
  ASSERT_TRUE(d.Open(Write(NumberedDictionary(40, 7))));
  ASSERT_EQ(d.GetWordCount(), 280);
  // Backwards and by strides, so that the cache evicts all the time.
  for (std::int32_t n = 279; n >= 0; --n) {
    ASSERT_EQ(RowText(d, n), NumberedWord(n));
    const std::int32_t other = (n * 37) % 280;
    ASSERT_EQ(RowText(d, other), NumberedWord(other));
  }
  // The first entry of page 1 is its count-of-page-0th row.
  EXPECT_STREQ(d.LocateWord(7), "w00007");
  EXPECT_STREQ(d.LocateWord(7) + 7, "article of w00007: the numbered word, the numbered word");
}

TEST_F(EntryTest, GetWordTextNeedsRoomForTheWholeHeadwordAndItsNul) {
  TestDictionary dictionary = FruitDictionary();
  dictionary.pages.push_back({{{"g\x93\xFA\x96\x7B", "a word in cp932"}}, {}});
  const std::string path = Write(dictionary);
  CDictionary d(Cp(932));
  ASSERT_TRUE(d.Open(path));
  const struct {
    std::int32_t row;
    int capacity;
    int result;
    std::u16string text;  // what the buffer holds up to its NUL
  } cases[] = {
      {4, 8, 7, u"bandage"},                         // capacity - 1 units: fits
      {4, 7, 0, u""},                                // one unit short: not cut, empty
      {4, 1, 0, u""},                                // room for the NUL only
      {4, 100, 7, u"bandage"}, {8, 4, 3, u"g日本"},  // five bytes, three units: capacity counts units
      {8, 3, 0, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.row << " in " << c.capacity);
    std::vector<char16_t> buffer(static_cast<std::size_t>(c.capacity) + 4, u'#');
    EXPECT_EQ(d.GetWordText(c.row, buffer.data(), c.capacity), c.result);
    EXPECT_EQ(std::u16string(buffer.data(), c.text.size()), c.text);
    EXPECT_EQ(buffer[c.text.size()], u'\0');
    // Nothing is written beyond the capacity.
    for (std::size_t i = static_cast<std::size_t>(c.capacity); i < buffer.size(); ++i)
      EXPECT_EQ(buffer[i], u'#');
  }
}

TEST_F(EntryTest, RowsThatAreNoHeadwordLeaveTheBufferAlone) {
  const std::string path = Write(FruitDictionary());
  CDictionary d(Cp(1252));
  const auto expectUntouched = [&](std::int32_t row, int capacity) {
    SCOPED_TRACE(testing::Message() << "row " << row << ", capacity " << capacity);
    char16_t text[8];
    std::fill(std::begin(text), std::end(text), u'#');
    EXPECT_EQ(d.GetWordText(row, text, capacity), 0);
    char bytes[8];
    std::memset(bytes, '#', sizeof bytes);
    EXPECT_EQ(d.GetWordBytes(row, bytes, capacity), 0);
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(text[i], u'#');
      EXPECT_EQ(bytes[i], '#');
    }
    if (capacity == 0) return;
    EXPECT_FALSE(d.GetArticle(row).has_value());
    EXPECT_EQ(d.LocateWord(row), nullptr);
  };
  expectUntouched(0, 8);  // no dictionary open
  ASSERT_TRUE(d.Open(path));
  for (const std::int32_t row : {-1, 8, 9, INT32_MAX, INT32_MIN}) expectUntouched(row, 8);
  expectUntouched(0, 0);  // a headword, but no room at all
}

TEST_F(EntryTest, GetWordBytesIsABoundedCopy) {
  TestDictionary dictionary;
  const std::string long70 = "l" + std::string(69, 'x');
  const std::string long64 = "m" + std::string(63, 'y');
  dictionary.pages = {{{{"fig", "f"}, {long70, "seventy bytes"}, {long64, "sixty-four bytes"}}, {}}};
  CDictionary d(Cp(1252));
  ASSERT_TRUE(d.Open(Write(dictionary)));
  const struct {
    std::int32_t row;
    int capacity;
    int result;
    std::string copied;  // the bytes the buffer starts with
  } cases[] = {
      {0, 10, 3, "fig"},
      {0, 3, 3, "fig"},  // fills the buffer, no NUL
      {1, 64, 64, long70.substr(0, 64)},
      {2, 64, 64, long64},
      {2, 65, 64, long64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.row << " in " << c.capacity);
    std::string buffer(static_cast<std::size_t>(c.capacity) + 4, '#');
    EXPECT_EQ(d.GetWordBytes(c.row, buffer.data(), c.capacity), c.result);
    EXPECT_EQ(buffer.substr(0, c.copied.size()), c.copied);
    // The rest of the capacity is NULs, and nothing beyond it is written.
    for (std::size_t i = c.copied.size(); i < static_cast<std::size_t>(c.capacity); ++i)
      EXPECT_EQ(buffer[i], '\0');
    EXPECT_EQ(buffer.substr(static_cast<std::size_t>(c.capacity)), "####");
  }
}

TEST_F(EntryTest, ArticlesGetCrLfLineBreaks) {
  const struct {
    std::string article;
    std::u16string expected;
  } cases[] = {
      {"\nbegins with a line break", u"\r\nbegins with a line break"},
      {"a\r\nb", u"a\r\nb"},
      {"a\n\nb", u"a\r\n\r\nb"},
      {"a\n\rb", u"a\r\n\rb"},
      {"", u""},
      {"ends\n", u"ends\r\n"},
      {"\n", u"\r\n"},
      {"\r\n", u"\r\n"},
      {"\r\r\n", u"\r\r\n"},
      {"a\rb", u"a\rb"},
      {"\n\n\n", u"\r\n\r\n\r\n"},
      {"one\ntwo\r\nthree\n\r\nfour", u"one\r\ntwo\r\nthree\r\n\r\nfour"},
      {"caf\xE9 \x80", u"café €"},
  };
  TestDictionary dictionary;
  FixturePage page;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    page.entries.push_back({std::to_string(100 + i), cases[i].article});
  dictionary.pages = {page};
  CDictionary d(Cp(1252));
  ASSERT_TRUE(d.Open(Write(dictionary)));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const auto article = d.GetArticle(static_cast<std::int32_t>(i));
    ASSERT_TRUE(article.has_value());
    EXPECT_EQ(*article, cases[i].expected);
  }
}

TEST_F(EntryTest, HeadwordsAndArticlesComeOutOfTheirCodePage) {
  TestDictionary dictionary;
  // "слово" / "при\nвет" in windows-1251.
  dictionary.pages = {{{{"\xF1\xEB\xEE\xE2\xEE", "\xEF\xF0\xE8\n\xE2\xE5\xF2"}}, {}}};
  const std::string path = Write(dictionary);
  CDictionary d(Cp(1251));
  ASSERT_TRUE(d.Open(path));
  EXPECT_EQ(RowText(d, 0), "слово");
  EXPECT_EQ(d.GetArticle(0), u"при\r\nвет");
  // The same bytes in another code page give other text.
  d.SetCodePage(Cp(1252));
  EXPECT_EQ(RowText(d, 0), "ñëîâî");
}

TEST_F(EntryTest, RowsAPageLacksHaveNoText) {
  const auto text = [](const char* s, std::size_t n) { return Bytes(s, s + n); };
  TestDictionary dictionary;
  dictionary.pages = {
      // The count table claims 5 entries; the page holds 3 (in 21 bytes,
      // room enough for 5).
      {{{"a", "one"}, {"b", "two"}, {"c", "three"}}, {}},
      // The count table claims 1 entry; the page holds 3: only the first is a row.
      {{{"d", "4"}, {"dd", "5"}, {"ddd", "6"}}, {}},
      // Claims 3; the content ends after two entries and half a headword,
      // with no empty headword.
      {{}, LiteralEntry(text("e\0x\0f\0y\0gg", 10))},
      {{{"h", "8"}}, {}},
  };
  dictionary.firstWords = std::vector<std::string>{"a", "d", "e", "h"};
  dictionary.counts = std::vector<std::uint16_t>{5, 1, 3, 1};
  CDictionary d(Cp(1252));
  ASSERT_TRUE(d.Open(Write(dictionary)));
  ASSERT_EQ(d.GetWordCount(), 10);
  const struct {
    std::int32_t row;
    const char* headword;  // none: the row has no text
    const char16_t* article;
  } rows[] = {
      {0, "a", u"one"}, {1, "b", u"two"}, {2, "c", u"three"}, {3, nullptr, nullptr}, {4, nullptr, nullptr},
      {5, "d", u"4"},   {6, "e", u"x"},   {7, "f", u"y"},     {8, nullptr, nullptr}, {9, "h", u"8"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.row);
    if (r.headword == nullptr) {
      EXPECT_EQ(d.LocateWord(r.row), nullptr);
      EXPECT_FALSE(d.GetArticle(r.row).has_value());
      char bytes[4] = {'#', '#', '#', '#'};
      EXPECT_EQ(d.GetWordBytes(r.row, bytes, 4), 0);
      EXPECT_EQ(bytes[0], '#');
      continue;
    }
    EXPECT_EQ(RowText(d, r.row), r.headword);
    EXPECT_EQ(d.GetArticle(r.row), std::u16string(r.article));
  }
}

}  // namespace
