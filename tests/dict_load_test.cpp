// `vocari-dict serve` under load on 127.0.0.1: hundreds of connections at
// once, each sending DEFINE and MATCH commands pipelined, beside clients
// that hang up in the middle of an answer and clients that never read.
// Every answer the well-behaved clients read is compared with the one
// worked out from the fixture; the server's peak resident memory stays
// under a bound, and it answers afterwards and ends on SIGTERM.
//
// Nothing is timed: the deadline only stops a run whose server hangs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/dictionary_test_support.h"
#include "tests/support/dict_load_client.h"
#include "tests/support/serve_process.h"

namespace {

constexpr int kPages = 40, kPerPage = 25;  // 1 000 headwords w00000 ... w00999

// The server's peak resident set (VmHWM) in kB, -1 when unknown.
long PeakKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string name;
  while (status >> name) {
    long value = 0;
    if (name == "VmHWM:" && status >> value) return value;
    status.ignore(1 << 12, '\n');
  }
  return -1;
}

std::string Article(int n) {
  const std::string word = NumberedWord(n);
  // Every seventh article has lines that begin with a dot.
  if (n % 7 == 0) return "article of " + word + "\n.\n.." + word + "\nend";
  return "article of " + word + ": the numbered word, the numbered word";
}

// The canonical answer (dict_load_client.h) to DEFINE of one headword.
std::string DefineAnswer(int n) {
  const std::string word = NumberedWord(n);
  return "150 1\n151 \"" + word + "\" numbered \"Numbered\"\n" + Article(n) + "\n.\n250";
}

// The canonical answer to MATCH with these rows in each of the databases.
std::string MatchAnswer(const std::vector<int>& rows,
                        const std::vector<std::string>& databases = {"numbered"}) {
  std::string answer = "152 " + std::to_string(rows.size() * databases.size()) + "\n";
  for (const std::string& database : databases)
    for (const int n : rows) answer += database + " \"" + NumberedWord(n) + "\"\n";
  return answer + ".\n250";
}

class DictLoadTest : public DictionaryFileTest {
 protected:
  void SetUp() override {
    TestDictionary numbered = NumberedDictionary(kPages, kPerPage);
    numbered.name = "Numbered";
    for (int k = 0, n = 0; k < kPages; ++k)
      for (DictEntry& entry : numbered.pages[static_cast<std::size_t>(k)].entries)
        entry.article = Article(n++);
    Write(numbered, "numbered.pdb");
    std::filesystem::create_directory(m_dir.File("home"));
  }
};

TEST_F(DictLoadTest, EveryAnswerIsRightUnderLoadAndMemoryStaysBounded) {
  constexpr int kWords = kPages * kPerPage;
  ServeProcess server;
  ASSERT_TRUE(server.Start(VOCARI_DICT_PROGRAM, {"--max-connections", "400", m_dir.File("numbered.pdb")},
                           m_dir.File("home")))
      << server.Failure();

  // The commands, each with its answer: definitions and exact matches of
  // single headwords, prefix matches of a hundred, and the errors.
  LoadPlan plan;
  plan.port = server.Port();
  for (int n = 0; n + 1 < kWords; n += 3) {
    plan.commands.push_back("DEFINE numbered " + NumberedWord(n));
    plan.expected.push_back(DefineAnswer(n));
    plan.commands.push_back("MATCH numbered exact " + NumberedWord(n + 1));
    plan.expected.push_back(MatchAnswer({n + 1}));
    if (n % 30 == 0) {
      const int hundred = n / 100;
      std::vector<int> rows;
      for (int r = hundred * 100; r < hundred * 100 + 100; ++r) rows.push_back(r);
      plan.commands.push_back("match numbered prefix \"w00" + std::to_string(hundred) + "\"");
      plan.expected.push_back(MatchAnswer(rows));
      // Every headword: an answer of some 20 kB, several of them in
      // flight at once on a connection.
      std::vector<int> all;
      for (int r = 0; r < kWords; ++r) all.push_back(r);
      plan.commands.push_back("MATCH numbered prefix w");
      plan.expected.push_back(MatchAnswer(all));
      plan.commands.push_back("DEFINE numbered w" + std::to_string(n) + "x");
      plan.expected.push_back("552");
      plan.commands.push_back("DEFINE nosuch " + NumberedWord(n));
      plan.expected.push_back("550");
      plan.commands.push_back("MATCH numbered nosuch " + NumberedWord(n));
      plan.expected.push_back("551");
    }
  }
  plan.connections = 300;
  plan.vanishing = 30;
  plan.silent = 30;
  plan.commandsPerConnection = 100;
  // About 10 MB of answers for each of those that never read.
  plan.heavyCommands = {"MATCH numbered prefix w", "DEFINE * w00007", "MATCH * substring 0"};
  plan.misbehavingCommands = 1000;
  plan.stride = 37;
  plan.pipelineDepth = 8;
  plan.deadline = std::chrono::seconds{240};

  const LoadResult result = RunLoad(plan);
  EXPECT_FALSE(result.timedOut) << "the server did not answer every command in time";
  EXPECT_EQ(result.failedConnections, 0) << result.firstFailure;
  EXPECT_EQ(result.answers, 300L * (100 + 1));
  EXPECT_EQ(result.wrong, 0) << result.firstWrong;
  ASSERT_TRUE(server.Running()) << server.Log();

  // Loopback connections take little: the bound is for a server that keeps
  // what it could not send to the clients that never read (300 MB), or
  // that leaks per connection. Up to 8 answers of 20 kB in flight on each
  // of the 300 well-behaved ones are about 50 MB. The sanitizers' runtime takes far more of its own.
#if defined(__SANITIZE_ADDRESS__)
  constexpr long kBoundKb = 1024 * 1024;
#else
  constexpr long kBoundKb = 128 * 1024;
#endif
  const long peak = PeakKb(server.Pid());
  ASSERT_GT(peak, 0);
  EXPECT_LT(peak, kBoundKb) << "peak resident memory " << peak << " kB";
  std::printf("[ figures  ] %d connections (%d well-behaved), %ld answers in %.2f s, peak memory %ld kB\n",
              plan.connections + plan.vanishing + plan.silent, plan.connections, result.answers,
              result.seconds, peak);

  // Still there for a new client, and ended by SIGTERM with status 0.
  const std::vector<std::string> after =
      Converse("127.0.0.1", server.Port(), {"DEFINE numbered w00007", "MATCH numbered exact w00999", "QUIT"});
  EXPECT_EQ(after[0].compare(0, 4, "220 "), 0) << after[0];
  EXPECT_EQ(CanonicalAnswer(after[1]), DefineAnswer(7));
  EXPECT_EQ(CanonicalAnswer(after[2]), MatchAnswer({999}));
  EXPECT_EQ(CanonicalAnswer(after[3]), "221");
  const int status = server.Stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}

