// vocari-dict serve as a black box over sockets on 127.0.0.1: the program
// started on an ephemeral port, its "listening on" line read, and raw
// clients that send, read, stop reading or hang up.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/dictionary_test_support.h"
#include "tests/support/language_samples.h"
#include "tests/support/spawn.h"

namespace {

// How long a test waits for an answer before it gives up: a guard against
// a hang, far beyond what any answer takes.
constexpr int kGuardMs = 30000;

// The server, started on a free port; killed at the end if still running.
class ServerProcess {
 public:
  bool Start(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    std::vector<std::string> argv = {VOCARI_DICT_PROGRAM, "serve", "--listen", "127.0.0.1:0"};
    argv.insert(argv.end(), args.begin(), args.end());
    m_pid = SpawnProgram(argv, {"LC_ALL=C.UTF-8", "HOME=/nonexistent"}, [&](posix_spawn_file_actions_t& a) {
      posix_spawn_file_actions_addopen(&a, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
      posix_spawn_file_actions_addopen(&a, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_adddup2(&a, fds[1], STDERR_FILENO);
      posix_spawn_file_actions_addclose(&a, fds[0]);
      posix_spawn_file_actions_addclose(&a, fds[1]);
    });
    ::close(fds[1]);
    if (m_pid < 0) {
      ::close(fds[0]);
      return false;
    }
    m_err = fds[0];
    // The first lines, up to the one that names the port.
    std::string line;
    while (true) {
      pollfd p{m_err, POLLIN, 0};
      if (::poll(&p, 1, kGuardMs) <= 0) return false;
      char c;
      if (::read(m_err, &c, 1) != 1) return false;
      if (c != '\n') {
        line += c;
        continue;
      }
      Append(line + "\n");
      const std::string lead = "vocari-dict serve: listening on 127.0.0.1:";
      if (line.rfind(lead, 0) == 0) {
        m_port = std::stoi(line.substr(lead.size()));
        break;
      }
      line.clear();
    }
    // The rest of stderr is kept as it comes, so that the server never
    // waits on a full pipe.
    m_reader = std::thread([this] {
      char buffer[4096];
      ssize_t n;
      while ((n = ::read(m_err, buffer, sizeof buffer)) > 0)
        Append(std::string(buffer, static_cast<std::size_t>(n)));
    });
    return true;
  }

  ~ServerProcess() {
    if (m_pid > 0 && !m_exited) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    if (m_reader.joinable()) m_reader.join();
    if (m_err >= 0) ::close(m_err);
  }

  int Port() const { return m_port; }
  pid_t Pid() const { return m_pid; }

  // Sends the signal and waits for the exit: the exit status, or -1 when it
  // did not exit normally.
  int Stop(int signal) {
    ::kill(m_pid, signal);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_exited = true;
    if (m_reader.joinable()) m_reader.join();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  bool Running() const { return !m_exited && ::waitpid(m_pid, nullptr, WNOHANG) == 0; }

  std::string Err() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stderr;
  }

  // A field of the server's /proc status in kB, -1 when missing.
  long StatusKb(const std::string& field) const {
    std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
    std::string name;
    while (status >> name) {
      long value = 0;
      if (name == field + ":" && status >> value) return value;
      status.ignore(1 << 12, '\n');
    }
    return -1;
  }

 private:
  void Append(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stderr += text;
  }

  pid_t m_pid = -1;
  bool m_exited = false;
  int m_err = -1;
  int m_port = 0;
  std::thread m_reader;
  std::mutex m_mutex;
  std::string m_stderr;
};

class Client {
 public:
  explicit Client(int port) {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() { Close(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool Connected() const { return m_connected; }

  bool Send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  // Reads until `text` has come (true) or the connection ends or the guard
  // runs out (false); everything read is in Received().
  bool ReadUntil(const std::string& text) {
    while (m_received.find(text) == std::string::npos) {
      if (!ReadSome()) return false;
    }
    return true;
  }

  // Reads until the server closes the connection; false when the guard
  // ran out first.
  bool ReadToEnd() {
    while (ReadSome()) {
    }
    return m_ended;
  }

  const std::string& Received() const { return m_received; }

  // Hangs up at once, with a reset rather than an orderly close.
  void Reset() {
    linger l{1, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    Close();
  }

  void Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

  int Fd() const { return m_fd; }

 private:
  bool ReadSome() {
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, kGuardMs) <= 0) return false;
    char buffer[65536];
    const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      m_ended = true;
      return false;
    }
    m_received.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  int m_fd = -1;
  bool m_connected = false;
  bool m_ended = false;
  std::string m_received;
};

// Whether `err` has a line "vocari-dict serve: connection from
// 127.0.0.1:PORT " followed by `what`.
bool HasConnectionLine(const std::string& err, const std::string& what) {
  const std::string lead = "vocari-dict serve: connection from 127.0.0.1:";
  for (std::size_t at = err.find(lead); at != std::string::npos; at = err.find(lead, at + 1)) {
    std::size_t i = at + lead.size();
    const std::size_t digits = i;
    while (i < err.size() && err[i] >= '0' && err[i] <= '9') ++i;
    if (i > digits && err.compare(i, what.size() + 2, " " + what + "\n") == 0) return true;
  }
  return false;
}

const std::string kAppleAnswer =
    "150 1 definitions retrieved\r\n151 \"apple\" fruit \"Fruit\"\r\na round fruit\r\n.\r\n250 ok\r\n";

class ServeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An article of about 50 KB, for answers that take a while to read.
    std::string big;
    while (big.size() < 50000) big += "a line of the long article, to be sent again and again\n";
    TestDictionary fruit;
    fruit.name = "Fruit";
    fruit.pages = {{{{"apple", "a round fruit"}, {"big", big}}, {}}};
    std::string error;
    ASSERT_TRUE(WriteDictionary(fruit, m_dir.File("fruit.pdb"), &error)) << error;
  }

  std::string Dict() const { return m_dir.File("fruit.pdb"); }

  TempDir m_dir;
};

TEST_F(ServeTest, GreetsAnswersCommandsSentBeforeTheBannerAndLogsTheConnection) {
  ServerProcess server;
  ASSERT_TRUE(server.Start({Dict()})) << server.Err();
  {
    Client client(server.Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send("DEFINE fruit apple\r\nQUIT\r\n"));
    ASSERT_TRUE(client.ReadToEnd());
    const std::string& got = client.Received();
    const std::size_t bannerEnd = got.find("\r\n");
    ASSERT_NE(bannerEnd, std::string::npos);
    const std::string banner = got.substr(0, bannerEnd);
    // 220 HOST TEXT <mime> <ID@HOST>
    std::vector<std::string> words;
    for (std::size_t i = 0; i <= banner.size();) {
      const std::size_t end = std::min(banner.find(' ', i), banner.size());
      words.push_back(banner.substr(i, end - i));
      i = end + 1;
    }
    ASSERT_GE(words.size(), 4u) << banner;
    EXPECT_EQ(words[0], "220");
    EXPECT_EQ(words[words.size() - 2], "<mime>") << banner;
    const std::string& msgId = words.back();
    EXPECT_TRUE(msgId.size() > 4 && msgId.front() == '<' && msgId.back() == '>' &&
                msgId.find('@') != std::string::npos && msgId.find('@') > 1 &&
                msgId.find('@') + 2 < msgId.size())
        << msgId;
    EXPECT_EQ(got.substr(bannerEnd + 2), kAppleAnswer + "221 bye\r\n");
  }
  EXPECT_EQ(server.Stop(SIGTERM), 0);
  const std::string err = server.Err();
  EXPECT_TRUE(HasConnectionLine(err, "opened")) << err;
  EXPECT_TRUE(HasConnectionLine(err, "closed")) << err;
}

// Transcripts over the socket, the commands in one packet or a byte a
// packet: the answers after the banner.
TEST_F(ServeTest, AnswersTranscriptsSentAtOnceAndByteByByte) {
  ServerProcess server;
  ASSERT_TRUE(server.Start({Dict(), Dict()})) << server.Err();
  const struct {
    const char* what;
    std::string input, output;
  } cases[] = {
      {"define and quit", "DEFINE fruit apple\r\nQUIT\r\n", kAppleAnswer + "221 bye\r\n"},
      {"a second database of the same name, and errors",
       "MATCH * exact apple\r\nDEFINE nosuch apple\r\nMATCH fruit nosuch apple\r\nDEFINE "
       "fruit\r\nfoo\r\nquit\r\n",
       "152 2 matches found\r\nfruit \"apple\"\r\nfruit-2 \"apple\"\r\n.\r\n250 ok\r\n"
       "550 invalid database, use \"SHOW DB\" for list of databases\r\n"
       "551 invalid strategy, use \"SHOW STRAT\" for a list of strategies\r\n"
       "501 syntax error, illegal parameters: DEFINE database word\r\n"
       "500 syntax error, command not recognized\r\n221 bye\r\n"},
      {"a line too long, then the next",
       "DEFINE fruit " + std::string(20000, 'x') + "\r\nDEFINE fruit apple\r\nQUIT\r\n",
       "500 line too long\r\n" + kAppleAnswer + "221 bye\r\n"},
  };
  for (const auto& c : cases) {
    for (const bool byteByByte : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (byteByByte ? ", byte by byte" : ", at once"));
      Client client(server.Port());
      ASSERT_TRUE(client.Connected());
      if (byteByByte) {
        const int on = 1;
        ::setsockopt(client.Fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        for (const char ch : c.input) ASSERT_TRUE(client.Send(std::string(1, ch)));
      } else {
        ASSERT_TRUE(client.Send(c.input));
      }
      ASSERT_TRUE(client.ReadToEnd());
      const std::string& got = client.Received();
      const std::size_t bannerEnd = got.find("\r\n");
      ASSERT_NE(bannerEnd, std::string::npos);
      EXPECT_EQ(got.substr(bannerEnd + 2), c.output);
    }
  }
}

// A folder's dictionaries, read in the code page --encoding names and
// sent as UTF-8; the words come in as UTF-8.
TEST_F(ServeTest, ServesAFolderInTheCodePageGivenAsUtf8) {
  TestDictionary russian;
  russian.name = "\xD1\xEB\xEE\xE2\xE0";                                   // "Слова" in windows-1251
  russian.pages = {{{{"\xE4\xEE\xEC", "\xE7\xE4\xE0\xED\xE8\xE5"}}, {}}};  // дом: здание
  TempDir folder;
  std::string error;
  ASSERT_TRUE(WriteDictionary(russian, folder.File("ru.pdb"), &error)) << error;
  ServerProcess server;
  ASSERT_TRUE(server.Start({"--encoding", "windows-1251", folder.Path()})) << server.Err();
  Client client(server.Port());
  ASSERT_TRUE(client.Send("SHOW DB\r\nDEFINE ru \xD0\xB4\xD0\xBE\xD0\xBC\r\nQUIT\r\n"));
  ASSERT_TRUE(client.ReadToEnd());
  const std::string& got = client.Received();
  EXPECT_EQ(got.substr(got.find("\r\n") + 2),
            "110 1 databases present\r\nru \"\xD0\xA1\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xB0\"\r\n.\r\n250 ok\r\n"
            "150 1 definitions retrieved\r\n151 \"\xD0\xB4\xD0\xBE\xD0\xBC\" ru "
            "\"\xD0\xA1\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xB0\"\r\n"
            "\xD0\xB7\xD0\xB4\xD0\xB0\xD0\xBD\xD0\xB8\xD0\xB5\r\n.\r\n250 ok\r\n221 bye\r\n");
}

// --encoding auto: each dictionary's code page is found at the start, said,
// and its text served as UTF-8 from it.
TEST_F(ServeTest, ServesEachDictionaryInTheCodePageFoundWithAuto) {
  TempDir folder;
  std::string error;
  for (const LanguageSample& sample : {kLanguageSamples[0], kLanguageSamples[1]}) {
    ASSERT_TRUE(WriteDictionary(LanguageDictionary(sample),
                                folder.File(std::string(sample.language) + ".pdb"), &error))
        << error;
  }
  ServerProcess server;
  ASSERT_TRUE(server.Start({"--encoding", "auto", folder.Path()})) << server.Err();
  const std::string err = server.Err();
  EXPECT_NE(
      err.find("vocari-dict serve: " + folder.File("Russian.pdb") + ": detected windows-1251 (Cyrillic)\n"),
      std::string::npos)
      << err;
  EXPECT_NE(err.find("vocari-dict serve: " + folder.File("Greek.pdb") + ": detected windows-1253 (Greek)\n"),
            std::string::npos)
      << err;
  Client client(server.Port());
  ASSERT_TRUE(
      client.Send("DEFINE Russian \xD0\x91\xD0\xB0\xD0\xB1\xD1\x83\xD1\x88\xD0\xBA\xD0\xB0\r\nQUIT\r\n"));
  ASSERT_TRUE(client.ReadToEnd());
  // "Бабушка печёт пироги ..."
  EXPECT_NE(client.Received().find("\r\nБабушка печёт пироги с капустой и угощает всех соседей.\r\n"),
            std::string::npos)
      << client.Received();
}

TEST_F(ServeTest, RefusesConnectionsBeyondTheLimitWith420) {
  ServerProcess server;
  ASSERT_TRUE(server.Start({"--max-connections", "2", Dict()})) << server.Err();
  Client first(server.Port()), second(server.Port());
  ASSERT_TRUE(first.ReadUntil("\r\n"));
  ASSERT_TRUE(second.ReadUntil("\r\n"));
  {
    Client third(server.Port());
    ASSERT_TRUE(third.ReadToEnd());
    EXPECT_EQ(third.Received(), "420 server temporarily unavailable\r\n");
  }
  ASSERT_TRUE(first.Send("QUIT\r\n"));
  ASSERT_TRUE(first.ReadToEnd());
  // A place is free again.
  Client fourth(server.Port());
  ASSERT_TRUE(fourth.Send("DEFINE fruit apple\r\n"));
  ASSERT_TRUE(fourth.ReadUntil("250 ok\r\n"));
  EXPECT_EQ(fourth.Received().substr(0, 4), "220 ");
  EXPECT_TRUE(server.Running());
}

TEST_F(ServeTest, ClosesAnIdleConnection) {
  ServerProcess server;
  ASSERT_TRUE(server.Start({"--idle-timeout", "1", Dict()})) << server.Err();
  Client client(server.Port());
  ASSERT_TRUE(client.ReadToEnd()) << "not closed";
  EXPECT_EQ(client.Received().substr(0, 4), "220 ");
  EXPECT_EQ(client.Received().find("\r\n"), client.Received().size() - 2) << "only the banner";
  EXPECT_TRUE(server.Running());
}

TEST_F(ServeTest, EndsWithStatusZeroOnSigtermAndSigint) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    ServerProcess server;
    ASSERT_TRUE(server.Start({Dict()})) << server.Err();
    Client client(server.Port());
    ASSERT_TRUE(client.ReadUntil("\r\n"));
    EXPECT_EQ(server.Stop(signal), 0);
    EXPECT_TRUE(client.ReadToEnd()) << "the connection stays open";
  }
}

TEST_F(ServeTest, ServesOnWhenAClientHangsUpMidAnswer) {
  ServerProcess server;
  ASSERT_TRUE(server.Start({Dict()})) << server.Err();
  for (int round = 0; round < 5; ++round) {
    Client rude(server.Port());
    std::string commands;
    for (int i = 0; i < 100; ++i) commands += "DEFINE fruit big\r\n";
    ASSERT_TRUE(rude.Send(commands));
    ASSERT_TRUE(rude.ReadUntil("a line of the long article"));
    if (round % 2 == 0) {
      rude.Reset();
    } else {
      rude.Close();
    }
  }
  Client polite(server.Port());
  ASSERT_TRUE(polite.Send("DEFINE fruit apple\r\nQUIT\r\n"));
  ASSERT_TRUE(polite.ReadToEnd());
  EXPECT_NE(polite.Received().find("\r\n" + kAppleAnswer + "221 bye\r\n"), std::string::npos);
  EXPECT_TRUE(server.Running());
}

// A client that sends commands whose answers would come to about 100 MB and
// reads none of them: the server holds a bounded part of them and answers
// another client meanwhile.
TEST_F(ServeTest, AClientThatNeverReadsCostsBoundedMemoryAndBlocksNoOne) {
  ServerProcess server;
  ASSERT_TRUE(server.Start({Dict()})) << server.Err();
  const long before = server.StatusKb("VmRSS");
  Client stuck(server.Port());
  ASSERT_TRUE(stuck.Connected());
  const int small = 4096;
  ::setsockopt(stuck.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  std::string commands;
  for (int i = 0; i < 2000; ++i) commands += "DEFINE fruit big\r\n";
  // Sent without waiting: what the server does not take stays in the
  // socket.
  std::size_t sent = 0;
  while (sent < commands.size()) {
    const ssize_t n =
        ::send(stuck.Fd(), commands.data() + sent, commands.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  for (int i = 0; i < 3; ++i) {
    Client other(server.Port());
    ASSERT_TRUE(other.Send("DEFINE fruit apple\r\nQUIT\r\n"));
    ASSERT_TRUE(other.ReadToEnd());
    EXPECT_NE(other.Received().find("\r\n" + kAppleAnswer + "221 bye\r\n"), std::string::npos);
  }
  const long peak = server.StatusKb("VmHWM");
  ASSERT_GT(before, 0);
  ASSERT_GT(peak, 0);
  EXPECT_LT(peak - before, 32 * 1024) << "kB grown while a client does not read";
  EXPECT_TRUE(server.Running());
}

TEST_F(ServeTest, RefusesABadListenAddressAndNoDictionary) {
  const struct {
    std::vector<std::string> args;
  } cases[] = {{{"--listen", "nowhere", "x.pdb"}},
               {{"--listen", "127.0.0.1:70000", "x.pdb"}},
               {{"--max-connections", "0", "x.pdb"}},
               {{"--listen", "127.0.0.1:0", "/nonexistent/x.pdb"}}};
  for (const auto& c : cases) {
    std::vector<std::string> argv = {VOCARI_DICT_PROGRAM, "serve"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const pid_t pid = SpawnProgram(argv, {"HOME=/nonexistent"}, [](posix_spawn_file_actions_t& a) {
      posix_spawn_file_actions_addopen(&a, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&a, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    });
    ASSERT_GT(pid, 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << c.args[0] << " " << c.args[1];
  }
}

}  // namespace
