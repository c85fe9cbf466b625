// vocari-dict interrupted, as a black box: build while arj packs its pages
// and export while it writes, each ended by SIGINT, SIGTERM and SIGHUP,
// leave no temporary file or folder and no arj, and exit with 128 + the
// signal; a build killed outright (SIGKILL) takes arj with it, and the next
// build removes what it left. The moment is found by watching (arj among
// the program's children, a temporary file in the output's folder), never
// by waiting a fixed time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/cleanup.h"
#include "platform/process.h"
#include "tests/support/arj_tool.h"
#include "tests/support/file_helpers.h"
#include "tests/support/process_watch.h"
#include "tests/support/spawn.h"

namespace {

// This process adopts the orphans of its descendants while it lives, so
// that an arj left behind by a killed vocari-dict becomes a child of the
// test, to be seen and waited for.
class Subreaper {
 public:
  Subreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
  ~Subreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
};

// A source of `count` entries, headwords out of order, articles that vary.
std::string BigSource(int count) {
  std::string text;
  text.reserve(static_cast<std::size_t>(count) * 90);
  for (int i = 0; i < count; ++i) {
    char line[160];
    std::snprintf(line, sizeof line, "word%d\tarticle %d of the test: %x %x, a little more about word %d\n",
                  static_cast<int>(i * 7919LL % count), i, i * 2654435761u, i * 40503u, i);
    text += line;
  }
  return text;
}

class InterruptedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ArjAvailable()) << "the build needs Debian's arj";
    m_source = m_dir.File("source.tsv");
    ASSERT_TRUE(WriteText(m_source, BigSource(150000)));
    ASSERT_EQ(::mkdir(m_dir.File("tmp").c_str(), 0700), 0);
  }

  std::vector<std::string> Environment() const {
    std::vector<std::string> env = {"LANG=C", "PATH=/usr/bin:/bin", "TMPDIR=" + m_dir.File("tmp")};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
      if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    return env;
  }

  // Starts vocari-dict, its standard error into `errorPath` (a file of the
  // test's folder when empty); its process id, -1 when it did not start.
  pid_t Start(const std::vector<std::string>& args, const std::string& errorPath = "") {
    std::vector<std::string> argStrings = {VOCARI_DICT_PROGRAM};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    const std::string output = m_dir.File("stdout");
    const std::string error = errorPath.empty() ? m_dir.File("stderr") : errorPath;
    return SpawnProgram(argStrings, Environment(), [&](posix_spawn_file_actions_t& actions) {
      posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0600);
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, error.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0600);
    });
  }

  // Runs vocari-dict to its end; the exit status.
  int Run(const std::vector<std::string>& args) {
    return RunProgram(VOCARI_DICT_PROGRAM, args, "", Environment(), m_dir.File("stdout"),
                      m_dir.File("stderr"));
  }

  // A fresh, empty folder for one run's output.
  std::string OutputFolder(const std::string& name) {
    const std::string folder = m_dir.File(name);
    EXPECT_EQ(::mkdir(folder.c_str(), 0755), 0);
    return folder;
  }

  std::vector<std::string> TemporaryFolderNames() const { return FolderNames(m_dir.File("tmp")); }

  TempDir m_dir;
  std::string m_source;
};

// Whether a process is gone: not running, and no zombie of ours either.
bool IsGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Ends a process a failing test leaves behind.
void Reap(pid_t pid) {
  if (pid <= 0 || IsGone(pid)) return;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

std::string Describe(int status) {
  if (status == -1) return "did not end";
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("killed by ") + strsignal(WTERMSIG(status));
  return "status " + std::to_string(status);
}

TEST_F(InterruptedTest, BuildLeavesNothingWhenInterruptedWhileArjRuns) {
  const Subreaper adopt;
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(s));
    const std::string out = OutputFolder(std::string("out-") + std::to_string(s));
    // Small pages: many files for arj, so that it runs a while.
    const pid_t pid = Start({"build", m_source, "-o", out + "/x.pdb", "--page-size", "1000"});
    ASSERT_GT(pid, 0);
    const pid_t arj = WaitForChild(pid, "arj");
    if (arj <= 0) {
      Reap(pid);
      FAIL() << "arj never ran under vocari-dict: " << ReadAll(m_dir.File("stderr"));
    }
    // Held where it is, so that it is still there for the handler to end.
    ::kill(arj, SIGSTOP);
    // Under way: the temporary folder and the output's temporary file.
    EXPECT_EQ(TemporaryFolderNames().size(), 1u);
    EXPECT_EQ(FolderNames(out).size(), 1u);
    ::kill(pid, s);
    const int status = WaitForEnd(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + s) << Describe(status);
    EXPECT_EQ(ReadAll(m_dir.File("stdout")), "");
    EXPECT_EQ(TemporaryFolderNames(), std::vector<std::string>{});
    EXPECT_EQ(FolderNames(out), std::vector<std::string>{});
    // arj was killed and waited for; had it been left, it would now be a
    // child of this test (running, stopped or a zombie).
    EXPECT_TRUE(IsGone(arj));
    Reap(arj);
  }
}

