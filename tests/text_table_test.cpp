// The byte tables against the conversions they stand for: for every code
// page offered that gets a table, every byte and many random byte strings
// convert to what CodePage::ToUtf16 and UTF-8 make of the whole string, and
// fold to what LooseFold makes of that; the code pages that decode more than
// a byte at a time get none.
#include "dictionary/text_table.h"

#include <gtest/gtest.h>

#include <random>

#include "dictionary/headword_search.h"
#include "platform/code_page.h"

namespace {

bool DecodesByteByByte(int number) {
  switch (number) {
    case 932:
    case 936:
    case 949:
    case 950:
    case 1258:  // joins a letter and a following combining mark
      return false;
    default:
      return true;
  }
}

// Byte strings of four kinds, from a fixed seed: any byte but NUL (which no
// entry holds), mostly bytes 0x80 to 0xFF, lines of ASCII letters and high
// bytes with CR and LF between them, and mostly ASCII (long runs of it, as
// most dictionary text has, which the tables convert eight bytes at a time).
std::vector<std::string> RandomTexts(unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> texts;
  for (int n = 0; n < 3000; ++n) {
    const std::size_t length = rng() % 80;
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
      unsigned byte = 0;
      switch (n % 4) {
        case 0:
          byte = 1 + rng() % 255;
          break;
        case 1:
          byte = rng() % 5 == 0 ? 1 + rng() % 127 : 0x80 + rng() % 128;
          break;
        case 2: {
          const unsigned pick = rng() % 10;
          byte = pick == 0 ? '\r' : pick == 1 ? '\n' : pick < 6 ? 'a' + rng() % 26 : 0x80 + rng() % 128;
          break;
        }
        case 3:
          byte = rng() % 30 == 0 ? 0x80 + rng() % 128 : 1 + rng() % 127;
          break;
      }
      text += static_cast<char>(byte);
    }
    texts.push_back(text);
  }
  return texts;
}

TEST(ByteTextTableTest, ConvertsAsTheWholeStringConverts) {
  int tables = 0;
  for (const int number : CodePage::Numbers()) {
    SCOPED_TRACE(testing::Message() << "windows-" << number);
    const std::optional<CodePage> page = CodePage::FromNumber(number);
    ASSERT_TRUE(page) << "iconv lacks windows-" << number;
    const ByteTextTable* table = ByteTextTable::For(*page);
    ASSERT_EQ(table != nullptr, DecodesByteByByte(number));
    if (table == nullptr) continue;
    ++tables;
    EXPECT_EQ(ByteTextTable::For(*page), table) << "made once";
    // Folding by bytes holds for every code page offered that has a table.
    EXPECT_TRUE(table->CanFold());

    std::vector<std::string> texts = RandomTexts(static_cast<unsigned>(number));
    for (int b = 0; b < 256; ++b) texts.push_back(std::string(1, static_cast<char>(b)));
    // Every ASCII byte at every place of an eight-byte step.
    std::string ascii;
    for (int b = 1; b < 0x80; ++b) ascii += static_cast<char>(b);
    for (std::size_t shift = 0; shift < 8; ++shift)
      texts.push_back(ascii.substr(shift) + ascii.substr(0, shift));
    texts.push_back("");
    // Reused buffers, as the search reuses them: left-over bytes from a
    // longer text must not show in a shorter one's result.
    std::string utf8Buffer, foldBuffer;
    for (const std::string& text : texts) {
      const std::string expected = Utf16ToUtf8(page->Decode(text));
      const std::string_view utf8 = table->ToUtf8(text, utf8Buffer);
      ASSERT_EQ(utf8, expected) << testing::PrintToString(text);
      ASSERT_EQ(table->Fold(text, foldBuffer), LooseFold(expected)) << testing::PrintToString(text);
    }
  }
  EXPECT_EQ(tables, 9);
}

// A code page that is not valid converts nothing, and gets no table.
TEST(ByteTextTableTest, NoneForACodePageThatIsNotValid) {
  EXPECT_EQ(ByteTextTable::For(CodePage::Unavailable(1252, "no iconv")), nullptr);
  EXPECT_EQ(ByteTextTable::For(CodePage::ForNumber(437)), nullptr);
}

