// Collation and the nearest-entry search: the file's comparison with and
// without a collation table, and FindWord's cases in byte order, under a
// case-blind table, under a table that orders unlike the bytes, and in a
// windows-1251 dictionary.
#include <gtest/gtest.h>

#include "dictionary/collation_table.h"
#include "tests/dictionary_test_support.h"
#include "tests/support/code_writers.h"
#include "tests/support/entry_builder.h"

namespace {

int Sign(int v) { return (v > 0) - (v < 0); }

struct FindCase {
  const char* name;
  std::u16string text;
  std::int32_t start;
  bool wrap;
  std::int32_t expected;
};

void ExpectFinds(CDictionary& d, const std::vector<FindCase>& cases) {
  for (const FindCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " (start " << c.start << (c.wrap ? ", wrap)" : ")"));
    EXPECT_EQ(d.FindWord(c.text, c.start, c.wrap), c.expected);
  }
}

class SearchTest : public DictionaryFileTest {};

// The file's comparison, which the builder sorts by and the search
// compares by.
TEST(CollationTest, WithoutATableBytesCompareUnsigned) {
  const struct {
    const char* key;
    const char* word;
    int whole;      // sign of CompareUnderCollation
    std::size_t n;  // and of CompareUnderCollationN over n bytes
    int prefix;
  } cases[] = {
      {"band", "band", 0, 4, 0},      {"ban", "band", -1, 3, 0},  // a key that begins the word sorts first
      {"bandage", "band", 1, 4, 0},                               // a word that begins the key sorts first
      {"apple", "apricot", -1, 2, 0}, {"apple", "apricot", -1, 3, -1},
      {"Apple", "apple", -1, 5, -1},  // no folding of letter case
      {"\xE9t\xE9", "zoo", 1, 1, 1},  // bytes above 127 after ASCII
      {"abc", "xyz", -1, 0, 0},       // nothing compared
      {"ab", "abc", -1, 10, -1},      // n beyond both strings
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.key << " / " << c.word);
    EXPECT_EQ(Sign(CompareUnderCollation(nullptr, c.key, c.word)), c.whole);
    EXPECT_EQ(Sign(CompareUnderCollationN(nullptr, c.key, c.word, c.n)), c.prefix);
  }
}

TEST(CollationTest, WithATableTheWeightsDecide) {
  Bytes table = CaseBlindCollation();
  table['|'] = 0;  // ends a key like its NUL
  const struct {
    const char* key;
    const char* word;
    int whole;
    std::size_t n;
    int prefix;
  } cases[] = {
      {"band", "BAND", 0, 4, 0},
      {"Ban", "band", -1, 3, 0},
      {"BANDAGE", "band", 1, 5, 1},
      {"band|zzz", "band", 0, 8, 0},  // the key ends at '|'
      {"band|zzz", "bandage", -1, 8, -1},
      {"|", "anything", -1, 1, -1},  // a key that ends at once sorts
                                     // first
      {"apple", "APRICOT", -1, 2, 0},
      {"apple", "APRICOT", -1, 3, -1},
      {"x", "y", -1, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.key << " / " << c.word);
    EXPECT_EQ(Sign(CompareUnderCollation(table.data(), c.key, c.word)), c.whole);
    EXPECT_EQ(Sign(CompareUnderCollationN(table.data(), c.key, c.word, c.n)), c.prefix);
  }
  // The result is the difference of the weights where the walk stopped.
  EXPECT_EQ(CompareUnderCollation(table.data(), "ab", "ad"), 'B' - 'D');
  EXPECT_EQ(CompareUnderCollation(table.data(), "ab", "abc"), -'C');
  EXPECT_EQ(CompareUnderCollationN(table.data(), "ab", "abc", 3), -'C');
}

