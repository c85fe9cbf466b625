/*
 * Packs in-memory files with the external arj program and hands back the archive's bytes.
 * CompressWithArj writes its inputs into a fresh TempDir, runs the tool there through RunArj and
 * reads test.arj before the folder is deleted on return. Failures come back as text in the error
 * string.
 */
#include "tests/support/arj_tool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/file_system.h"
#include "platform/process.h"

TempDir::TempDir() {
  // mkdtemp replaces the X's in place, so it needs a writable string. On failure m_path stays
  // empty, which the destructor and CompressWithArj both test.
  std::string pattern = (std::filesystem::temp_directory_path() / "vocari-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
}

TempDir::~TempDir() {
  if (m_path.empty()) return;
  // The error_code overload reports a failed removal here instead of throwing from a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

bool ArjAvailable() { return access(kArjProgram, X_OK) == 0; }

int RunArj(const std::string& folder, const std::vector<std::string>& args) {
  // HOME points at the private folder, so no configuration of the user's is read.
  return RunProgram(kArjProgram, args, folder, {"HOME=" + folder, "PATH=/usr/bin:/bin", "LANG=C"});
}

Bytes CompressWithArj(const std::vector<ArjFile>& files, int method, std::string& error) {
  TempDir dir;
  if (dir.Path().empty()) {
    error = "mkdtemp failed";
    return {};
  }
  // -e: store names without paths; -i: no progress indicator; -y: yes to
  // every query; -+: ignore ARJ_SW.
  std::vector<std::string> args = {"a", "-m" + std::to_string(method), "-e", "-i", "-y", "-+", "test.arj"};
  for (const ArjFile& file : files) {
    if (!WriteFileBytes(dir.File(file.name), file.bytes)) {
      error = "cannot write " + file.name;
      return {};
    }
    // Bare names suffice because arj runs inside the folder.
    args.push_back(file.name);
  }
  const int status = RunArj(dir.Path(), args);
  Bytes archive;
  if (status != 0) {
    error = "arj exited with status " + std::to_string(status);
  } else if (!ReadWholeFile(dir.File("test.arj"), archive)) {
    error = "arj wrote no archive";
  }
  return archive;
}

bool WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}
