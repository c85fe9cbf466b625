// vocari-dict as a black box: dictionary files written to a temporary
// folder, the program run on them, its output and exit status checked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "platform/process.h"
#include "settings/profile_names.h"
#include "tests/dictionary_test_support.h"
#include "tests/support/file_helpers.h"
#include "tests/support/language_samples.h"
#include "tests/support/spawn.h"

namespace {

using Json = nlohmann::ordered_json;

// The environment vocari-dict runs in: the locale, the sanitizers' options
// and `extra`.
std::vector<std::string> ToolEnvironment(const std::string& lang,
                                         const std::vector<std::string>& extra = {}) {
  std::vector<std::string> envStrings = {"LANG=" + lang};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char* value = std::getenv(name)) envStrings.push_back(std::string(name) + "=" + value);
  // An extra entry replaces one of the same name: a program reads the first.
  for (const std::string& entry : extra) {
    const std::string name = entry.substr(0, entry.find('=') + 1);
    const auto same = std::find_if(envStrings.begin(), envStrings.end(), [&](const std::string& e) {
      return e.compare(0, name.size(), name) == 0;
    });
    if (same != envStrings.end())
      *same = entry;
    else
      envStrings.push_back(entry);
  }
  return envStrings;
}

// Runs vocari-dict with `args` and the given locale, everything else of the
// environment left out (but the sanitizers' options).
Result RunTool(const std::vector<std::string>& args, const std::string& lang = "C",
               const std::vector<std::string>& extraEnvironment = {}) {
  TempDir outputs;
  const std::string outPath = outputs.File("out"), errPath = outputs.File("err");
  Result result;
  result.status =
      RunProgram(VOCARI_DICT_PROGRAM, args, "", ToolEnvironment(lang, extraEnvironment), outPath, errPath);
  result.out = ReadAll(outPath);
  result.err = ReadAll(errPath);
  return result;
}

// Where a run's standard output goes when it is no file to read back.
enum class Sink {
  Full,        // /dev/full: every write fails with ENOSPC
  Closed,      // descriptor 1 closed
  ClosedPipe,  // a pipe whose reading end is closed, as after `| head` has quit
};

// Runs vocari-dict with standard output on `sink`; stdout of the result is
// empty. The exit status, or -1 when it did not exit normally (a signal).
Result RunToolInto(Sink sink, const std::vector<std::string>& args) {
  TempDir outputs;
  const std::string errPath = outputs.File("err");
  int pipeEnds[2] = {-1, -1};
  if (sink == Sink::ClosedPipe) {
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return {};
    ::close(pipeEnds[0]);
  }
  std::vector<std::string> argStrings = {VOCARI_DICT_PROGRAM};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  const pid_t pid = SpawnProgram(argStrings, ToolEnvironment("C"), [&](posix_spawn_file_actions_t& actions) {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (sink == Sink::Full)
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/full", O_WRONLY, 0);
    if (sink == Sink::Closed) posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
    if (sink == Sink::ClosedPipe) posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
  });
  if (pipeEnds[1] >= 0) ::close(pipeEnds[1]);
  Result result;
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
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

    // Page 1 holds three entries, its count says four: row 6 is lost.
    TestDictionary partial = FruitDictionary();
    partial.counts = std::vector<std::uint16_t>{3, 4, 2};
    m_partial = Write(partial, "partial.pdb");

    // Pages of three rows; pages 1, 2 and 4 fail.
    TestDictionary holes = NumberedDictionary(6, 3);
    for (const int k : {1, 2, 4}) holes.pages[static_cast<std::size_t>(k)].record = Bytes{0x60, 0xEA};
    m_holes = Write(holes, "holes.pdb");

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

  std::string m_fruit, m_sorted, m_damaged, m_partial, m_holes, m_russian, m_book, m_short;
};

struct Expected {
  std::vector<std::string> args;
  int status;
  std::optional<std::string> out;  // none: stdout is not looked at
  std::string errHas;              // a piece of stderr; empty: stderr must be empty
};

void ExpectRuns(const std::vector<Expected>& cases, const std::string& lang = "C") {
  for (const Expected& c : cases) {
    SCOPED_TRACE(Describe(c.args));
    const Result r = RunTool(c.args, lang);
    EXPECT_EQ(r.status, c.status);
    if (c.out) {
      EXPECT_EQ(r.out, *c.out);
    }
    if (c.errHas.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
    }
  }
}

// A --json output parsed; a document that is no JSON, or not valid UTF-8,
// fails the test.
Json ParseJson(const std::string& out) {
  EXPECT_FALSE(out.empty());
  EXPECT_EQ(out.back(), '\n');
  EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line";
  try {
    return Json::parse(out);
  } catch (const Json::exception& e) {
    ADD_FAILURE() << e.what() << "\n" << out;
    return Json();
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
  });
  const struct {
    std::vector<std::string> args;
    Json expected;
  } cases[] = {
      {{"info", m_fruit, "--json"},
       {{"name", "Fruit"},
        {"path", m_fruit},
        {"records", 8},
        {"pages", 3},
        {"headwords", 8},
        {"collation_table", false},
        {"count_table", true},
        {"code_page", "windows-1252"}}},
      {{"info", "--encoding", "cp1251", m_russian, "--json"},
       {{"name", "Русский"},
        {"path", m_russian},
        {"records", 7},
        {"pages", 2},
        {"headwords", 3},
        {"collation_table", false},
        {"count_table", true},
        {"code_page", "windows-1251"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Describe(c.args));
    const Result r = RunTool(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ParseJson(r.out), c.expected);  // the keys in this order too
  }
}

// File names and typed text are bytes: a Latin-1 name from an old memory
// card is no UTF-8, and neither is text typed in a Latin-1 terminal. The
// JSON documents stay valid UTF-8, such bytes becoming U+FFFD; the plain
// output gives the name as it is.
TEST_F(CliTest, JsonIsValidUtf8WhateverBytesTheArgumentsHold) {
  const std::string latin1 = m_dir.File("W\xF6rterbuch.pdb");
  ASSERT_EQ(::symlink(m_fruit.c_str(), latin1.c_str()), 0);
  const std::string shown = m_dir.File("W\xEF\xBF\xBDrterbuch.pdb");

  Result r = RunTool({"info", latin1, "--json"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ParseJson(r.out)["path"], shown);
  r = RunTool({"info", latin1});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("path: " + latin1 + "\n"), std::string::npos) << r.out;

  const struct {
    std::string typed;
    std::string text;  // as the document gives it
  } texts[] = {
      {"\xE9t\xE9", "\xEF\xBF\xBDt\xEF\xBF\xBD"},                  // Latin-1 "été"
      {"ban\xC3", "ban\xEF\xBF\xBD"},                              // a sequence cut short
      {"\xED\xA0\x80x", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx"},  // a surrogate
      {"line\nbreak\t\"q\"\\", "line\nbreak\t\"q\"\\"},            // escaped, not replaced
  };
  for (const auto& t : texts) {
    SCOPED_TRACE(t.typed);
    r = RunTool({"lookup", latin1, t.typed, "--json"});
    const Json document = ParseJson(r.out);
    EXPECT_EQ(document["text"], t.text);
  }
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
      {{"words", m_russian, "--encoding", "windows-1251"}, 0, "арбуз\nбанан\nвишня\n", ""},
      {{"words", m_fruit, "--from", "-1"},
       2,
       "",
       "--from must be a row number from 0 to 2147483647 (not '-1')"},
      {{"words", m_fruit, "--count", "x"}, 2, "", "--count must be a number from 0 to 2147483647 (not 'x')"},
      {{"words", m_fruit, "--from", "99999999999"},
       2,
       "",
       "--from must be a row number from 0 to 2147483647"},
  });
}

