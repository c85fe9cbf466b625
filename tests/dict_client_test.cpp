// `vocari-dict serve` against Debian's `dict` client: the server started on
// an ephemeral port of 127.0.0.1 over a folder of fixture dictionaries, the
// client run on it as a user runs it; its exit statuses, the databases and
// matches it lists, and the definitions it prints, which must be what
// `vocari-dict article` prints for the same row.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/dictionary_test_support.h"
#include "tests/support/file_helpers.h"
#include "tests/support/serve_process.h"

namespace {

// `dict` as the PATH finds it; empty when it is not installed.
std::string DictClient() {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr && *path != '\0' ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= folders.size();) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    const std::string candidate = folders.substr(start, end - start) + "/dict";
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// A definition as `dict -f` prints it: a line "HOST<TAB>PORT<TAB>DB<TAB>
// DESCRIPTION", then the text, each line indented by two spaces.
struct Printed {
  std::string database, description, text;
};

std::vector<Printed> PrintedDefinitions(const std::string& out) {
  std::vector<Printed> definitions;
  std::size_t pos = 0;
  while (pos < out.size()) {
    const std::size_t end = std::min(out.find('\n', pos), out.size());
    const std::string line = out.substr(pos, end - pos);
    pos = end + 1;
    if (line.find('\t') != std::string::npos) {
      Printed p;
      std::size_t field = 0;
      std::vector<std::string> fields;
      for (std::size_t tab; (tab = line.find('\t', field)) != std::string::npos; field = tab + 1)
        fields.push_back(line.substr(field, tab - field));
      fields.push_back(line.substr(field));
      if (fields.size() >= 4) {
        p.database = fields[2];
        p.description = fields[3];
      }
      definitions.push_back(p);
    } else if (!definitions.empty()) {
      Printed& p = definitions.back();
      if (!p.text.empty()) p.text += '\n';
      p.text += line.compare(0, 2, "  ") == 0 ? line.substr(2) : line;
    }
  }
  // The text ends where the next definition or the output ends; what
  // stands between is the client's spacing.
  for (Printed& p : definitions)
    while (!p.text.empty() && p.text.back() == '\n') p.text.pop_back();
  return definitions;
}

std::string WithoutLineBreaks(std::string text) {
  std::erase(text, '\n');
  return text;
}

class DictClientTest : public DictionaryFileTest {
 protected:
  void SetUp() override {
    m_client = DictClient();
    if (m_client.empty()) GTEST_SKIP() << "Debian's dict client is not installed (apt-get install dict)";

    m_folder = m_dir.File("dictionaries");
    std::filesystem::create_directory(m_folder);
    std::filesystem::create_directory(m_dir.File("home"));

    // Lines the server must send with a dot doubled, and a character of
    // the dictionary's code page (windows-1252 under the C locale).
    TestDictionary fruit = FruitDictionary();
    fruit.pages[0].entries[0].article = "a round fruit\nred or green";
    fruit.pages[1].entries[0].article = "a strip\n.\n.hidden line\n..two dots";
    fruit.pages[1].entries[2].article = "a small fruit, caf\xE9 cherry";
    m_fruit = Write(fruit, "dictionaries/fruit.pdb");

    // A line of 3 000 bytes, which a server must fold for the client's
    // buffer; no space in it, so that a fold loses nothing.
    std::string line;
    for (int i = 0; line.size() < 3000; ++i) line += "x" + std::to_string(i);
    TestDictionary longLines;
    longLines.name = "Long lines";
    longLines.pages = {{{{"long", line + "\nthe end"}, {"short", "a line"}}, {}}};
    m_long = Write(longLines, "dictionaries/long lines.pdb");

    ASSERT_TRUE(m_server.Start(VOCARI_DICT_PROGRAM, {m_folder}, m_dir.File("home"))) << m_server.Failure();
    // The client's configuration as a user writes it (dict cannot read an
    // empty one), named explicitly so that no system one is read either.
    m_config = m_dir.File("home/.dictrc");
    ASSERT_TRUE(WriteText(m_config, "server 127.0.0.1 { port " + std::to_string(m_server.Port()) + " }\n"));
  }

  void TearDown() override {
    if (m_client.empty()) return;
    const int status = m_server.Stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "SIGTERM should end the server with status 0; wait status " << status << "\n"
        << m_server.Log();
  }

