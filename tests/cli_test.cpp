// vocari-dict as a black box: dictionary files written to a temporary
// folder, the program run on them, its output and exit status checked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dictionary_test_support.h"
#include "file_helpers.h"
#include "process.h"

namespace {

// Runs vocari-dict with `args` and the given locale, everything else of the
// environment left out (but the sanitizers' options).
Result RunTool(const std::vector<std::string>& args, const std::string& lang = "C") {
  TempDir outputs;
  const std::string outPath = outputs.File("out"), errPath = outputs.File("err");
  std::vector<std::string> envStrings = {"LANG=" + lang};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char* value = std::getenv(name)) envStrings.push_back(std::string(name) + "=" + value);
  Result result;
  result.status = RunProgram(VOCARI_DICT_PROGRAM, args, "", envStrings, outPath, errPath);
  result.out = ReadAll(outPath);
  result.err = ReadAll(errPath);
  return result;
}

class CliTest : public DictionaryFileTest {
 protected:
  void SetUp() override {
    TestDictionary fruit = FruitDictionary();
    fruit.pages[0].entries[0].article = "a round fruit\nred or green";
    fruit.pages[1].entries[0].article = "a \"strip\"\tof cloth\r\nor a group";
    fruit.pages[2].entries[1].article = "";
    m_fruit = Write(fruit, "fruit.pdb");

    TestDictionary sorted = FruitDictionary();
    sorted.name = "Sorted";
    sorted.collation = CaseBlindCollation();
    sorted.countTable = false;
    m_sorted = Write(sorted, "sorted.pdb");

    TestDictionary damaged = FruitDictionary();
    damaged.pages[1].record = Bytes{0x60, 0xEA};
    m_damaged = Write(damaged, "damaged.pdb");

    const CodePage cp1251 = Cp(1251);
    TestDictionary russian;
    russian.name = cp1251.Encode(u"Русский");
    russian.pages = {
        {{{cp1251.Encode(u"арбуз"), cp1251.Encode(u"ягода")},
          {cp1251.Encode(u"банан"), cp1251.Encode(u"фрукт")}},
         {}},
        {{{cp1251.Encode(u"вишня"), cp1251.Encode(u"ягода\nкрасная")}}, {}},
    };
    m_russian = Write(russian, "russian.pdb");

    TestDictionary book = FruitDictionary();
    book.creator = "BOOK";
    m_book = Write(book, "book.pdb");
    m_short = WriteFile(Bytes(40, 'V'), "short.pdb");
  }

  std::string m_fruit, m_sorted, m_damaged, m_russian, m_book, m_short;
};

struct Expected {
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string errHas;  // a piece of stderr; empty: stderr must be empty
};

void ExpectRuns(const std::vector<Expected>& cases, const std::string& lang = "C") {
  for (const Expected& c : cases) {
    SCOPED_TRACE(Describe(c.args));
    const Result r = RunTool(c.args, lang);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    if (c.errHas.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
    }
  }
}

TEST_F(CliTest, InfoTellsWhatTheFileHolds) {
  ExpectRuns({
      {{"info", m_fruit},
       0,
       "name: Fruit\npath: " + m_fruit +
           "\nrecords: 8\npages: 3\nheadwords: 8\ncollation table: no\ncount table: yes\ncode page: "
           "windows-1252\n",
       ""},
      {{"info", m_sorted},
       0,
       "name: Sorted\npath: " + m_sorted +
           "\nrecords: 8\npages: 3\nheadwords: 8\ncollation table: yes\ncount table: no\ncode page: "
           "windows-1252\n",
       ""},
      {{"info", m_fruit, "--json"},
       0,
       "{\"name\": \"Fruit\", \"path\": \"" + m_fruit +
           "\", \"records\": 8, \"pages\": 3, \"headwords\": 8, \"collation_table\": false, \"count_table\": "
           "true, "
           "\"code_page\": \"windows-1252\"}\n",
       ""},
      {{"info", "--encoding", "cp1251", m_russian, "--json"},
       0,
       "{\"name\": \"Русский\", \"path\": \"" + m_russian +
           "\", \"records\": 7, \"pages\": 2, \"headwords\": 3, \"collation_table\": false, \"count_table\": "
           "true, "
           "\"code_page\": \"windows-1251\"}\n",
       ""},
  });
}

TEST_F(CliTest, WordsListsHeadwordsOneALine) {
  ExpectRuns({
      {{"words", m_fruit}, 0, "apple\napricot\nbanana\nband\nbandage\ncherry\ndate\nfig\n", ""},
      {{"words", m_fruit, "--from", "2", "--count", "3"}, 0, "banana\nband\nbandage\n", ""},
      {{"words", "--from=6", m_fruit}, 0, "date\nfig\n", ""},
      {{"words", m_fruit, "--count", "1"}, 0, "apple\n", ""},
      {{"words", m_fruit, "--count", "0"}, 0, "", ""},
      {{"words", m_fruit, "--from", "8"}, 0, "", ""},
      {{"words", m_fruit, "--from", "2147483647", "--count", "2147483647"}, 0, "", ""},
      // Rows of a damaged page are there, without text.
      {{"words", m_damaged}, 0, "apple\napricot\nbanana\n\n\n\ndate\nfig\n", ""},
      {{"words", m_russian, "--encoding", "windows-1251"}, 0, "арбуз\nбанан\nвишня\n", ""},
      {{"words", m_fruit, "--from", "-1"}, 2, "", "--from"},
      {{"words", m_fruit, "--count", "x"}, 2, "", "--count"},
      {{"words", m_fruit, "--from", "99999999999"}, 2, "", "--from"},
  });
}

