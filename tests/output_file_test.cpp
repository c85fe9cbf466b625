// The output writer every command's files go through: what it does with
// each kind of thing an output's name can hold (nothing yet, a file, links,
// a FIFO, devices, a folder), the modes it gives, what it leaves while it
// writes and when it is dropped, and the leftovers of killed runs it
// removes, with the rule that tells ours from everything else.
#include "platform/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/cleanup.h"
#include "tests/support/arj_tool.h"
#include "tests/support/file_helpers.h"
#include "tests/support/process_watch.h"

namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

std::string LinkOf(const std::string& path) {
  char buffer[4096];
  const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
  return n < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(n));
}

// Opens, writes and commits; the error, empty on success.
std::string WriteThrough(const std::string& path, const std::string& content) {
  OutputFile file;
  if (!file.Open(path)) return file.Error();
  if (!file.Write(content) || !file.Commit()) return file.Error();
  return {};
}

// A process id that no process has: a child that has ended and been reaped.
pid_t EndedProcess() {
  const pid_t pid = ::fork();
  if (pid == 0) _exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

const std::string kContent = "new content\n" + std::string(100000, 'x');

TEST(OutputFileTest, WhatTheNameHoldsDecidesHowItIsWritten) {
  const ScopedUmask mask(027);
  const struct {
    const char* name;
    // Prepares the folder; the path to write.
    std::function<std::string(const TempDir&)> prepare;
    // Looks at the folder afterwards.
    std::function<void(const TempDir&)> check;
  } cases[] = {
      {"a name not taken: the umask's mode", [](const TempDir&) { return std::string("new.txt"); },
       [](const TempDir& d) {
         EXPECT_EQ(ReadAll(d.File("new.txt")), kContent);
         EXPECT_EQ(ModeOf(d.File("new.txt")) & 07777, 0640u);
       }},
      {"a regular file: replaced by a new one, its mode kept",
       [](const TempDir& d) {
         WriteText(d.File("old.txt"), "old");
         ::chmod(d.File("old.txt").c_str(), 0604);
         return std::string("old.txt");
       },
       [](const TempDir& d) {
         EXPECT_EQ(ReadAll(d.File("old.txt")), kContent);
         EXPECT_EQ(ModeOf(d.File("old.txt")) & 07777, 0604u);
       }},
      {"a link: kept, the file it leads to replaced with its mode",
       [](const TempDir& d) {
         WriteText(d.File("real.txt"), "old");
         ::chmod(d.File("real.txt").c_str(), 0660);
         EXPECT_EQ(::symlink("real.txt", d.File("link.txt").c_str()), 0);
         return std::string("link.txt");
       },
       [](const TempDir& d) {
         EXPECT_EQ(LinkOf(d.File("link.txt")), "real.txt");
         EXPECT_EQ(ReadAll(d.File("real.txt")), kContent);
         EXPECT_EQ(ModeOf(d.File("real.txt")) & 07777, 0660u);
       }},
      {"a chain of relative links through another folder",
       [](const TempDir& d) {
         WriteText(d.File("real.txt"), "old");
         ::mkdir(d.File("sub").c_str(), 0755);
         EXPECT_EQ(::symlink("../real.txt", d.File("sub/second").c_str()), 0);
         EXPECT_EQ(::symlink("sub/second", d.File("first").c_str()), 0);
         return std::string("first");
       },
       [](const TempDir& d) {
         EXPECT_EQ(LinkOf(d.File("first")), "sub/second");
         EXPECT_EQ(LinkOf(d.File("sub/second")), "../real.txt");
         EXPECT_EQ(ReadAll(d.File("real.txt")), kContent);
       }},
      {"a link to a name not taken: the link kept, the file made",
       [](const TempDir& d) {
         EXPECT_EQ(::symlink("made.txt", d.File("dangling").c_str()), 0);
         return std::string("dangling");
       },
       [](const TempDir& d) {
         EXPECT_EQ(LinkOf(d.File("dangling")), "made.txt");
         EXPECT_EQ(ReadAll(d.File("made.txt")), kContent);
         EXPECT_EQ(ModeOf(d.File("made.txt")) & 07777, 0640u);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File(c.prepare(dir));
    EXPECT_EQ(WriteThrough(path, kContent), "");
    c.check(dir);
    // Nothing else: no temporary file stayed.
    for (const std::string& name : TreeNames(dir.Path()))
      EXPECT_EQ(name.find(kTemporaryMarker), std::string::npos) << name;
  }
}

// A FIFO and devices are written in place and stay what they are.
TEST(OutputFileTest, WritesDevicesAndFifosInPlace) {
  TempDir dir;
  const std::string fifo = dir.File("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string read;
  std::thread reader([&] { read = ReadAll(fifo); });
  EXPECT_EQ(WriteThrough(fifo, kContent), "");
  reader.join();
  EXPECT_EQ(read, kContent);
  EXPECT_TRUE(S_ISFIFO(ModeOf(fifo)));
  EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"pipe"});

  // /dev/null takes everything and stays the device it is, also for root,
  // who could rename a file over it.
  EXPECT_EQ(WriteThrough("/dev/null", kContent), "");
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(st.st_rdev, makedev(1, 3));
  // /dev/full opens and refuses the bytes, with the system's reason.
  EXPECT_EQ(WriteThrough("/dev/full", kContent), "/dev/full: cannot write: No space left on device");
  ASSERT_EQ(::stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(OutputFileTest, SaysWhyItCannotWrite) {
  const struct {
    const char* name;
    std::function<std::string(const TempDir&)> prepare;
    std::string reason;  // after "PATH: "
  } cases[] = {
      {"a folder that is not there", [](const TempDir&) { return std::string("no/such/out"); },
       "cannot create: No such file or directory"},
      {"a folder",
       [](const TempDir& d) {
         ::mkdir(d.File("folder").c_str(), 0755);
         return std::string("folder");
       },
       "cannot create: Is a directory"},
      {"a name ending in a slash", [](const TempDir&) { return std::string("fresh/"); },
       "names a folder, not a file"},
      {"a link to a folder",
       [](const TempDir& d) {
         ::mkdir(d.File("folder").c_str(), 0755);
         EXPECT_EQ(::symlink("folder", d.File("to-folder").c_str()), 0);
         return std::string("to-folder");
       },
       "cannot create: Is a directory"},
      {"links in a loop",
       [](const TempDir& d) {
         EXPECT_EQ(::symlink("b", d.File("a").c_str()), 0);
         EXPECT_EQ(::symlink("a", d.File("b").c_str()), 0);
         return std::string("a");
       },
       "cannot create: Too many levels of symbolic links"},
      {"a file in the place of a folder",
       [](const TempDir& d) {
         WriteText(d.File("plain"), "x");
         return std::string("plain/out");
       },
       "cannot create: Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File(c.prepare(dir));
    const std::vector<std::string> before = TreeNames(dir.Path());
    OutputFile file;
    EXPECT_FALSE(file.Open(path));
    EXPECT_EQ(file.Error(), path + ": " + c.reason);
    EXPECT_EQ(TreeNames(dir.Path()), before);
  }
}

TEST(OutputFileTest, ReplacesNothingUntilCommittedAndLeavesNothingWhenDropped) {
  TempDir dir;
  const std::string path = dir.File("out.txt");
  ASSERT_TRUE(WriteText(path, "old"));
  {
    OutputFile file;
    ASSERT_TRUE(file.Open(path)) << file.Error();
    ASSERT_TRUE(file.Write(kContent));
    EXPECT_EQ(file.Size(), kContent.size());
    EXPECT_EQ(ReadAll(path), "old");
    // Under way: one hidden file beside it, named for this process.
    const std::vector<std::string> names = FolderNames(dir.Path());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1], "out.txt");
    EXPECT_EQ(names[0].rfind(".out.txt" + std::string(kTemporaryMarker), 0), 0u) << names[0];
    EXPECT_EQ(TemporaryNameProcess(names[0], kTemporaryMarker), ::getpid()) << names[0];
  }
  EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"out.txt"});
  EXPECT_EQ(ReadAll(path), "old");
}

TEST(TemporaryNamesTest, TellOursFromEverythingElse) {
  const struct {
    std::string name;
    std::string_view marker;
    pid_t pid;
  } cases[] = {
      {".out.pdb.vocari-tmp-1234-aB3xYz", kTemporaryMarker, 1234},
      {".a.vocari-tmp-b.vocari-tmp-77-000000", kTemporaryMarker, 77},
      {"vocari-build-4321-Qw12Er", "vocari-build-", 4321},
      {"out.pdb.vocari-tmp-1234-aB3xYz", kTemporaryMarker, 0},         // not hidden
      {".out.pdb.vocari-tmp-1234-aB3xY", kTemporaryMarker, 0},         // five characters
      {".out.pdb.vocari-tmp-1234-aB3xYzz", kTemporaryMarker, 0},       // seven
      {".out.pdb.vocari-tmp-12a4-aB3xYz", kTemporaryMarker, 0},        // no number
      {".out.pdb.vocari-tmp--aB3xYz", kTemporaryMarker, 0},            // no number
      {".out.pdb.vocari-tmp-1234-aB3x.z", kTemporaryMarker, 0},        // not a letter
      {".out.pdb.vocari-tmp-1234567890-aB3xYz", kTemporaryMarker, 0},  // too long a number
      {"vocari-build-4321-Qw12Er", kTemporaryMarker, 0},
      {"my-vocari-build-4321-Qw12Er", "vocari-build-", 0},  // not at the start
      {"vocari-4321-Qw12Er", "vocari-build-", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TemporaryNameProcess(c.name, c.marker), c.pid);
  }
}

// Leftovers of a run that was killed: removed when their process is gone,
// and only those.
TEST(OutputFileTest, RemovesWhatKilledRunsLeftBeside) {
  TempDir dir;
  const std::string gone = std::to_string(EndedProcess());
  const std::string alive = std::to_string(::getppid());
  const std::string marker(kTemporaryMarker);
  const struct {
    std::string name;
    bool removed;
  } files[] = {
      {".out.txt" + marker + gone + "-abcDEF", true},
      {".other.pdb" + marker + gone + "-123456", true},
      {".out.txt" + marker + alive + "-abcDEF", false},  // still running
      {".out.txt" + marker + gone + "-abc", false},      // not our form
      {"out.txt" + marker + gone + "-abcDEF", false},    // not hidden
      {".notes" + gone + "-abcDEF", false},
  };
  for (const auto& f : files) ASSERT_TRUE(WriteText(dir.File(f.name), "left"));
  // A link and a folder of such a name are not what a run leaves.
  const std::string link = ".link" + marker + gone + "-abcDEF";
  const std::string folder = ".folder" + marker + gone + "-abcDEF";
  ASSERT_EQ(::symlink("out.txt", dir.File(link).c_str()), 0);
  ASSERT_EQ(::mkdir(dir.File(folder).c_str(), 0700), 0);
  // Another user's file is not ours to remove (root can make one).
  const std::string others = ".theirs" + marker + gone + "-abcDEF";
  if (::geteuid() == 0) {
    ASSERT_TRUE(WriteText(dir.File(others), "theirs"));
    ASSERT_EQ(::chown(dir.File(others).c_str(), 65534, 65534), 0);
  }

  EXPECT_EQ(WriteThrough(dir.File("out.txt"), kContent), "");
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(::access(dir.File(f.name).c_str(), F_OK) != 0, f.removed);
  }
  EXPECT_EQ(LinkOf(dir.File(link)), "out.txt");
  EXPECT_TRUE(S_ISDIR(ModeOf(dir.File(folder))));
  if (::geteuid() == 0) {
    EXPECT_EQ(ReadAll(dir.File(others)), "theirs");
  }
  EXPECT_EQ(ReadAll(dir.File("out.txt")), kContent);
}

TEST(OutputFileTest, TellsWhetherTwoNamesAreOneFile) {
  TempDir dir;
  ASSERT_TRUE(WriteText(dir.File("a"), "a"));
  ASSERT_TRUE(WriteText(dir.File("b"), "a"));
  ASSERT_EQ(::link(dir.File("a").c_str(), dir.File("hard").c_str()), 0);
  ASSERT_EQ(::symlink("a", dir.File("soft").c_str()), 0);
  EXPECT_TRUE(IsSameFile(dir.File("a"), dir.File("a")));
  EXPECT_TRUE(IsSameFile(dir.File("a"), dir.File("hard")));
  EXPECT_TRUE(IsSameFile(dir.File("soft"), dir.File("a")));
  EXPECT_TRUE(
      IsSameFile(dir.File("./a"), dir.Path() + "/../" + dir.Path().substr(dir.Path().rfind('/') + 1) + "/a"));
  EXPECT_FALSE(IsSameFile(dir.File("a"), dir.File("b")));
  EXPECT_FALSE(IsSameFile(dir.File("a"), dir.File("missing")));
  EXPECT_FALSE(IsSameFile(dir.File("missing"), dir.File("missing")));
}

}  // namespace