  // `dict -c ~/.dictrc -h 127.0.0.1 -p PORT ARGS...` with a private HOME.
  Result Dict(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"-c", m_config, "-h", "127.0.0.1", "-p", std::to_string(m_server.Port())};
    all.insert(all.end(), args.begin(), args.end());
    Result result;
    const std::string out = m_dir.File("dict.out"), err = m_dir.File("dict.err");
    result.status = RunProgram(
        m_client, all, "", {"HOME=" + m_dir.File("home"), "LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin"}, out, err);
    result.out = ReadAll(out);
    result.err = ReadAll(err);
    return result;
  }

  // What `vocari-dict article` prints for the row, without its last line
  // break.
  std::string Article(const std::string& path, int row) {
    const std::string out = m_dir.File("article.out");
    const int status = RunProgram(
        VOCARI_DICT_PROGRAM, {"article", path, std::to_string(row)}, "",
        {"LANG=C", "HOME=" + m_dir.File("home"), "XDG_CONFIG_HOME=" + m_dir.File("home/.config")}, out);
    EXPECT_EQ(status, 0) << "vocari-dict article " << path << " " << row;
    std::string text = ReadAll(out);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  std::string m_client, m_folder, m_config, m_fruit, m_long;
  ServeProcess m_server;
};

TEST_F(DictClientTest, ExitStatusesAreTheClientsForEachOutcome) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {"a definition in one database", {"-d", "fruit", "apple"}, 0},
      {"a definition in every database", {"apple"}, 0},
      {"the first database with a match", {"-d", "!", "short"}, 0},
      {"no definition, no near word", {"-d", "fruit", "zzzz"}, 20},
      {"no definition, near words offered", {"-d", "fruit", "appl"}, 21},
      {"no definition, no correction asked", {"-C", "-d", "fruit", "appl"}, 20},
      {"an unknown database", {"-d", "nosuch", "apple"}, 39},
      {"an unknown strategy", {"-s", "nosuch", "apple"}, 40},
      {"matches by prefix", {"-m", "-s", "prefix", "ban"}, 0},
      {"no match", {"-m", "-s", "exact", "zzz"}, 20},
      {"a match in an unknown database", {"-m", "-d", "nosuch", "-s", "exact", "apple"}, 39},
      {"a match by an unknown strategy", {"-m", "-s", "nosuch", "ap"}, 40},
  };
  for (const Case& c : cases) {
    const Result result = Dict(c.args);
    EXPECT_EQ(result.status, c.status) << c.what << "\nstdout:\n" << result.out << "stderr:\n" << result.err;
  }
}

TEST_F(DictClientTest, PrintedDefinitionsAreTheArticles) {
  for (int row = 0; row < 8; ++row) {
    const std::string word = kFruitWords[row];
    const Result result = Dict({"-f", "-d", "fruit", word});
    ASSERT_EQ(result.status, 0) << word << "\n" << result.err;
    const std::vector<Printed> printed = PrintedDefinitions(result.out);
    ASSERT_EQ(printed.size(), 1u) << word << "\n" << result.out;
    EXPECT_EQ(printed[0].database, "fruit") << word;
    EXPECT_EQ(printed[0].description, "Fruit") << word;
    EXPECT_EQ(printed[0].text, Article(m_fruit, row)) << word << "\n" << result.out;
  }
}

TEST_F(DictClientTest, ALongLineReachesTheClientWhole) {
  const Result result = Dict({"-f", "-d", "long_lines", "long"});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<Printed> printed = PrintedDefinitions(result.out);
  ASSERT_EQ(printed.size(), 1u) << result.out;
  const std::string article = Article(m_long, 0);
  ASSERT_GT(article.size(), 3000u);
  EXPECT_EQ(WithoutLineBreaks(printed[0].text), WithoutLineBreaks(article));
}

TEST_F(DictClientTest, DatabasesAndMatchesAsTheClientListsThem) {
  const std::string host = "127.0.0.1\t" + std::to_string(m_server.Port()) + "\t";
  const Result databases = Dict({"-f", "-D"});
  EXPECT_EQ(databases.status, 0) << databases.err;
  EXPECT_NE(databases.out.find(host + "fruit\tFruit\n"), std::string::npos) << databases.out;
  EXPECT_NE(databases.out.find(host + "long_lines\tLong lines\n"), std::string::npos) << databases.out;

  const Result matches = Dict({"-f", "-m", "-s", "prefix", "-d", "fruit", "ban"});
  EXPECT_EQ(matches.status, 0) << matches.err;
  // The client ends the list with an empty line of its own.
  std::string listed = matches.out;
  while (!listed.empty() && listed.back() == '\n') listed.pop_back();
  EXPECT_EQ(listed, host + "fruit\tbanana\n" + host + "fruit\tband\n" + host + "fruit\tbandage");
}

}  // namespace
