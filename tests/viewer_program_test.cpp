// The viewer as a program: started on Qt's offscreen platform from a folder
// holding a dictionary, ended by SIGTERM or SIGINT the way a desktop session
// or a terminal ends it, it saves the profile as closing the window does;
// and it opens only the dictionaries of its own folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/dictionary_test_support.h"
#include "tests/support/file_helpers.h"
#include "tests/support/spawn.h"

namespace {

namespace fs = std::filesystem;

// True once the process has a handler of its own for the signal (its
// "SigCgt" mask in /proc), so the signal is no longer fatal.
bool Catches(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) != 0) continue;
    const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    return (mask >> (signal - 1)) & 1;
  }
  return false;
}

// Starts the viewer copied into `dir` with its profile under `config`, waits
// until it handles `signal`, sends it and waits for the end; the exit status,
// or -1 when it did not exit normally.
int RunUntilSignal(const TempDir& dir, const std::string& config, int signal) {
  // The program looks for its dictionaries beside itself.
  const std::string program = dir.File("vocari");
  fs::copy_file(VOCARI_PROGRAM, program);
  fs::permissions(program, fs::perms::owner_all);

  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
    ::setenv("HOME", dir.Path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir.Path() + "/data").c_str(), 1);
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!Catches(pid, signal) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(Catches(pid, signal));
  EXPECT_EQ(::kill(pid, signal), 0);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ViewerProgramTest : public ::testing::TestWithParam<int> {};

TEST_P(ViewerProgramTest, ASignalEndsTheRunAndTheProfileIsSaved) {
  TempDir dir;
  std::string error;
  ASSERT_TRUE(WriteDictionary(FruitDictionary(), dir.File("fruit.pdb"), &error)) << error;
  const std::string config = dir.File("config");
  EXPECT_EQ(RunUntilSignal(dir, config, GetParam()), 0);

  const std::string profile = ReadAll(config + "/Kelvo/vocari.conf");
  EXPECT_NE(profile.find("Name=" + dir.File("fruit.pdb")), std::string::npos) << profile;
  EXPECT_NE(profile.find("SideBySide=1"), std::string::npos) << profile;
  EXPECT_NE(profile.find("WindowWidth=800"), std::string::npos) << profile;
  EXPECT_NE(profile.find("[History_Fruit]"), std::string::npos) << profile;
}

// The program's own folder decides what it opens: a profile naming a
// dictionary elsewhere (left by a copy of the program in another folder) is
// passed over for the folder's own, and the file elsewhere is not touched.
TEST(ViewerProgram, AProfilesDictionaryOutsideTheProgramFolderIsPassedOver) {
  TempDir dir, elsewhere;
  std::string error;
  ASSERT_TRUE(WriteDictionary(FruitDictionary(), dir.File("fruit.pdb"), &error)) << error;
  const std::string outside = elsewhere.File("outside.pdb");
  ASSERT_TRUE(WriteDictionary(FruitDictionary(), outside, &error)) << error;
  const std::string before = ReadAll(outside);
  const std::string config = dir.File("config");
  fs::create_directories(config + "/Kelvo");
  ASSERT_TRUE(WriteText(config + "/Kelvo/vocari.conf", "[Dictionary]\nName=" + outside + "\n"));
  EXPECT_EQ(RunUntilSignal(dir, config, SIGTERM), 0);

  const std::string profile = ReadAll(config + "/Kelvo/vocari.conf");
  EXPECT_NE(profile.find("Name=" + dir.File("fruit.pdb")), std::string::npos) << profile;
  EXPECT_EQ(ReadAll(outside), before);
}

// --help answers without a display: no X, no Wayland, no platform named, as
// over ssh or in a container, where the toolkit itself would abort.
TEST(ViewerProgram, TheUsageNeedsNoDisplay) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t pid = SpawnProgram({VOCARI_PROGRAM, "--help"}, {"PATH=/usr/bin:/bin"},
                                 [&](posix_spawn_file_actions_t& actions) {
                                   posix_spawn_file_actions_adddup2(&actions, out[1], 1);
                                   posix_spawn_file_actions_addclose(&actions, out[0]);
                                 });
  ::close(out[1]);
  ASSERT_GT(pid, 0);
  std::string printed;
  char buffer[4096];
  for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
    printed.append(buffer, static_cast<std::size_t>(got));
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(printed.rfind("usage: vocari [--] [WORD...]\n", 0), 0u) << printed;
}

INSTANTIATE_TEST_SUITE_P(Signals, ViewerProgramTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& param) {
                           return param.param == SIGTERM ? "Term" : "Int";
                         });

}  // namespace