// Answers of 200 bytes to 90 kB, eight in flight on each connection, to clients
// with a small receive buffer (the server sends each answer in many pieces
// while the next commands come): each must come whole and in order, none
// of its bytes mixed with another's.
TEST_F(DictLoadTest, LargeAnswersInFlightTogetherArriveWhole) {
  constexpr int kWords = kPages * kPerPage;
  // The dictionary four times over: MATCH * gives up to 4 000 lines, some
  // 90 kB.
  const std::vector<std::string> databases = {"numbered", "copy-1", "copy-2", "copy-3"};
  std::vector<std::string> args;
  for (const std::string& database : databases) {
    if (database != "numbered")
      std::filesystem::copy_file(m_dir.File("numbered.pdb"), m_dir.File(database + ".pdb"));
    args.push_back(m_dir.File(database + ".pdb"));
  }
  ServeProcess server;
  ASSERT_TRUE(server.Start(VOCARI_DICT_PROGRAM, args, m_dir.File("home"))) << server.Failure();
  LoadPlan plan;
  plan.port = server.Port();
  for (const std::string prefix : {"w", "w00", "w004", "w0", "w009", "w008", "w00", "w005"}) {
    std::vector<int> rows;
    for (int r = 0; r < kWords; ++r)
      if (NumberedWord(r).compare(0, prefix.size(), prefix) == 0) rows.push_back(r);
    plan.commands.push_back("MATCH numbered prefix " + prefix);
    plan.expected.push_back(MatchAnswer(rows));
    plan.commands.push_back("MATCH * prefix " + prefix);
    plan.expected.push_back(MatchAnswer(rows, databases));
  }
  plan.connections = 16;
  plan.commandsPerConnection = 200;
  plan.stride = 3;
  plan.pipelineDepth = 8;
  plan.receiveBuffer = 4096;
  plan.deadline = std::chrono::seconds{240};
  const LoadResult result = RunLoad(plan);
  EXPECT_FALSE(result.timedOut) << "the server did not answer every command in time";
  EXPECT_EQ(result.failedConnections, 0) << result.firstFailure;
  EXPECT_EQ(result.answers, 16L * (200 + 1));
  EXPECT_EQ(result.wrong, 0) << result.firstWrong;
  const int status = server.Stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}

// The canonical form the checks above rely on, on answers as a server
// sends them.
TEST(DictAnswerTest, CanonicalFormKeepsWhatMattersOfAnAnswer) {
  struct Case {
    const char* raw;
    const char* canonical;
    const char* without;  // without the descriptions
  };
  const Case cases[] = {
      {"150 2 definitions retrieved\r\n151 \"a b\" db \"Some db\"\r\n..x\r\ny\r\n.\r\n"
       "151 \"a b\" other \"Other\"\r\nz\r\n.\r\n250 ok [d/m/c = 2/0/0]\r\n",
       "150 2\n151 \"a b\" db \"Some db\"\n.x\ny\n.\n151 \"a b\" other \"Other\"\nz\n.\n250",
       "150 2\n151 \"a b\" db\n.x\ny\n.\n151 \"a b\" other\nz\n.\n250"},
      {"552 no match\r\n", "552", "552"},
      {"152 1 matches found\r\ndb \"w\"\r\n.\r\n250 ok\r\n", "152 1\ndb \"w\"\n.\n250",
       "152 1\ndb \"w\"\n.\n250"},
      {"110 1 databases present\r\ndb \"D\"\r\n.\r\n250 ok\r\n", "110\ndb \"D\"\n.\n250",
       "110\ndb \"D\"\n.\n250"},
      // Not yet complete: the text is not ended.
      {"150 1 definitions retrieved\r\n151 \"w\" db \"D\"\r\ntext\r\n", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CanonicalAnswer(c.raw), c.canonical) << c.raw;
    EXPECT_EQ(CanonicalAnswer(c.raw, false), c.without) << c.raw;
  }
  // Two answers in a row: the first one's length.
  const std::string two = "552 no match\r\n250 ok\r\n";
  EXPECT_EQ(AnswerLength(two), 14u);
  EXPECT_EQ(AnswerLength("150 1 definitions\r\n151 \"w\" d \"D\"\r\n.\r\n"), 0u);
}

}  // namespace