// The cases of the search in byte order, on the fruit dictionary:
//   rows  0 apple  1 apricot  2 banana | 3 band  4 bandage  5 cherry | 6 date  7 fig
std::vector<FindCase> FruitCases() {
  return {
      {"empty text", u"", 3, false, 0},
      {"the start row begins with the key", u"ban", 3, false, 3},
      {"the start row begins with the key, earlier rows too", u"ban", 4, false, 4},
      {"the start row is the key", u"cherry", 5, true, 5},
      {"a headword", u"cherry", 0, false, 5},
      {"a prefix", u"ch", 0, false, 5},
      {"no headword: the next one", u"apq", 0, false, 1},
      {"a prefix of a later row", u"bana", 0, false, 2},
      {"no headword, past a page's end", u"banb", 0, false, 3},
      {"no headword, within a page", u"banz", 0, false, 5},
      {"the first word of the next page", u"band", 0, false, 3},
      {"the first word of the last page", u"date", 1, false, 6},
      {"the last headword", u"fig", 0, false, 7},
      {"after the last headword", u"zebra", 0, false, 0},
      {"after the last headword, from the last row", u"zebra", 7, false, 0},
      {"between the last two", u"e", 2, false, 7},
      {"the first headword from another row", u"apple", 4, false, -1},
      {"the first headword from another row, wrap", u"apple", 4, true, -1},
      {"the first headword from row 0", u"apple", 0, false, 0},
      {"before the first headword", u"aardvark", 0, false, -1},
      {"before the first headword, wrap", u"aardvark", 3, true, -1},
      {"before the start row", u"banana", 5, false, -1},
      {"before the start row, wrap", u"banana", 5, true, 2},
      {"before the start row, no headword, wrap", u"bandaid", 7, true, 5},
      {"upper case sorts before lower", u"Cherry", 0, false, -1},
      {"a start before the first row", u"band", -1, false, 3},
      {"a start past the last row", u"band", 8, false, -1},
      {"a start past the last row, wrap", u"band", 8, true, 3},
      {"a start far past the last row, wrap", u"date", INT32_MAX, true, 6},
  };
}

TEST_F(SearchTest, FindsTheNearestEntryInByteOrder) {
  CDictionary d(Cp(1252));
  ASSERT_TRUE(d.Open(Write(FruitDictionary())));
  ExpectFinds(d, FruitCases());
}

TEST_F(SearchTest, ATableOfTheByteOrderFindsTheSame) {
  TestDictionary dictionary = FruitDictionary();
  dictionary.collation = ByteOrderCollation();
  CDictionary d(Cp(1252));
  ASSERT_TRUE(d.Open(Write(dictionary)));
  ASSERT_TRUE(d.HasCollationTable());
  ExpectFinds(d, FruitCases());
}

TEST_F(SearchTest, NothingIsFoundWithoutADictionary) {
  CDictionary d(Cp(1252));
  EXPECT_EQ(d.FindWord(u"", 0, false), 0);
  EXPECT_EQ(d.FindWord(u"apple", 0, false), 0);
  EXPECT_EQ(d.FindWord(u"apple", 5, true), 0);
}

TEST_F(SearchTest, ATextLongerThanTheKeyGivesTheStartRow) {
  CDictionary d(Cp(1252));
  ASSERT_TRUE(d.Open(Write(FruitDictionary())));
  // 64 bytes still make a key; 65 do not, and the empty key matches the
  // start row whatever it is.
  ExpectFinds(d, {
                     {"64 bytes", std::u16string(64, u'b'), 0, false, 5},
                     {"65 bytes", std::u16string(65, u'b'), 0, false, 0},
                     {"65 bytes from row 6", std::u16string(65, u'z'), 6, false, 6},
                     {"65 bytes from past the end", std::u16string(65, u'z'), 8, false, 8},
                 });
  // In a double-byte code page the bytes count, not the characters.
  d.SetCodePage(Cp(932));
  ExpectFinds(d, {
                     {"32 kanji: 64 bytes", std::u16string(32, u'日'), 1, false, 0},
                     {"33 kanji: 66 bytes", std::u16string(33, u'日'), 1, false, 1},
                 });
}