TEST_F(CliTest, FindPrintsTheRowTheSearchGives) {
  ExpectRuns({
      {{"find", m_fruit, "ban"}, 0, "2\n", ""},
      {{"find", m_fruit, "ban", "--start", "3"}, 0, "3\n", ""},
      {{"find", m_fruit, "banana", "--start", "5"}, 0, "-1\n", ""},
      {{"find", m_fruit, "banana", "--start", "5", "--wrap"}, 0, "2\n", ""},
      {{"find", m_fruit, "--wrap", "--start=5", "banana"}, 0, "2\n", ""},
      {{"find", m_fruit, "band", "--start", "-1"}, 0, "3\n", ""},
      {{"find", m_fruit, "aardvark"}, 0, "-1\n", ""},
      {{"find", m_fruit, "zebra"}, 0, "0\n", ""},
      {{"find", m_fruit, ""}, 0, "0\n", ""},
      {{"find", m_fruit, "--", "--wrap"}, 0, "-1\n", ""},  // "--" ends the options
      {{"find", m_sorted, "BANDAGE"}, 0, "4\n", ""},
      {{"find", m_russian, "ви", "--encoding", "1251"}, 0, "2\n", ""},
      {{"find", m_fruit, "ban", "--start", "x"}, 2, "", "--start"},
  });
}

TEST_F(CliTest, ArticlePrintsTheArticleWithLfLineBreaks) {
  ExpectRuns({
      {{"article", m_fruit, "0"}, 0, "a round fruit\nred or green\n", ""},
      {{"article", m_fruit, "3"}, 0, "a \"strip\"\tof cloth\nor a group\n", ""},
      {{"article", m_fruit, "7"}, 0, "\n", ""},  // an empty article
      {{"article", m_russian, "2", "--encoding", "CP1251"}, 0, "ягода\nкрасная\n", ""},
      {{"article", m_fruit, "8"}, 1, "", "no article for row 8"},
      {{"article", m_fruit, "-1"}, 1, "", "no article for row -1"},
      {{"article", m_damaged, "4"}, 1, "", "damaged"},
      {{"article", m_fruit, "first"}, 2, "", "ROW"},
  });
}

TEST_F(CliTest, LookupShowsWhatTypingShows) {
  ExpectRuns({
      {{"lookup", m_fruit, "ban"}, 0, "banana\na long fruit\n", ""},
      {{"lookup", m_fruit, "apple"}, 0, "apple\na round fruit\nred or green\n", ""},
      {{"lookup", m_fruit, "fig"}, 0, "fig\n\n", ""},
      // An emptied entry field shows the first row.
      {{"lookup", m_fruit, ""}, 0, "apple\na round fruit\nred or green\n", ""},
      // Past the last headword the list goes back to its first row.
      {{"lookup", m_fruit, "zebra"}, 0, "apple\na round fruit\nred or green\n", ""},
      {{"lookup", m_fruit, "ban", "--json"},
       0,
       "{\"text\": \"ban\", \"row\": 2, \"headword\": \"banana\", \"article\": \"a long fruit\"}\n",
       ""},
      {{"lookup", m_fruit, "band", "--json"},
       0,
       "{\"text\": \"band\", \"row\": 3, \"headword\": \"band\", \"article\": "
       "\"a \\\"strip\\\"\\tof cloth\\nor a group\"}\n",
       ""},
      {{"lookup", m_fruit, "aardvark"}, 1, "", "no entry for \"aardvark\""},
      {{"lookup", m_fruit, "aardvark", "--json"}, 1, "{\"text\": \"aardvark\", \"row\": -1}\n", "no entry"},
      {{"lookup", m_fruit, "Apple"}, 1, "", "no entry"},  // byte order: upper case first
      {{"lookup", m_sorted, "Apple"}, 0, "apple\na round fruit\n", ""},
      // The search passes over a page that fails, to the next row it can read.
      {{"lookup", m_damaged, "bandage"}, 0, "date\na sweet fruit\n", ""},
  });
}

