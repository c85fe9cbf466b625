// Finding a dictionary's code page: uchardet's names taken to the code
// pages, the sample taken from the pages, and detection on small
// dictionaries of prose in four scripts.
#include "dictionary/code_page_detect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/dictionary_test_support.h"
#include "tests/support/language_samples.h"

namespace {

// Names are matched whole and without regard to case: "iso-8859-1" and "Koi8-r" are found, while
// "WINDOWS-125" and "WINDOWS-12510", one character short and one too long, give nothing. A charset
// need not share its byte layout with the code page it leads to; KOI8-R gives 1251 because both
// serve Cyrillic.
TEST(CodePageForCharsetTest, TakesEachCharsetToItsScriptsWindowsCodePage) {
  const struct {
    const char* charset;
    std::optional<int> number;
  } cases[] = {
      {"WINDOWS-1252", 1252},
      {"ISO-8859-1", 1252},
      {"ISO-8859-15", 1252},
      {"iso-8859-1", 1252},
      {"WINDOWS-1250", 1250},
      {"ISO-8859-2", 1250},
      {"IBM852", 1250},
      {"MAC-CENTRALEUROPE", 1250},
      {"WINDOWS-1251", 1251},
      {"ISO-8859-5", 1251},
      {"KOI8-R", 1251},
      {"IBM866", 1251},
      {"MAC-CYRILLIC", 1251},
      {"Koi8-r", 1251},
      {"WINDOWS-1253", 1253},
      {"ISO-8859-7", 1253},
      {"ISO-8859-9", 1254},
      {"ISO-8859-8", 1255},
      {"WINDOWS-1255", 1255},
      {"ISO-8859-6", 1256},
      {"WINDOWS-1256", 1256},
      {"ISO-8859-4", 1257},
      {"ISO-8859-13", 1257},
      {"WINDOWS-1257", 1257},
      {"WINDOWS-1258", 1258},
      {"TIS-620", 874},
      {"ISO-8859-11", 874},
      {"SHIFT_JIS", 932},
      {"EUC-JP", 932},
      {"GB18030", 936},
      {"GBK", 936},
      {"GB2312", 936},
      {"EUC-KR", 949},
      {"UHC", 949},
      {"BIG5", 950},
      {"EUC-TW", 950},
      // None: no code page, or no script the code pages serve.
      {"ASCII", std::nullopt},
      {"UTF-8", std::nullopt},
      {"UTF-16", std::nullopt},
      {"ISO-8859-3", std::nullopt},
      {"", std::nullopt},
      {"WINDOWS-125", std::nullopt},
      {"WINDOWS-12510", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.charset);
    const std::optional<int> number = CodePageForCharset(c.charset);
    EXPECT_EQ(number, c.number);
    // A number that is found must also be one CodePage offers, so a new row in the mapping cannot
    // lead to a code page that the program does not list.
    if (number) {
      const auto numbers = CodePage::Numbers();
      EXPECT_NE(std::find(numbers.begin(), numbers.end(), *number), numbers.end());
    }
  }
}

TEST(DetectCodePageOfTextTest, SaysWhyNothingIsFound) {
  using Outcome = CodePageGuess::Outcome;
  const struct {
    std::string text;
    Outcome outcome;
    const char* said;
  } cases[] = {
      {"", Outcome::NoText, "no text could be read"},
      {"apple\na round fruit\nbanana\na long fruit\n", Outcome::Ascii, "the text is ASCII"},
      {"Grüße aus München, wo die Bäume blühen und die Straßen schön sind.\n"
       "Съешь же ещё этих мягких французских булок, да выпей чаю.\n",
       Outcome::Utf8, "the text is UTF-8, which is none of the code pages"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const CodePageGuess guess = DetectCodePageOfText(c.text);
    EXPECT_EQ(guess.outcome, c.outcome);
    EXPECT_EQ(GuessText(guess), c.said);
  }
  // These guesses are made by hand, so their wording is checked without text that would bring
  // about each outcome. Unmapped is described by its charset, Found by its number: KOI8-R with
  // 1251 reads as windows-1251.
  EXPECT_EQ(GuessText({CodePageGuess::Outcome::Unmapped, 0, "ISO-8859-3"}),
            "ISO-8859-3 is none of the code pages");
  EXPECT_EQ(GuessText({CodePageGuess::Outcome::Found, 1251, "KOI8-R"}), "windows-1251 (Cyrillic)");
}

class DetectCodePageTest : public DictionaryFileTest {};

// Each language's dictionary is found in its code page, whatever code page
// it was opened in.
TEST_F(DetectCodePageTest, FindsTheCodePageOfEachLanguage) {
  for (const LanguageSample& sample : kLanguageSamples) {
    SCOPED_TRACE(sample.language);
    // The dictionary is opened in a code page that is wrong for it: 1251 for a 1252 sample, 1252
    // for the others. A detection that merely gave back the code page in use would fail for each
    // language.
    CDictionary dictionary(Cp(sample.codePage == 1252 ? 1251 : 1252));
    ASSERT_TRUE(dictionary.Open(Write(LanguageDictionary(sample), std::string(sample.language) + ".pdb")));
    const CodePageGuess guess = DetectCodePage(dictionary);
    EXPECT_EQ(guess.outcome, CodePageGuess::Outcome::Found) << guess.charset;
    EXPECT_EQ(guess.number, sample.codePage) << guess.charset;
  }
}

TEST_F(DetectCodePageTest, FindsNoneInAsciiOrInAClosedDictionary) {
  CDictionary dictionary(Cp(1252));
  // Nothing has been opened yet, and the outcome is the same as for an empty text.
  EXPECT_EQ(DetectCodePage(dictionary).outcome, CodePageGuess::Outcome::NoText);
  ASSERT_TRUE(dictionary.Open(Write(FruitDictionary())));
  EXPECT_EQ(DetectCodePage(dictionary).outcome, CodePageGuess::Outcome::Ascii);
}

// A damaged page is left out of the sample; the others still decide. With
// every page damaged there is no text.
TEST_F(DetectCodePageTest, LeavesDamagedPagesOut) {
  // The first language sample has to be the one in 1251, and it needs three pages: one to damage
  // and an intact one on either side.
  TestDictionary russian = LanguageDictionary(kLanguageSamples[0]);
  ASSERT_EQ(russian.pages.size(), 3u);
  const std::string firstHeadword = russian.pages[1].entries.front().headword;
  // Only the record is replaced. The entries stay in the fixture, so their article can still be
  // searched for below and shown to be absent from the sample.
  russian.pages[1].record = Bytes{0x60, 0xEA, 0x01, 0x02, 0x03};
  {
    CDictionary dictionary(Cp(1252));
    ASSERT_TRUE(dictionary.Open(Write(russian, "one-damaged.pdb")));
    const std::string sample = SampleDictionaryText(dictionary);
    EXPECT_NE(sample.find(russian.pages[0].entries.front().article), std::string::npos);
    EXPECT_EQ(sample.find(russian.pages[1].entries.front().article), std::string::npos);
    // The last entry of the last page shows that sampling goes on past the damaged page and
    // through to the end.
    EXPECT_NE(sample.find(russian.pages[2].entries.back().article), std::string::npos);
    const CodePageGuess guess = DetectCodePage(dictionary);
    EXPECT_EQ(guess.number, 1251) << guess.charset;
  }
  for (FixturePage& page : russian.pages) page.record = Bytes{0x60, 0xEA, 0x01, 0x02, 0x03};
  CDictionary dictionary(Cp(1252));
  ASSERT_TRUE(dictionary.Open(Write(russian, "all-damaged.pdb")));
  EXPECT_EQ(DetectCodePage(dictionary).outcome, CodePageGuess::Outcome::NoText);
}

// Each entry's article, then its headword, on lines of their own; at most
// kDetectSamplePages pages, the first and the last among them, spread evenly.
TEST_F(DetectCodePageTest, SamplesPagesSpreadOverTheFile) {
  // This must not be less than kDetectSamplePages, or the set below could never reach that size.
  const int pages = 200;
  CDictionary dictionary(Cp(1252));
  ASSERT_TRUE(dictionary.Open(Write(NumberedDictionary(pages, 2))));
  const std::string sample = SampleDictionaryText(dictionary);
  // Two entries to a page and two lines to an entry make 4 newlines for each sampled page. The
  // count holds only while no article or headword contains a newline itself.
  EXPECT_EQ(static_cast<std::size_t>(std::count(sample.begin(), sample.end(), '\n')), 4 * kDetectSamplePages);
  std::vector<std::uint8_t> content, record;
  std::set<int> seen;
  for (int k = 0; k < pages; ++k) {
    ASSERT_TRUE(dictionary.DecodePage(k, content, record));
    const char* headword = reinterpret_cast<const char*>(content.data());
    // The decoded page starts with the headword, ended by a zero byte, and the article follows
    // directly. Only the first entry of each page is looked for.
    const std::string article = headword + std::strlen(headword) + 1;
    if (sample.find(article + "\n" + headword + "\n") != std::string::npos) seen.insert(k);
  }
  EXPECT_EQ(seen.size(), kDetectSamplePages);
  EXPECT_TRUE(seen.count(0));
  // The last sampled page lies about one step before the end. With a limit of 64, say, the step is
  // 200 / 64 = 3 and the last page 63 * 200 / 64 = 196, which is 200 - 1 - 3. The first form
  // applies when the limit divides 200 evenly.
  EXPECT_TRUE(seen.count(pages - pages / static_cast<int>(kDetectSamplePages)) ||
              seen.count(pages - 1 - pages / static_cast<int>(kDetectSamplePages)));
  // No two sampled pages are more than a step and one apart.
  int before = -1;
  // The set runs in ascending order, so each difference is the gap between neighbouring sampled
  // pages. A fractional step rounds to gaps of two sizes, hence the one added to the limit.
  for (const int k : seen) {
    if (before >= 0) {
      EXPECT_LE(k - before, pages / static_cast<int>(kDetectSamplePages) + 1);
    }
    before = k;
  }
}

// However long the pages, the sample stays within its bytes, and the last
// sampled pages have their share of it.
TEST_F(DetectCodePageTest, SampleStaysWithinItsBytes) {
  TestDictionary d;
  // Twice the limit makes the step exactly two, so the sampled pages are 0, 2, 4 and so on up to
  // pageCount - 2, whose letter is looked for at the end.
  const std::size_t pageCount = 2 * kDetectSamplePages;
  for (std::size_t k = 0; k < pageCount; ++k) {
    const std::string headword = std::string("w").append(std::to_string(1000 + k));
    // The articles must be longer than one page's share of the sample, or the lower bound on its
    // size would fail for want of text.
    d.pages.push_back({{{headword, std::string(30000, static_cast<char>('a' + k % 26))}}, {}});
  }
  CDictionary dictionary(Cp(1252));
  ASSERT_TRUE(dictionary.Open(Write(d)));
  const std::string sample = SampleDictionaryText(dictionary);
  EXPECT_LE(sample.size(), kDetectSampleBytes);
  // The sample may fall short by at most one byte per sampled page, which leaves room for rounding
  // when the bytes are shared out.
  EXPECT_GE(sample.size(), kDetectSampleBytes - kDetectSamplePages);
  EXPECT_NE(sample.find(std::string(100, static_cast<char>('a' + (pageCount - 2) % 26))), std::string::npos);
}

}  // namespace