TEST_F(SearchTest, ACaseBlindTableMakesLetterCaseIrrelevant) {
  TestDictionary dictionary;
  dictionary.name = "Mixed case";
  // In order under the table; in byte order "Banana" and "Cherry" would
  // come first.
  dictionary.pages = {
      {{{"apple", "1"}, {"Apricot", "2"}, {"Banana", "3"}}, {}},
      {{{"band", "4"}, {"BANDAGE", "5"}, {"Cherry", "6"}}, {}},
  };
  Bytes table = CaseBlindCollation();
  table['*'] = 0;
  dictionary.collation = table;
  CDictionary d(Cp(1252));
  ASSERT_TRUE(d.Open(Write(dictionary)));
  ExpectFinds(d, {
                     {"lower case", u"apricot", 0, false, 1},
                     {"upper case", u"APRICOT", 0, false, 1},
                     {"mixed case", u"bAnDaGe", 0, false, 4},
                     {"prefix in the other case", u"BAN", 3, false, 3},
                     {"upper case, first headword", u"APPLE", 0, false, 0},
                     {"no headword", u"CA", 0, false, 5},
                     {"weight 0 ends the key", u"band*zzz", 0, false, 3},
                     {"weight 0 ends the key at the start row", u"bandage*", 4, false, 4},
                     {"weight 0 first: before every word", u"*cherry", 2, false, -1},
                     {"weight 0 first: before every word, wrap", u"*cherry", 2, true, -1},
                     {"after the last", u"cherryz", 0, false, 0},
                     {"before the start row, wrap", u"APPLEs", 5, true, 1},
                 });
}