// A row of a damaged page keeps its line, empty, so that line numbers stay
// rows; stderr says which rows they are, and the exit status is 1.
TEST_F(CliTest, WordsNamesTheRowsOfDamagedPages) {
  const std::string holes =
      "w00000\nw00001\nw00002\n\n\n\n\n\n\nw00009\nw00010\nw00011\n\n\n\nw00015\nw00016\nw00017\n";
  ExpectRuns({
      {{"words", m_damaged},
       1,
       "apple\napricot\nbanana\n\n\n\ndate\nfig\n",
       "vocari-dict words: " + m_damaged + ": rows 3-5 lie on a damaged page (page 1)\n"},
      {{"words", m_damaged, "--from", "4", "--count", "1"},
       1,
       "\n",
       "vocari-dict words: " + m_damaged + ": row 4 lies on a damaged page (page 1)\n"},
      {{"words", m_damaged, "--from", "4", "--count", "3"},
       1,
       "\n\ndate\n",
       ": rows 4-5 lie on a damaged page (page 1)\n"},
      {{"words", m_damaged, "--from", "6"}, 0, "date\nfig\n", ""},
      {{"words", m_damaged, "--count", "3"}, 0, "apple\napricot\nbanana\n", ""},
      {{"words", m_partial},
       1,
       "apple\napricot\nbanana\nband\nbandage\ncherry\n\ndate\nfig\n",
       "vocari-dict words: " + m_partial + ": row 6 lies on a damaged page (page 1)\n"},
      {{"words", m_holes},
       1,
       holes,
       "vocari-dict words: " + m_holes + ": rows 3-8 and 12-14 lie on damaged pages (pages 1-2 and 4)\n"},
  });
  // Every other page of twenty fails: eight ranges are named, the rest
  // counted.
  TestDictionary alternate = NumberedDictionary(20, 1);
  for (std::size_t k = 1; k < 20; k += 2) alternate.pages[k].record = Bytes{0x60, 0xEA};
  const std::string path = Write(alternate, "alternate.pdb");
  const Result r = RunTool({"words", path});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "vocari-dict words: " + path +
                ": rows 1, 3, 5, 7, 9, 11, 13, 15 and 2 more lie on damaged pages (pages 1, 3, 5, 7, 9, 11, "
                "13, 15 and 2 more)\n");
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
      {{"find", m_fruit, "ban", "--start", "x"},
       2,
       "",
       "--start must be a row number from -2147483648 to 2147483647 (not 'x')"},
      // Damaged pages the answer does not depend on are not mentioned.
      {{"find", m_damaged, "apr"}, 0, "1\n", ""},
      {{"find", m_damaged, "fig"}, 0, "7\n", ""},
      {{"find", m_damaged, "apricot", "--start", "1"}, 0, "1\n", ""},
      // The row the text stands at lies in the damaged page, or the start
      // row does: whatever row comes out, stderr says it may be wrong.
      {{"find", m_damaged, "bandage"},
       1,
       std::nullopt,
       "vocari-dict find: " + m_damaged +
           ": rows 3-5 lie on a damaged page (page 1); the row for \"bandage\" may be among them\n"},
      {{"find", m_damaged, "cherry"}, 1, std::nullopt, ": rows 3-5 lie on a damaged page (page 1)"},
      {{"find", m_damaged, "z", "--start", "4"},
       1,
       std::nullopt,
       ": rows 3-5 lie on a damaged page (page 1)"},
  });
}

TEST_F(CliTest, ArticlePrintsTheArticleWithLfLineBreaks) {
  ExpectRuns({
      {{"article", m_fruit, "0"}, 0, "a round fruit\nred or green\n", ""},
      {{"article", m_fruit, "3"}, 0, "a \"strip\"\tof cloth\nor a group\n", ""},
      {{"article", m_fruit, "7"}, 0, "\n", ""},  // an empty article
      {{"article", m_russian, "2", "--encoding", "CP1251"}, 0, "ягода\nкрасная\n", ""},
      {{"article", m_fruit, "8"},
       1,
       "",
       "vocari-dict article: " + m_fruit + ": no article for row 8: its rows are 0 to 7\n"},
      {{"article", m_fruit, "-1"}, 1, "", "no article for row -1: its rows are 0 to 7"},
      {{"article", m_damaged, "4"},
       1,
       "",
       "vocari-dict article: " + m_damaged + ": row 4 lies on a damaged page (page 1)\n"},
      {{"article", m_partial, "6"}, 1, "", ": row 6 lies on a damaged page (page 1)\n"},
      {{"article", m_partial, "7"}, 0, "a sweet fruit\n", ""},
      {{"article", m_fruit, "first"}, 2, "", "ROW must be a row number from -2147483648 to 2147483647"},
  });
}