// The bytes of a pattern, where exactly one byte string spells it: then a
// text holds those bytes exactly where its UTF-8 holds the pattern.
TEST(ByteTextTableTest, UniqueBytesSpellThePatternOneWay) {
  const struct {
    int number;
    std::string utf8;
    std::optional<std::string> bytes;
  } cases[] = {
      {1252, "house", "house"},
      {1252, "café", "caf\xE9"},
      {1252, "Straße\r\n",
       "Stra\xDF"
       "e\r\n"},
      {1252, "€", "\x80"},
      {1251, "ёлка", "\xB8\xEB\xEA\xE0"},
      {1251, "é", std::nullopt},           // not in the code page
      {1252, "a\uFFFDb", std::nullopt},    // what every undefined byte gives
      {1252, "\U0001F600", std::nullopt},  // beyond the code page
      {1252, "", std::nullopt},
      {1252, "a\xC3", std::nullopt},  // not valid UTF-8
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "windows-" << c.number << " " << c.utf8);
    const ByteTextTable* table = ByteTextTable::For(*CodePage::FromNumber(c.number));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->UniqueBytes(c.utf8), c.bytes);
  }

  // Every text that holds the bytes holds the pattern in its UTF-8, and the
  // other way round.
  const CodePage page = *CodePage::FromNumber(1251);
  const ByteTextTable* table = ByteTextTable::For(page);
  std::string buffer;
  for (const std::string& text : RandomTexts(7)) {
    for (const std::string pattern :
         {"\xD0\xB5", "\xD1\x8F\xD0\xB0", "\r\n", "\xD0\x81"}) {  // е, яа, CR LF, Ё
      const std::optional<std::string> bytes = table->UniqueBytes(pattern);
      ASSERT_TRUE(bytes);
      EXPECT_EQ(text.find(*bytes) != std::string::npos,
                table->ToUtf8(text, buffer).find(pattern) != std::string_view::npos)
          << testing::PrintToString(text);
    }
  }
}

}  // namespace

// A match found in the table's folded text lands where the loose text
// matcher, folding by ICU, places it in the UTF-8: for every code page with
// a table, random texts, and patterns taken from each text (so that most
// match, some only inside one character's loose form, as "s" inside the
// "ss" of "ß") and two that match nowhere.
TEST(ByteTextTableTest, AMatchInTheFoldedTextLandsWhereTheLooseMatcherPutsIt) {
  for (const int number : CodePage::Numbers()) {
    const std::optional<CodePage> page = CodePage::FromNumber(number);
    ASSERT_TRUE(page);
    const ByteTextTable* table = ByteTextTable::For(*page);
    if (table == nullptr) continue;
    SCOPED_TRACE(testing::Message() << "windows-" << number);
    std::vector<std::string> texts = RandomTexts(static_cast<unsigned>(number) + 1);
    texts.resize(600);
    texts.push_back(page->Encode(u"Stra\u00DFe STRASSE"));
    std::string utf8Buffer, foldBuffer;
    int matched = 0;
    for (const std::string& text : texts) {
      const std::string utf8(table->ToUtf8(text, utf8Buffer));
      const std::string folded(table->Fold(text, foldBuffer));
      std::vector<std::string> patterns = {"zq\xC3\xA6zq", "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", "s", "ss"};
      // Pieces of the text's UTF-8 of one to three characters.
      bool valid = true;
      for (std::size_t i = 0; i < utf8.size(); i += 7) {
        std::size_t j = i;
        while (j > 0 && (static_cast<unsigned char>(utf8[j]) & 0xC0) == 0x80) --j;
        std::size_t e = j;
        for (int n = 0; n < 1 + static_cast<int>(i % 3) && e < utf8.size(); ++n)
          NextUtf8CodePoint(utf8, e, valid);
        patterns.push_back(utf8.substr(j, e - j));
      }
      for (const std::string& pattern : patterns) {
        SCOPED_TRACE(testing::PrintToString(text) + " / " + pattern);
        const auto loose = MakeTextMatcher(pattern, TextStrategy::Substring, true, nullptr);
        ASSERT_TRUE(loose);
        std::size_t begin = 0, end = 0;
        const bool found = loose->Find(utf8, begin, end);
        std::size_t foldedBegin = 0, foldedEnd = 0;
        ASSERT_EQ(loose->FoldedMatcher()->Find(folded, foldedBegin, foldedEnd), found);
        if (!found) continue;
        ++matched;
        std::size_t tableBegin = 0, tableEnd = 0;
        table->FoldedToUtf8(text, foldedBegin, foldedEnd, tableBegin, tableEnd);
        EXPECT_EQ(tableBegin, begin);
        EXPECT_EQ(tableEnd, end);
      }
    }
    EXPECT_GT(matched, 1000);
  }
}