TEST_F(SearchTest, TheTableOrderRulesTheSearch) {
  // Digits weigh more than letters here, so "2nd" follows "zebra".
  Bytes table = ByteOrderCollation();
  for (int c = '0'; c <= '9'; ++c)
    table[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(0xC0 + c - '0');
  TestDictionary dictionary;
  dictionary.pages = {
      {{{"apple", "1"}, {"mango", "2"}}, {}},
      {{{"zebra", "3"}, {"1st", "4"}}, {}},
      {{{"2nd", "5"}, {"3rd", "6"}}, {}},
  };
  dictionary.collation = table;
  CDictionary d(Cp(1252));
  ASSERT_TRUE(d.Open(Write(dictionary)));
  ExpectFinds(d, {
                     {"a digit", u"1", 0, false, 3},
                     {"the first word of the last page", u"2nd", 0, false, 4},
                     {"between letters and digits", u"zz", 0, false, 3},
                     {"after the last", u"4", 0, false, 0},
                     {"a letter after digits from the start row", u"mango", 4, false, -1},
                     {"a letter after digits from the start row, wrap", u"mango", 4, true, 1},
                 });
}

TEST_F(SearchTest, AWindows1251DictionaryTakesTypedCyrillic) {
  const CodePage cp1251 = Cp(1251);
  const auto bytes = [&](const std::u16string& text) { return cp1251.Encode(text); };
  TestDictionary dictionary;
  dictionary.name = bytes(u"Русский");
  dictionary.pages = {
      {{{bytes(u"арбуз"), bytes(u"ягода")}, {bytes(u"банан"), bytes(u"фрукт")}}, {}},
      {{{bytes(u"вишня"), bytes(u"ягода")}, {bytes(u"груша"), bytes(u"фрукт")}}, {}},
      {{{bytes(u"дыня"), bytes(u"бахча")}}, {}},
  };
  CDictionary d(cp1251);
  ASSERT_TRUE(d.Open(Write(dictionary)));
  EXPECT_EQ(d.GetName(), u"Русский");
  ExpectFinds(d, {
                     {"a headword", u"вишня", 0, false, 2},
                     {"a prefix", u"гр", 0, false, 3},
                     {"no headword", u"бз", 0, false, 2},
                     {"the first headword", u"арбуз", 0, false, 0},
                     {"after the last", u"яблоко", 0, false, 0},
                     {"Latin letters sort before Cyrillic", u"apple", 0, false, -1},
                     {"before the start row, wrap", u"банан", 4, true, 1},
                     {"a character cp1251 lacks becomes '?'", u"日", 0, false, -1},
                     {"65 bytes", std::u16string(65, u'ж'), 3, false, 3},
                 });
  EXPECT_EQ(RowText(d, 4), "дыня");
}

TEST_F(SearchTest, AMissingPageIsPassedOver) {
  // Page 1 has lost its header: its rows have no text, and the search goes
  // on past them as past a stretch without entries.
  //   rows  0 apple  1 apricot  2 banana | 3 -  4 -  5 - | 6 date  7 fig
  TestDictionary dictionary = FruitDictionary();
  dictionary.pages[1].record = Bytes{0x60, 0xEA, 0x00};  // a header cut short
  CDictionary d(Cp(1252));
  ASSERT_TRUE(d.Open(Write(dictionary)));
  ExpectFinds(d, {
                     {"in the page before", u"apricot", 0, false, 1},
                     {"past the page before, over the missing one", u"banb", 0, false, 6},
                     {"the missing page's first word", u"band", 0, false, 6},
                     {"on the missing page", u"bandage", 0, false, 6},
                     {"the first word after it", u"date", 0, false, 6},
                     {"in the page after", u"fig", 0, false, 7},
                     {"after the last", u"zebra", 0, false, 0},
                     {"on the missing page, before the start row", u"bandage", 7, false, -1},
                     {"on the missing page, before the start row, wrap", u"bandage", 7, true, 6},
                     {"a start row on the missing page", u"cherry", 4, false, 6},
                 });
}

TEST_F(SearchTest, MissingPagesInARowAndAtTheEndArePassedOver) {
  // Pages 1, 2 and 4 fail their CRC.
  //   rows  0 a  1 b | 2 - 3 - | 4 - 5 - | 6 g  7 h | 8 - 9 -
  TestDictionary dictionary;
  dictionary.pages = {
      {{{"a", "1"}, {"b", "2"}}, {}}, {{{"c", "3"}, {"d", "4"}}, {}},  {{{"e", "5"}, {"f", "6"}}, {}},
      {{{"g", "7"}, {"h", "8"}}, {}}, {{{"i", "9"}, {"j", "10"}}, {}},
  };
  for (const int k : {1, 2, 4}) {
    Bytes damaged = LiteralEntry(MakePageContent(dictionary.pages[static_cast<std::size_t>(k)].entries));
    damaged[kOffsetFileCrc] ^= 1;
    dictionary.pages[static_cast<std::size_t>(k)].record = damaged;
  }
  for (const bool countTable : {true, false}) {
    SCOPED_TRACE(countTable ? "count table" : "counted by decompression");
    dictionary.countTable = countTable;
    CDictionary d(Cp(1252));
    ASSERT_TRUE(d.Open(Write(dictionary)));
    // Counted by decompression, a missing page has no rows.
    const std::int32_t g = countTable ? 6 : 2;
    ExpectFinds(d, {
                       {"past two missing pages", u"c", 0, false, g},
                       {"the last of them", u"f", 0, false, g},
                       {"the page after them", u"h", 0, false, g + 1},
                       {"into the missing last page", u"hz", 0, false, 0},
                       {"on the missing last page", u"j", 0, false, 0},
                   });
  }
}

// A page of `size` bytes, one entry with a long article, coded with the
// longest matches; its CRC fails, so it is decoded whole and then refused.
Bytes FailingLongPage(const std::string& headword, std::size_t size) {
  Bytes content(headword.begin(), headword.end());
  content.push_back(0);
  content.resize(size - 2, 'x');
  content.push_back(0);
  content.push_back(0);
  std::vector<Item> items;
  for (std::size_t i = 0; i <= headword.size() + 1; ++i) items.push_back(Lit(content[i]));
  std::size_t done = headword.size() + 2;
  for (; done + 256 <= size - 2; done += 256) items.push_back(Match(256, 0));
  for (; done < size; ++done) items.push_back(Lit(content[done]));
  Bytes entry = BuildEntryFor(4, FastStream(items), content, static_cast<std::uint32_t>(size));
  entry[kOffsetFileCrc] ^= 1;
  return entry;
}

TEST_F(SearchTest, PassingOverMissingPagesDecodesAFewMegabytesAtATime) {
  // Runs of damaged pages of 64 KiB each between "b" and "z". A search
  // decodes 4 MiB of them at most: a run of 60 it passes at once; over a
  // run of 70 it gives up as at the end of the dictionary, and the next
  // search goes on past the pages already known to be missing.
  for (const int run : {60, 70}) {
    SCOPED_TRACE(run);
    TestDictionary dictionary;
    dictionary.pages.push_back({{{"a", "1"}, {"b", "2"}}, {}});
    for (int k = 0; k < run; ++k) {
      const char letters[] = {'c', static_cast<char>('a' + k / 26), static_cast<char>('a' + k % 26), '\0'};
      const std::string word = letters;
      dictionary.pages.push_back({{{word, ""}}, FailingLongPage(word, kMaxReadPageSize)});
    }
    dictionary.pages.push_back({{{"z", "26"}}, {}});
    CDictionary d(Cp(1252));
    ASSERT_TRUE(d.Open(Write(dictionary)));
    const std::int32_t z = 2 + run;
    EXPECT_EQ(d.FindWord(u"c", 0, false), run == 60 ? z : 0);
    EXPECT_EQ(d.FindWord(u"c", 0, false), z);
    EXPECT_EQ(d.FindWord(u"d", 0, false), z);
    EXPECT_EQ(RowText(d, z), "z");
  }
}

TEST_F(SearchTest, AnEmptyPageEndsTheScan) {
  // The scan that runs off page 0 meets page 1, which holds only the empty
  // headword: it stops there as at the end of the dictionary, and the
  // fall-back row is 0.
  TestDictionary dictionary;
  dictionary.pages = {
      {{{"a", "1"}, {"b", "2"}, {"c", "3"}}, {}},
      {{}, {}},
      {{{"date", "4"}, {"egg", "5"}}, {}},
  };
  dictionary.firstWords = std::vector<std::string>{"a", "c", "date"};
  CDictionary d(Cp(1252));
  ASSERT_TRUE(d.Open(Write(dictionary)));
  ExpectFinds(d, {
                     {"inside the page before", u"b", 0, false, 1},
                     {"past the page before", u"cz", 0, false, 0},
                     {"the first word after the empty page chooses the empty page", u"date", 0, false, 0},
                     {"inside the page after", u"e", 0, false, 4},
                 });
}

TEST_F(SearchTest, RowsFoundAreTheRowsTheEntriesAreReadBy) {
  // Page 0 claims five entries and holds three (in room enough for five),
  // page 1 claims one and holds three: the search gives the numbers
  // GetWordText knows the rows by.
  //   rows 0 a  1 b  2 c  3 -  4 -  | 5 d | 6 e
  TestDictionary dictionary;
  dictionary.pages = {
      {{{"a", "one"}, {"b", "two"}, {"c", "three"}}, {}},
      {{{"d", "4"}, {"dd", "5"}, {"ddd", "6"}}, {}},
      {{{"e", "7"}}, {}},
  };
  dictionary.counts = std::vector<std::uint16_t>{5, 1, 1};
  CDictionary d(Cp(1252));
  ASSERT_TRUE(d.Open(Write(dictionary)));
  ExpectFinds(d, {
                     {"in the short page", u"c", 0, false, 2},
                     {"past the short page", u"cz", 0, false, 5},
                     {"an entry beyond the count", u"dd", 0, false, 6},
                     {"another one", u"ddd", 0, false, 6},
                 });
  EXPECT_EQ(RowText(d, 6), "e");
}

TEST_F(SearchTest, OutOfOrderHeadwordsGiveTheFirstRowFromTheStart) {
  // "m" stands before "b": from start 2 the key "c" finds "m" behind the
  // start row, which only a wrap accepts.
  TestDictionary dictionary;
  dictionary.pages = {{{{"a", "1"}, {"m", "2"}, {"b", "3"}, {"z", "4"}}, {}}};
  CDictionary d(Cp(1252));
  ASSERT_TRUE(d.Open(Write(dictionary)));
  ExpectFinds(d, {
                     {"behind the start, no wrap", u"c", 2, false, -1},
                     {"behind the start, wrap", u"c", 2, true, 1},
                     {"from the top", u"c", 0, false, 1},
                 });
}

}  // namespace
