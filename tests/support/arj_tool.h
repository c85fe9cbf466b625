// Runs Debian's `arj` as a black-box compressor, in a private folder, and
// reads back what it wrote.
#pragma once

#include <string>
#include <vector>

#include "tests/support/test_inputs.h"

inline constexpr const char* kArjProgram = "/usr/bin/arj";

// A folder made with mkdtemp, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return m_path; }
  std::string File(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

bool ArjAvailable();

// Runs `arj` with `args` in `folder`, with its output discarded and a minimal
// environment (no ARJ_SW), and waits for it. The exit status, or -1 when it
// could not be started or did not exit normally.
int RunArj(const std::string& folder, const std::vector<std::string>& args);

struct ArjFile {
  std::string name;
  Bytes bytes;
};

// Writes the files into a new folder, compresses them into one archive with
// `arj a -m<method>` (no paths stored, no progress shown, every query
// answered yes) and returns the archive's bytes; empty on failure, with the
// reason in `error`.
Bytes CompressWithArj(const std::vector<ArjFile>& files, int method, std::string& error);

bool WriteFileBytes(const std::string& path, const Bytes& bytes);
