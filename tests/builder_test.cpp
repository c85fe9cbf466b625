// The dictionary builder: headwords sorted under the file's comparison,
// pages cut at entry boundaries, record 0 and record 3 as the reader takes
// them, text into the code page, and the pages arj would store written as
// literal entries. Every built file is opened by the store and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <optional>
#include <string>
#include <vector>

#include "decompression/arj_header.h"
#include "decompression/decompress.h"
#include "decompression/mem_stream.h"
#include "dictionary/arj_compressor.h"
#include "dictionary/collation_table.h"
#include "dictionary/dictionary.h"
#include "dictionary/dictionary_builder.h"
#include "dictionary/page_walk.h"
#include "dictionary/pdb_format.h"
#include "platform/code_page.h"
#include "tests/dictionary_test_support.h"

namespace {

// Text of a code page from UTF-8, and back.
std::string Enc(const CodePage& codePage, std::string_view utf8) {
  return codePage.Encode(Utf8ToUtf16(utf8));
}
std::string Dec(const CodePage& codePage, std::string_view bytes) {
  return Utf16ToUtf8(codePage.Decode(bytes));
}

struct Built {
  bool ok = false;
  Bytes file;
  BuildReport report;
  std::string error;
};

Built Build(const std::vector<DictEntry>& source, const BuildOptions& options) {
  Built b;
  b.ok = BuildDictionary(source, options, b.file, b.report, b.error);
  return b;
}

BuildOptions Options(int codePage = 1252) {
  BuildOptions options;
  options.name = "Test";
  options.codePage = Cp(codePage);
  return options;
}

// Record i of a file as written.
Bytes Record(const Bytes& file, int i) {
  const int count = (file[kRecordCountOffset] << 8) | file[kRecordCountOffset + 1];
  const std::uint32_t begin = GetDataOffset(file, i);
  const std::uint32_t end =
      i + 1 < count ? GetDataOffset(file, i + 1) : static_cast<std::uint32_t>(file.size());
  return Bytes(file.begin() + begin, file.begin() + end);
}

ArjEntryHeader EntryHeader(const Bytes& record) {
  MemStream in;
  in.Attach(record.data(), static_cast<std::int32_t>(record.size()));
  return ArjEntryHeader(in);
}

// One entry of a page as stored: its bytes in the code page.
struct StoredEntry {
  std::string headword, article;
};

// The entries of page k from its decompressed content; `closed` says
// whether the empty headword ends it right after them.
std::vector<StoredEntry> PageEntries(const CDictionary& dictionary, int k, std::uint32_t* size = nullptr,
                                     bool* closed = nullptr) {
  std::uint32_t n = 0;
  const auto data = dictionary.DecompressRecord(k + kFirstPageRecord, &n);
  EXPECT_TRUE(data) << "page " << k << " does not decompress";
  if (size) *size = n;
  std::vector<StoredEntry> entries;
  if (!data) return entries;
  const std::int32_t count = CompleteEntries(data.get(), n);
  const char* q = reinterpret_cast<const char*>(data.get());
  for (std::int32_t i = 0; i < count; ++i, q = NextEntry(q)) entries.push_back({q, q + std::strlen(q) + 1});
  if (closed) {
    const auto end = static_cast<std::size_t>(q - reinterpret_cast<const char*>(data.get()));
    *closed = end + 1 == n && *q == '\0';
  }
  return entries;
}

std::vector<StoredEntry> AllEntries(const CDictionary& dictionary) {
  std::vector<StoredEntry> all;
  for (std::size_t k = 0; k < dictionary.Pages().size(); ++k) {
    for (StoredEntry& e : PageEntries(dictionary, static_cast<int>(k))) all.push_back(std::move(e));
  }
  return all;
}

class BuilderTest : public DictionaryFileTest {
 protected:
  // Builds, writes and opens the dictionary; fails the test when any step
  // does. Checks what every built file must satisfy: each page closed by
  // the empty headword, holding its count, its first word its first
  // headword, and the headwords ascending under the reader's comparison.
  bool BuildAndOpen(const std::vector<DictEntry>& source, const BuildOptions& options, Built& built,
                    CDictionary& dictionary) {
    built = Build(source, options);
    EXPECT_TRUE(built.ok) << built.error;
    if (!built.ok) return false;
    const std::string path = WriteFile(built.file, "built.pdb");
    dictionary.SetCodePage(options.codePage);
    EXPECT_TRUE(dictionary.Open(path)) << OpenErrorMessage(dictionary.LastOpenError());
    if (!dictionary.IsOpen()) return false;
    EXPECT_EQ(dictionary.Pages().size(), built.report.pages);
    EXPECT_EQ(dictionary.RecordCount(), built.report.pages + 5);
    EXPECT_EQ(static_cast<std::size_t>(dictionary.GetWordCount()), built.report.entries);
    std::string previous;
    for (std::size_t k = 0; k < dictionary.Pages().size(); ++k) {
      SCOPED_TRACE("page " + std::to_string(k));
      bool closed = false;
      const auto entries = PageEntries(dictionary, static_cast<int>(k), nullptr, &closed);
      EXPECT_TRUE(closed);
      EXPECT_FALSE(entries.empty());
      EXPECT_EQ(static_cast<std::int32_t>(entries.size()), dictionary.Pages()[k].count);
      if (entries.empty()) continue;
      EXPECT_STREQ(dictionary.Pages()[k].firstWord, entries[0].headword.c_str());
      for (const StoredEntry& e : entries) {
        EXPECT_FALSE(e.headword.empty());
        if (!previous.empty()) {
          EXPECT_LE(dictionary.CompareWords(previous.c_str(), e.headword.c_str()), 0);
        }
        previous = e.headword;
      }
    }
    return true;
  }
};

// ---- the collation table ----

TEST(CaseFoldTable, GivesALetterAndItsOtherCaseTheSameWeight) {
  // relation: the sign of weight(a) - weight(b).
  const struct {
    int codePage;
    const char* a;
    const char* b;
    int relation;
  } cases[] = {
      {1252, "A", "a", 0},  {1252, "Z", "z", 0},  {1252, "Ä", "ä", 0},  {1252, "Ö", "ö", 0},
      {1252, "Ü", "ü", 0},  {1252, "À", "à", 0},  {1252, "Š", "š", 0},  {1252, "Œ", "œ", 0},
      {1252, "Ÿ", "ÿ", 0},  {1252, "a", "b", -1}, {1252, "B", "a", 1},  {1252, "z", "ä", -1},
      {1252, "Ä", "b", 1},  {1252, "s", "ß", -1}, {1252, "0", "a", -1}, {1252, " ", "0", -1},
      {1251, "Ж", "ж", 0},  {1251, "Я", "я", 0},  {1251, "Ё", "ё", 0},  {1251, "Ў", "ў", 0},
      {1251, "Б", "б", 0},  {1251, "A", "a", 0},  {1251, "а", "б", -1}, {1251, "z", "а", -1},
      {1251, "е", "я", -1}, {1251, "я", "ё", -1}, {1251, "Ж", "з", -1}, {1251, "а", "A", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.codePage) + ": " + c.a + " " + c.b);
    const CodePage cp = Cp(c.codePage);
    const std::string a = Enc(cp, c.a), b = Enc(cp, c.b);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    ASSERT_NE(a, "?");
    ASSERT_NE(b, "?");
    const CollationTable table = MakeCaseFoldTable(cp);
    const int wa = table[static_cast<std::uint8_t>(a[0])], wb = table[static_cast<std::uint8_t>(b[0])];
    EXPECT_EQ((wa > wb) - (wa < wb), c.relation) << wa << " " << wb;
  }
}

