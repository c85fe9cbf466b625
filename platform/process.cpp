#include "platform/process.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/cleanup.h"

namespace {

// Everything the child needs, prepared before the fork: after it the child
// may call only async-signal-safe functions (it is a copy of a process
// that may hold locks of the allocator or of stdio).
struct ChildPlan {
  const char* program;
  char* const* argv;
  char* const* envp;
  const char* output;
  const char* error;   // null: the same as output
  const char* folder;  // null: stay
  pid_t parent;
  int report;  // write end of a close-on-exec pipe: errno when exec fails
  const sigset_t* mask;
};

[[noreturn]] void Fail(const ChildPlan& plan) {
  const int error = errno;
  [[maybe_unused]] const ssize_t ignored = ::write(plan.report, &error, sizeof error);
  _exit(127);
}

// Opens `path` as descriptor `target`.
bool OpenAs(const char* path, int flags, int target) {
  const int fd = ::open(path, flags | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (fd == target) return ::fcntl(fd, F_SETFD, 0) == 0;
  const bool ok = ::dup2(fd, target) >= 0;
  ::close(fd);
  return ok;
}

// Closes every descriptor from 3 on but `keep`.
void CloseOthers(int keep) {
  const auto closeRange = [](unsigned first, unsigned last) {
    if (first > last) return;
    if (::close_range(first, last, 0) == 0) return;
    // Kernels before 5.9 lack close_range.
    for (unsigned fd = first; fd <= last && fd < 4096; ++fd) ::close(static_cast<int>(fd));
  };
  closeRange(3, static_cast<unsigned>(keep) - 1);
  closeRange(static_cast<unsigned>(keep) + 1, ~0u);
}

[[noreturn]] void RunChild(const ChildPlan& plan) {
  // Killed when the parent's thread ends, however it ends. If the parent is
  // already gone, the request came too late to fire: stop here.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != plan.parent) _exit(127);
  // The parent's interruption handler is not the program's: back to the
  // default before the signals are let through again.
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  for (int s : {SIGINT, SIGTERM, SIGHUP}) {
    if (CleansUpOn(s)) ::sigaction(s, &standard, nullptr);
  }
  if (!OpenAs("/dev/null", O_RDONLY, STDIN_FILENO) ||
      !OpenAs(plan.output, O_WRONLY | O_CREAT | O_TRUNC, STDOUT_FILENO))
    Fail(plan);
  if (plan.error == nullptr) {
    if (::dup2(STDOUT_FILENO, STDERR_FILENO) < 0) Fail(plan);
  } else if (!OpenAs(plan.error, O_WRONLY | O_CREAT | O_TRUNC, STDERR_FILENO)) {
    Fail(plan);
  }
  if (plan.folder != nullptr && ::chdir(plan.folder) != 0) Fail(plan);
  CloseOthers(plan.report);
  ::sigprocmask(SIG_SETMASK, plan.mask, nullptr);
  ::execve(plan.program, plan.argv, plan.envp);
  Fail(plan);
}

void Sleep(long milliseconds) {
  timespec t{milliseconds / 1000, (milliseconds % 1000) * 1000000};
  while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

}  // namespace

int RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
               const std::vector<std::string>& environment, const std::string& outputPath,
               const std::string& errorPath, const std::function<void()>& whileRunning) {
  std::vector<std::string> argStrings = {program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings = environment;
  std::vector<char*> envp;
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return -1;
  // Above the standard descriptors, which the child replaces (one may be
  // free when the caller runs with stdout closed).
  for (int& end : report) {
    if (end > STDERR_FILENO) continue;
    const int moved = ::fcntl(end, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(end);
    end = moved;
  }
  if (report[0] < 0 || report[1] < 0) {
    for (int end : report)
      if (end >= 0) ::close(end);
    return -1;
  }
  pid_t pid = -1;
  int slot = -1;
  {
    // The child is registered before a signal can reach the handler, and
    // starts with the signals held back until it has reset them.
    InterruptionBlock block;
    const ChildPlan plan{program.c_str(),
                         argv.data(),
                         envp.data(),
                         outputPath.empty() ? "/dev/null" : outputPath.c_str(),
                         errorPath.empty() ? nullptr : errorPath.c_str(),
                         folder.empty() ? nullptr : folder.c_str(),
                         ::getpid(),
                         report[1],
                         &block.SavedMask()};
    pid = ::fork();
    if (pid == 0) RunChild(plan);
    if (pid > 0) slot = RegisterChild(pid);
  }
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    return -1;
  }
  // The pipe closes at the exec; before that the child writes errno into it
  // when a step fails.
  int childError = 0;
  ssize_t got;
  while ((got = ::read(report[0], &childError, sizeof childError)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);

  // Waited for without being reaped (WNOWAIT), so that its id stays taken
  // until it is no longer registered: the handler never kills another
  // process that came to have the same id.
  for (;;) {
    siginfo_t info{};
    const int flags = WEXITED | WNOWAIT | (whileRunning ? WNOHANG : 0);
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, flags) != 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (info.si_pid == pid) break;
    whileRunning();
    Sleep(50);
  }
  int status = 0;
  pid_t reaped;
  {
    InterruptionBlock block;
    UnregisterChild(slot);
    while ((reaped = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
  }
  if (got > 0 || reaped != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string TemporaryFolderBase() {
  const char* base = std::getenv("TMPDIR");
  return base != nullptr && base[0] != '\0' ? base : "/tmp";
}

TemporaryFolder::TemporaryFolder(const std::string& prefix) {
  const std::string base = TemporaryFolderBase();
  RemoveStaleTemporaries(base, prefix, true);
  std::string pattern = base + (base.back() == '/' ? "" : "/") + TemporaryPattern(prefix);
  InterruptionBlock block;
  if (::mkdtemp(pattern.data()) == nullptr) {
    m_failure = "cannot make a temporary folder in " + base + ": " + std::strerror(errno);
    return;
  }
  m_path = pattern;
  m_slot = RegisterTemporary(m_path, true);
}

TemporaryFolder::~TemporaryFolder() {
  if (m_path.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
  UnregisterTemporary(m_slot);
}

unsigned UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}
