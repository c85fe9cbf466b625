#include "platform/cleanup.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

// ---- the table the handler reads ----

// Build makes one output file and one folder and runs one program at a
// time; export makes up to three files. The table leaves room for more.
constexpr int kMaxTemporaries = 16;
constexpr int kMaxChildren = 4;
// How deep the handler goes into a registered folder: the build's folder
// holds one folder of pages.
constexpr int kMaxFolderDepth = 4;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

struct TemporarySlot {
  bool used;
  bool folder;
  char path[PATH_MAX];
};

TemporarySlot g_temporaries[kMaxTemporaries];
pid_t g_children[kMaxChildren];  // 0: free
pid_t g_owner = 0;               // the process that installed the handler
volatile sig_atomic_t g_lineInUse = 0;
bool g_installed[NSIG] = {};

sigset_t InterruptionSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kSignals) sigaddset(&set, s);
  return set;
}

// ---- the handler: async-signal-safe calls only ----

// Removes the folder `name` under `parent` with what it holds; true when it
// is gone. Entries are removed while the folder is read, so it is read again
// until a pass removes nothing more.
bool RemoveTreeAt(int parent, const char* name, int depth) {
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    alignas(8) char buffer[4096];
    for (bool removed = true; removed;) {
      removed = false;
      ::lseek(fd, 0, SEEK_SET);
      ssize_t n;
      while ((n = ::getdents64(fd, buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at < n;) {
          const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
          at += entry->d_reclen;
          const char* entryName = entry->d_name;
          if (entryName[0] == '.' && (entryName[1] == '\0' || (entryName[1] == '.' && entryName[2] == '\0')))
            continue;
          if (::unlinkat(fd, entryName, 0) == 0) {
            removed = true;
          } else if (errno == EISDIR && depth > 0 && RemoveTreeAt(fd, entryName, depth - 1)) {
            removed = true;
          }
        }
      }
    }
    ::close(fd);
  }
  return ::unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

void OnInterruption(int signal) {
  // A child between fork and exec has the handler too, but runs with these
  // signals blocked and resets them before it unblocks; this is for safety.
  if (::getpid() != g_owner) _exit(128 + signal);
  // The programs first: none of them may go on writing into a folder being
  // removed, and none may outlive the run.
  for (pid_t child : g_children) {
    if (child > 0) ::kill(child, SIGKILL);
  }
  for (pid_t child : g_children) {
    if (child <= 0) continue;
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  for (const TemporarySlot& slot : g_temporaries) {
    if (!slot.used) continue;
    if (slot.folder)
      RemoveTreeAt(AT_FDCWD, slot.path, kMaxFolderDepth);
    else
      ::unlink(slot.path);
  }
  if (g_lineInUse) {
    static const char kClearLine[] = "\r\033[K";
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, kClearLine, sizeof kClearLine - 1);
  }
  _exit(128 + signal);
}

}  // namespace

void CleanUpOnInterruption() {
  InterruptionBlock block;
  g_owner = ::getpid();
  for (int s : kSignals) {
    if (g_installed[s]) continue;
    struct sigaction old {};
    if (::sigaction(s, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnInterruption;
    // One of the signals arriving while the handler runs waits: the
    // handler never returns.
    action.sa_mask = InterruptionSignals();
    if (::sigaction(s, &action, nullptr) == 0) g_installed[s] = true;
  }
}

bool CleansUpOn(int signal) { return signal > 0 && signal < NSIG && g_installed[signal]; }

InterruptionBlock::InterruptionBlock() {
  const sigset_t set = InterruptionSignals();
  ::sigprocmask(SIG_BLOCK, &set, &m_saved);
}

InterruptionBlock::~InterruptionBlock() { ::sigprocmask(SIG_SETMASK, &m_saved, nullptr); }

int RegisterTemporary(const std::string& path, bool folder) {
  if (path.empty() || path.size() >= PATH_MAX) return -1;
  InterruptionBlock block;
  for (int i = 0; i < kMaxTemporaries; ++i) {
    TemporarySlot& slot = g_temporaries[i];
    if (slot.used) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.folder = folder;
    slot.used = true;
    return i;
  }
  return -1;
}

void UnregisterTemporary(int slot) {
  if (slot < 0 || slot >= kMaxTemporaries) return;
  InterruptionBlock block;
  g_temporaries[slot].used = false;
}

int RegisterChild(pid_t pid) {
  if (pid <= 0) return -1;
  InterruptionBlock block;
  for (int i = 0; i < kMaxChildren; ++i) {
    if (g_children[i] != 0) continue;
    g_children[i] = pid;
    return i;
  }
  return -1;
}

void UnregisterChild(int slot) {
  if (slot < 0 || slot >= kMaxChildren) return;
  InterruptionBlock block;
  g_children[slot] = 0;
}

void SetTerminalLineInUse(bool inUse) { g_lineInUse = inUse ? 1 : 0; }

// ---- leftovers of earlier runs ----

std::string TemporaryPattern(const std::string& lead) {
  return lead + std::to_string(::getpid()) + "-XXXXXX";
}

pid_t TemporaryNameProcess(std::string_view name, std::string_view marker) {
  const std::size_t at = name.rfind(marker);
  if (marker.empty() || at == std::string_view::npos) return 0;
  if (at != 0 && name[0] != '.') return 0;
  std::string_view rest = name.substr(at + marker.size());
  // PID "-" XXXXXX, the six as mkstemp and mkdtemp fill them in.
  const std::size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 9 || rest.size() != dash + 7) return 0;
  pid_t pid = 0;
  for (std::size_t i = 0; i < dash; ++i) {
    if (rest[i] < '0' || rest[i] > '9') return 0;
    pid = pid * 10 + (rest[i] - '0');
  }
  for (char c : rest.substr(dash + 1)) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return 0;
  }
  return pid;
}

void RemoveStaleTemporaries(const std::string& folder, std::string_view marker, bool folders) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(dir)) {
    const pid_t pid = TemporaryNameProcess(entry->d_name, marker);
    // Only a process that is gone: kill(pid, 0) fails with ESRCH. EPERM
    // means it runs under another user.
    if (pid <= 1 || pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
    stale.push_back(entry->d_name);
  }
  ::closedir(dir);
  const std::string prefix = folder.empty() ? std::string() : folder + (folder.back() == '/' ? "" : "/");
  for (const std::string& name : stale) {
    const std::string path = prefix + name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || st.st_uid != ::geteuid()) continue;
    if (S_ISREG(st.st_mode)) {
      ::unlink(path.c_str());
    } else if (folders && S_ISDIR(st.st_mode)) {
      // remove_all removes a link it meets, not what the link points to.
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  }
}