TEST(CaseFoldTable, WeighsOnlyTheNulZero) {
  for (const int number : {1250, 1251, 1252, 1253, 1257, 932}) {
    SCOPED_TRACE(number);
    const auto cp = CodePage::FromNumber(number);
    ASSERT_TRUE(cp);
    const CollationTable table = MakeCaseFoldTable(*cp);
    EXPECT_EQ(table[0], 0);
    for (int b = 1; b < 256; ++b) EXPECT_NE(table[static_cast<std::size_t>(b)], 0) << "byte " << b;
  }
}

TEST(CaseFoldTable, OrdersTextByItsCharactersLowerCased) {
  const CodePage cp = Cp(1252);
  const CollationTable table = MakeCaseFoldTable(cp);
  const struct {
    const char* a;
    const char* b;
    int relation;
  } cases[] = {
      {"apple", "APPLE", 0}, {"apple", "apples", -1}, {"", "a", -1},          {"", "", 0},
      {"b", "A", 1},         {"Äpfel", "äPFEL", 0},   {"zebra", "Äpfel", -1}, {"band", "bandage", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    const int r = CompareUnderCollation(table.data(), Enc(cp, c.a).c_str(), Enc(cp, c.b).c_str());
    EXPECT_EQ((r > 0) - (r < 0), c.relation);
    const int back = CompareUnderCollation(table.data(), Enc(cp, c.b).c_str(), Enc(cp, c.a).c_str());
    EXPECT_EQ((back > 0) - (back < 0), -c.relation);
  }
}

// The trail bytes of the double-byte code pages as Microsoft's tables give
// them; the single-byte code pages have none.
TEST(CaseFoldTable, KnowsTheSecondBytesOfDoubleByteCodePages) {
  const auto ranges = [](std::initializer_list<std::pair<int, int>> list) {
    std::bitset<256> bytes;
    for (const auto& [first, last] : list)
      for (int b = first; b <= last; ++b) bytes.set(static_cast<std::size_t>(b));
    return bytes;
  };
  const struct {
    int codePage;
    std::bitset<256> trail;
  } cases[] = {
      {932, ranges({{0x40, 0x7E}, {0x80, 0xFC}})},
      {936, ranges({{0x40, 0x7E}, {0x80, 0xFE}})},
      {949, ranges({{0x41, 0x5A}, {0x61, 0x7A}, {0x81, 0xFE}})},
      {950, ranges({{0x40, 0x7E}, {0xA1, 0xFE}})},
      {874, {}},
      {1250, {}},
      {1251, {}},
      {1252, {}},
      {1253, {}},
      {1254, {}},
      {1255, {}},
      {1256, {}},
      {1257, {}},
      {1258, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codePage);
    EXPECT_EQ(TrailBytes(Cp(c.codePage)), c.trail);
  }
}

TEST(CaseFoldTable, FoldsTrailBytesInADoubleByteCodePage) {
  // Made for windows-932, the case-folding table gives 'a' (61) the weight
  // of 'A' (41), so that ヂ (83 61) equals ア (83 41): the builder refuses it.
  const CodePage cp932 = Cp(932);
  const CollationTable folded = MakeCaseFoldTable(cp932);
  EXPECT_EQ(CompareUnderCollation(folded.data(), Enc(cp932, "ヂ").c_str(), Enc(cp932, "ア").c_str()), 0);
  EXPECT_EQ(FoldedTrailBytes(folded.data(), cp932), std::make_pair(0x41, 0x61));
  CollationTable identity{};
  for (int b = 0; b < 256; ++b) identity[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(b);
  EXPECT_EQ(FoldedTrailBytes(identity.data(), cp932), std::nullopt);
  // In a single-byte code page nothing is a trail byte.
  EXPECT_EQ(FoldedTrailBytes(MakeCaseFoldTable(Cp(1252)).data(), Cp(1252)), std::nullopt);
}

TEST(DictionaryBuilder, RefusesToFoldADoubleByteCodePage) {
  for (const int number : {932, 936, 949, 950}) {
    SCOPED_TRACE(number);
    BuildOptions options = Options(number);
    options.foldCollation = true;
    const Built built = Build({{"word", "article"}}, options);
    EXPECT_FALSE(built.ok);
    EXPECT_EQ(built.error, "--collation fold needs a single-byte code page: in windows-" +
                               std::to_string(number) +
                               " a byte can also be the second half of a double-byte character, which a byte "
                               "table would fold as a letter");
  }
}

// ---- order ----

TEST_F(BuilderTest, SortsUnderTheFilesComparison) {
  // The articles number the entries in source order; equal headwords (and,
  // under the fold table, headwords equal but for letter case) keep it.
  const std::vector<DictEntry> german = {
      {"zebra", "1"}, {"Apfel", "2"}, {"apfel", "3"}, {"Äpfel", "4"},   {"über", "5"},
      {"Zebra", "6"}, {"apfel", "7"}, {"band", "8"},  {"bandage", "9"},
  };
  const std::vector<DictEntry> russian = {
      {"Яблоко", "1"}, {"ёлка", "2"},   {"банан", "3"}, {"apple", "4"}, {"Банан", "5"},
      {"ель", "6"},    {"яблоко", "7"}, {"Ёж", "8"},    {"банан", "9"},
  };
  const struct {
    const char* name;
    int codePage;
    bool fold;
    const std::vector<DictEntry>& source;
    std::vector<const char*> order;  // the articles in the file's order
  } cases[] = {
      // Bytes: upper-case ASCII, lower-case ASCII, then the letters above 127.
      {"1252 bytes", 1252, false, german, {"2", "6", "3", "7", "8", "9", "1", "4", "5"}},
      // Letter case folded; ä and ü after z, by their Unicode values.
      {"1252 fold", 1252, true, german, {"2", "3", "7", "8", "9", "1", "6", "4", "5"}},
      // Ё 0xA8, ё 0xB8, Б 0xC1, Я 0xDF, б 0xE1, е 0xE5, я 0xFF.
      {"1251 bytes", 1251, false, russian, {"4", "8", "2", "5", "1", "3", "9", "6", "7"}},
      // а..я in alphabet order, but ё (U+0451) after я (U+044F).
      {"1251 fold", 1251, true, russian, {"4", "3", "5", "9", "6", "1", "7", "8", "2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BuildOptions options = Options(c.codePage);
    options.foldCollation = c.fold;
    Built built;
    CDictionary dictionary;
    ASSERT_TRUE(BuildAndOpen(c.source, options, built, dictionary));
    EXPECT_EQ(dictionary.HasCollationTable(), c.fold);
    const auto entries = AllEntries(dictionary);
    ASSERT_EQ(entries.size(), c.order.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].article, c.order[i]) << "row " << i;
      // The headword that came with the article.
      const std::size_t from = static_cast<std::size_t>(std::stoi(c.order[i]) - 1);
      EXPECT_EQ(Dec(options.codePage, entries[i].headword), c.source[from].headword) << "row " << i;
    }
  }
}

// ---- pages ----

// Entries of varied sizes, "w0000", "w0001", ... in order.
std::vector<DictEntry> VariedEntries(int n) {
  std::vector<DictEntry> entries;
  for (int i = 0; i < n; ++i) {
    char word[16];
    std::snprintf(word, sizeof word, "w%04d", i);
    std::string article;
    const int length = (i * 37) % 211;
    for (int j = 0; j < length; ++j) article += "the quick brown fox jumps"[j % 25];
    entries.push_back({word, article});
  }
  return entries;
}

TEST_F(BuilderTest, CutsPagesAtEntryBoundariesWithinThePageSize) {
  const std::vector<DictEntry> source = VariedEntries(600);
  for (const std::size_t pageSize : {16u, 64u, 300u, 1000u, 4000u, 16000u, 32000u}) {
    SCOPED_TRACE("page size " + std::to_string(pageSize));
    BuildOptions options = Options();
    options.pageSize = pageSize;
    Built built;
    CDictionary dictionary;
    ASSERT_TRUE(BuildAndOpen(source, options, built, dictionary));
    std::size_t row = 0;
    for (std::size_t k = 0; k < dictionary.Pages().size(); ++k) {
      std::uint32_t size = 0;
      const auto entries = PageEntries(dictionary, static_cast<int>(k), &size);
      // Over the page size only when one entry alone is larger.
      if (entries.size() > 1) {
        EXPECT_LE(size, pageSize) << "page " << k;
      }
      // As many entries as fit: the next page's first would not have.
      if (k + 1 < dictionary.Pages().size()) {
        const std::string next = dictionary.Pages()[k + 1].firstWord;
        const std::size_t nextSize = next.size() + source[row + entries.size()].article.size() + 2;
        EXPECT_GT(size + nextSize, pageSize) << "page " << k;
      }
      for (const StoredEntry& e : entries) {
        ASSERT_LT(row, source.size());
        EXPECT_EQ(e.headword, source[row].headword);
        EXPECT_EQ(e.article, source[row].article);
        ++row;
      }
    }
    EXPECT_EQ(row, source.size());
  }
}

TEST_F(BuilderTest, GivesALargeEntryAPageOfItsOwnUpToTheLargestPage) {
  // "big": 3 bytes, its NUL, the article, its NUL; the page's closing NUL.
  const auto article = [](std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += static_cast<char>('a' + (i * 7 + i / 26) % 26);
    return text;
  };
  const struct {
    const char* name;
    std::size_t pageSize;
    std::size_t articleSize;
    bool builds;
  } cases[] = {
      {"larger than the page size", 100, 500, true},
      {"the largest page", 16000, kMaxPageSize - 6, true},
      {"a byte more than the largest page", 16000, kMaxPageSize - 5, false},
      {"far more", kMaxPageSize, 100000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<DictEntry> source = {{"a", "small"}, {"big", article(c.articleSize)}, {"c", "small"}};
    BuildOptions options = Options();
    options.pageSize = c.pageSize;
    if (!c.builds) {
      const Built built = Build(source, options);
      EXPECT_FALSE(built.ok);
      EXPECT_NE(built.error.find("\"big\""), std::string::npos) << built.error;
      EXPECT_NE(built.error.find("more than a page can hold (32000)"), std::string::npos) << built.error;
      continue;
    }
    Built built;
    CDictionary dictionary;
    ASSERT_TRUE(BuildAndOpen(source, options, built, dictionary));
    ASSERT_EQ(dictionary.Pages().size(), 3u);
    std::uint32_t size = 0;
    const auto entries = PageEntries(dictionary, 1, &size);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].article, source[1].article);
    EXPECT_EQ(size, c.articleSize + 6);
  }
}

TEST_F(BuilderTest, WritesTheCountTableUnlessAskedNotTo) {
  const std::vector<DictEntry> source = VariedEntries(40);
  for (const bool counts : {true, false}) {
    SCOPED_TRACE(counts ? "with counts" : "without counts");
    BuildOptions options = Options();
    options.pageSize = 500;
    options.countTable = counts;
    Built built;
    CDictionary dictionary;
    ASSERT_TRUE(BuildAndOpen(source, options, built, dictionary));
    ASSERT_GT(dictionary.Pages().size(), 2u);
    EXPECT_EQ(dictionary.HasCountTable(), counts);
    std::size_t m = 0;
    for (const DictPage& page : dictionary.Pages()) m += std::strlen(page.firstWord) + 1;
    const Bytes record0 = Record(built.file, 0);
    const std::size_t pages = dictionary.Pages().size();
    if (counts) {
      ASSERT_EQ(record0.size(), CountTableOffset(m) + 2 * pages);
      for (std::size_t k = 0; k < pages; ++k) {
        const std::size_t at = CountTableOffset(m) + 2 * k;
        EXPECT_EQ(ReadBigEndian16(record0.data() + at), PageEntries(dictionary, static_cast<int>(k)).size());
      }
    } else {
      EXPECT_LE(record0.size(), m + 2);
    }
  }
}

TEST_F(BuilderTest, WritesTheCollationTableOnlyWithFold) {
  for (const int number : {1252, 1251}) {
    for (const bool fold : {true, false}) {
      SCOPED_TRACE(std::to_string(number) + (fold ? " fold" : " none"));
      BuildOptions options = Options(number);
      options.foldCollation = fold;
      Built built;
      CDictionary dictionary;
      ASSERT_TRUE(BuildAndOpen(VariedEntries(10), options, built, dictionary));
      const Bytes record3 = Record(built.file, kCollationRecord);
      if (fold) {
        const CollationTable table = MakeCaseFoldTable(options.codePage);
        EXPECT_EQ(record3, Bytes(table.begin(), table.end()));
      } else {
        EXPECT_TRUE(record3.empty());
      }
      EXPECT_EQ(dictionary.HasCollationTable(), fold);
    }
  }
}

TEST_F(BuilderTest, StoresTheDisplayNameInTheCodePage) {
  const struct {
    int codePage;
    std::string name, shown;
  } cases[] = {
      {1252, "English-German", "English-German"},
      {1252, "Wörterbuch", "Wörterbuch"},
      {1251, "Русский", "Русский"},
      {1252, std::string(40, 'n'), std::string(32, 'n')},
      {1252, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BuildOptions options = Options(c.codePage);
    options.name = c.name;
    Built built;
    CDictionary dictionary;
    ASSERT_TRUE(BuildAndOpen({{"word", "article"}}, options, built, dictionary));
    EXPECT_EQ(Utf16ToUtf8(dictionary.GetName()), c.shown);
    EXPECT_EQ(std::string(built.file.begin() + 64, built.file.begin() + 68), "VOCA");
  }
}

// ---- text ----

TEST_F(BuilderTest, SkipsAndCountsEmptyHeadwords) {
  const std::vector<DictEntry> source = {{"", "no word"}, {"x", "y"}, {"", ""}, {"z", ""}, {"", "again"}};
  Built built;
  CDictionary dictionary;
  ASSERT_TRUE(BuildAndOpen(source, Options(), built, dictionary));
  EXPECT_EQ(built.report.skippedEmpty, 3u);
  EXPECT_EQ(built.report.entries, 2u);
  const auto entries = AllEntries(dictionary);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].headword, "x");
  EXPECT_EQ(entries[0].article, "y");
  EXPECT_EQ(entries[1].headword, "z");
  EXPECT_EQ(entries[1].article, "");
}

