// `vocari WORD` as real processes on Qt's offscreen platform: the viewer
// starts with the word looked up; a second start hands its word to the
// viewer that runs and ends; a stale socket is replaced; what another user
// has put in the socket's place is left alone and never spoken to; and
// messages that are no word are refused without harm.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/dictionary_test_support.h"
#include "tests/support/file_helpers.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uid_t kNobody = 65534;
// Bounds that only a hung program reaches; no test expects to wait so long.
constexpr auto kStartDeadline = std::chrono::seconds(60);
constexpr int kAnswerMilliseconds = 20000;

// True once the process has a handler of its own for SIGTERM: its window
// runs and a SIGTERM ends it the way closing the window does.
bool CatchesTerm(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) != 0) continue;
    return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
  }
  return false;
}

sockaddr_un Address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path - 1));
  return address;
}

int Connect(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = Address(path);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// Everything the peer sends until it closes (or the bound passes).
std::string ReadToEnd(int fd, int milliseconds) {
  std::string got;
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  while (Clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    char buffer[256];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

// Sends `bytes` (ending the sending side when `endWriting`) and gives what
// the viewer answers before it closes. A send the viewer cuts short is no
// failure: it may close as soon as it has seen enough.
std::string Exchange(const std::string& path, const std::string& bytes, bool endWriting = false) {
  const int fd = Connect(path);
  if (fd < 0) return "(no connection)";
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  if (endWriting) ::shutdown(fd, SHUT_WR);
  std::string answer = ReadToEnd(fd, kAnswerMilliseconds);
  ::close(fd);
  return answer;
}

class ViewerInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(WriteDictionary(FruitDictionary(), m_dir.File("fruit.pdb"), &error)) << error;
    fs::copy_file(VOCARI_PROGRAM, m_program);
    fs::permissions(m_program, fs::perms::owner_all);
    fs::create_directory(m_runtime);
    ::chmod(m_runtime.c_str(), 0700);
  }
  void TearDown() override {
    for (pid_t pid : m_running) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    ::chmod(m_runtime.c_str(), 0700);
  }

  // Starts `vocari ARGS...` from the test's folder; its standard error goes
  // to a file of its own.
  pid_t Launch(const std::vector<std::string>& args) {
    const std::string errors = m_dir.File("stderr-" + std::to_string(m_launches++));
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      ::setenv("XDG_CONFIG_HOME", m_config.c_str(), 1);
      ::setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), 1);
      ::setenv("HOME", m_dir.Path().c_str(), 1);
      ::setenv("XDG_DATA_HOME", (m_dir.Path() + "/data").c_str(), 1);
      if (FILE* file = std::freopen(errors.c_str(), "w", stderr); file == nullptr) ::_exit(126);
      std::vector<char*> argv{const_cast<char*>(m_program.c_str())};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      ::execv(m_program.c_str(), argv.data());
      ::_exit(127);
    }
    if (pid > 0) m_running.push_back(pid);
    return pid;
  }
  std::string Errors(int launch) { return ReadAll(m_dir.File("stderr-" + std::to_string(launch))); }

  // The exit status, or -1 when it did not exit normally within the bound
  // (it is then killed).
  int WaitExit(pid_t pid) {
    const auto deadline = Clock::now() + kStartDeadline;
    int status = 0;
    while (Clock::now() < deadline) {
      const pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done == pid) {
        std::erase(m_running, pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
  // Waits until the window runs (and, when `listening`, takes connections
  // at the socket).
  bool WaitRunning(pid_t pid, bool listening = true) {
    const auto deadline = Clock::now() + kStartDeadline;
    while (Clock::now() < deadline) {
      if (CatchesTerm(pid)) {
        if (!listening) return true;
        const int fd = Connect(m_socket);
        if (fd >= 0) {
          ::close(fd);
          return true;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  int End(pid_t pid) {
    ::kill(pid, SIGTERM);
    return WaitExit(pid);
  }

  // The history the viewer saved for the fruit dictionary, latest first.
  std::vector<std::string> SavedHistory() {
    std::ifstream profile(m_config + "/Kelvo/vocari.conf");
    std::vector<std::string> words;
    std::string line;
    bool inSection = false;
    while (std::getline(profile, line)) {
      if (!line.empty() && line[0] == '[') inSection = line == "[History_Fruit]";
      if (inSection && line.rfind("Line", 0) == 0) words.push_back(line.substr(line.find('=') + 1));
    }
    return words;
  }

  TempDir m_dir;
  std::string m_program = m_dir.File("vocari");
  std::string m_config = m_dir.File("config");
  std::string m_runtime = m_dir.File("run");
  std::string m_socket = m_runtime + "/vocari.socket";
  std::vector<pid_t> m_running;
  int m_launches = 0;
};

TEST_F(ViewerInstanceTest, StartsWithTheWordLookedUp) {
  const pid_t viewer = Launch({"banana"});
  ASSERT_TRUE(WaitRunning(viewer));
  EXPECT_EQ(End(viewer), 0);
  EXPECT_EQ(SavedHistory(), std::vector<std::string>{"banana"});
  // The socket goes with the viewer.
  EXPECT_FALSE(fs::exists(fs::symlink_status(m_socket)));
}

TEST_F(ViewerInstanceTest, ALaterStartHandsItsWordToTheRunningViewerAndEnds) {
  const pid_t viewer = Launch({});
  ASSERT_TRUE(WaitRunning(viewer));
  // With a word, with only "--" before it, and with none (the viewer only
  // comes to the front): each start ends with 0 and opens no window.
  const std::vector<std::vector<std::string>> starts = {{"cherry"}, {"--", "fig"}, {}};
  for (const std::vector<std::string>& args : starts) {
    const int launch = m_launches;
    EXPECT_EQ(WaitExit(Launch(args)), 0);
    EXPECT_EQ(Errors(launch), "");
  }
  EXPECT_EQ(End(viewer), 0);
  EXPECT_EQ(SavedHistory(), (std::vector<std::string>{"fig", "cherry"}));
}

TEST_F(ViewerInstanceTest, ALaterStartHandsItsDictionaryFileToTheRunningViewer) {
  // A file of the user's folder: it opens without a question.
  const std::string folder = m_dir.File("data/vocari");
  fs::create_directories(folder);
  TestDictionary other = FruitDictionary();
  other.name = "Other";
  const std::string file = folder + "/other.pdb";
  std::string error;
  ASSERT_TRUE(WriteDictionary(other, file, &error)) << error;
  const pid_t viewer = Launch({});
  ASSERT_TRUE(WaitRunning(viewer));
  const int launch = m_launches;
  EXPECT_EQ(WaitExit(Launch({"--", file})), 0);
  EXPECT_EQ(Errors(launch), "");
  EXPECT_EQ(End(viewer), 0);
  // The viewer had it open when it ended.
  const std::string profile = ReadAll(m_config + "/Kelvo/vocari.conf");
  EXPECT_NE(profile.find("Name=" + file), std::string::npos) << profile;
}

TEST_F(ViewerInstanceTest, BadUsageEndsWithStatusTwoAndLeavesTheRunningViewerAlone) {
  const pid_t viewer = Launch({});
  ASSERT_TRUE(WaitRunning(viewer));
  const int launch = m_launches;
  EXPECT_EQ(WaitExit(Launch({"-x", "banana"})), 2);
  EXPECT_NE(Errors(launch).find("unknown option '-x'"), std::string::npos) << Errors(launch);
  EXPECT_EQ(End(viewer), 0);
  EXPECT_EQ(SavedHistory(), std::vector<std::string>{});
}

// The socket of a viewer that runs is removed (by hand, or by a clean-up of
// /tmp) and a later start listens in its place: the first viewer, ending,
// leaves the new socket alone.
TEST_F(ViewerInstanceTest, AViewerEndingLeavesTheSocketOfTheViewerThatReplacedIt) {
  const pid_t first = Launch({});
  ASSERT_TRUE(WaitRunning(first));
  ASSERT_TRUE(fs::remove(m_socket));
  const pid_t second = Launch({"banana"});
  ASSERT_TRUE(WaitRunning(second));
  EXPECT_EQ(End(first), 0);
  EXPECT_EQ(WaitExit(Launch({"cherry"})), 0);
  EXPECT_EQ(End(second), 0);
  EXPECT_EQ(SavedHistory(), (std::vector<std::string>{"cherry", "banana"}));
}

enum class Leftover { StaleSocket, PlainFile };

class StaleSocketTest : public ViewerInstanceTest, public ::testing::WithParamInterface<Leftover> {};

TEST_P(StaleSocketTest, IsReplacedByTheNextViewer) {
  if (GetParam() == Leftover::StaleSocket) {
    // A socket no one listens on any more, as a viewer killed by SIGKILL
    // leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = Address(m_socket);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  } else {
    ASSERT_TRUE(WriteText(m_socket, "left over"));
  }
  const pid_t viewer = Launch({"banana"});
  ASSERT_TRUE(WaitRunning(viewer));
  EXPECT_EQ(WaitExit(Launch({"cherry"})), 0);
  EXPECT_EQ(End(viewer), 0);
  EXPECT_EQ(SavedHistory(), (std::vector<std::string>{"cherry", "banana"}));
}

INSTANTIATE_TEST_SUITE_P(Leftovers, StaleSocketTest,
                         ::testing::Values(Leftover::StaleSocket, Leftover::PlainFile),
                         [](const ::testing::TestParamInfo<Leftover>& param) {
                           return param.param == Leftover::StaleSocket ? "StaleSocket" : "PlainFile";
                         });

// Another user's listener at the socket's path: a socket file that user
// owns, or the user's process listening on a file that looks like ours.
enum class Foreign { FileOwner, Listener };

class ForeignSocketTest : public ViewerInstanceTest, public ::testing::WithParamInterface<Foreign> {};

TEST_P(ForeignSocketTest, IsNeverSpokenToAndTheViewerRunsOnItsOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  int ready[2], heard[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(heard), 0);
  const pid_t other = ::fork();
  if (other == 0) {
    // The other user's listener: it reports every byte it is sent.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = Address(m_socket);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(1);
    if (GetParam() == Foreign::FileOwner && ::chown(m_socket.c_str(), kNobody, kNobody) != 0) ::_exit(1);
    if (::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0)
      ::_exit(1);
    if (::listen(fd, 4) != 0) ::_exit(1);
    [[maybe_unused]] const ssize_t said = ::write(ready[1], "r", 1);
    for (;;) {
      const int peer = ::accept(fd, nullptr, nullptr);
      if (peer < 0) continue;
      const std::string got = ReadToEnd(peer, 1000);
      if (!got.empty()) [[maybe_unused]]
        const ssize_t told = ::write(heard[1], got.data(), got.size());
      ::close(peer);
    }
  }
  ASSERT_GT(other, 0);
  m_running.push_back(other);
  ::close(ready[1]);
  ::close(heard[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  struct stat before {};
  ASSERT_EQ(::lstat(m_socket.c_str(), &before), 0);

  const pid_t viewer = Launch({"banana"});
  ASSERT_TRUE(WaitRunning(viewer, false));
  EXPECT_EQ(End(viewer), 0);
  EXPECT_EQ(SavedHistory(), std::vector<std::string>{"banana"});
  EXPECT_NE(Errors(0).find("another user"), std::string::npos) << Errors(0);
  // The other user's socket is where it was.
  struct stat after {};
  ASSERT_EQ(::lstat(m_socket.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);

  ::kill(other, SIGKILL);
  ::waitpid(other, nullptr, 0);
  std::erase(m_running, other);
  EXPECT_EQ(ReadToEnd(heard[0], 100), "");
  ::close(ready[0]);
  ::close(heard[0]);
}

INSTANTIATE_TEST_SUITE_P(Others, ForeignSocketTest, ::testing::Values(Foreign::FileOwner, Foreign::Listener),
                         [](const ::testing::TestParamInfo<Foreign>& param) {
                           return param.param == Foreign::FileOwner ? "FileOwner" : "Listener";
                         });

TEST_F(ViewerInstanceTest, MessagesThatAreNoWordAreRefusedAndTheViewerGoesOn) {
  const pid_t viewer = Launch({});
  ASSERT_TRUE(WaitRunning(viewer));
  // A client that connects and says nothing holds up no one.
  const int silent = Connect(m_socket);
  ASSERT_GE(silent, 0);

  struct Case {
    const char* name;
    std::string bytes;
    bool endWriting;
    std::string answer;
  };
  const Case cases[] = {
      {"a word", "fig\n", false, "ok\n"},
      {"past the bound", "banana" + std::string(2000, ' ') + "\n", false, ""},
      {"no line feed, ever", std::string(1 << 16, 'b'), false, ""},
      {"ended before the line feed", "banana", true, ""},
      {"invalid UTF-8", "banana\xFF\n", false, ""},
      {"an overlong form", "\xC0\xAF\n", false, ""},
      {"a NUL", std::string("banana\0\n", 8), false, ""},
      {"a terminal escape", "\x1b[2Jbanana\n", false, ""},
      {"two lines", "cherry\nbanana\n", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Exchange(m_socket, c.bytes, c.endWriting), c.answer);
  }
  if (::geteuid() == 0) {
    // Another user who could reach the socket (folder and file opened to
    // all) is still refused: the viewer asks who is at the other end.
    struct stat folder {};
    ASSERT_EQ(::stat(m_dir.Path().c_str(), &folder), 0);
    ::chmod(m_dir.Path().c_str(), 0711);
    ::chmod(m_runtime.c_str(), 0711);
    ::chmod(m_socket.c_str(), 0666);
    const pid_t other = ::fork();
    if (other == 0) {
      if (::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0)
        ::_exit(3);
      const int fd = Connect(m_socket);
      if (fd < 0) ::_exit(2);
      ::close(fd);
      ::_exit(Exchange(m_socket, "cherry\n") == "" ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(other, &status, 0), other);
    // 2: it could not connect, 1: it was answered.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    ::chmod(m_runtime.c_str(), 0700);
    ::chmod(m_dir.Path().c_str(), folder.st_mode & 07777);
  }

  EXPECT_EQ(WaitExit(Launch({"date"})), 0);
  ::close(silent);
  EXPECT_EQ(End(viewer), 0);
  EXPECT_EQ(SavedHistory(), (std::vector<std::string>{"date", "fig"}));
}

}  // namespace