// The row is the one the window shows; "match" says how it stands to the
// text, a nearest entry or a fallback row is named on stderr, and only a
// headword that begins with the text exits 0.
TEST_F(CliTest, LookupShowsWhatTypingShowsAndSaysWhatItIs) {
  const std::string tooLong(65, 'a');
  ExpectRuns({
      {{"lookup", m_fruit, "ban"}, 0, "banana\na long fruit\n", ""},
      {{"lookup", m_fruit, "apple"}, 0, "apple\na round fruit\nred or green\n", ""},
      {{"lookup", m_fruit, "fig"}, 0, "fig\n\n", ""},
      // An emptied entry field shows the first row.
      {{"lookup", m_fruit, ""}, 0, "apple\na round fruit\nred or green\n", ""},
      {{"lookup", m_sorted, "Apple"}, 0, "apple\na round fruit\n", ""},
      // No headword begins with it: the one where it would stand.
      {{"lookup", m_fruit, "bananas"},
       1,
       "band\na \"strip\"\tof cloth\nor a group\n",
       "vocari-dict lookup: no headword begins with \"bananas\"; shown is the nearest entry, \"band\"\n"},
      {{"lookup", m_fruit, "cat"}, 1, "cherry\na small fruit\n", "shown is the nearest entry, \"cherry\""},
      // Past the last headword the list goes back to its first row.
      {{"lookup", m_fruit, "zebra"},
       1,
       "apple\na round fruit\nred or green\n",
       "vocari-dict lookup: no entry for \"zebra\"; every headword sorts before it, and shown is row 0, "
       "\"apple\", which the window falls back to\n"},
      // Too long for the search key: the search gives its start row.
      {{"lookup", m_fruit, tooLong}, 1, "apple\na round fruit\nred or green\n", "is too long for the search"},
      {{"lookup", m_fruit, "aardvark"}, 1, "", "vocari-dict lookup: no entry for \"aardvark\"\n"},
      {{"lookup", m_fruit, "Apple"}, 1, "", "no entry"},  // byte order: upper case first
      // Pages the answer does not depend on may be damaged.
      {{"lookup", m_damaged, "banana"}, 0, "banana\na long fruit\n", ""},
      {{"lookup", m_damaged, "fig"}, 0, "fig\na soft fruit\n", ""},
      // The text stands in a damaged page: whatever the window shows, it
      // may be wrong, and stderr says so.
      // The search passes over the damaged page to the next row it can read.
      {{"lookup", m_damaged, "bandage"},
       1,
       "date\na sweet fruit\n",
       "vocari-dict lookup: " + m_damaged +
           ": rows 3-5 lie on a damaged page (page 1); the entry for \"bandage\" may be among them\n"},
      {{"lookup", m_partial, "cherry!"}, 1, std::nullopt, ": row 6 lies on a damaged page (page 1)"},
  });

  const struct {
    std::vector<std::string> args;
    int status;
    Json expected;
  } cases[] = {
      {{"lookup", m_fruit, "ban", "--json"},
       0,
       {{"text", "ban"},
        {"match", "prefix"},
        {"row", 2},
        {"headword", "banana"},
        {"article", "a long fruit"}}},
      {{"lookup", m_fruit, "band", "--json"},
       0,
       {{"text", "band"},
        {"match", "prefix"},
        {"row", 3},
        {"headword", "band"},
        {"article", "a \"strip\"\tof cloth\nor a group"}}},
      {{"lookup", m_fruit, "", "--json"},
       0,
       {{"text", ""},
        {"match", "prefix"},
        {"row", 0},
        {"headword", "apple"},
        {"article", "a round fruit\nred or green"}}},
      {{"lookup", m_fruit, "bandages", "--json"},
       1,
       {{"text", "bandages"},
        {"match", "nearest"},
        {"row", 5},
        {"headword", "cherry"},
        {"article", "a small fruit"}}},
      {{"lookup", m_fruit, "zebra", "--json"},
       1,
       {{"text", "zebra"},
        {"match", "none"},
        {"row", 0},
        {"headword", "apple"},
        {"article", "a round fruit\nred or green"}}},
      {{"lookup", m_fruit, "aardvark", "--json"}, 1, {{"text", "aardvark"}, {"match", "none"}, {"row", -1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Describe(c.args));
    const Result r = RunTool(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(ParseJson(r.out), c.expected);
    EXPECT_EQ(r.err.empty(), c.status == 0) << r.err;
  }

  // On a damaged page: the pages are named, whichever row comes out.
  const Result r = RunTool({"lookup", m_damaged, "cherry", "--json"});
  EXPECT_EQ(r.status, 1);
  const Json document = ParseJson(r.out);
  EXPECT_EQ(document["damaged_pages"], Json::array({1}));
  EXPECT_NE(document["match"], "prefix");
}

TEST_F(CliTest, TheEncodingOptionNamesTheCodePage) {
  const std::string expected = "вишня\nягода\nкрасная\n";
  const std::string accepted =
      "--encoding takes windows-874, windows-932, windows-936, windows-949, windows-950, windows-1250, "
      "windows-1251, windows-1252, windows-1253, windows-1254, windows-1255, windows-1256, windows-1257 and "
      "windows-1258 (cp1251 and 1251 name windows-1251 too), or auto\n";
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
      {{"lookup", m_russian, "вишня", "--encoding", "koi8-r"},
       2,
       "",
       "vocari-dict lookup: unknown code page 'koi8-r'; " + accepted},
      {{"info", m_russian, "--encoding", "utf-8"},
       2,
       "",
       "vocari-dict info: unknown code page 'utf-8'; " + accepted},
      {{"words", m_russian, "--encoding", "437"}, 2, "", "unknown code page '437'; " + accepted},
      {{"info", m_russian, "--encoding"}, 2, "", "--encoding needs a value"},
  });
}

// A write to standard output that fails is reported with its reason and
// exit status 2, once, whatever the command; a pipe whose reader has gone
// ends the command quietly with 141, as SIGPIPE ends other programs.
TEST_F(CliTest, AnOutputThatCannotBeWrittenIsReported) {
  // Enough headwords that `words` writes many times before it is done.
  const std::string big = Write(NumberedDictionary(40, 500), "big.pdb");
  const std::string tsv = m_dir.File("in.tsv");
  ASSERT_TRUE(WriteText(tsv, "apple\ta fruit\n"));
  const std::vector<std::vector<std::string>> commands = {
      {"info", m_fruit},
      {"info", m_fruit, "--json"},
      {"words", m_fruit},
      {"words", big},
      {"find", m_fruit, "ban"},
      {"article", m_fruit, "0"},
      {"lookup", m_fruit, "ban"},
      {"lookup", m_fruit, "ban", "--json"},
      {"lookup", m_fruit, "zebra"},  // exits 1 when written
      {"verify", m_fruit},
      {"build", tsv, "-o", m_dir.File("out.pdb")},
      {"info", "--help"},
      {"--help"},
  };
  const struct {
    Sink sink;
    int status;
    std::string err;
  } sinks[] = {
      {Sink::Full, 2, "vocari-dict: cannot write the output: No space left on device\n"},
      {Sink::Closed, 2, "vocari-dict: cannot write the output: Bad file descriptor\n"},
      {Sink::ClosedPipe, 141, ""},
  };
  for (const auto& sink : sinks) {
    for (const std::vector<std::string>& args : commands) {
      SCOPED_TRACE(Describe(args) + " into sink " + std::to_string(static_cast<int>(sink.sink)));
      const Result r = RunToolInto(sink.sink, args);
      EXPECT_EQ(r.status, sink.status);
      // The lookup that finds nothing also says so.
      const std::string said =
          args[0] == "lookup" && args[2] == "zebra" ? r.err.substr(r.err.find('\n') + 1) : r.err;
      EXPECT_EQ(said, sink.err);
    }
  }
}

// Without iconv's converters no code page can be converted: every command
// says so and exits 2 instead of reading text it cannot decode.
TEST_F(CliTest, ACodePageIconvCannotConvertIsReported) {
  const std::string tsv = m_dir.File("in.tsv");
  ASSERT_TRUE(WriteText(tsv, "apple\ta fruit\n"));
  // The sanitizers' runtime need not be loaded first for the preloaded
  // library, which uses none of it.
  std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
  if (const char* value = std::getenv("ASAN_OPTIONS")) asan += std::string(":") + value;
  const std::vector<std::string> environment = {"LD_PRELOAD=" VOCARI_NO_ICONV_LIBRARY, asan};
  const std::string reason =
      "iconv cannot convert windows-1252 (CP1252): Invalid argument; are glibc's gconv "
      "modules installed?\n";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"info", m_fruit}, "vocari-dict info: " + reason},
      {{"info", m_fruit, "--json"}, "vocari-dict info: " + reason},
      {{"words", m_fruit}, "vocari-dict words: " + reason},
      {{"lookup", m_fruit, "apple"}, "vocari-dict lookup: " + reason},
      {{"verify", m_fruit}, "vocari-dict verify: " + reason},
      {{"export", m_fruit, "--format", "tsv", "-o", m_dir.File("out.tsv")}, "vocari-dict export: " + reason},
      {{"build", tsv, "-o", m_dir.File("out.pdb")}, "vocari-dict build: " + reason},
      {{"info", m_russian, "--encoding", "1251"},
       "vocari-dict info: iconv cannot convert windows-1251 (CP1251): Invalid argument; are glibc's gconv "
       "modules installed?\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Describe(c.args));
    const Result r = RunTool(c.args, "ru_RU.UTF-8", environment);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_FALSE(std::filesystem::exists(m_dir.File("out.pdb")));
  EXPECT_FALSE(std::filesystem::exists(m_dir.File("out.tsv")));
}

