// The system services: code pages through iconv with the results the store
// relies on, choosing a code page by name and by locale, UTF-8, reading and
// mapping files, the read-only attribute, deletion and byte-string order.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dictionary/dictionary.h"
#include "dictionary/dictionary_builder.h"
#include "platform/byte_string.h"
#include "platform/code_page.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "tests/dictionary_test_support.h"
#include "tests/support/arj_tool.h"
#include "tests/support/dictionary_fixture.h"

namespace {

CodePage Cp(int number) { return *CodePage::FromNumber(number); }

// ---- code pages ----

TEST(CodePageTest, ToUtf16NeedsRoomForEveryUnit) {
  const struct {
    int codePage;
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {1252, "abc", u"abc"},
      {1252, "caf\xE9 \x80", u"café €"},
      {1251, "\xCF\xF0\xE8\xE2\xE5\xF2", u"Привет"},
      {1253, "\xE1\xE2\xE3", u"αβγ"},
      {932, "\x93\xFA\x96\x7B\x8C\xEA", u"日本語"},  // two bytes, one unit
      {932, "a\xB1", u"aｱ"},                         // a half-width katakana: one byte
      {936, "\xD6\xD0\xCE\xC4", u"中文"},
      {949, "\xC7\xD1\xB1\xDB", u"한글"},
      {950, "\xA4\xA4\xA4\xE5", u"中文"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.codePage << ": " << Utf16ToUtf8(c.text));
    const CodePage cp = Cp(c.codePage);
    std::u16string out(c.text.size() + 2, u'#');
    EXPECT_EQ(cp.ToUtf16(c.bytes.data(), c.bytes.size(), out.data(), c.text.size()),
              static_cast<int>(c.text.size()));
    EXPECT_EQ(out.substr(0, c.text.size()), c.text);
    EXPECT_EQ(out.substr(c.text.size()), u"##");
    // One unit too small: nothing.
    EXPECT_EQ(cp.ToUtf16(c.bytes.data(), c.bytes.size(), out.data(), c.text.size() - 1), 0);
    EXPECT_EQ(cp.Decode(c.bytes), c.text);
  }
}

TEST(CodePageTest, UndefinedBytesBecomeTheReplacementCharacter) {
  const struct {
    int codePage;
    std::string bytes;
    std::u16string text;
    std::size_t replaced;
  } cases[] = {
      {1252, "a\x81z", u"a\uFFFDz", 1},
      {1251, "\x98", u"\uFFFD", 1},
      {1253, "\xAA\xD2", u"\uFFFD\uFFFD", 2},
      {932, "a\x82", u"a\uFFFD", 1},  // a lead byte cut off at the end
      {932, "\x82\xA0\x82", u"\u3042\uFFFD", 1},
      // glibc takes this whole before refusing it: nothing of the input is
      // left, and nothing past it may be read.
      {949, "\xA2\xE8", u"\uFFFD", 1},
      {1252, "", u"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.codePage << ": " << Utf16ToUtf8(c.text));
    std::size_t replaced = 99;
    EXPECT_EQ(Cp(c.codePage).Decode(c.bytes, &replaced), c.text);
    EXPECT_EQ(replaced, c.replaced);
  }
}

TEST(CodePageTest, FromUtf16PutsTheDefaultCharacterForWhatTheCodePageLacks) {
  const struct {
    int codePage;
    std::u16string text;
    std::string bytes;
    std::size_t replaced;
  } cases[] = {
      {1252, u"abc", "abc", 0},
      {1252, u"Жx€", "?x\x80", 1},
      {1251, u"Жx€", "\xC6x\x88", 0},
      {1251, u"日本", "??", 2},
      {1252, u"a\U0001F600b", "a?b", 1},  // a surrogate pair is one character
      {1252,
       u"a\xD800"
       u"b",
       "a?b", 1},  // a lone surrogate
      {932, u"日本語", "\x93\xFA\x96\x7B\x8C\xEA", 0},
      {932, u"Ж日", "\x84\x47\x93\xFA", 0},
      {932, u"€", "?", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.codePage << ": " << Utf16ToUtf8(c.text));
    const CodePage cp = Cp(c.codePage);
    std::size_t replaced = 99;
    std::string out(c.bytes.size() + 2, '#');
    EXPECT_EQ(cp.FromUtf16(c.text.data(), c.text.size(), out.data(), c.bytes.size(), &replaced),
              static_cast<int>(c.bytes.size()));
    EXPECT_EQ(replaced, c.replaced);
    EXPECT_EQ(out, c.bytes + "##");
    if (!c.bytes.empty()) {
      EXPECT_EQ(cp.FromUtf16(c.text.data(), c.text.size(), out.data(), c.bytes.size() - 1), 0);
    }
    EXPECT_EQ(cp.Encode(c.text), c.bytes);
  }
}

TEST(CodePageTest, Windows1251AndShiftJisRoundTrip) {
  // Every byte windows-1251 defines (all but 0x98) comes back as it was.
  std::string all;
  for (int b = 1; b < 256; ++b)
    if (b != 0x98) all += static_cast<char>(b);
  const CodePage cp1251 = Cp(1251);
  const std::u16string text = cp1251.Decode(all);
  EXPECT_EQ(text.size(), all.size());
  EXPECT_EQ(text.find(CodePage::kReplacement), std::u16string::npos);
  EXPECT_EQ(cp1251.Encode(text), all);

  const CodePage cp932 = Cp(932);
  const std::u16string japanese = u"ひらがな カタカナ ｶﾀｶﾅ 漢字 ABC １２３";
  const std::string sjis = cp932.Encode(japanese);
  EXPECT_EQ(sjis.find('?'), std::string::npos);
  EXPECT_EQ(cp932.Decode(sjis), japanese);
}

TEST(CodePageTest, NamesOfACodePage) {
  const struct {
    const char* name;
    std::optional<int> number;
  } cases[] = {
      {"windows-1251", 1251},
      {"cp1251", 1251},
      {"1251", 1251},
      {"CP1251", 1251},
      {"Windows-1251", 1251},
      {"WINDOWS1251", 1251},
      {"cp-1251", 1251},
      {"cp932", 932},
      {"windows-1252", 1252},
      {"874", 874},
      {"utf-8", std::nullopt},
      {"koi8-r", std::nullopt},
      {"cp9999", std::nullopt},
      {"", std::nullopt},
      {"windows-", std::nullopt},
      {"12510", std::nullopt},
      {"1251x", std::nullopt},
      {"-1251", std::nullopt},
      {"latin1", std::nullopt},
      {"437", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CodePage::NumberForName(c.name), c.number);
    const std::optional<CodePage> cp = CodePage::FromName(c.name);
    ASSERT_EQ(cp.has_value(), c.number.has_value());
    if (cp) {
      EXPECT_EQ(cp->Number(), *c.number);
      EXPECT_EQ(cp->Name(), "windows-" + std::to_string(*c.number));
    }
  }
}

// Every number there is a name for can be made, is valid where iconv has it
// and says what it is for; others are not valid and say why.
TEST(CodePageTest, ForNumberSaysWhyACodePageIsNotValid) {
  const std::vector<int> numbers(CodePage::Numbers().begin(), CodePage::Numbers().end());
  EXPECT_EQ(numbers, (std::vector<int>{1252, 1250, 1251, 1253, 1254, 1255, 1256, 1257, 1258, 874, 932, 936,
                                       949, 950}));
  for (const int number : numbers) {
    SCOPED_TRACE(number);
    const CodePage cp = CodePage::ForNumber(number);
    EXPECT_TRUE(cp.IsValid()) << cp.Problem();
    EXPECT_EQ(cp.Problem(), "");
    EXPECT_EQ(CodePage::NumberForName(cp.Name()), number);
    EXPECT_NE(CodePage::Description(number), "");
  }
  EXPECT_EQ(CodePage::Description(1252), "Western");
  EXPECT_EQ(CodePage::Description(1251), "Cyrillic");
  EXPECT_EQ(CodePage::Description(936), "Simplified Chinese");
  for (const int number : {0, 437, 65001, -1252}) {
    SCOPED_TRACE(number);
    const CodePage cp = CodePage::ForNumber(number);
    EXPECT_FALSE(cp.IsValid());
    EXPECT_EQ(cp.Problem(), std::to_string(number) + " is not a Windows code page this program knows");
    EXPECT_FALSE(CodePage::FromNumber(number).has_value());
    EXPECT_EQ(CodePage::Description(number), "");
  }
}

// A list of code pages names each by the script it serves; a number that
// is not a code page of the program keeps its bare name.
TEST(CodePageTest, ALabelNamesTheScriptAndTheCodePage) {
  EXPECT_EQ(CodePage::Label(1251), "Cyrillic (windows-1251)");
  EXPECT_EQ(CodePage::Label(874), "Thai (windows-874)");
  EXPECT_EQ(CodePage::Label(437), "windows-437");
  for (const int number : CodePage::Numbers()) {
    SCOPED_TRACE(number);
    const std::string label = CodePage::Label(number);
    const std::string tail = " (windows-" + std::to_string(number) + ")";
    ASSERT_GT(label.size(), tail.size());
    EXPECT_EQ(label.substr(label.size() - tail.size()), tail);
  }
}

// A code page iconv cannot convert converts nothing: every result is 0 or
// empty, and nothing reads or writes past a buffer for it.
TEST(CodePageTest, AnUnavailableCodePageConvertsNothing) {
  const CodePage cp = CodePage::Unavailable(1251, "iconv cannot convert windows-1251");
  EXPECT_FALSE(cp.IsValid());
  EXPECT_EQ(cp.Problem(), "iconv cannot convert windows-1251");
  EXPECT_EQ(cp.Name(), "windows-1251");
  char16_t units[8] = {u'x'};
  char bytes[8] = {'x'};
  std::size_t replaced = 99;
  EXPECT_EQ(cp.ToUtf16("abc", 3, units, 8, &replaced), 0);
  EXPECT_EQ(replaced, 0u);
  EXPECT_EQ(cp.FromUtf16(u"abc", 3, bytes, 8, &replaced), 0);
  EXPECT_EQ(replaced, 0u);
  EXPECT_EQ(cp.Decode("abc"), u"");
  EXPECT_EQ(cp.Encode(u"abc"), "");
  // Copies share what they were made of.
  const CodePage copy = cp;
  EXPECT_FALSE(copy.IsValid());
  EXPECT_EQ(copy.Problem(), cp.Problem());
}

// A copy for another thread converts as the code page does, while the two
// are used at once (each thread converting its own text many times over),
// and a code page that is not valid stays so.
TEST(CodePageTest, ACopyForAnotherThreadConvertsTheSame) {
  const struct {
    int number;
    std::string bytes;
  } cases[] = {
      {1252,
       "Stra\xDF"
       "e caf\xE9"},
      {1251, "\xB8\xEB\xEA\xE0"},
      {932, "\x82\xA0\x82\xA2 \x93\xFA\x96\x7B"},
      {1258, "Vi\xD2\xEAt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    const CodePage own = *CodePage::FromNumber(c.number);
    const CodePage copy = own.ForAnotherThread();
    ASSERT_TRUE(copy.IsValid());
    EXPECT_EQ(copy.Number(), c.number);
    const std::u16string expected = own.Decode(c.bytes);
    ASSERT_FALSE(expected.empty());
    bool sameThere = true;
    std::thread there([&] {
      for (int i = 0; i < 2000; ++i) sameThere = sameThere && copy.Decode(c.bytes) == expected;
    });
    bool sameHere = true;
    for (int i = 0; i < 2000; ++i) sameHere = sameHere && own.Decode(c.bytes) == expected;
    there.join();
    EXPECT_TRUE(sameHere);
    EXPECT_TRUE(sameThere);
    EXPECT_EQ(copy.Encode(expected), own.Encode(expected));
  }
  const CodePage unavailable = CodePage::Unavailable(1251, "iconv cannot convert windows-1251");
  const CodePage copy = unavailable.ForAnotherThread();
  EXPECT_FALSE(copy.IsValid());
  EXPECT_EQ(copy.Problem(), unavailable.Problem());
  EXPECT_EQ(copy.Decode("abc"), u"");
}

// As many processors as the affinity mask allows: one when the thread may
// run on one only.
TEST(ProcessorsTest, FollowTheAffinityMask) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(UsableProcessors(), static_cast<unsigned>(CPU_COUNT(&saved)));
  int first = 0;
  while (!CPU_ISSET(first, &saved)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(UsableProcessors(), 1u);
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}

// The store and the builder take such a code page without a fault: the
// text reads as empty, the search key is the empty key, and a build has no
// headword to store.
TEST(CodePageTest, TheStoreAndTheBuilderSurviveAnUnavailableCodePage) {
  TempDir dir;
  const std::string path = dir.File("fruit.pdb");
  std::string error;
  ASSERT_TRUE(WriteDictionary(FruitDictionary(), path, &error)) << error;
  const CodePage none = CodePage::Unavailable(1252, "no converters");

  CDictionary dictionary(none);
  ASSERT_TRUE(dictionary.Open(path)) << dictionary.LastOpenErrorText();
  EXPECT_EQ(dictionary.GetName(), u"");
  EXPECT_EQ(dictionary.GetWordCount(), 8);
  for (std::int32_t row = -1; row <= 8; ++row) {
    SCOPED_TRACE(row);
    char16_t buffer[16] = {u'x'};
    EXPECT_EQ(dictionary.GetWordText(row, buffer, 16), 0);
    const std::optional<std::u16string> article = dictionary.GetArticle(row);
    if (article) {
      EXPECT_EQ(*article, u"");
    }
  }
  for (const std::u16string text : {u"", u"apple", u"zebra", u"Жук"}) {
    const std::int32_t row = dictionary.FindWord(text, 3, true);
    EXPECT_GE(row, -1);
    EXPECT_LT(row, 8);
  }
  DictionaryCatalog catalog;
  const std::string folder = dir.Path();
  CDictionary::BuildDictionaryCatalog(catalog, &folder, none);
  ASSERT_EQ(catalog.size(), 1u);
  EXPECT_EQ(catalog.begin()->second, u"");

  BuildOptions options;
  options.codePage = none;
  options.name = "Fruit";
  Bytes file;
  BuildReport report;
  BuildDictionary(std::vector<DictEntry>{{"apple", "a fruit"}, {"fig", "another"}}, options, file, report,
                  error);
  EXPECT_EQ(report.entries, 0u);
}

TEST(CodePageTest, TheLocaleChoosesTheAnsiCodePage) {
  const struct {
    const char* locale;
    int number;
  } cases[] = {
      {"ru_RU.UTF-8", 1251}, {"uk_UA", 1251},       {"be_BY.UTF-8", 1251}, {"bg_BG", 1251},
      {"sr_RS", 1251},       {"sr_RS@latin", 1250}, {"pl_PL.UTF-8", 1250}, {"cs_CZ", 1250},
      {"hu_HU", 1250},       {"el_GR.UTF-8", 1253}, {"tr_TR", 1254},       {"he_IL", 1255},
      {"ar_EG.UTF-8", 1256}, {"fa_IR", 1256},       {"lt_LT", 1257},       {"lv_LV", 1257},
      {"et_EE", 1257},       {"vi_VN", 1258},       {"th_TH.UTF-8", 874},  {"ja_JP.eucJP", 932},
      {"zh_CN.UTF-8", 936},  {"zh_SG", 936},        {"zh_TW.UTF-8", 950},  {"zh_HK", 950},
      {"ko_KR.EUC-KR", 949}, {"en_US.UTF-8", 1252}, {"de_DE@euro", 1252},  {"fr_FR", 1252},
      {"C", 1252},           {"POSIX", 1252},       {"C.UTF-8", 1252},     {"", 1252},
      {"RU_ru", 1251},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(CodePage::NumberForLocale(c.locale), c.number);
    ASSERT_TRUE(CodePage::FromNumber(c.number).has_value());
  }
}

// Sets environment variables for one test and puts them back afterwards.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name);
      m_saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
      if (value)
        ::setenv(name, value, 1);
      else
        ::unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : m_saved) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST(CodePageTest, TheEnvironmentsFirstSetLocaleVariableDecides) {
  const struct {
    const char *all, *ctype, *lang;
    int number;
  } cases[] = {
      {"ru_RU.UTF-8", "el_GR", "ja_JP", 1251},
      {"", "el_GR", "ja_JP", 1253},  // set but empty counts as not set
      {nullptr, nullptr, "ja_JP.UTF-8", 932},
      {nullptr, "", "", 1252},
      {nullptr, nullptr, nullptr, 1252},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    const ScopedEnvironment environment({{"LC_ALL", c.all}, {"LC_CTYPE", c.ctype}, {"LANG", c.lang}});
    EXPECT_EQ(CodePage::FromEnvironment().Number(), c.number);
  }
}

TEST(Utf8Test, RoundTripsAndReplacesWhatIsNoText) {
  const std::u16string text = u"aЖ€日\U0001F600";
  EXPECT_EQ(Utf16ToUtf8(text), "a\xD0\x96\xE2\x82\xAC\xE6\x97\xA5\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(text)), text);
  EXPECT_TRUE(IsValidUtf8(Utf16ToUtf8(text)));
  EXPECT_TRUE(IsValidUtf8(""));
  const struct {
    const char* name;
    std::string utf8;
    std::u16string text;
  } invalid[] = {
      {"overlong", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"lone continuation",
       "a\x80"
       "b",
       u"a\uFFFDb"},
      {"cut off", "a\xE6\x97", u"a\uFFFD\uFFFD"},
      {"surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
  };
  for (const auto& c : invalid) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.text);
    EXPECT_FALSE(IsValidUtf8(c.utf8));
  }
  EXPECT_EQ(Utf16ToUtf8(u"a\xDC00z"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(Utf16ToUtf8(u"\xD800"), "\xEF\xBF\xBD");
}

TEST(Utf8Test, Latin1BytesAreTheirOwnCodePoints) {
  EXPECT_EQ(Latin1ToUtf8("caf\xE9 \xFF\x80z"), "caf\xC3\xA9 \xC3\xBF\xC2\x80z");
  EXPECT_EQ(Latin1ToUtf8("plain"), "plain");
}

TEST(Utf8Test, CutsAtCharacterBoundaries) {
  const std::string e = "\xC3\xA9";              // é, 2 bytes
  const std::string euro = "\xE2\x82\xAC";       // €, 3 bytes
  const std::string smile = "\xF0\x9F\x98\x80";  // U+1F600, 4 bytes
  const struct {
    const char* name;
    std::string text;
    std::size_t max;
    std::string cut;
  } cases[] = {
      {"short enough", "abc", 3, "abc"},
      {"ASCII", "abcdef", 4, "abcd"},
      {"before a 2-byte sequence", "a" + e, 2, "a"},
      {"after a 2-byte sequence", "a" + e + "b", 3, "a" + e},
      {"inside a 3-byte sequence", "ab" + euro, 4, "ab"},
      {"inside a 4-byte sequence", smile + smile, 7, smile},
      {"nothing fits", e, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CutUtf8(c.text, c.max), c.cut);
  }
}

// File names: valid UTF-8 converts as UTF-8, each other byte becomes a
// lone surrogate of its own, and every byte string comes back whole.
TEST(FileNameTest, EveryByteOfANameComesBack) {
  const struct {
    const char* name;
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"plain", "/home/a.pdb", u"/home/a.pdb"},
      {"UTF-8", "/d/\xD0\x96\xE2\x82\xAC\xF0\x9F\x98\x80.pdb", u"/d/Ж€\U0001F600.pdb"},
      {"Latin-1", "/media/fr\xE9.pdb", u"/media/fr\xDCE9.pdb"},
      {"Latin-1 before UTF-8", "\xE9\xC3\xA9", u"\xDCE9\u00E9"},
      {"overlong", "\xC0\xAF", u"\xDCC0\xDCAF"},
      {"lone continuation", "a\x80z", u"a\xDC80z"},
      {"cut off", "a\xE6\x97", u"a\xDCE6\xDC97"},
      {"encoded surrogate", "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
      {"every high byte", "\xFF\xFE\xF8", u"\xDCFF\xDCFE\xDCF8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FileNameToUtf16(c.bytes), c.text);
    EXPECT_EQ(Utf16ToFileName(c.text), c.bytes);
  }
  // A valid UTF-8 name gives what Utf8ToUtf16 gives: the profile entries of
  // such names are what they always were.
  EXPECT_EQ(FileNameToUtf16("/d/\xD0\x96.pdb"), Utf8ToUtf16("/d/\xD0\x96.pdb"));
  // Every string of up to two bytes, and longer ones from a fixed seed,
  // round trip; so distinct names never share a text.
  for (int a = 0; a < 256; ++a) {
    for (int b = -1; b < 256; ++b) {
      std::string bytes(1, static_cast<char>(a));
      if (b >= 0) bytes += static_cast<char>(b);
      ASSERT_EQ(Utf16ToFileName(FileNameToUtf16(bytes)), bytes) << a << " " << b;
    }
  }
  std::uint32_t seed = 12345;
  for (int n = 0; n < 2000; ++n) {
    std::string bytes(static_cast<std::size_t>(n % 13), '\0');
    for (char& byte : bytes) {
      seed = seed * 1103515245 + 12345;
      byte = static_cast<char>(0x70 + (seed >> 16) % 0x90);  // mostly 0x80 and up
    }
    ASSERT_EQ(Utf16ToFileName(FileNameToUtf16(bytes)), bytes) << n;
  }
  // Back, lone surrogates that no name gives are U+FFFD.
  EXPECT_EQ(Utf16ToFileName(u"a\xDC00\xD800z"), "a\xEF\xBF\xBD\xEF\xBF\xBDz");
}

// ---- files ----

class FileTest : public ::testing::Test {
 protected:
  std::string Make(const std::string& name, const Bytes& bytes) {
    const std::string path = m_dir.File(name);
    EXPECT_TRUE(WriteBytes(path, bytes));
    return path;
  }
  TempDir m_dir;
};

TEST_F(FileTest, AReadAtTheEndIsShortButSucceeds) {
  Bytes content(50);
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7);
  const FileHandle file = OpenFileForReading(Make("fifty", content));
  ASSERT_TRUE(file.IsValid());
  EXPECT_EQ(FileSize(file), 50u);
  std::uint8_t buffer[72];
  std::size_t got = 99;
  EXPECT_TRUE(ReadFile(file, buffer, 72, &got));
  EXPECT_EQ(got, 50u);
  EXPECT_EQ(Bytes(buffer, buffer + 50), content);
  EXPECT_TRUE(ReadFile(file, buffer, 72, &got));
  EXPECT_EQ(got, 0u);
}

TEST_F(FileTest, ReadsContinueWhereTheLastStopped) {
  const FileHandle file = OpenFileForReading(Make("abc", {'a', 'b', 'c', 'd', 'e'}));
  char buffer[4] = {};
  std::size_t got = 0;
  ASSERT_TRUE(ReadFile(file, buffer, 2, &got));
  EXPECT_EQ(std::string(buffer, got), "ab");
  ASSERT_TRUE(ReadFile(file, buffer, 4, &got));
  EXPECT_EQ(std::string(buffer, got), "cde");
}

// A whole file, whatever its size says: an empty one, one of several read
// chunks, one whose size reads as 0 (/proc), a pipe; and what fails says why.
TEST_F(FileTest, AWholeFileIsReadToItsEnd) {
  Bytes big(200001);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 31 + i / 256);
  const std::string bigPath = Make("big", big);
  Bytes bytes = {1, 2, 3};
  ASSERT_TRUE(ReadWholeFile(bigPath, bytes));
  EXPECT_EQ(bytes, big);
  std::string text = "stale";
  ASSERT_TRUE(ReadWholeFile(Make("empty", {}), text));
  EXPECT_EQ(text, "");
  ASSERT_TRUE(ReadWholeFile("/proc/self/status", text));
  EXPECT_NE(text.find("\nPid:"), std::string::npos);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::write(ends[1], "piped", 5), 5);
  ::close(ends[1]);
  ASSERT_TRUE(ReadWholeFile("/dev/fd/" + std::to_string(ends[0]), text));
  ::close(ends[0]);
  EXPECT_EQ(text, "piped");

  ASSERT_EQ(::mkdir(m_dir.File("folder").c_str(), 0755), 0);
  const struct {
    std::string path;
    int error;
  } failures[] = {{m_dir.File("missing"), ENOENT}, {m_dir.File("folder"), EISDIR}};
  for (const auto& c : failures) {
    SCOPED_TRACE(c.path);
    text = "kept";
    int error = 0;
    EXPECT_FALSE(ReadWholeFile(c.path, text, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(text, "kept");
  }
}

TEST_F(FileTest, WhatCannotBeOpenedGivesAnInvalidHandle) {
  ASSERT_EQ(::mkdir(m_dir.File("folder").c_str(), 0755), 0);
  for (const std::string& path : {m_dir.File("missing"), m_dir.File("folder"), std::string()}) {
    SCOPED_TRACE(path);
    const FileHandle file = OpenFileForReading(path);
    EXPECT_FALSE(file.IsValid());
    std::size_t got = 99;
    char buffer[4];
    EXPECT_FALSE(ReadFile(file, buffer, 4, &got));
    EXPECT_EQ(got, 0u);
    EXPECT_FALSE(FileSize(file).has_value());
    ReadOnlyMapping view;
    EXPECT_FALSE(view.Map(file, 0));
    EXPECT_FALSE(view.IsMapped());
  }
}

TEST_F(FileTest, AMappingShowsTheWholeFile) {
  const Bytes content = {'m', 'a', 'p', 0, 0xFF};
  FileHandle file = OpenFileForReading(Make("five", content));
  ReadOnlyMapping view;
  ASSERT_TRUE(view.Map(file, *FileSize(file)));
  EXPECT_TRUE(view.IsMapped());
  ASSERT_EQ(view.Size(), 5u);
  EXPECT_EQ(Bytes(view.Data(), view.Data() + 5), content);
  // The view outlives the handle, and moves keep its address.
  file.Close();
  const std::uint8_t* address = view.Data();
  ReadOnlyMapping moved = std::move(view);
  EXPECT_FALSE(view.IsMapped());
  EXPECT_EQ(moved.Data(), address);
  EXPECT_EQ(moved.Data()[4], 0xFF);
  moved.Unmap();
  EXPECT_FALSE(moved.IsMapped());
  EXPECT_EQ(moved.Size(), 0u);
}

TEST_F(FileTest, AnEmptyFileMapsAsAnEmptyView) {
  const FileHandle file = OpenFileForReading(Make("empty", {}));
  ASSERT_TRUE(file.IsValid());
  EXPECT_EQ(FileSize(file), 0u);
  ReadOnlyMapping view;
  ASSERT_TRUE(view.Map(file, 0));
  EXPECT_TRUE(view.IsMapped());
  EXPECT_EQ(view.Size(), 0u);
  EXPECT_NE(view.Data(), nullptr);
}

TEST_F(FileTest, TheReadOnlyAttributeIsReadAndCleared) {
  const std::string path = Make("attribute", {'x'});
  const struct {
    mode_t mode;
    bool readOnly;
  } cases[] = {{0644, false}, {0444, true},  {0400, true}, {0200, false},
               {0464, false}, {0446, false}, {0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << c.mode);
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    EXPECT_EQ(IsReadOnly(path), c.readOnly);
    EXPECT_TRUE(ClearReadOnly(path));
    EXPECT_FALSE(IsReadOnly(path));
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Clearing gives the owner write permission and takes nothing away.
    EXPECT_EQ(st.st_mode & 07777, c.mode | S_IWUSR);
  }
  EXPECT_FALSE(IsReadOnly(m_dir.File("missing")));
  EXPECT_FALSE(ClearReadOnly(m_dir.File("missing")));
}

TEST_F(FileTest, DeletingAFileRemovesIt) {
  const std::string path = Make("doomed", {'x'});
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);  // read-only files go too
  EXPECT_TRUE(DeleteFile(path));
  EXPECT_FALSE(OpenFileForReading(path).IsValid());
  EXPECT_FALSE(DeleteFile(path));
}

TEST_F(FileTest, ListingMatchesTheSuffixInAnyCaseInByteOrder) {
  for (const char* name : {"b.pdb", "A.PDB", "c.Pdb", "a.pdb", "x.pdbx", "pdb", "y.txt", "\xC3\xA9.pdb"})
    Make(name, {});
  EXPECT_EQ(ListMatchingFiles(m_dir.Path(), ".pdb"),
            (std::vector<std::string>{"A.PDB", "a.pdb", "b.pdb", "c.Pdb", "\xC3\xA9.pdb"}));
  EXPECT_EQ(ListMatchingFiles(m_dir.Path() + "/", ".pdb").size(), 5u);
  EXPECT_TRUE(ListMatchingFiles(m_dir.File("missing"), ".pdb").empty());
}

TEST(ExecutablePathTest, IsTheRunningProgram) {
  const std::string path = ExecutablePath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path[0], '/');
  EXPECT_EQ(path.substr(path.rfind('/') + 1), "platform_tests");
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  // Its folder, with the separator the names are appended to.
  EXPECT_EQ(ProgramFolder() + "platform_tests", path);
}

TEST(UserDictionaryFolderTest, FollowsXdgDataHomeThenHome) {
  const struct {
    const char* data;
    const char* home;
    const char* folder;
  } kCases[] = {
      {"/data", "/home/u", "/data/vocari/"},
      {"/data/", "/home/u", "/data/vocari/"},
      {"relative/data", "/home/u", "/home/u/.local/share/vocari/"},
      {"", "/home/u", "/home/u/.local/share/vocari/"},
      {nullptr, "/home/u/", "/home/u/.local/share/vocari/"},
      {nullptr, "home", ""},
      {nullptr, nullptr, ""},
      {"/data", nullptr, "/data/vocari/"},
  };
  for (const auto& c : kCases) {
    ScopedEnvironment environment({{"XDG_DATA_HOME", c.data}, {"HOME", c.home}});
    EXPECT_EQ(UserDictionaryFolder(), c.folder)
        << (c.data ? c.data : "(unset)") << " " << (c.home ? c.home : "(unset)");
  }
}

TEST_F(FileTest, MakeFoldersMakesEveryMissingFolderPrivate) {
  const std::string deep = m_dir.File("a/b/c/");
  int error = -1;
  ASSERT_TRUE(MakeFolders(deep, &error));
  EXPECT_EQ(error, 0);
  for (const char* folder : {"a", "a/b", "a/b/c"}) {
    struct stat info {};
    ASSERT_EQ(::stat(m_dir.File(folder).c_str(), &info), 0) << folder;
    EXPECT_TRUE(S_ISDIR(info.st_mode)) << folder;
    EXPECT_EQ(info.st_mode & 0077, 0u) << folder;
  }
  // Again: what exists is passed over.
  EXPECT_TRUE(MakeFolders(deep, &error));
  // A file in the way.
  Make("file", Bytes{1});
  EXPECT_FALSE(MakeFolders(m_dir.File("file/sub"), &error));
  EXPECT_EQ(error, ENOTDIR);
  EXPECT_FALSE(MakeFolders(m_dir.File("file"), &error));
  EXPECT_EQ(error, ENOTDIR);
}

TEST_F(FileTest, PathsAreResolvedAndTold) {
  ASSERT_TRUE(MakeFolders(m_dir.File("real")));
  ASSERT_EQ(::symlink(m_dir.File("real").c_str(), m_dir.File("link").c_str()), 0);
  const std::string real = ResolvedFolder(m_dir.File("real"));
  ASSERT_FALSE(real.empty());
  EXPECT_EQ(real.back(), '/');
  EXPECT_EQ(ResolvedFolder(m_dir.File("link")), real);
  EXPECT_EQ(ResolvedFolder(m_dir.File("real/../real/")), real);
  EXPECT_EQ(ResolvedFolder(m_dir.File("missing")), "");

  Make("real/x.pdb", Bytes{1});
  EXPECT_TRUE(IsRegularFile(m_dir.File("link/x.pdb")));
  EXPECT_FALSE(IsRegularFile(m_dir.File("real")));
  EXPECT_FALSE(IsRegularFile(m_dir.File("real/y.pdb")));
  ASSERT_EQ(::symlink("nowhere", m_dir.File("dangling").c_str()), 0);
  EXPECT_TRUE(NameExists(m_dir.File("dangling")));
  EXPECT_FALSE(IsRegularFile(m_dir.File("dangling")));
  EXPECT_FALSE(NameExists(m_dir.File("real/y.pdb")));

  EXPECT_EQ(AbsolutePath("/a/b"), "/a/b");
  char* current = ::getcwd(nullptr, 0);
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(AbsolutePath("x.pdb"), std::string(current) + (std::string(current) == "/" ? "" : "/") + "x.pdb");
  std::free(current);
}

// ---- byte strings ----

TEST(ByteStringTest, BytesCompareUnsignedWithoutFoldingCase) {
  const struct {
    const char* a;
    const char* b;
    int whole;
    std::size_t n;
    int prefix;
  } cases[] = {
      {"abc", "abc", 0, 3, 0}, {"abc", "abd", -1, 2, 0},    {"abc", "abd", -1, 3, -1},
      {"ab", "abc", -1, 2, 0}, {"abc", "ab", 1, 3, 1},      {"A", "a", -1, 1, -1},
      {"\xE0", "z", 1, 1, 1},  {"\x80", "\x7F", 1, 1, 1},   {"", "", 0, 5, 0},
      {"", "a", -1, 1, -1},    {"same", "same!", -1, 4, 0}, {"x", "y", -1, 0, 0},
  };
  const auto sign = [](int v) { return (v > 0) - (v < 0); };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " / " << c.b);
    EXPECT_EQ(sign(CompareByteStrings(c.a, c.b)), c.whole);
    EXPECT_EQ(sign(CompareByteStringsN(c.a, c.b, c.n)), c.prefix);
  }
}

}  // namespace
