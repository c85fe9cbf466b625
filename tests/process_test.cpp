// Running other programs and cleaning up after interruptions: exit statuses,
// what the program inherits, that it dies with its parent, following it
// while it runs; the temporary folder with its name, its reason when it
// cannot be made and the leftovers of killed runs; and the interruption
// handler run for real in a child process, signal by signal.
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/cleanup.h"
#include "platform/output_file.h"
#include "tests/support/arj_tool.h"
#include "tests/support/file_helpers.h"
#include "tests/support/process_watch.h"

namespace {

const std::vector<std::string> kEnvironment = {"PATH=/usr/bin:/bin"};

// TMPDIR for the duration of a test.
class TemporaryBase {
 public:
  explicit TemporaryBase(const std::string& path) {
    if (const char* old = std::getenv("TMPDIR")) m_saved = old, m_had = true;
    ::setenv("TMPDIR", path.c_str(), 1);
  }
  ~TemporaryBase() {
    if (m_had)
      ::setenv("TMPDIR", m_saved.c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }

 private:
  std::string m_saved;
  bool m_had = false;
};

// This process adopts the orphans of its descendants while it lives, so
// that a test can wait for a grandchild whose parent was killed.
class Subreaper {
 public:
  Subreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
  ~Subreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
};

TEST(RunProgramTest, GivesTheExitStatusAndTheOutput) {
  TempDir dir;
  const std::string out = dir.File("out"), err = dir.File("err");
  const struct {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    std::string errorPath;
    int status;
    std::string out, err;
  } cases[] = {
      {"an exit status", "/bin/sh", {"-c", "exit 3"}, "", 3, "", ""},
      {"both streams into one file", "/bin/sh", {"-c", "echo out; echo err >&2"}, "", 0, "out\nerr\n", ""},
      {"the streams apart", "/bin/sh", {"-c", "echo out; echo err >&2"}, err, 0, "out\n", "err\n"},
      {"standard input is empty", "/bin/sh", {"-c", "cat; echo end"}, "", 0, "end\n", ""},
      {"the given folder", "/bin/sh", {"-c", "pwd"}, "", 0, dir.Path() + "\n", ""},
      {"only the given environment", "/bin/sh", {"-c", "echo \"${HOME-unset}\""}, "", 0, "unset\n", ""},
      {"a program that is not there", dir.File("missing"), {}, "", -1, "", ""},
      {"a program killed by a signal", "/bin/sh", {"-c", "kill -9 $$"}, "", -1, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(err.c_str());
    EXPECT_EQ(RunProgram(c.program, c.args, dir.Path(), kEnvironment, out, c.errorPath), c.status);
    EXPECT_EQ(ReadAll(out), c.out);
    EXPECT_EQ(ReadAll(err), c.err);
  }
}

// A descriptor the caller has open, even one without close-on-exec, does
// not reach the program (arj would otherwise hold the output open).
TEST(RunProgramTest, TheProgramInheritsNoOtherDescriptor) {
  TempDir dir;
  const int fd = ::open(dir.File("held").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::dup2(fd, 100), 100);
  ::close(fd);
  EXPECT_EQ(RunProgram("/bin/sh", {"-c", "test -e /proc/self/fd/100"}, "", kEnvironment), 1);
  ::close(100);
}

TEST(RunProgramTest, IsFollowedWhileItRuns) {
  int calls = 0;
  EXPECT_EQ(RunProgram("/bin/sh", {"-c", "sleep 0.3"}, "", kEnvironment, "", "", [&] { ++calls; }), 0);
  EXPECT_GT(calls, 0);
}

// The process id a program wrote into `path` once it is there; 0 when none
// came.
pid_t WaitForPidFile(const std::string& path, pid_t writer) {
  pid_t pid = 0;
  WaitUntil(
      [&] {
        const std::string text = ReadAll(path);
        if (text.empty() || text.back() != '\n') return false;
        pid = static_cast<pid_t>(std::atol(text.c_str()));
        return pid > 0;
      },
      [&] { return ::kill(writer, 0) == 0; });
  return pid;
}

// A shell that writes its process id and becomes `sleep` (exec keeps the
// id).
std::vector<std::string> SleeperArgs(const std::string& pidFile) {
  return {"-c", "echo $$ > '" + pidFile + "'; exec sleep 60"};
}

// The program does not outlive its parent, even when the parent is killed
// outright and can do nothing about it.
TEST(RunProgramTest, TheProgramDiesWithItsParent) {
  TempDir dir;
  const Subreaper adopt;
  const pid_t parent = ::fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) _exit(RunProgram("/bin/sh", SleeperArgs(dir.File("pid")), "", kEnvironment) == 0 ? 0 : 1);
  const pid_t sleeper = WaitForPidFile(dir.File("pid"), parent);
  ::kill(parent, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(parent, &status, 0), parent);
  ASSERT_GT(sleeper, 0);
  // The orphan is ours now; the system has killed it.
  status = WaitForEnd(sleeper);
  if (status == -1) ::kill(sleeper, SIGKILL);
  ASSERT_NE(status, -1);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST(TemporaryFolderTest, IsPrivateNamedForItsProcessAndGoesAway) {
  TempDir base;
  const TemporaryBase tmpdir(base.Path());
  std::string path;
  {
    TemporaryFolder folder("vocari-test-");
    path = folder.Path();
    ASSERT_FALSE(path.empty()) << folder.Failure();
    EXPECT_EQ(path.rfind(base.Path() + "/vocari-test-", 0), 0u) << path;
    EXPECT_EQ(TemporaryNameProcess(path.substr(path.rfind('/') + 1), "vocari-test-"), ::getpid()) << path;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_TRUE(WriteText(path + "/inside", "x"));
  }
  EXPECT_TRUE(FolderNames(base.Path()).empty());

  const TemporaryBase missing(base.File("missing"));
  TemporaryFolder folder("vocari-test-");
  EXPECT_EQ(folder.Path(), "");
  EXPECT_EQ(folder.Failure(),
            "cannot make a temporary folder in " + base.File("missing") + ": No such file or directory");
}

TEST(TemporaryFolderTest, RemovesTheFoldersOfKilledRuns) {
  TempDir base;
  const TemporaryBase tmpdir(base.Path());
  const pid_t gone = ::fork();
  if (gone == 0) _exit(0);
  ::waitpid(gone, nullptr, 0);
  const std::string stale = "vocari-test-" + std::to_string(gone) + "-AbC123";
  const std::string running = "vocari-test-" + std::to_string(::getppid()) + "-AbC123";
  const std::string otherPrefix = "vocari-else-" + std::to_string(gone) + "-AbC123";
  for (const std::string& name : {stale, running, otherPrefix}) {
    ASSERT_EQ(::mkdir(base.File(name).c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(base.File(name + "/pages").c_str(), 0700), 0);
    ASSERT_TRUE(WriteText(base.File(name + "/pages/p000001"), "page"));
  }
  TemporaryFolder folder("vocari-test-");
  ASSERT_FALSE(folder.Path().empty());
  const std::string made = folder.Path().substr(base.Path().size() + 1);
  std::vector<std::string> expected = {made, otherPrefix, running};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FolderNames(base.Path()), expected);
}

// ---- the interruption handler, in a child process ----

// What a child that made temporary things and runs a program left when a
// signal came.
struct Interrupted {
  int status = -1;                   // its wait status
  std::vector<std::string> tmpdir;   // what is left in TMPDIR
  std::vector<std::string> outputs;  // and in the output folder
  bool programLeft = true;           // the program it ran outlived it
};

// The child: the handler installed (`ignoreHup`: SIGHUP ignored from the
// start, as nohup leaves it), a temporary folder with a folder and files in
// it, two output files under way, and `sleep` running. `signals` are sent
// one after the other once sleep runs.
Interrupted Interrupt(const std::vector<int>& signals, bool ignoreHup = false) {
  TempDir tmp, outputs;
  Interrupted result;
  const Subreaper adopt;
  const pid_t child = ::fork();
  if (child < 0) return result;
  if (child == 0) {
    if (ignoreHup) ::signal(SIGHUP, SIG_IGN);
    ::setenv("TMPDIR", tmp.Path().c_str(), 1);
    CleanUpOnInterruption();
    TemporaryFolder folder("vocari-build-");
    ::mkdir((folder.Path() + "/pages").c_str(), 0700);
    WriteText(folder.Path() + "/pages/p000000", "page");
    WriteText(folder.Path() + "/log", "log");
    OutputFile a, b;
    a.Open(outputs.File("a.dict"));
    b.Open(outputs.File("b.idx"));
    a.Write("partial");
    RunProgram("/bin/sh", SleeperArgs(outputs.File("pid")), "", kEnvironment);
    _exit(0);
  }
  const pid_t sleeper = WaitForPidFile(outputs.File("pid"), child);
  if (sleeper <= 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return result;
  }
  for (int s : signals) ::kill(child, s);
  result.status = WaitForEnd(child);
  result.tmpdir = FolderNames(tmp.Path());
  ::unlink(outputs.File("pid").c_str());
  result.outputs = FolderNames(outputs.Path());
  // Reaped by the handler, the program is gone; had it been left, it would
  // now be ours (or still running).
  result.programLeft = ::kill(sleeper, 0) == 0;
  if (result.programLeft) {
    ::kill(sleeper, SIGKILL);
    ::waitpid(sleeper, nullptr, 0);
  }
  return result;
}

TEST(InterruptionTest, EachSignalRemovesEverythingAndEndsWith128PlusIt) {
  for (int s : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(s));
    const Interrupted r = Interrupt({s});
    ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
    EXPECT_EQ(WEXITSTATUS(r.status), 128 + s);
    EXPECT_TRUE(r.tmpdir.empty()) << r.tmpdir.size();
    EXPECT_TRUE(r.outputs.empty()) << r.outputs.size();
    EXPECT_FALSE(r.programLeft);
  }
}

// Run under nohup, SIGHUP does not end the work; SIGTERM still does.
TEST(InterruptionTest, ASignalIgnoredAtTheStartStaysIgnored) {
  const Interrupted r = Interrupt({SIGHUP, SIGTERM}, true);
  ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
  EXPECT_EQ(WEXITSTATUS(r.status), 128 + SIGTERM);
  EXPECT_TRUE(r.tmpdir.empty());
  EXPECT_TRUE(r.outputs.empty());
  EXPECT_FALSE(r.programLeft);
}

}  // namespace