// build takes the source's format from its name when --from does not say,
// and refuses to guess for a file that is part of a dictionary or no text;
// every failure says why, naming the file once.
TEST_F(CliTest, BuildSaysWhyItCannotBuild) {
  const std::string nul(1, '\0');
  const std::string out = m_dir.File("out.pdb");
  const std::string tsv = m_dir.File("words.tsv");
  ASSERT_TRUE(WriteText(tsv, "apple\ta fruit\nfig\tsoft\n"));
  // A dictd and a StarDict source, each under its own name only.
  ASSERT_TRUE(WriteText(m_dir.File("dd.index"), "apple\tA\tI\nfig\tI\tE\n"));
  ASSERT_TRUE(WriteText(m_dir.File("dd.dict"), "a fruit\nsoft"));
  ASSERT_TRUE(WriteText(m_dir.File("sd.ifo"),
                        "StarDict's dict ifo file\nversion=2.4.2\nwordcount=1\nsametypesequence=m\n"));
  ASSERT_TRUE(WriteText(m_dir.File("sd.idx"), "apple" + nul + std::string("\0\0\0\0\0\0\0\7", 8)));
  ASSERT_TRUE(WriteText(m_dir.File("sd.dict"), "a fruit"));
  for (const char* name : {"x.dict", "x.dict.dz", "x.idx", "x.idx.gz", "x.syn", "x.pdb", "x.tsv.gz", "x.dz"})
    ASSERT_TRUE(WriteText(m_dir.File(name), "apple\ta fruit\n"));
  ASSERT_EQ(::mkdir(m_dir.File("folder.tsv").c_str(), 0755), 0);
  const auto refused = [&](const std::string& name, const std::string& why) {
    return "vocari-dict build: " + m_dir.File(name) + why + " (or say what it is with --from)\n";
  };
  const std::string dataOf =
      " is the data of a dictd or StarDict dictionary; build reads it through its NAME.index (dictd) or "
      "NAME.ifo "
      "(StarDict)";
  const std::string partOf = " is part of a StarDict dictionary; build reads it through its NAME.ifo";
  const std::string tooLong = "longer than 128000 bytes, more than an entry that fits a page can take";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;  // all of stderr
  } cases[] = {
      {{"build", m_dir.File("dd.index"), "-o", out}, 0, ""},
      {{"build", m_dir.File("sd.ifo"), "--output", out}, 0, ""},
      {{"build", tsv, "--output=" + out}, 0, ""},
      {{"build", m_dir.File("x.dict"), "-o", out}, 2, refused("x.dict", dataOf)},
      {{"build", m_dir.File("x.dict.dz"), "-o", out}, 2, refused("x.dict.dz", dataOf)},
      {{"build", m_dir.File("x.idx"), "-o", out}, 2, refused("x.idx", partOf)},
      {{"build", m_dir.File("x.idx.gz"), "-o", out}, 2, refused("x.idx.gz", partOf)},
      {{"build", m_dir.File("x.syn"), "-o", out}, 2, refused("x.syn", partOf)},
      {{"build", m_dir.File("x.pdb"), "-o", out},
       2,
       refused("x.pdb", " is a dictionary file already; 'vocari-dict export' makes a source of it")},
      {{"build", m_dir.File("x.tsv.gz"), "-o", out},
       2,
       refused("x.tsv.gz", " is compressed; build reads TSV text as it is: decompress it first")},
      // Said what it is, it is read as that.
      {{"build", m_dir.File("x.dz"), "--from", "tsv", "-o", out}, 0, ""},
      // The readers' reasons, the path once.
      {{"build", m_dir.File("nosuch.tsv"), "-o", out},
       2,
       "vocari-dict build: " + m_dir.File("nosuch.tsv") + ": cannot open: No such file or directory\n"},
      {{"build", m_dir.File("folder.tsv"), "-o", out},
       2,
       "vocari-dict build: " + m_dir.File("folder.tsv") + ": cannot read: Is a directory\n"},
      {{"build", m_dir.File("nosuch.index"), "-o", out},
       2,
       "vocari-dict build: " + m_dir.File("nosuch.index") + ": cannot open: No such file or directory\n"},
      {{"build", "/dev/zero", "-o", out}, 2, "vocari-dict build: /dev/zero: line 1: " + tooLong + "\n"},
      // Bad values name the option and what it takes.
      {{"build", tsv, "-o", out, "--method", "5"},
       2,
       "vocari-dict build: --method must be a number from 1 to 4 (not '5')\n"},
      {{"build", tsv, "-o", out, "--page-size", "32001"},
       2,
       "vocari-dict build: --page-size must be a number from 16 to 32000 (not '32001')\n"},
      {{"build", tsv, "-o", out, "--page-size", "1e4"},
       2,
       "vocari-dict build: --page-size must be a number from 16 to 32000 (not '1e4')\n"},
      {{"build", tsv, "-o", out, "--collation", "case"},
       2,
       "vocari-dict build: --collation must be none or fold (not 'case')\n"},
      {{"build", tsv, "-o", out, "--from", "xdxf"},
       2,
       "vocari-dict build: --from must be tsv, dictd or stardict (not 'xdxf')\n"},
      {{"build", tsv}, 2, "vocari-dict build: -o OUT.pdb (or --output OUT.pdb) names the file to write\n"},
      {{"build", tsv, "-o", ""},
       2,
       "vocari-dict build: -o OUT.pdb (or --output OUT.pdb) names the file to write\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Describe(c.args));
    std::filesystem::remove(out);
    const Result r = RunTool(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(std::filesystem::exists(out), c.status == 0);
  }
}

// What build reads but does not keep as it was is warned of: text that is
// not UTF-8, by its line, and a name longer than the file's name field
// holds, with the name it keeps.
TEST_F(CliTest, BuildWarnsOfWhatItChanges) {
  const std::string out = m_dir.File("out.pdb");
  const std::string tsv = m_dir.File("latin.tsv");
  ASSERT_TRUE(WriteText(tsv, "apple\tfruit\ncaf\xE9\tKaffee\n"));
  Result r = RunTool({"build", tsv, "-o", out});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("vocari-dict build: warning: " + tsv +
                       ": line 2: not valid UTF-8; what is not becomes '?' in the dictionary\n"),
            std::string::npos)
      << r.err;

  const std::string good = m_dir.File("good.tsv");
  ASSERT_TRUE(WriteText(good, "apple\tfruit\n"));
  const auto repeat = [](const std::string& text, int times) {
    std::string repeated;
    for (int i = 0; i < times; ++i) repeated += text;
    return repeated;
  };
  const struct {
    std::string name;
    std::string encoding;
    std::string kept;  // what info shows
    std::string err;
  } names[] = {
      {std::string(31, 'x'), "1252", std::string(31, 'x'), ""},
      {std::string(40, 'x'), "1252", std::string(31, 'x'),
       "vocari-dict build: warning: the name takes 40 bytes in windows-1252, more than the 31 a file holds; "
       "it "
       "is cut to \"" +
           std::string(31, 'x') + "\"\n"},
      // Cut between characters: a double-byte character that would pass
      // the 31st byte is left out whole.
      {"a" + repeat("日", 16), "932", "a" + repeat("日", 15),
       "vocari-dict build: warning: the name takes 33 bytes in windows-932, more than the 31 a file holds; "
       "it is "
       "cut to \"a" +
           repeat("日", 15) + "\"\n"},
  };
  for (const auto& n : names) {
    SCOPED_TRACE(n.name);
    r = RunTool({"build", good, "-o", out, "--name", n.name, "--encoding", n.encoding});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, n.err);
    const Result info = RunTool({"info", out, "--encoding", n.encoding});
    EXPECT_NE(info.out.find("name: " + n.kept + "\n"), std::string::npos) << info.out;
  }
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
      {{"lookup"}, "usage: vocari-dict lookup DICT|FOLDER... TEXT"},
      {{"lookup", m_fruit}, "usage: vocari-dict lookup DICT|FOLDER... TEXT"},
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
      // lookup takes a folder for the dictionaries in it (see
      // LookupTakesSeveralDictionariesInTurn).
      if (args[0] == "lookup" && f.path == m_dir.File("folder.pdb")) continue;
      SCOPED_TRACE(Describe(args));
      const Result r = RunTool(args);
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "vocari-dict: " + f.path + ": " + f.reason + "\n");
    }
  }
}

