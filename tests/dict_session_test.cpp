// The DICT protocol session without sockets: command lines parsed, text
// responses laid out, and transcripts (bytes in, exact bytes out), sent at
// once, byte by byte and pipelined.
#include "cli/dict_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "tests/dictionary_test_support.h"

namespace {

// ---- command lines ----

TEST(DictCommandTest, SplitsWordsWithQuotesAndEscapes) {
  const struct {
    const char* line;
    std::vector<std::string> words;
  } cases[] = {
      {"DEFINE  db\tword", {"DEFINE", "db", "word"}},
      {"  MATCH * . x  ", {"MATCH", "*", ".", "x"}},
      {"a\"b c\"'d'", {"ab cd"}},
      {"\"a\\\"b\"", {"a\"b"}},
      {"'it\\'s' \"it's\"", {"it's", "it's"}},
      {"tea\\ bag", {"tea bag"}},
      {"\\\\", {"\\"}},
      {"\"\" ''", {"", ""}},
      {"\"tab\there\"", {"tab\there"}},
      {"", {}},
      {" \t ", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto words = ParseDictCommand(c.line);
    ASSERT_TRUE(words.has_value());
    EXPECT_EQ(*words, c.words);
  }
}

TEST(DictCommandTest, RefusesAnOpenQuoteOrATrailingBackslash) {
  for (const char* line : {"DEFINE db \"open", "DEFINE db 'open", "x\\", "\"a\\", "'a\" b"}) {
    SCOPED_TRACE(line);
    std::string error;
    EXPECT_FALSE(ParseDictCommand(line, &error).has_value());
    EXPECT_FALSE(error.empty());
  }
}

TEST(DictCommandTest, QuotesAndNamesDatabases) {
  EXPECT_EQ(DictQuoted("a\"b\\c"), "\"a\\\"b\\\\c\"");
  const struct {
    const char* file;
    const char* name;
  } cases[] = {
      {"fruit.pdb", "fruit"},
      {"Other words.PDB", "Other_words"},
      {"W\xC3\xB6rter.pdb", "W__rter"},
      {"a.b.pdb", "a_b"},
      {"x-y_z.pdb", "x-y_z"},
      {"plain", "plain"},
      {".pdb", "_pdb"},
      {"", "_"},
  };
  for (const auto& c : cases) EXPECT_EQ(DictDatabaseName(c.file), c.name) << c.file;
}

// ---- text responses ----

TEST(DictTextTest, EndsLinesWithCrLfAndDoublesEveryLeadingDot) {
  const struct {
    const char* text;
    const char* sent;
  } cases[] = {
      {"a\nb\n", "a\r\nb\r\n"},
      {"a\r\nb", "a\r\nb\r\n"},
      {"a\rb", "a\r\nb\r\n"},
      {".", "..\r\n"},
      {".x\n..y\nz.\n", "..x\r\n...y\r\nz.\r\n"},
      {"a\n\nb", "a\r\n\r\nb\r\n"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendDictText(out, c.text);
    EXPECT_EQ(out, c.sent) << c.text;
  }
}

// The lines as sent, without their CRLF; each must end with one.
std::vector<std::string> SentLines(const std::string& sent) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < sent.size()) {
    const std::size_t end = sent.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << "a line without CRLF";
    if (end == std::string::npos) break;
    lines.push_back(sent.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

TEST(DictTextTest, FoldsLongLinesAtSpacesOrCharacterBoundaries) {
  std::string words;
  while (words.size() < 3000) words += "word ";
  const std::string umlauts = [] {
    std::string s;
    for (int i = 0; i < 1500; ++i) s += "\xC3\xA4";
    return s;
  }();
  const std::string dotted = "." + std::string(2000, 'x');
  // Folded after 1022 octets, the rest begins with a dot of its own.
  const std::string dotLater = std::string(1022, 'y') + ".zzz";
  const std::string text = words + "\n" + umlauts + "\n" + dotted + "\n" + dotLater + "\n";
  std::string out;
  AppendDictText(out, text);
  std::string joined;
  bool zzz = false;
  for (std::string line : SentLines(out)) {
    EXPECT_LE(line.size() + 2, kDictMaxTextLine);
    EXPECT_TRUE(IsValidUtf8(line)) << line.substr(0, 40);
    if (line == "..zzz") zzz = true;
    if (!line.empty() && line[0] == '.') {
      ASSERT_GE(line.size(), 2u);
      EXPECT_EQ(line[1], '.') << "a leading dot not doubled";
      line.erase(0, 1);
    }
    // A line of words is folded after a space.
    if (line.rfind("word", 0) == 0 && joined.size() + line.size() < words.size()) {
      EXPECT_EQ(line.back(), ' ');
    }
    joined += line;
  }
  EXPECT_TRUE(zzz);
  EXPECT_EQ(joined, words + umlauts + dotted + dotLater);
}

// ---- sessions ----

// Two dictionaries. Fruit's pages (windows-1252):
//   page 0  .dot apple banana
//   page 1  banana café "green tea" long "tea bag"
// with "banana" on two rows across the page boundary.
class DictSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string longArticle;
    while (longArticle.size() < 2500) longArticle += "lorem ipsum ";
    longArticle += "\n." + std::string(1500, 'q') + "\nend";
    TestDictionary fruit;
    fruit.name = "Fruit";
    fruit.pages = {
        {{{".dot", ".one\n..two\nplain"}, {"apple", "a round fruit"}, {"banana", "first banana"}}, {}},
        {{{"banana", "second banana"},
          {"caf\xE9", "un caf\xE9"},
          {"green tea", "a drink"},
          {"long", longArticle},
          {"tea bag", "a small bag"}},
         {}},
    };
    TestDictionary other;
    other.name = "Other \"words\"";
    other.pages = {{{{"apple", "another apple"}, {"zebra", "a striped horse"}}, {}}};
    std::string error;
    ASSERT_TRUE(WriteDictionary(fruit, m_dir.File("fruit.pdb"), &error)) << error;
    ASSERT_TRUE(WriteDictionary(other, m_dir.File("Other words.pdb"), &error)) << error;
    std::vector<std::unique_ptr<CDictionary>> dictionaries;
    for (const char* name : {"fruit.pdb", "Other words.pdb"}) {
      auto dictionary = std::make_unique<CDictionary>(Cp(1252));
      ASSERT_TRUE(dictionary->Open(m_dir.File(name))) << name;
      dictionaries.push_back(std::move(dictionary));
    }
    m_databases = MakeDictDatabases(std::move(dictionaries));
  }

  // What a new session answers to `input`, given in pieces of `chunk`
  // bytes (0: at once), every whole line answered as soon as it is in.
  std::string Transcript(const std::string& input, std::size_t chunk = 0) {
    DictSession session(m_databases, DictServerInfo{});
    std::string out;
    const std::size_t step = chunk == 0 ? std::max<std::size_t>(input.size(), 1) : chunk;
    for (std::size_t i = 0; i < input.size(); i += step) {
      session.Receive(std::string_view(input).substr(i, step));
      while (session.AnswerNext(out)) {
      }
      EXPECT_LE(session.PendingInput(), kDictLineBuffer + step) << "input held beyond the bound";
    }
    return out;
  }

  TempDir m_dir;
  std::vector<DictDatabase> m_databases;
};

constexpr const char* kInvalidDb = "550 invalid database, use \"SHOW DB\" for list of databases\r\n";

struct TranscriptCase {
  const char* what;
  std::string input;
  std::string output;
};

std::vector<TranscriptCase> TranscriptCases() {
  const std::string fruit = " fruit \"Fruit\"\r\n";
  return {
      {"define", "DEFINE fruit apple\r\n",
       "150 1 definitions retrieved\r\n151 \"apple\"" + fruit + "a round fruit\r\n.\r\n250 ok\r\n"},
      {"each row of a headword, across pages; any case; LF alone", "define fruit banana\n",
       "150 2 definitions retrieved\r\n151 \"banana\"" + fruit + "first banana\r\n.\r\n151 \"banana\"" +
           fruit + "second banana\r\n.\r\n250 ok\r\n"},
      {"code page to UTF-8", "DeFiNe * caf\xC3\xA9\r\n",
       "150 1 definitions retrieved\r\n151 \"caf\xC3\xA9\"" + fruit + "un caf\xC3\xA9\r\n.\r\n250 ok\r\n"},
      {"every database", "DEFINE * apple\r\n",
       "150 2 definitions retrieved\r\n151 \"apple\"" + fruit +
           "a round fruit\r\n.\r\n151 \"apple\" Other_words \"Other \\\"words\\\"\"\r\nanother "
           "apple\r\n.\r\n250 "
           "ok\r\n"},
      {"the first database with a match", "DEFINE ! apple\r\nDEFINE ! zebra\r\n",
       "150 1 definitions retrieved\r\n151 \"apple\"" + fruit +
           "a round fruit\r\n.\r\n250 ok\r\n150 1 definitions retrieved\r\n151 \"zebra\" Other_words \"Other "
           "\\\"words\\\"\"\r\na striped horse\r\n.\r\n250 ok\r\n"},
      {"quoted and escaped words",
       "DEFINE fruit \"tea bag\"\r\nDEFINE fruit 'tea bag'\r\nDEFINE fruit tea\\ bag\r\n",
       [&] {
         std::string one =
             "150 1 definitions retrieved\r\n151 \"tea bag\"" + fruit + "a small bag\r\n.\r\n250 ok\r\n";
         return one + one + one;
       }()},
      {"leading dots doubled", "DEFINE fruit .dot\r\n",
       "150 1 definitions retrieved\r\n151 \".dot\"" + fruit + "..one\r\n...two\r\nplain\r\n.\r\n250 ok\r\n"},
      {"unknown database", "DEFINE nosuch apple\r\nMATCH nosuch exact apple\r\nSHOW INFO nosuch\r\n",
       std::string(kInvalidDb) + kInvalidDb + kInvalidDb},
      {"no match", "DEFINE fruit pear\r\nMATCH * prefix zz\r\n", "552 no match\r\n552 no match\r\n"},
      {"bad parameters",
       "DEFINE fruit\r\nDEFINE a b c\r\nMATCH fruit prefix\r\nDEFINE fruit \"open\r\nSHOW\r\nSHOW "
       "FOO\r\nOPTION "
       "X\r\nCLIENT\r\n",
       "501 syntax error, illegal parameters: DEFINE database word\r\n"
       "501 syntax error, illegal parameters: DEFINE database word\r\n"
       "501 syntax error, illegal parameters: MATCH database strategy word\r\n"
       "501 syntax error, illegal parameters: a quote left open\r\n"
       "501 syntax error, illegal parameters: SHOW DB, STRAT, INFO database or SERVER\r\n"
       "501 syntax error, illegal parameters: SHOW DB, STRAT, INFO database or SERVER\r\n"
       "501 syntax error, illegal parameters: the option is MIME\r\n"
       "501 syntax error, illegal parameters\r\n"},
      {"unknown commands and AUTH", "xyzzy\r\n\r\nAUTH user secret\r\n",
       "500 syntax error, command not recognized\r\n500 syntax error, command not recognized\r\n502 command "
       "not "
       "implemented\r\n"},
      {"prefix, a headword on two rows once", "MATCH fruit prefix ba\r\n",
       "152 1 matches found\r\nfruit \"banana\"\r\n.\r\n250 ok\r\n"},
      {"exact in every database", "MATCH * exact apple\r\n",
       "152 2 matches found\r\nfruit \"apple\"\r\nOther_words \"apple\"\r\n.\r\n250 ok\r\n"},
      {"exact in the first that has it", "MATCH ! exact apple\r\n",
       "152 1 matches found\r\nfruit \"apple\"\r\n.\r\n250 ok\r\n"},
      {"the default strategy is lev", "MATCH fruit . banan\r\nMATCH fruit LEV appel\r\n",
       "152 1 matches found\r\nfruit \"banana\"\r\n.\r\n250 ok\r\n152 1 matches found\r\nfruit "
       "\"apple\"\r\n.\r\n250 "
       "ok\r\n"},
      {"suffix and substring", "MATCH fruit suffix tea\r\nMATCH fruit substring ea\r\n",
       "152 1 matches found\r\nfruit \"green tea\"\r\n.\r\n250 ok\r\n152 2 matches found\r\nfruit \"green "
       "tea\"\r\nfruit \"tea bag\"\r\n.\r\n250 ok\r\n"},
      {"word, first, last",
       "MATCH fruit word tea\r\nMATCH fruit first tea\r\nMATCH fruit last tea\r\nMATCH fruit word ea\r\n",
       "152 2 matches found\r\nfruit \"green tea\"\r\nfruit \"tea bag\"\r\n.\r\n250 ok\r\n"
       "152 1 matches found\r\nfruit \"tea bag\"\r\n.\r\n250 ok\r\n"
       "152 1 matches found\r\nfruit \"green tea\"\r\n.\r\n250 ok\r\n"
       "552 no match\r\n"},
      {"word takes its letters literally", "MATCH fruit word .\r\nMATCH fruit first .dot\r\n",
       "552 no match\r\n152 1 matches found\r\nfruit \".dot\"\r\n.\r\n250 ok\r\n"},
      {"re, regexp and wildcard",
       "MATCH fruit re ^[ab]\r\nMATCH fruit regexp g$\r\nMATCH fruit wildcard *e\r\n",
       "152 2 matches found\r\nfruit \"apple\"\r\nfruit \"banana\"\r\n.\r\n250 ok\r\n"
       "152 2 matches found\r\nfruit \"long\"\r\nfruit \"tea bag\"\r\n.\r\n250 ok\r\n"
       "152 1 matches found\r\nfruit \"apple\"\r\n.\r\n250 ok\r\n"},
      {"unknown strategy", "MATCH fruit soundex x\r\n",
       "551 invalid strategy, use \"SHOW STRAT\" for a list of strategies\r\n"},
      {"show db", "SHOW DB\r\nshow databases\r\n",
       [] {
         std::string one =
             "110 2 databases present\r\nfruit \"Fruit\"\r\nOther_words \"Other \\\"words\\\"\"\r\n.\r\n250 "
             "ok\r\n";
         return one + one;
       }()},
      {"show info", "SHOW INFO fruit\r\n",
       "112 database information follows\r\nFruit\r\n\r\nFile: fruit.pdb\r\nHeadwords: 8\r\nCode page: "
       "windows-1252\r\n.\r\n250 ok\r\n"},
      {"client and status", "CLIENT \"a test client\"\r\nclient Bob's reader 1.0\r\nSTATUS\r\n",
       "250 ok\r\n250 ok\r\n210 status: 2 databases, 3 commands on this connection\r\n"},
      {"nothing after QUIT", "QUIT\r\nDEFINE fruit apple\r\n", "221 bye\r\n"},
      {"MIME headers", "OPTION MIME\r\nDEFINE fruit apple\r\n",
       "250 ok - MIME headers follow\r\n150 1 definitions retrieved\r\n151 \"apple\"" + fruit +
           "Content-type: text/plain; charset=utf-8\r\nContent-transfer-encoding: 8bit\r\n\r\na round "
           "fruit\r\n.\r\n250 ok\r\n"},
  };
}

TEST_F(DictSessionTest, AnswersEachTranscriptAtOnceAndByteByByte) {
  for (const TranscriptCase& c : TranscriptCases()) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Transcript(c.input), c.output);
    EXPECT_EQ(Transcript(c.input, 1), c.output);
    EXPECT_EQ(Transcript(c.input, 7), c.output);
  }
}

