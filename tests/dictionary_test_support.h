// What the dictionary store's tests share: a folder per test to write
// dictionary files into, a small dictionary of fruit names, and reading a
// row's text back as UTF-8.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "dictionary/dictionary.h"
#include "platform/code_page.h"
#include "tests/support/arj_tool.h"
#include "tests/support/dictionary_fixture.h"

// Three pages in byte order; the second page's first word "band" begins
// with "ban" like the last word of the first page.
//   page 0  rows 0-2  apple apricot banana
//   page 1  rows 3-5  band bandage cherry
//   page 2  rows 6-7  date fig
inline TestDictionary FruitDictionary() {
  TestDictionary d;
  d.name = "Fruit";
  d.pages = {
      {{{"apple", "a round fruit"}, {"apricot", "a stone fruit"}, {"banana", "a long fruit"}}, {}},
      {{{"band", "a strip"}, {"bandage", "a dressing"}, {"cherry", "a small fruit"}}, {}},
      {{{"date", "a sweet fruit"}, {"fig", "a soft fruit"}}, {}},
  };
  return d;
}

inline const char* const kFruitWords[] = {"apple",   "apricot", "banana", "band",
                                          "bandage", "cherry",  "date",   "fig"};

// Headword n of NumberedDictionary.
inline std::string NumberedWord(int n) {
  char word[16];
  std::snprintf(word, sizeof word, "w%05d", n);
  return word;
}

inline CodePage Cp(int number) { return *CodePage::FromNumber(number); }

// Row n's headword through GetWordText, as UTF-8; empty when it has none.
inline std::string RowText(CDictionary& dictionary, std::int32_t n) {
  char16_t buffer[256];
  const int units = dictionary.GetWordText(n, buffer, 256);
  return Utf16ToUtf8(std::u16string_view(buffer, static_cast<std::size_t>(units)));
}

// A field of /proc/self/status in kB ("VmHWM", "VmRSS"); -1 when missing.
inline long StatusKb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string name;
  while (status >> name) {
    long value = 0;
    if (name == field + ":" && status >> value) return value;
    status.ignore(1 << 12, '\n');
  }
  return -1;
}

// Runs `work` in a child process and gives how far the child's peak resident
// memory rose while it ran, in kB: what the work allocated and touched,
// whatever this process used before. None when the child did not finish
// (killed for want of memory, say). `work` must not use the test's
// assertions, which the child cannot report.
inline std::optional<long> PeakMemoryGrowthKb(const std::function<void()>& work) {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // Starts the peak again from what is resident now.
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const long before = StatusKb("VmRSS");
    work();
    const long grown = StatusKb("VmHWM") - before;
    const bool written = ::write(fds[1], &grown, sizeof grown) == static_cast<ssize_t>(sizeof grown);
    ::_exit(written && before >= 0 ? 0 : 1);
  }
  ::close(fds[1]);
  long grown = -1;
  const bool read = pid > 0 && ::read(fds[0], &grown, sizeof grown) == static_cast<ssize_t>(sizeof grown);
  ::close(fds[0]);
  int status = 0;
  if (pid > 0) ::waitpid(pid, &status, 0);
  if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return grown;
}

class DictionaryFileTest : public ::testing::Test {
 protected:
  // Writes the dictionary into this test's folder; the path.
  std::string Write(const TestDictionary& dictionary, const std::string& name = "test.pdb") {
    std::string error;
    const std::string path = m_dir.File(name);
    EXPECT_TRUE(WriteDictionary(dictionary, path, &error)) << error;
    return path;
  }
  std::string WriteFile(const Bytes& bytes, const std::string& name = "test.pdb") {
    const std::string path = m_dir.File(name);
    EXPECT_TRUE(WriteBytes(path, bytes)) << path;
    return path;
  }
  static Bytes MakeBytes(const TestDictionary& dictionary) {
    std::string error;
    Bytes bytes = DictionaryBytes(dictionary, &error);
    EXPECT_FALSE(bytes.empty()) << error;
    return bytes;
  }

  TempDir m_dir;
};