// search: every strategy over the fruit, in the order of the dictionaries
// given and then by row; loose; the limit over all dictionaries; what is
// not found, not readable, damaged or no pattern.
TEST_F(CliTest, SearchFindsHeadwordsInEveryDictionaryGiven) {
  // Page 2 has room for 12 entries; its count says 13.
  TestDictionary overfullFruit = FruitDictionary();
  overfullFruit.counts = std::vector<std::uint16_t>{3, 3, 13};
  const std::string overfull = Write(overfullFruit, "overfull.pdb");
  const std::string overfullError = "vocari-dict search: " + overfull +
                                    ": the count table gives a page more entries than the page can hold\n";
  const std::string ru = "\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9";  // Русский
  ExpectRuns({
      {{"search", "ban", m_fruit}, 0, "Fruit\t2\tbanana\nFruit\t3\tband\nFruit\t4\tbandage\n", ""},
      {{"search", "--strategy", "exact", "band", m_fruit}, 0, "Fruit\t3\tband\n", ""},
      {{"search", "--strategy", "suffix", "ry", m_fruit, m_sorted},
       0,
       "Fruit\t5\tcherry\nSorted\t5\tcherry\n",
       ""},
      {{"search", "--strategy", "substring", "pp", m_sorted, m_fruit},
       0,
       "Sorted\t0\tapple\nFruit\t0\tapple\n",
       ""},
      {{"search", "--strategy", "wildcard", "?a*", m_fruit},
       0,
       "Fruit\t2\tbanana\nFruit\t3\tband\nFruit\t4\tbandage\nFruit\t6\tdate\n",
       ""},
      {{"search", "--strategy", "wildcard", "[c-f]*[ey]", m_fruit},
       0,
       "Fruit\t5\tcherry\nFruit\t6\tdate\n",
       ""},
      {{"search", "--strategy", "regex", "^a|g$", m_fruit},
       0,
       "Fruit\t0\tapple\nFruit\t1\tapricot\nFruit\t7\tfig\n",
       ""},
      // Ranked by distance: "bandage" at 1 before "band" at 2.
      {{"search", "--strategy", "fuzzy", "bandag", "--distance", "2", m_fruit},
       0,
       "Fruit\t4\tbandage\nFruit\t3\tband\n",
       ""},
      {{"search", "--strategy", "fuzzy", "chery", m_fruit}, 0, "Fruit\t5\tcherry\n", ""},
      {{"search", "--strategy", "exact", "BAND", m_fruit}, 1, "", ""},
      {{"search", "--strategy", "exact", "BAND", "--loose", m_fruit}, 0, "Fruit\t3\tband\n", ""},
      {{"search", "--loose", "\xD0\x90\xD0\xA0", m_russian, "--encoding", "1251"},
       0,  // АР
       ru + "\t0\t\xD0\xB0\xD1\x80\xD0\xB1\xD1\x83\xD0\xB7\n",
       ""},  // арбуз
      // The limit counts over all the dictionaries; 0 is no limit.
      {{"search", "--strategy", "substring", "a", m_fruit, m_sorted, "--limit", "3"},
       0,
       "Fruit\t0\tapple\nFruit\t1\tapricot\nFruit\t2\tbanana\n",
       ""},
      {{"search", "--strategy", "substring", "an", m_fruit, m_sorted, "--limit", "4"},
       0,
       "Fruit\t2\tbanana\nFruit\t3\tband\nFruit\t4\tbandage\nSorted\t2\tbanana\n",
       ""},
      {{"search", "", m_fruit, "--limit", "0"}, 0, std::nullopt, ""},
      {{"search", "zz", m_fruit, m_sorted}, 1, "", ""},
      // A file that does not open is reported and skipped.
      {{"search", "cherry", m_book, m_fruit}, 2, "Fruit\t5\tcherry\n", m_book + ": "},
      // A count the page cannot hold refuses the file as the open does,
      // found by the walk or, past where a limit stops it or outside the
      // pages an exact search reads, after it; none of its hits is printed.
      {{"search", "--strategy", "substring", "a", overfull, m_fruit, "--limit", "0"},
       2,
       std::nullopt,
       overfullError},
      {{"search", "--strategy", "substring", "apple", overfull, m_fruit, "--jobs", "2"},
       2,
       "Fruit\t0\tapple\n",
       overfullError},
      {{"search", "apple", overfull, m_fruit}, 2, "Fruit\t0\tapple\n", overfullError},
      {{"search", "a", overfull, m_fruit, "--limit", "1"}, 2, "Fruit\t0\tapple\n", overfullError},
      {{"search", "--strategy", "exact", "apple", overfull, m_fruit}, 2, "Fruit\t0\tapple\n", overfullError},
      {{"search", "--full-text", "fruit", overfull, m_fruit, "--limit", "1", "--jobs", "1"},
       2,
       "Fruit\t0\tapple\ta round fruit red or green\n",
       overfullError},
      {{"search", "cherry", m_fruit, m_dir.File("none.pdb")}, 2, "Fruit\t5\tcherry\n", "none.pdb"},
      // Page 1 (band, bandage, cherry) fails: its rows are passed over.
      {{"search", "b", m_damaged}, 0, "Fruit\t2\tbanana\n", m_damaged + ": 1 damaged page passed over"},
      {{"search", "ch", m_damaged}, 1, "", "1 damaged page passed over"},
      {{"search", "--strategy", "wildcard", "[ab", m_fruit}, 2, "", "[ without its ]"},
      {{"search", "--strategy", "regex", "(a", m_fruit}, 2, "", "regular expression"},
      {{"search", "--strategy", "glob", "a", m_fruit}, 2, "", "unknown strategy 'glob'"},
      {{"search", "a", m_fruit, "--limit", "-1"}, 2, "", "--limit must be"},
      {{"search", "a", m_fruit, "--distance", "x"}, 2, "", "--distance must be"},
      // The same on any number of threads.
      {{"search", "--strategy", "substring", "an", m_fruit, m_sorted, "--limit", "4", "--jobs", "1"},
       0,
       "Fruit\t2\tbanana\nFruit\t3\tband\nFruit\t4\tbandage\nSorted\t2\tbanana\n",
       ""},
      {{"search", "--strategy", "fuzzy", "bandag", "--distance", "2", m_fruit, "--jobs", "3"},
       0,
       "Fruit\t4\tbandage\nFruit\t3\tband\n",
       ""},
      {{"search", "b", m_damaged, "--jobs=2"},
       0,
       "Fruit\t2\tbanana\n",
       m_damaged + ": 1 damaged page passed over"},
      {{"search", "--full-text", "fruit", m_fruit, "--limit", "2", "--jobs", "1"},
       0,
       "Fruit\t0\tapple\ta round fruit red or green\nFruit\t1\tapricot\ta stone fruit\n",
       ""},
      {{"search", "a", m_fruit, "--jobs", "0"}, 2, "", "--jobs must be a number from 1 to 1024 (not '0')"},
      {{"search", "a", m_fruit, "--jobs", "x"}, 2, "", "--jobs must be a number from 1 to 1024"},
      {{"search", "a", m_fruit, "--full-text", "--jobs", "1025"},
       2,
       "",
       "--jobs must be a number from 1 to 1024"},
      {{"search", "a"}, 2, "", "missing arguments"},
  });
  std::string all;
  for (int row = 0; row < 8; ++row) all += "Fruit\t" + std::to_string(row) + "\t" + kFruitWords[row] + "\n";
  EXPECT_EQ(RunTool({"search", "", m_fruit, "--limit", "0"}).out, all);
}

// A folder stands for its dictionaries (its *.pdb files that are
// dictionaries), in byte order of their names; the JSON lines name each
// hit's file.
TEST_F(CliTest, SearchTakesFoldersAndWritesJsonLines) {
  const std::string shelf = m_dir.File("shelf");
  ASSERT_EQ(::mkdir(shelf.c_str(), 0700), 0);
  TestDictionary second = FruitDictionary();
  second.name = "Second";
  Write(second, "shelf/b.pdb");
  Write(FruitDictionary(), "shelf/a.pdb");
  // Another program's .pdb file in a folder is not one of its dictionaries.
  TestDictionary book = FruitDictionary();
  book.creator = "BOOK";
  Write(book, "shelf/c.pdb");
  // A folder with no dictionary in it is said, and the others are searched.
  const std::string empty = m_dir.File("empty");
  ASSERT_EQ(::mkdir(empty.c_str(), 0700), 0);
  ExpectRuns({
      {{"search", "--strategy", "exact", "fig", shelf}, 0, "Fruit\t7\tfig\nSecond\t7\tfig\n", ""},
      {{"search", "fig", empty, m_fruit},
       0,
       "Fruit\t7\tfig\n",
       "vocari-dict search: " + empty + ": no dictionaries in the folder\n"},
      {{"search", "--full-text", "fig", empty}, 1, "", "no dictionaries in the folder"},
  });

  const Result r = RunTool({"search", "--strategy", "fuzzy", "fog", shelf, m_sorted, "--json"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::vector<Json> lines;
  for (std::size_t start = 0, end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(ParseJson(r.out.substr(start, end - start + 1)));
  ASSERT_EQ(lines.size(), 3u);
  const std::string paths[] = {shelf + "/a.pdb", shelf + "/b.pdb", m_sorted};
  const std::string names[] = {"Fruit", "Second", "Sorted"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[i]["path"], paths[i]);
    EXPECT_EQ(lines[i]["dictionary"], names[i]);
    EXPECT_EQ(lines[i]["row"], 7);
    EXPECT_EQ(lines[i]["headword"], "fig");
    EXPECT_EQ(lines[i]["distance"], 1);
  }
  // Only fuzzy hits have a distance.
  const Json prefix = ParseJson(RunTool({"search", "fi", m_fruit, "--json"}).out);
  EXPECT_EQ(prefix.dump(), R"({"path":")" + m_fruit + R"(","dictionary":"Fruit","row":7,"headword":"fig"})");
}

// Full text: rows whose article matches, each with a snippet.
TEST_F(CliTest, SearchFullTextFindsArticlesWithASnippet) {
  ExpectRuns({
      {{"search", "--full-text", "stone", m_fruit}, 0, "Fruit\t1\tapricot\ta stone fruit\n", ""},
      {{"search", "--full-text", "frui", m_fruit, "--limit", "1"},
       0,
       "Fruit\t0\tapple\ta round fruit red or green\n",
       ""},
      {{"search", "--full-text", "--strategy", "word", "frui", m_fruit}, 1, "", ""},
      {{"search", "--full-text", "--strategy", "word", "fruit", m_fruit, "--limit", "2"},
       0,
       "Fruit\t0\tapple\ta round fruit red or green\nFruit\t1\tapricot\ta stone fruit\n",
       ""},
      {{"search", "--full-text", "--strategy", "regex", "s(tone|weet)", m_fruit},
       0,
       "Fruit\t1\tapricot\ta stone fruit\nFruit\t6\tdate\ta sweet fruit\n",
       ""},
      {{"search", "--full-text", "STONE", m_fruit}, 1, "", ""},
      {{"search", "--full-text", "--loose", "STONE", m_fruit}, 0, "Fruit\t1\tapricot\ta stone fruit\n", ""},
      {{"search", "--full-text", "--strategy", "fuzzy", "stone", m_fruit},
       2,
       "",
       "vocari-dict search: with --full-text, --strategy takes substring, regex or word, not 'fuzzy'\n"},
  });
  // A tab and a line break in the article are spaces in the snippet.
  const Json line = ParseJson(RunTool({"search", "--full-text", "strip", m_fruit, "--json"}).out);
  EXPECT_EQ(
      line.dump(),
      R"({"path":")" + m_fruit +
          R"(","dictionary":"Fruit","row":3,"headword":"band","snippet":"a \"strip\" of cloth or a group"})");
}