// Every command above in one packet, in order: the answers follow in order.
TEST_F(DictSessionTest, AnswersPipelinedCommandsInOrder) {
  std::string input, output;
  for (const TranscriptCase& c : TranscriptCases()) {
    const std::string what = c.what;
    if (what == "nothing after QUIT" || what == "MIME headers" || what == "client and status") continue;
    input += c.input;
    output += c.output;
  }
  EXPECT_EQ(Transcript(input), output);
}

TEST_F(DictSessionTest, TakesLinesOfUpTo1024CharactersAndAnswersLongerOnes500) {
  const std::string lead = "DEFINE fruit ";
  const std::string cyrillic = "\xD0\xB6";  // two octets, one character
  std::string wide;
  for (std::size_t i = lead.size(); i < 1024; ++i) wide += cyrillic;
  const struct {
    const char* what;
    std::string line;
    const char* answer;
  } cases[] = {
      {"1024 characters", lead + std::string(1024 - lead.size(), 'a'), "552 no match\r\n"},
      {"1025 characters", lead + std::string(1025 - lead.size(), 'a'), "500 line too long\r\n"},
      {"1024 characters in 2035 octets", lead + wide, "552 no match\r\n"},
      {"20000 octets", lead + std::string(20000, 'a'), "500 line too long\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string after = "DEFINE fruit apple\r\n";
    const std::string expected =
        std::string(c.answer) +
        "150 1 definitions retrieved\r\n151 \"apple\" fruit \"Fruit\"\r\na round fruit\r\n.\r\n250 ok\r\n";
    EXPECT_EQ(Transcript(c.line + "\r\n" + after), expected);
    EXPECT_EQ(Transcript(c.line + "\r\n" + after, 1000), expected);
  }
}

TEST_F(DictSessionTest, FoldsAndDotsAnArticleBuiltForIt) {
  const std::string out = Transcript("DEFINE fruit long\r\n");
  ASSERT_EQ(out.rfind("150 1 definitions retrieved\r\n151 \"long\" fruit \"Fruit\"\r\n", 0), 0u)
      << out.substr(0, 80);
  std::size_t longest = 0;
  bool dotted = false;
  for (const std::string& line : SentLines(out)) {
    longest = std::max(longest, line.size() + 2);
    if (line.rfind("..qqq", 0) == 0) dotted = true;
  }
  EXPECT_LE(longest, kDictMaxTextLine);
  EXPECT_GE(longest, kDictMaxTextLine - 20);  // folded, not cut short
  EXPECT_TRUE(dotted);
  EXPECT_NE(out.find("\r\nend\r\n.\r\n250 ok\r\n"), std::string::npos);
}

TEST_F(DictSessionTest, ShowsStrategiesServerAndHelp) {
  const std::string strat = Transcript("SHOW STRAT\r\n");
  EXPECT_EQ(strat.rfind("111 11 strategies available\r\nexact \"", 0), 0u) << strat;
  for (const char* name :
       {"prefix", "substring", "suffix", "re", "regexp", "wildcard", "lev", "word", "first", "last"})
    EXPECT_NE(strat.find(std::string("\r\n") + name + " \""), std::string::npos) << name;
  EXPECT_EQ(strat.substr(strat.size() - 13), "\r\n.\r\n250 ok\r\n");
  EXPECT_EQ(Transcript("show strategies\r\n"), strat);
  const std::string server = Transcript("SHOW SERVER\r\n");
  EXPECT_EQ(server.rfind("114 server information follows\r\n", 0), 0u);
  EXPECT_EQ(server.substr(server.size() - 13), "\r\n.\r\n250 ok\r\n");
  const std::string help = Transcript("HELP\r\n");
  EXPECT_EQ(help.rfind("113 help text follows\r\n", 0), 0u);
  EXPECT_NE(help.find("\r\nDEFINE database word"), std::string::npos);
  EXPECT_EQ(help.substr(help.size() - 13), "\r\n.\r\n250 ok\r\n");
}

TEST_F(DictSessionTest, RefusesBadPatternsAndWordsWith501) {
  for (const char* line : {"MATCH fruit re (\r\n", "MATCH fruit wildcard [a\r\n", "DEFINE fruit \xFF\r\n"}) {
    SCOPED_TRACE(line);
    const std::string out = Transcript(line);
    EXPECT_EQ(out.rfind("501 syntax error, illegal parameters: ", 0), 0u) << out;
    EXPECT_EQ(out.find("\r\n"), out.size() - 2) << "one line";
  }
}

TEST_F(DictSessionTest, GreetsWithCapabilitiesAndMessageId) {
  DictServerInfo info;
  info.host = "host.example";
  info.msgId = "<12.3@host.example>";
  const DictSession session(m_databases, info);
  EXPECT_EQ(session.Banner(), "220 host.example vocari-dict <mime> <12.3@host.example>\r\n");
}

TEST_F(DictSessionTest, NamesDuplicateDatabasesApart) {
  std::vector<std::unique_ptr<CDictionary>> dictionaries;
  for (int i = 0; i < 3; ++i) {
    auto dictionary = std::make_unique<CDictionary>(Cp(1252));
    ASSERT_TRUE(dictionary->Open(m_dir.File("fruit.pdb")));
    dictionaries.push_back(std::move(dictionary));
  }
  const std::vector<DictDatabase> databases = MakeDictDatabases(std::move(dictionaries));
  ASSERT_EQ(databases.size(), 3u);
  EXPECT_EQ(databases[0].name, "fruit");
  EXPECT_EQ(databases[1].name, "fruit-2");
  EXPECT_EQ(databases[2].name, "fruit-3");
  EXPECT_EQ(databases[2].description, "Fruit");
}

}  // namespace
