// Running another program: by its path, with its arguments as a list (no
// shell, so nothing in an argument can change what runs), in a given
// folder, with a small fixed environment.
#pragma once

#include <string>
#include <vector>

// The program's exit status, or -1 when it could not be started or did not
// exit normally. Its standard input is /dev/null; its standard output goes
// to `outputPath` and its standard error to `errorPath` (the same file when
// that is empty), /dev/null when none is given.
int RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
               const std::vector<std::string>& environment, const std::string& outputPath = "",
               const std::string& errorPath = "");

// A private folder (mode 0700) under the system's temporary folder, removed
// with everything in it when the object goes. Empty path when it could not
// be made.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(const std::string& prefix = "vocari-");
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};