// JSON Lines: each line parsed.
std::vector<Json> JsonLines(const std::string& out) {
  std::vector<Json> lines;
  for (std::size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(ParseJson(out.substr(start, end - start + 1)));
  return lines;
}

// Several dictionaries looked up in turn: a heading for each in the plain
// output, one object a line in JSON; exit 0 when one of them has the text,
// 2 when one does not open (the others are still shown). A folder counts
// as several, however many it holds.
TEST_F(CliTest, LookupTakesSeveralDictionariesInTurn) {
  const std::string fruitPart = "==> Fruit (" + m_fruit + ") <==\n";
  const std::string sortedPart = "==> Sorted (" + m_sorted + ") <==\n";
  const std::string missing = m_dir.File("missing.pdb");
  const std::string empty = m_dir.File("empty");
  ASSERT_EQ(::mkdir(empty.c_str(), 0700), 0);
  const std::string shelf = m_dir.File("shelf");
  ASSERT_EQ(::mkdir(shelf.c_str(), 0700), 0);
  const std::string shelved = Write(FruitDictionary(), "shelf/a.pdb");
  ExpectRuns({
      {{"lookup", m_fruit, m_sorted, "ban"},
       0,
       fruitPart + "banana\na long fruit\n\n" + sortedPart + "banana\na long fruit\n",
       ""},
      // Only the case-blind one has it; the other says why it shows nothing.
      {{"lookup", m_fruit, m_sorted, "Apple"},
       0,
       fruitPart + "\n" + sortedPart + "apple\na round fruit\n",
       "vocari-dict lookup: " + m_fruit + ": no entry for \"Apple\"\n"},
      {{"lookup", m_fruit, m_sorted, "bananas"},
       1,
       fruitPart + "band\na \"strip\"\tof cloth\nor a group\n\n" + sortedPart + "band\na strip\n",
       "vocari-dict lookup: " + m_sorted +
           ": no headword begins with \"bananas\"; shown is the nearest entry"},
      // A file that does not open is named with the system's reason and passed over.
      {{"lookup", m_fruit, missing, m_sorted, "fig"},
       2,
       fruitPart + "fig\n\n\n" + sortedPart + "fig\na soft fruit\n",
       "vocari-dict lookup: " + missing + ": cannot open the file: No such file or directory\n"},
      {{"lookup", m_book, m_fruit, "fig"}, 2, fruitPart + "fig\n\n", m_book + ": not a dictionary"},
      // With one DICT the text comes second; a third argument makes the
      // second a dictionary.
      {{"lookup", m_fruit, "fig", "ban"},
       2,
       fruitPart + "banana\na long fruit\n",
       "fig: cannot open the file"},
      // A folder of one dictionary still gives the form of several.
      {{"lookup", shelf, "fig"}, 0, "==> Fruit (" + shelved + ") <==\nfig\na soft fruit\n", ""},
      {{"lookup", empty, m_fruit, "fig"},
       0,
       fruitPart + "fig\n\n",
       "vocari-dict lookup: " + empty + ": no dictionaries in the folder\n"},
  });

  const Result r = RunTool({"lookup", m_fruit, missing, m_sorted, "bandages", "--json"});
  EXPECT_EQ(r.status, 2);
  const std::vector<Json> lines = JsonLines(r.out);
  const std::vector<Json> expected = {
      {{"path", m_fruit},
       {"dictionary", "Fruit"},
       {"text", "bandages"},
       {"match", "nearest"},
       {"row", 5},
       {"headword", "cherry"},
       {"article", "a small fruit"}},
      {{"path", m_sorted},
       {"dictionary", "Sorted"},
       {"text", "bandages"},
       {"match", "nearest"},
       {"row", 5},
       {"headword", "cherry"},
       {"article", "a small fruit"}},
  };
  EXPECT_EQ(lines, expected);
  EXPECT_NE(r.err.find(missing + ": cannot open the file"), std::string::npos) << r.err;
  // One line for each, in order, whatever each one's answer.
  const std::vector<Json> damaged =
      JsonLines(RunTool({"lookup", m_damaged, m_fruit, "cherry", "--json"}).out);
  ASSERT_EQ(damaged.size(), 2u);
  EXPECT_EQ(damaged[0]["path"], m_damaged);
  EXPECT_EQ(damaged[0]["damaged_pages"], Json::array({1}));
  EXPECT_EQ(damaged[1]["path"], m_fruit);
  EXPECT_EQ(damaged[1]["match"], "prefix");
  EXPECT_FALSE(damaged[1].contains("damaged_pages"));
}

// Without --encoding each dictionary is read in the code page the viewer
// remembers for its file, found in the viewer's profile by the path the
// viewer knows it by; --encoding wins; a profile that cannot be used leaves
// the locale to decide, and is never an error.
class RememberedCodePageTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    char* real = ::realpath(m_dir.Path().c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    m_real = real;
    std::free(real);
    ASSERT_EQ(::mkdir(m_dir.File("shelf").c_str(), 0700), 0);
    const CodePage cp1251 = Cp(1251), cp1252 = Cp(1252);
    TestDictionary russian;
    russian.name = cp1251.Encode(u"Русский");
    russian.pages = {{{{cp1251.Encode(u"арбуз"), cp1251.Encode(u"ягода")},
                       {cp1251.Encode(u"вишня"), cp1251.Encode(u"ягода красная")}},
                      {}}};
    m_ru = Write(russian, "shelf/ru.pdb");
    TestDictionary german;
    german.name = cp1252.Encode(u"Deutsch");
    german.pages = {{{{cp1252.Encode(u"Straße"), cp1252.Encode(u"street")},
                      {cp1252.Encode(u"Äpfel"), cp1252.Encode(u"apples, süß")}},
                     {}}};
    m_de = Write(german, "shelf/de.pdb");
    // The viewer's profile names both by their real paths.
    WriteProfile("config", "[View]\nSideBySide=1\n[Encoding]\n" + Key(m_real + "/shelf/ru.pdb") + "=1251\n" +
                               Key(m_real + "/shelf/de.pdb") + "=1252\n");
  }

  static std::string Key(const std::string& path) { return EncodeProfileName(FileNameToUtf16(path)); }

  // The profile in CONFIG/Kelvo/vocari.conf.
  void WriteProfile(const std::string& config, const std::string& text) {
    ::mkdir(m_dir.File(config).c_str(), 0700);
    ::mkdir(m_dir.File(config + "/Kelvo").c_str(), 0700);
    ASSERT_TRUE(WriteText(m_dir.File(config + "/Kelvo/vocari.conf"), text));
  }

  Result Run(const std::vector<std::string>& args, const std::string& config = "config",
             const std::string& lang = "C") {
    return RunTool(args, lang, {"XDG_CONFIG_HOME=" + m_dir.File(config)});
  }

  std::string m_real, m_ru, m_de;
};