TEST_F(BuilderTest, ReplacesAndCountsWhatTheCodePageCannotHold) {
  const struct {
    const char* name;
    int codePage;
    std::string headword, article;
    std::string storedHeadword, storedArticle;  // as UTF-8
    std::size_t replaced;
  } cases[] = {
      {"all held", 1252, "Äpfel", "€ 3, naïve", "Äpfel", "€ 3, naïve", 0},
      {"CJK into 1252", 1252, "日本", "Japan", "??", "Japan", 2},
      {"Cyrillic into 1252", 1252, "Haus", "дом", "Haus", "???", 3},
      {"IPA into 1252", 1252, "house", "/haʊs/", "house", "/ha?s/", 1},
      {"both fields", 1252, "日", "ʊ", "?", "?", 2},
      {"outside the BMP", 1252, "smile", "a 😀 face", "smile", "a ? face", 1},
      {"euro in 1251", 1251, "евро", "€", "евро", "€", 0},
      {"umlaut into 1251", 1251, "Äpfel", "яблоки", "?pfel", "яблоки", 1},
      // Not replacements: LF is kept, CR LF becomes LF, NUL a space.
      {"line breaks", 1252, "word", "one\r\ntwo\nthree", "word", "one\ntwo\nthree", 0},
      {"NUL", 1252, std::string("a\0b", 3), std::string("c\0d", 3), "a b", "c d", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BuildOptions options = Options(c.codePage);
    Built built;
    CDictionary dictionary;
    ASSERT_TRUE(BuildAndOpen({{c.headword, c.article}}, options, built, dictionary));
    EXPECT_EQ(built.report.replaced, c.replaced);
    const auto entries = AllEntries(dictionary);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(Dec(options.codePage, entries[0].headword), c.storedHeadword);
    EXPECT_EQ(Dec(options.codePage, entries[0].article), c.storedArticle);
  }
}

// Off by default: what the code page lacks is '?'. Asked for, it is
// rendered first, in headwords and articles alike, and only the rest is '?'.
TEST_F(BuilderTest, TransliteratesOnlyWhenAsked) {
  const struct {
    const char* name;
    int codePage;
    bool transliterate;
    std::string storedHeadword, storedArticle;  // as UTF-8
    std::size_t transliterated, replaced;
  } cases[] = {
      {"off", 1252, false, "Pozna?", "/p??zn?n/ ?", 0, 5},
      {"on", 1252, true, "Poznan", "/p\"Qzn@n/ ?", 4, 1},
      {"on, in a code page that holds the letter", 1250, true, "Poznań", "/p\"Qzn@n/ ?", 3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BuildOptions options = Options(c.codePage);
    options.transliterate = c.transliterate;
    Built built;
    CDictionary dictionary;
    ASSERT_TRUE(BuildAndOpen({{"Poznań", "/pˈɒznən/ 日"}}, options, built, dictionary));
    const auto entries = AllEntries(dictionary);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(Dec(options.codePage, entries[0].headword), c.storedHeadword);
    EXPECT_EQ(Dec(options.codePage, entries[0].article), c.storedArticle);
    EXPECT_EQ(built.report.transliterated, c.transliterated);
    EXPECT_EQ(built.report.replaced, c.replaced);
  }
}

TEST_F(BuilderTest, StopsWhenTheFirstHeadwordBeginsWithHash) {
  const struct {
    const char* name;
    std::vector<DictEntry> source;
    bool fold;
    bool builds;
  } cases[] = {
      {"first in the source", {{"#tag", "x"}, {"apple", "y"}}, false, false},
      {"first once sorted", {{"apple", "y"}, {"#tag", "x"}}, false, false},
      {"first under fold", {{"Apple", "y"}, {"#tag", "x"}}, true, false},
      {"alone", {{"#", ""}}, false, false},
      {"after the empty headwords skipped", {{"", "gone"}, {"#tag", "x"}}, false, false},
      {"! sorts before #", {{"#tag", "x"}, {"!bang", "y"}}, false, true},
      {"a space sorts before #", {{"#tag", "x"}, {" space", "y"}}, true, true},
      {"# inside a word", {{"a#b", "x"}}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BuildOptions options = Options();
    options.foldCollation = c.fold;
    if (c.builds) {
      Built built;
      CDictionary dictionary;
      EXPECT_TRUE(BuildAndOpen(c.source, options, built, dictionary));
      continue;
    }
    const Built built = Build(c.source, options);
    EXPECT_FALSE(built.ok);
    EXPECT_NE(built.error.find("begins with #"), std::string::npos) << built.error;
    EXPECT_NE(built.error.find("\"#"), std::string::npos) << built.error;
  }
}

// ---- compression ----

TEST_F(BuilderTest, WritesATinyPageArjWouldStoreAsLiterals) {
  for (const int method : {1, 2, 3, 4}) {
    SCOPED_TRACE("method " + std::to_string(method));
    BuildOptions options = Options();
    options.method = method;
    Built built;
    CDictionary dictionary;
    ASSERT_TRUE(BuildAndOpen({{"a", "b"}}, options, built, dictionary));
    EXPECT_EQ(built.report.pages, 1u);
    EXPECT_EQ(built.report.literalPages, 1u);
    EXPECT_EQ(EntryHeader(Record(built.file, kFirstPageRecord)).method, 4);
    EXPECT_EQ(RowText(dictionary, 0), "a");
    EXPECT_EQ(Utf16ToUtf8(dictionary.GetArticle(0).value_or(u"-")), "b");
  }
}

TEST_F(BuilderTest, CompressesPagesWithTheMethodAsked) {
  const std::vector<DictEntry> source = VariedEntries(300);
  for (const int method : {1, 2, 3, 4}) {
    SCOPED_TRACE("method " + std::to_string(method));
    BuildOptions options = Options();
    options.method = method;
    options.pageSize = 4000;
    Built built;
    CDictionary dictionary;
    ASSERT_TRUE(BuildAndOpen(source, options, built, dictionary));
    EXPECT_GT(built.report.pages, 3u);
    EXPECT_EQ(built.report.literalPages, 0u);
    for (std::size_t k = 0; k < built.report.pages; ++k) {
      const Bytes record = Record(built.file, static_cast<int>(k) + kFirstPageRecord);
      const ArjEntryHeader header = EntryHeader(record);
      EXPECT_EQ(header.method, method) << "page " << k;
      EXPECT_LT(header.compressedSize, static_cast<std::uint32_t>(header.uncompressedSize)) << "page " << k;
    }
    const auto entries = AllEntries(dictionary);
    ASSERT_EQ(entries.size(), source.size());
    for (std::size_t i = 0; i < source.size(); ++i) EXPECT_EQ(entries[i].article, source[i].article);
  }
}

TEST(LiteralEntry, DecodesOnBothPaths) {
  Bytes everyByte;
  for (int b = 0; b < 256; ++b) everyByte.push_back(static_cast<std::uint8_t>(b));
  Bytes noise;
  std::uint32_t x = 12345;
  for (int i = 0; i < 5000; ++i) {
    x = x * 1103515245u + 12345u;
    noise.push_back(static_cast<std::uint8_t>(x >> 24));
  }
  const struct {
    const char* name;
    Bytes content;
  } cases[] = {
      {"empty", {}},
      {"the empty page", {0}},
      {"one entry", MakePageContent({{"a", "b"}})},
      {"every byte value", everyByte},
      {"noise", noise},
      {"a full page", Bytes(kMaxPageSize, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes entry = MakeLiteralEntry(c.content);
    const ArjEntryHeader header = EntryHeader(entry);
    ASSERT_TRUE(header.IsValid());
    EXPECT_EQ(header.method, 4);
    EXPECT_EQ(header.uncompressedSize, static_cast<std::int32_t>(c.content.size()));
    // A 0 bit and eight bits for each byte.
    EXPECT_EQ(header.compressedSize, (9 * c.content.size() + 7) / 8);
    EXPECT_EQ(EntryUncompressedSize(entry.data(), entry.size()), c.content.size());
    for (const DecodePath path : {DecodePath::Direct, DecodePath::Reference}) {
      SCOPED_TRACE(path == DecodePath::Direct ? "direct" : "reference");
      const DecompressedEntry out = DecompressEntry(entry.data(), entry.size(), path);
      ASSERT_TRUE(out);
      EXPECT_EQ(Bytes(out.data.get(), out.data.get() + out.size), c.content);
      // The CRC covers the content: one changed literal fails it.
      if (c.content.size() > 2) {
        Bytes damaged = entry;
        damaged[damaged.size() - header.compressedSize + 1] ^= 0x10;
        EXPECT_FALSE(DecompressEntry(damaged.data(), damaged.size(), path));
      }
    }
  }
}

// ---- options and progress ----

TEST(DictionaryBuilder, RefusesOptionsOutsideTheirRange) {
  const struct {
    const char* name;
    std::size_t pageSize;
    int method;
    const char* errorHas;
  } cases[] = {
      {"page size 15", 15, 1, "page size"},
      {"page size 32001", 32001, 1, "page size"},
      {"method 0", 16000, 0, "method"},
      {"method 5", 16000, 5, "method"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BuildOptions options = Options();
    options.pageSize = c.pageSize;
    options.method = c.method;
    const Built built = Build({{"word", "article"}}, options);
    EXPECT_FALSE(built.ok);
    EXPECT_NE(built.error.find(c.errorHas), std::string::npos) << built.error;
  }
}

TEST(DictionaryBuilder, TellsItsProgressStageByStage) {
  struct Call {
    BuildStage stage;
    std::size_t done, total;
  };
  std::vector<Call> calls;
  BuildOptions options = Options();
  options.pageSize = 300;
  Bytes file;
  BuildReport report;
  std::string error;
  ASSERT_TRUE(BuildDictionary(VariedEntries(100), options, file, report, error,
                              [&](BuildStage stage, std::size_t done, std::size_t total) {
                                calls.push_back({stage, done, total});
                              }))
      << error;
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front().stage, BuildStage::Converting);
  EXPECT_EQ(calls.back().stage, BuildStage::Writing);
  // Stages only move forward, and compression ends with every page done.
  for (std::size_t i = 1; i < calls.size(); ++i) EXPECT_LE(calls[i - 1].stage, calls[i].stage);
  const auto last = std::find_if(calls.rbegin(), calls.rend(),
                                 [](const Call& c) { return c.stage == BuildStage::Compressing; });
  ASSERT_NE(last, calls.rend());
  EXPECT_EQ(last->done, report.pages);
  EXPECT_EQ(last->total, report.pages);
  for (const Call& c : calls) EXPECT_LE(c.done, c.total);
}

}  // namespace
