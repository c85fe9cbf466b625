// Small file and process-result helpers the command-line and export tests
// share.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

// What a program run by a test did.
struct Result {
  int status = -1;  // the exit status; -1 when the program did not exit normally
  std::string out, err;
};

// The file's bytes; empty when it cannot be read.
inline std::string ReadAll(const std::string& path) {
  std::string bytes;
  ReadWholeFile(path, bytes);
  return bytes;
}

inline bool WriteText(const std::string& path, std::string_view text) {
  std::ofstream file(path, std::ios::binary);
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  return static_cast<bool>(file);
}

// Every name in a folder, hidden ones included, sorted.
inline std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A command line as a trace names it.
inline std::string Describe(const std::vector<std::string>& args) {
  std::string text = "vocari-dict";
  for (const std::string& a : args) text += " '" + a + "'";
  return text;
}

// The umask for as long as the object lives.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : m_saved(::umask(mask)) {}
  ~ScopedUmask() { ::umask(m_saved); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t m_saved;
};