TEST_F(RememberedCodePageTest, EachDictionaryIsReadInItsOwnCodePage) {
  const std::string ru = "Русский", de = "Deutsch";
  const std::string all =
      ru + "\t0\tарбуз\n" + ru + "\t1\tвишня\n" + de + "\t0\tStraße\n" + de + "\t1\tÄpfel\n";
  // Whatever the locale says.
  for (const std::string lang : {"C", "ru_RU.UTF-8", "de_DE.UTF-8"}) {
    SCOPED_TRACE(lang);
    Result r = Run({"search", "", m_ru, m_de, "--limit", "0"}, "config", lang);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, all);
    EXPECT_EQ(r.err, "");
    // A folder's dictionaries, in byte order of their names.
    r = Run({"search", "--strategy", "regex", "--loose", "^(s|В)", m_dir.File("shelf")}, "config", lang);
    EXPECT_EQ(r.out, de + "\t0\tStraße\n" + ru + "\t1\tвишня\n");
    r = Run({"lookup", m_ru, m_de, "вишня"}, "config", lang);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "==> " + ru + " (" + m_ru + ") <==\nвишня\nягода красная\n\n==> " + de + " (" + m_de +
                         ") <==\n");
    r = Run({"lookup", m_de, "äpf"}, "config", lang);
    EXPECT_EQ(r.status, 1);  // byte order: "Ä" is not "ä"
    r = Run({"lookup", m_de, "Äpf", "--json"}, "config", lang);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ParseJson(r.out)["article"], "apples, süß");
    EXPECT_NE(Run({"info", m_ru}, "config", lang).out.find("name: Русский\n"), std::string::npos);
    EXPECT_NE(Run({"info", m_ru}, "config", lang).out.find("code page: windows-1251\n"), std::string::npos);
    EXPECT_NE(Run({"info", m_de, "--json"}, "config", lang).out.find("\"code_page\":\"windows-1252\""),
              std::string::npos);
  }
  // verify and export read it too: the headwords verify quotes, the text
  // exported.
  const CodePage cp1251 = Cp(1251);
  TestDictionary unsorted;
  unsorted.pages = {{{{cp1251.Encode(u"вишня"), "-"}, {cp1251.Encode(u"арбуз"), "-"}}, {}}};
  const std::string disorder = Write(unsorted, "shelf/unsorted.pdb");
  WriteProfile("config3", "[Encoding]\n" + Key(m_real + "/shelf/unsorted.pdb") + "=1251\n");
  const Result verify = Run({"verify", disorder}, "config3");
  EXPECT_EQ(verify.status, 1);
  EXPECT_NE(verify.err.find("row 1: \"арбуз\" sorts before \"вишня\""), std::string::npos) << verify.err;
  const std::string tsv = m_dir.File("ru.tsv");
  ASSERT_EQ(Run({"export", m_ru, "--format", "tsv", "-o", tsv}).status, 0);
  EXPECT_EQ(ReadAll(tsv), "арбуз\tягода\nвишня\tягода красная\n");
}

