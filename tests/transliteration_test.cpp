// The build's transliteration: IPA as X-SAMPA, letters without the marks a
// code page lacks, and what is left for the code page to make '?' of.
// ICU's own IPA to X-SAMPA transform is the oracle of the chart.
#include "dictionary/transliteration.h"

#include <gtest/gtest.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "dictionary/x_sampa.h"
#include "platform/code_page.h"
#include "tests/dictionary_test_support.h"

namespace {

// `text` rendered for code page `number` and converted into it, as the
// build does; back as UTF-8, with the counts.
struct Rendered {
  std::string text;
  std::size_t changed = 0;
  std::size_t replaced = 0;
};

Rendered Render(int number, std::u16string_view text) {
  const CodePage codePage = Cp(number);
  Transliterator transliterator(codePage);
  Rendered r;
  const std::string bytes = codePage.Encode(transliterator.Apply(text, &r.changed), &r.replaced);
  r.text = Utf16ToUtf8(codePage.Decode(bytes));
  return r;
}
Rendered Render(int number, std::string_view utf8) { return Render(number, Utf8ToUtf16(utf8)); }

TEST(Transliteration, WritesIpaAsXSampa) {
  const struct {
    int codePage;
    const char* ipa;
    const char* expected;
  } cases[] = {
      {1252, "/bʊk/", "/bUk/"},
      {1252, "/ˈiː mˈeɪl ɐtˈaʃmɔ̃/", "/\"i: m\"eIl 6t\"aSmO~/"},
      {1252, "/θɪŋk/", "/TINk/"},
      {1252, "/ɹˈɛd/", "/r\\\"Ed/"},
      {1252, "/bəlˈəʊnʲə/", "/b@l\"@Un'@/"},
      {1252, "/ɬanˈeəɹəʊ/", "/Kan\"e@r\\@U/"},
      {1252, "/buːʔnˈiə/", "/bu:?n\"i@/"},
      {1252, "/ɡʌt ˌɒn/", "/gVt %Qn/"},
      {1252, "/ɑː ɔː ɜː ʒ ʃ/", "/A: O: 3: Z S/"},
      {1252, "/ʧɪp ʤæm/", "/tSIp dZæm/"},
      // Diacritics only IPA uses, after letters the code page holds.
      {1252, "/t͡ʃ bʌtn̩ t̪/", "/t_S bVtn= t_d/"},
      // Any diacritic after a letter written in X-SAMPA.
      {1252, "/ŋ̊ ə̃ ɛ́/", "/N_0 @~ E_H/"},
      {1252, "/kʰɪt/", "/k_hIt/"},
      // What the code page holds stays IPA: æ and ð in windows-1252, θ in
      // windows-1253.
      {1252, "/kæt ˈfɑːðə/", "/kæt \"fA:ð@/"},
      {1251, "/kæt ˈfɑːðə/", "/k{t \"fA:D@/"},
      {1253, "/θɪŋk/", "/θINk/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ipa);
    const Rendered r = Render(c.codePage, c.ipa);
    EXPECT_EQ(r.text, c.expected);
    EXPECT_EQ(r.replaced, 0u);
  }
}

TEST(Transliteration, DropsMarksOnlyWhereTheCodePageLacksTheLetter) {
  const struct {
    int codePage;
    const char* text;
    const char* expected;
  } cases[] = {
      {1252, "café naïve", "café naïve"},
      {1251, "café naïve", "cafe naive"},
      {1251, "Ärger über Öl", "Arger uber Ol"},
      {1252, "Poznań", "Poznan"},
      {1250, "Poznań", "Poznań"},
      {1252, "whekī-ponga", "wheki-ponga"},
      // A letter and a combining mark: composed where the code page holds
      // the letter composed, else the letter alone.
      {1252, "cafe\u0301", "café"},
      {1251, "cafe\u0301", "cafe"},
      {1252, "e\u0303", "e"},
      {1252, "ø\u0301", "ø"},
      // Other scripts in their own code pages stay as they are.
      {1251, "дом", "дом"},
      {1253, "θάλασσα", "θάλασσα"},
      {1258, "Việt", "Việt"},
      // A compatibility form: the ligature as its letters.
      {1252, "ﬁne", "fine"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.codePage) + " " + c.text);
    const Rendered r = Render(c.codePage, c.text);
    EXPECT_EQ(r.text, c.expected);
    EXPECT_EQ(r.replaced, 0u);
  }
}

TEST(Transliteration, CountsWhatItRendersAndLeavesTheRestForQuestionMarks) {
  const struct {
    const char* name;
    int codePage;
    std::u16string text;
    const char* expected;
    std::size_t changed, replaced;
  } cases[] = {
      {"nothing to do", 1252, u"Äpfel €", "Äpfel €", 0, 0},
      {"IPA", 1252, u"/bʊk/", "/bUk/", 1, 0},
      {"a letter and its diacritic", 1252, u"ɔ\u0303", "O~", 2, 0},
      {"a letter without its mark", 1251, u"café", "cafe", 1, 0},
      {"CJK, Greek and an emoji left", 1252, u"/bʊk/ 日本 α 😀", "/bUk/ ?? ? ?", 1, 4},
      {"a mark after what is left", 1252, u"日\u0301", "?", 1, 1},
      {"a mark with no letter", 1252, u"\u0301x", "x", 1, 0},
      {"a lone surrogate", 1252, std::u16string(1, char16_t(0xD800)) + u"a", "?a", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Rendered r = Render(c.codePage, c.text);
    EXPECT_EQ(r.text, c.expected);
    EXPECT_EQ(r.changed, c.changed);
    EXPECT_EQ(r.replaced, c.replaced);
  }
}

// Every symbol of the chart as ICU's IPA-XSampa transform writes it (a
// diacritic after a letter), but where the chart is followed further than
// ICU goes: the affricate ligatures as the two letters they join (as the
// chart writes affricates, without the tie), and tone letters, double bar,
// upstep, downstep and the marks ICU leaves as they are.
TEST(XSampaChart, AgreesWithIcusTransform) {
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<icu::Transliterator> icu(
      icu::Transliterator::createInstance("IPA-XSampa", UTRANS_FORWARD, status));
  ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  const std::set<char32_t> beyondIcu = {U'ʣ', U'ʤ', U'ʥ',      U'ʦ',      U'ʧ', U'ʨ', U'˥', U'˦', U'˧',
                                        U'˨', U'˩', U'\u030D', U'\u035C', U'‖', U'‿', U'ꜛ', U'ꜜ'};
  std::size_t compared = 0;
  for (const XSampaSymbol& symbol : XSampaChart()) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(symbol.ipa));
    SCOPED_TRACE(name);
    EXPECT_EQ(XSampaFor(symbol.ipa), symbol.xSampa);
    for (const char* p = symbol.xSampa; *p; ++p) EXPECT_TRUE(*p > ' ' && *p < 0x7F) << symbol.xSampa;
    if (beyondIcu.count(symbol.ipa)) continue;
    const bool mark = u_charType(static_cast<UChar32>(symbol.ipa)) == U_NON_SPACING_MARK;
    icu::UnicodeString text(mark ? "a" : "");
    text.append(static_cast<UChar32>(symbol.ipa));
    icu->transliterate(text);
    std::string written;
    text.toUTF8String(written);
    EXPECT_EQ(written, std::string(mark ? "a" : "") + symbol.xSampa);
    ++compared;
  }
  EXPECT_GT(compared, 0u);
  // Ordinary letters are their own symbols, and are not in the chart.
  EXPECT_EQ(XSampaFor(U'a'), "");
  EXPECT_EQ(XSampaFor(U'\0'), "");
  EXPECT_EQ(XSampaFor(U'ç'), "");
}

}  // namespace