TEST_F(CliTest, TheEncodingOptionNamesTheCodePage) {
  const std::string expected = "вишня\nягода\nкрасная\n";
  ExpectRuns({
      {{"lookup", m_russian, "вишня", "--encoding", "windows-1251"}, 0, expected, ""},
      {{"lookup", m_russian, "вишня", "--encoding", "cp1251"}, 0, expected, ""},
      {{"lookup", m_russian, "вишня", "--encoding", "1251"}, 0, expected, ""},
      {{"lookup", "--encoding=Windows-1251", m_russian, "вишня"}, 0, expected, ""},
      {{"info", m_russian, "--encoding", "1251"},
       0,
       "name: Русский\npath: " + m_russian +
           "\nrecords: 7\npages: 2\nheadwords: 3\ncollation table: no\ncount table: yes\ncode page: "
           "windows-1251\n",
       ""},
      // In windows-1252 the typed Cyrillic has no bytes: '?' sorts first.
      {{"lookup", m_russian, "вишня", "--encoding", "1252"}, 1, "", "no entry"},
      {{"lookup", m_russian, "вишня", "--encoding", "koi8-r"}, 2, "", "unknown code page 'koi8-r'"},
      {{"info", m_russian, "--encoding", "utf-8"}, 2, "", "unknown code page"},
      {{"info", m_russian, "--encoding"}, 2, "", "--encoding needs a value"},
  });
}

TEST_F(CliTest, WithoutTheOptionTheLocaleDecides) {
  ExpectRuns({{{"lookup", m_russian, "вишня"}, 0, "вишня\nягода\nкрасная\n", ""},
              {{"words", m_russian, "--count", "1"}, 0, "арбуз\n", ""}},
             "ru_RU.UTF-8");
  ExpectRuns({{{"lookup", m_russian, "вишня"}, 1, "", "no entry"},
              {{"words", m_russian, "--count", "1"}, 0, "\xC3\xA0\xC3\xB0\xC3\xA1\xC3\xB3\xC3\xA7\n", ""}},
             "en_US.UTF-8");
}

TEST_F(CliTest, HelpGoesToStandardOutput) {
  for (const std::string command : {"info", "words", "find", "article", "lookup"}) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {command, "--help"}, {command, "-h"}, {command, m_fruit, "--help"}}) {
      SCOPED_TRACE(Describe(args));
      const Result r = RunTool(args);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out.rfind("usage: vocari-dict " + command, 0), 0u) << r.out;
      EXPECT_NE(r.out.find("--encoding"), std::string::npos);
      EXPECT_EQ(r.err, "");
    }
  }
  for (const std::string help : {"--help", "-h", "help"}) {
    SCOPED_TRACE(help);
    const Result r = RunTool({help});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("usage: vocari-dict COMMAND", 0), 0u) << r.out;
    for (const char* command : {"info", "words", "find", "article", "lookup"})
      EXPECT_NE(r.out.find(command), std::string::npos);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(CliTest, BadUsageShowsTheUsageOnStandardErrorAndExits2) {
  const struct {
    std::vector<std::string> args;
    std::string usage;  // the usage line stderr must hold
  } cases[] = {
      {{}, "usage: vocari-dict COMMAND"},
      {{"frobnicate", m_fruit}, "usage: vocari-dict COMMAND"},
      {{"info"}, "usage: vocari-dict info DICT"},
      {{"info", m_fruit, "extra"}, "usage: vocari-dict info DICT"},
      {{"info", m_fruit, "--bogus"}, "usage: vocari-dict info DICT"},
      {{"info", m_fruit, "--json=yes"}, "usage: vocari-dict info DICT"},
      {{"words", m_fruit, "--json"}, "usage: vocari-dict words DICT"},
      {{"words", m_fruit, "--from"}, "usage: vocari-dict words DICT"},
      {{"find", m_fruit}, "usage: vocari-dict find DICT TEXT"},
      {{"article", m_fruit}, "usage: vocari-dict article DICT ROW"},
      {{"lookup", m_fruit}, "usage: vocari-dict lookup DICT TEXT"},
      {{"lookup", m_fruit, "a", "b"}, "usage: vocari-dict lookup DICT TEXT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Describe(c.args));
    const Result r = RunTool(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.usage), std::string::npos) << r.err;
  }
}

TEST_F(CliTest, AFileThatDoesNotOpenGivesOneLineOfReasonAndExits2) {
  ASSERT_EQ(::mkdir(m_dir.File("folder.pdb").c_str(), 0755), 0);
  const struct {
    std::string path;
    const char* reason;
  } files[] = {
      {m_dir.File("missing.pdb"), "cannot open the file: No such file or directory"},
      {m_dir.File("folder.pdb"), "not a regular file"},
      {m_book, "not a dictionary: creator is not VOCA"},
      {m_short, "not a dictionary: shorter than its 72-byte header"},
  };
  for (const auto& f : files) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"info", f.path},
                                               {"words", f.path},
                                               {"find", f.path, "a"},
                                               {"article", f.path, "0"},
                                               {"lookup", f.path, "a"},
                                               {"info", f.path, "--json"}}) {
      SCOPED_TRACE(Describe(args));
      const Result r = RunTool(args);
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "vocari-dict: " + f.path + ": " + f.reason + "\n");
    }
  }
}

}  // namespace