TEST_F(RememberedCodePageTest, TheOptionWinsOverWhatTheViewerRemembers) {
  // windows-1252 for both: the Cyrillic bytes read as Latin letters.
  const Result r = Run({"words", m_ru, "--encoding", "1252"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "àðáóç\nâèøíÿ\n");
  EXPECT_NE(Run({"info", m_ru, "--encoding", "1252"}).out.find("code page: windows-1252\n"),
            std::string::npos);
  EXPECT_EQ(Run({"words", m_de, "--encoding", "1251"}).out, "StraЯe\nДpfel\n");
}

// --encoding auto: each dictionary's code page found from its text and said
// on stderr; when none is found, why, and the remembered code page or the
// locale's read in instead.
TEST_F(RememberedCodePageTest, AutoFindsEachDictionarysCodePage) {
  for (const LanguageSample& sample : kLanguageSamples) {
    SCOPED_TRACE(sample.language);
    const std::string path = Write(LanguageDictionary(sample), std::string(sample.language) + ".pdb");
    const std::string name = "windows-" + std::to_string(sample.codePage);
    // Neither the locale nor a remembered code page is the dictionary's.
    const std::string lang = sample.codePage == 1251 ? "de_DE.UTF-8" : "ru_RU.UTF-8";
    WriteProfile("wrong", "[Encoding]\n" + Key(m_real + "/" + sample.language + ".pdb") +
                              (sample.codePage == 1252 ? "=1250\n" : "=1252\n"));
    for (const std::string value : {"auto", "AUTO"}) {
      const Result r = Run({"info", path, "--encoding", value}, "wrong", lang);
      EXPECT_EQ(r.status, 0);
      EXPECT_NE(r.out.find("name: " + std::string(sample.language) + "\n"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("code page: " + name + "\n"), std::string::npos) << r.out;
      EXPECT_EQ(r.err, "vocari-dict: " + path + ": detected " + name + " (" +
                           std::string(CodePage::Description(sample.codePage)) + ")\n");
    }
    // The text reads in it: the first headword comes out as written.
    const Result words = Run({"words", path, "--encoding", "auto", "--count", "1"}, "wrong", lang);
    const TestDictionary d = LanguageDictionary(sample);
    EXPECT_EQ(words.out, Utf16ToUtf8(Cp(sample.codePage).Decode(d.pages[0].entries[0].headword)) + "\n");
  }
  // The display name too is read in the code page found.
  TestDictionary named = LanguageDictionary(kLanguageSamples[0]);
  named.name = Cp(1251).Encode(u"Русская проза");
  const Result info = Run({"info", Write(named, "named.pdb"), "--encoding", "auto"});
  EXPECT_NE(info.out.find("name: Русская проза\n"), std::string::npos) << info.out;
  // Several dictionaries: each its own, said under the command's name.
  const std::string ru = Write(LanguageDictionary(kLanguageSamples[0]), "ru-prose.pdb");
  const std::string de = Write(LanguageDictionary(kLanguageSamples[3]), "de-prose.pdb");
  const Result r = Run({"lookup", ru, de, "zzz", "--encoding", "auto"});
  EXPECT_NE(r.err.find("vocari-dict lookup: " + ru + ": detected windows-1251 (Cyrillic)\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("vocari-dict lookup: " + de + ": detected windows-1252 (Western)\n"),
            std::string::npos)
      << r.err;
}

TEST_F(RememberedCodePageTest, AutoSaysWhatIsReadWhenNoneIsFound) {
  const std::string ascii = Write(FruitDictionary(), "shelf/fruit.pdb");
  const std::string said =
      "vocari-dict: " + ascii + ": no code page detected (the text is ASCII); reading it in ";
  const struct {
    std::string profile;
    std::string lang;
    std::string codePage;
    std::string instead;
  } cases[] = {
      {"[View]\n", "C", "windows-1252", "the locale's"},
      {"[View]\n", "ru_RU.UTF-8", "windows-1251", "the locale's"},
      {"[Encoding]\n" + Key(m_real + "/shelf/fruit.pdb") + "=1253\n", "C", "windows-1253",
       "the one the viewer remembers for the file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang + " " + c.profile);
    WriteProfile("fallback", c.profile);
    const Result r = Run({"info", ascii, "--encoding", "auto"}, "fallback", c.lang);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("code page: " + c.codePage + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, said + c.codePage + ", " + c.instead + "\n");
  }
  // A dictionary whose pages all fail has no text to go by.
  TestDictionary broken = FruitDictionary();
  for (FixturePage& page : broken.pages) page.record = Bytes{0x60, 0xEA};
  const std::string path = Write(broken, "broken.pdb");
  const Result r = Run({"info", path, "--encoding", "auto"});
  EXPECT_EQ(r.err, "vocari-dict: " + path +
                       ": no code page detected (no text could be read); reading it in windows-1252, the "
                       "locale's\n");
  // A file that does not open says only that.
  const Result missing = Run({"info", m_dir.File("none.pdb"), "--encoding", "auto"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err,
            "vocari-dict: " + m_dir.File("none.pdb") + ": cannot open the file: No such file or directory\n");
}

// build writes a dictionary: there is no text to find a code page in.
TEST_F(CliTest, AutoIsForTheCommandsThatReadDictionaries) {
  const std::string tsv = m_dir.File("in.tsv");
  ASSERT_TRUE(WriteText(tsv, "apple\ta fruit\n"));
  const Result build = RunTool({"build", tsv, "-o", m_dir.File("out.pdb"), "--encoding", "auto"});
  EXPECT_EQ(build.status, 2);
  EXPECT_EQ(
      build.err,
      "vocari-dict build: --encoding auto finds the code page of a dictionary that is read; name the code "
      "page to write in (e.g. --encoding windows-1251)\n");
  EXPECT_NE(::access(m_dir.File("out.pdb").c_str(), F_OK), 0);
  const Result unknown = RunTool({"build", tsv, "-o", m_dir.File("out.pdb"), "--encoding", "koi8-r"});
  EXPECT_EQ(unknown.err.find("or auto"), std::string::npos) << unknown.err;
  // --help says which takes auto.
  EXPECT_NE(RunTool({"info", "--help"}).out.find("or auto"), std::string::npos);
  EXPECT_EQ(RunTool({"build", "--help"}).out.find("auto"), std::string::npos);
}

TEST_F(RememberedCodePageTest, TheViewersPathForTheFileIsFoundThroughLinks) {
  // A link to the folder: the viewer's program folder has its links resolved.
  ASSERT_EQ(::symlink(m_dir.File("shelf").c_str(), m_dir.File("linked").c_str()), 0);
  EXPECT_EQ(Run({"words", m_dir.File("linked/ru.pdb")}).out, "арбуз\nвишня\n");
  // A path with "." and ".." in it.
  EXPECT_EQ(Run({"words", m_dir.File("shelf/./../shelf/ru.pdb")}).out, "арбуз\nвишня\n");
  // A link elsewhere to the file: its real path.
  ASSERT_EQ(::mkdir(m_dir.File("elsewhere").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(m_ru.c_str(), m_dir.File("elsewhere/russian.pdb").c_str()), 0);
  EXPECT_EQ(Run({"words", m_dir.File("elsewhere/russian.pdb")}).out, "арбуз\nвишня\n");
  // A link in the viewer's folder is known by its own name, which the
  // profile names with its own code page.
  ASSERT_EQ(::symlink("de.pdb", m_dir.File("shelf/alias.pdb").c_str()), 0);
  WriteProfile("config2", "[Encoding]\n" + Key(m_real + "/shelf/alias.pdb") + "=1251\n" +
                              Key(m_real + "/shelf/de.pdb") + "=1252\n");
  EXPECT_EQ(Run({"words", m_dir.File("shelf/alias.pdb")}, "config2").out, "StraЯe\nДpfel\n");
  EXPECT_EQ(Run({"words", m_dir.File("shelf/de.pdb")}, "config2").out, "Straße\nÄpfel\n");
}

TEST_F(RememberedCodePageTest, AProfileThatCannotBeUsedLeavesItToTheLocale) {
  const std::string latin =
      "\xC3\xA0\xC3\xB0\xC3\xA1\xC3\xB3\xC3\xA7\n\xC3\xA2\xC3\xA8\xC3\xB8\xC3\xAD\xC3\xBF\n";
  const std::string ruKey = Key(m_real + "/shelf/ru.pdb");
  std::string junk;
  for (int i = 0; i < 5000; ++i) junk += static_cast<char>((i * 7919) & 0xFF);
  const struct {
    const char* what;
    std::string profile;
  } cases[] = {
      {"no code page there is", "[Encoding]\n" + ruKey + "=437\n"},
      {"no number", "[Encoding]\n" + ruKey + "=windows-1251\n"},
      {"zero", "[Encoding]\n" + ruKey + "=0\n"},
      {"another file's path", "[Encoding]\n" + Key(m_dir.File("shelf/ru.pdb.old")) + "=1251\n"},
      {"junk", junk},
      {"junk around the entry", junk + "\n[Encoding]\n" + ruKey + "=1251" + junk},
      {"an empty file", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteProfile("bad", c.profile);
    const Result r = Run({"words", m_ru}, "bad");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, latin);
    EXPECT_EQ(r.err, "");
  }
  // No profile at all; one that is a folder.
  EXPECT_EQ(Run({"words", m_ru}, "nowhere").out, latin);
  ASSERT_EQ(::mkdir(m_dir.File("folder").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(m_dir.File("folder/Kelvo").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(m_dir.File("folder/Kelvo/vocari.conf").c_str(), 0700), 0);
  EXPECT_EQ(Run({"words", m_ru}, "folder").out, latin);
  // The locale's code page where the profile says nothing.
  EXPECT_EQ(Run({"words", m_ru}, "nowhere", "ru_RU.UTF-8").out, "арбуз\nвишня\n");
}

// The README quotes every command's synopsis as `vocari-dict --help` prints
// it, in the same order; only the spacing, the path before the program's
// name and the comments after # may differ.
TEST(ReadmeTest, QuotesEachCommandsSynopsisAsTheToolPrintsIt) {
  const auto squeezed = [](const std::string& text) {
    std::string out;
    for (const char c : text) {
      if (c != ' ' || (!out.empty() && out.back() != ' ')) out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  };
  const auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t start = 0; start < text.size();) {
      const std::size_t end = std::min(text.find('\n', start), text.size());
      out.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return out;
  };
  // In the overview a synopsis begins with "  vocari-dict " and goes on in
  // lines indented deeper than the six spaces of the summary after it.
  const Result help = RunTool({"--help"});
  ASSERT_EQ(help.status, 0);
  std::vector<std::string> printed;
  bool open = false;
  for (const std::string& line : lines(help.out)) {
    if (line.rfind("  vocari-dict ", 0) == 0) {
      printed.push_back(line.substr(2));
      open = true;
    } else if (open && line.rfind(std::string(7, ' '), 0) == 0) {
      printed.back() += " " + line;
    } else {
      open = false;
    }
  }
  // In the README's shell blocks a synopsis begins with
  // "build/bin/vocari-dict " and goes on in the indented lines after it.
  const std::string readme = ReadAll(VOCARI_README);
  ASSERT_FALSE(readme.empty());
  std::vector<std::string> quoted;
  bool inBlock = false;
  open = false;
  for (std::string line : lines(readme)) {
    if (line.rfind("```", 0) == 0) {
      inBlock = line == "```sh";
      open = false;
      continue;
    }
    if (!inBlock) continue;
    line = line.substr(0, line.find(" #"));
    if (line.rfind("build/bin/vocari-dict ", 0) == 0) {
      quoted.push_back(line.substr(std::string("build/bin/").size()));
      open = true;
    } else if (open && !line.empty() && line[0] == ' ') {
      quoted.back() += " " + line;
    } else {
      open = false;
    }
  }
  for (std::string& s : printed) s = squeezed(s);
  for (std::string& s : quoted) s = squeezed(s);
  EXPECT_EQ(quoted, printed);
  EXPECT_EQ(printed.size(), 10u);
}

// The sample dictionary's script takes --help for what it is, not for the
// folder to build into; it stops before installing or building anything.
TEST(SampleDictionaryScript, PrintsItsUsageForHelp) {
  const struct {
    std::vector<std::string> args;
    int status;
    bool usageOnStdout;
  } cases[] = {
      {{"--help"}, 0, true}, {{"-h"}, 0, true}, {{"-x"}, 2, false}, {{}, 2, false}, {{"a", "b"}, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Describe(c.args));
    TempDir dir;
    std::vector<std::string> args = {VOCARI_SAMPLE_SCRIPT};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const std::string out = dir.File("out"), err = dir.File("err");
    EXPECT_EQ(RunProgram("/bin/bash", args, dir.Path(), {"PATH=/usr/bin:/bin"}, out, err), c.status);
    const std::string usage = "usage: scripts/sample-dictionary [--] DIR\n";
    const std::string shown = ReadAll(c.usageOnStdout ? out : err),
                      other = ReadAll(c.usageOnStdout ? err : out);
    EXPECT_NE(shown.find(usage), std::string::npos) << shown;
    EXPECT_EQ(other, "");
    EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"err", "out"}));
  }
}

}  // namespace