// On a terminal the interrupted build takes its progress bar off the line
// before it ends, so that the shell's prompt does not follow a dead bar.
TEST_F(InterruptedTest, BuildClearsItsProgressBarWhenInterrupted) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string terminal = ::ptsname(master);
  // Held open here too, so that the reader sees the end (EIO) only once
  // this side is closed.
  const int held = ::open(terminal.c_str(), O_RDWR | O_NOCTTY);
  std::mutex lock;
  std::string drawn;
  std::thread reader([&] {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      const std::lock_guard<std::mutex> guard(lock);
      drawn.append(buffer, static_cast<std::size_t>(n));
    }
  });
  const std::string out = OutputFolder("out");
  const pid_t pid = Start({"build", m_source, "-o", out + "/x.pdb", "--page-size", "600"}, terminal);
  ASSERT_GT(pid, 0);
  // Interrupted once the bar is on the line.
  const bool shown = WaitUntil(
      [&] {
        const std::lock_guard<std::mutex> guard(lock);
        return drawn.find("\rcompressing [") != std::string::npos;
      },
      [&] { return !HasEnded(pid); });
  ::kill(pid, SIGINT);
  const int status = WaitForEnd(pid);
  ::close(held);
  reader.join();
  ::close(master);
  ASSERT_TRUE(shown) << drawn;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGINT) << Describe(status);
  ASSERT_NE(drawn.rfind('\r'), std::string::npos);
  EXPECT_EQ(drawn.substr(drawn.rfind('\r')), "\r\033[K") << drawn;
  EXPECT_EQ(FolderNames(out), std::vector<std::string>{});
  EXPECT_EQ(TemporaryFolderNames(), std::vector<std::string>{});
}

TEST_F(InterruptedTest, ArjDiesWithAKilledBuildAndTheNextBuildRemovesWhatWasLeft) {
  const Subreaper adopt;
  const std::string out = OutputFolder("out");
  const pid_t pid = Start({"build", m_source, "-o", out + "/x.pdb", "--page-size", "1000"});
  ASSERT_GT(pid, 0);
  const pid_t arj = WaitForChild(pid, "arj");
  if (arj <= 0) {
    Reap(pid);
    FAIL() << "arj never ran under vocari-dict: " << ReadAll(m_dir.File("stderr"));
  }
  ::kill(arj, SIGSTOP);
  ::kill(pid, SIGKILL);
  ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
  // The orphaned arj is this test's now; the system has killed it (a
  // stopped one too).
  const int status = WaitForEnd(arj);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << Describe(status);
  Reap(arj);

  // Killed outright, the build could not clean up: its folder and its
  // temporary output remain, named for its process.
  const std::vector<std::string> tmp = TemporaryFolderNames();
  ASSERT_EQ(tmp.size(), 1u);
  EXPECT_EQ(TemporaryNameProcess(tmp[0], "vocari-build-"), pid) << tmp[0];
  const std::vector<std::string> left = FolderNames(out);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(TemporaryNameProcess(left[0], kTemporaryMarker), pid) << left[0];

  // The next build into the same places removes them.
  const std::string small = m_dir.File("small.tsv");
  ASSERT_TRUE(WriteText(small, "apple\tround\n"));
  EXPECT_EQ(Run({"build", small, "-o", out + "/x.pdb"}), 0) << ReadAll(m_dir.File("stderr"));
  EXPECT_EQ(TemporaryFolderNames(), std::vector<std::string>{});
  EXPECT_EQ(FolderNames(out), std::vector<std::string>{"x.pdb"});
}

TEST_F(InterruptedTest, ExportLeavesNothingWhenInterruptedWhileItWrites) {
  const std::string dictionary = m_dir.File("big.pdb");
  ASSERT_EQ(Run({"build", m_source, "-o", dictionary}), 0) << ReadAll(m_dir.File("stderr"));
  for (const char* format : {"tsv", "stardict", "dictd"}) {
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(format) + ", " + strsignal(s));
      const std::string out = OutputFolder(std::string("out-") + format + "-" + std::to_string(s));
      const pid_t pid = Start({"export", dictionary, "--format", format, "-o", out + "/x"});
      ASSERT_GT(pid, 0);
      // The first temporary file is there: the export is under way. It is
      // held there while the signal is sent, and let go to take it.
      const bool underWay =
          WaitUntil([&] { return !FolderNames(out).empty(); }, [&] { return !HasEnded(pid); });
      ::kill(pid, SIGSTOP);
      if (!underWay || HasEnded(pid)) {
        Reap(pid);
        FAIL() << "the export ended before it could be interrupted";
      }
      ::kill(pid, s);
      ::kill(pid, SIGCONT);
      const int status = WaitForEnd(pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + s) << Describe(status);
      EXPECT_EQ(FolderNames(out), std::vector<std::string>{});
    }
  }
}

}  // namespace
