// Running another program: by its path, with its arguments as a list (no
// shell, so nothing in an argument can change what runs), in a given
// folder, with a small fixed environment.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The program's exit status, or -1 when it could not be started or did not
// exit normally. Its standard input is /dev/null; its standard output goes
// to `outputPath` and its standard error to `errorPath` (the same file when
// that is empty), /dev/null when none is given; those paths are taken from
// the caller's folder, before the program changes to `folder`. It inherits
// no other open file.
//
// The program does not outlive the thread that runs it: the system kills it
// (SIGKILL) when that thread ends, even when the caller is killed outright.
// While it runs it is registered with the interruption handler
// (cleanup.h), which kills it on SIGINT, SIGTERM or SIGHUP.
//
// `whileRunning`, when given, is called about every 50 ms until the program
// ends (to follow its progress); without it the caller just waits.
int RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
               const std::vector<std::string>& environment, const std::string& outputPath = "",
               const std::string& errorPath = "", const std::function<void()>& whileRunning = {});

// The system's temporary folder: TMPDIR when it is set and not empty,
// otherwise /tmp.
std::string TemporaryFolderBase();

// A private folder (mode 0700) in the system's temporary folder, named
// `prefix` + the process id + six random characters, removed with
// everything in it when the object goes, and by the interruption handler.
// Making one first removes the folders of that prefix that earlier runs of
// this user left behind when they were killed. Empty path when it could
// not be made; Failure() then says why.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(const std::string& prefix = "vocari-");
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::string& Path() const { return m_path; }
  // "cannot make a temporary folder in BASE: " and the system's reason.
  const std::string& Failure() const { return m_failure; }

 private:
  std::string m_path;
  std::string m_failure;
  int m_slot = -1;
};

// The processors this program may run on: those of its affinity mask (as
// taskset sets it), else the machine's; at least 1.
unsigned UsableProcessors();
