// Watching processes from a test: the children of a process as /proc shows
// them, waiting for one to appear, for a file to appear, and for a process
// to end, each with a deadline that only guards against a hang (a test
// that reaches it fails; nothing is timed).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// The guard against a hang in every wait below.
inline constexpr std::chrono::seconds kWatchDeadline{60};

// The processes whose parent is `parent`, with their command names
// (/proc/PID/stat: "PID (COMM) STATE PPID ...").
struct ChildProcess {
  pid_t pid;
  std::string name;
  char state;
};

inline std::vector<ChildProcess> ChildrenOf(pid_t parent) {
  std::vector<ChildProcess> children;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return children;
  while (const dirent* entry = ::readdir(proc)) {
    const char* name = entry->d_name;
    if (name[0] < '0' || name[0] > '9') continue;
    // Read with read(2): a process that ends meanwhile makes the read fail
    // (ESRCH), which iostreams would throw.
    const int fd = ::open((std::string("/proc/") + name + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buffer[1024];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n <= 0) continue;
    const std::string stat(buffer, static_cast<std::size_t>(n));
    const std::size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) continue;
    const char state = stat[close + 2];
    const pid_t ppid = static_cast<pid_t>(std::atol(stat.c_str() + close + 4));
    if (ppid == parent)
      children.push_back(
          {static_cast<pid_t>(std::atol(name)), stat.substr(open + 1, close - open - 1), state});
  }
  ::closedir(proc);
  return children;
}

// Polls `ready` until it holds or the deadline passes; whether it held.
// `stillRunning`, when it turns false, ends the wait early (the watched
// process ended before the moment came).
inline bool WaitUntil(const std::function<bool()>& ready, const std::function<bool()>& stillRunning = {}) {
  const auto deadline = std::chrono::steady_clock::now() + kWatchDeadline;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    if (stillRunning && !stillRunning()) return ready();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// The child of `parent` named `name` once it runs; 0 when none came.
inline pid_t WaitForChild(pid_t parent, const std::string& name) {
  pid_t found = 0;
  WaitUntil(
      [&] {
        for (const ChildProcess& child : ChildrenOf(parent)) {
          if (child.name == name && child.state != 'Z') found = child.pid;
        }
        return found != 0;
      },
      [&] { return ::kill(parent, 0) == 0; });
  return found;
}

// Whether a child of ours has ended, without reaping it.
inline bool HasEnded(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// Waits for a child of ours and reaps it; its wait status, or -1 when it is
// no child of ours or did not end in time (it is then killed).
inline int WaitForEnd(pid_t pid) {
  int status = 0;
  bool ours = true;
  const bool ended = WaitUntil([&] {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      ours = false;
      return true;
    }
    return info.si_pid == pid;
  });
  if (!ours) return -1;
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
  }
  return ::waitpid(pid, &status, 0) == pid ? status : -1;
}

// Every name in a folder and below it, relative to it, sorted; links are
// listed, not followed. Empty when the folder is gone.
inline std::vector<std::string> TreeNames(const std::string& folder, const std::string& under = "") {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = under + it->path().filename().string();
    names.push_back(name);
    std::error_code ignored;
    if (it->symlink_status(ignored).type() == std::filesystem::file_type::directory) {
      for (const std::string& inner : TreeNames(it->path().string(), name + "/")) names.push_back(inner);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}
