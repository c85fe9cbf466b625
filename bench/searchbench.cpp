// searchbench: the two measurements bench/search-speed cannot take from a
// shell.
//
//   searchbench run [--cpus N] --stdout FILE [--stderr FILE] -- PROGRAM ARG...
//       Runs PROGRAM as a child process, its standard output into FILE (and
//       its standard error into the other file, or /dev/null), and prints
//       one line:
//         wall_ms=W status=S peak_rss_kb=K
//       W is the time from right before the child is made to right after it
//       is reaped (exec and library loading included), S its exit status
//       (128 + the signal when a signal ended it; 127 when it could not be
//       started), K its peak resident set (getrusage). With --cpus N the
//       child may use only the first N of the processors this process may
//       use, as `taskset -c` would pin it.
//       Exit status 0 when the child was run, whatever its own status; 2 on
//       bad usage or when no child could be made.
//
//   searchbench open DICT [--runs N] [--encoding CP]
//       Opens DICT N times (default 20), each in a fresh CDictionary, and
//       prints one line:
//         open_best_ms=B open_median_ms=M words=W pages=P count_table=yes|no
//         peak_rss_kb=K
//       K is this process's own peak resident set after the opens.
//       Exit status 0, or 1 when DICT does not open (the reason on stderr),
//       2 on bad usage.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "dictionary/dictionary.h"
#include "platform/code_page.h"

namespace {

using Clock = std::chrono::steady_clock;

int Usage() {
  std::fprintf(stderr,
               "usage: searchbench run [--cpus N] --stdout FILE [--stderr FILE] -- PROGRAM ARG...\n"
               "       searchbench open DICT [--runs N] [--encoding CP]\n");
  return 2;
}

std::optional<int> PositiveNumber(const char* text) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 1 || value > 1 << 20) return std::nullopt;
  return static_cast<int>(value);
}

// The first `count` processors of this process's affinity mask, or nullopt
// when it has fewer.
std::optional<cpu_set_t> FirstProcessors(int count) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return std::nullopt;
  cpu_set_t chosen;
  CPU_ZERO(&chosen);
  int taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &chosen);
      ++taken;
    }
  }
  if (taken < count) return std::nullopt;
  return chosen;
}

// In the child: `path` opened for writing onto descriptor `fd`.
bool Redirect(const char* path, int fd) {
  const int opened = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (opened < 0) return false;
  const bool moved = dup2(opened, fd) == fd;
  close(opened);
  return moved;
}

int Run(int argc, char** argv) {
  std::optional<int> cpus;
  std::string out, err = "/dev/null";
  int i = 0;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (i + 1 >= argc) return Usage();
    if (arg == "--cpus") {
      cpus = PositiveNumber(argv[++i]);
      if (!cpus) return Usage();
    } else if (arg == "--stdout") {
      out = argv[++i];
    } else if (arg == "--stderr") {
      err = argv[++i];
    } else {
      return Usage();
    }
  }
  if (out.empty() || i >= argc) return Usage();
  char** command = argv + i;

  std::optional<cpu_set_t> mask;
  if (cpus) {
    mask = FirstProcessors(*cpus);
    if (!mask) {
      std::fprintf(stderr, "searchbench: this process may not use %d processors\n", *cpus);
      return 2;
    }
  }

  const auto start = Clock::now();
  const pid_t child = fork();
  if (child < 0) {
    std::perror("searchbench: fork");
    return 2;
  }
  if (child == 0) {
    // Only async-signal-safe calls from here to exec.
    const int devNull = open("/dev/null", O_RDONLY);
    if (devNull < 0 || dup2(devNull, 0) != 0) _exit(127);
    if (!Redirect(out.c_str(), 1) || !Redirect(err.c_str(), 2)) _exit(127);
    if (mask && sched_setaffinity(0, sizeof *mask, &*mask) != 0) _exit(127);
    execvp(command[0], command);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  pid_t reaped;
  do {
    reaped = wait4(child, &status, 0, &usage);
  } while (reaped < 0 && errno == EINTR);
  const auto end = Clock::now();
  if (reaped != child) {
    std::perror("searchbench: wait4");
    return 2;
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("wall_ms=%.3f status=%d peak_rss_kb=%ld\n",
              std::chrono::duration<double, std::milli>(end - start).count(), code, usage.ru_maxrss);
  return 0;
}

int Open(int argc, char** argv) {
  std::string path;
  int runs = 20;
  std::optional<CodePage> codePage = CodePage::FromNumber(1252);
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      const std::optional<int> n = PositiveNumber(argv[++i]);
      if (!n) return Usage();
      runs = *n;
    } else if (arg == "--encoding" && i + 1 < argc) {
      codePage = CodePage::FromName(argv[++i]);
      if (!codePage) return Usage();
    } else if (arg.rfind("-", 0) == 0 || !path.empty()) {
      return Usage();
    } else {
      path = arg;
    }
  }
  if (path.empty() || !codePage) return Usage();

  std::vector<double> times;
  std::int32_t words = 0;
  std::size_t pages = 0;
  bool countTable = false;
  for (int run = 0; run < runs; ++run) {
    CDictionary dict(*codePage, nullptr);
    const auto t0 = Clock::now();
    const bool opened = dict.Open(path);
    const auto t1 = Clock::now();
    if (!opened) {
      std::fprintf(stderr, "searchbench: %s: %s\n", path.c_str(), dict.LastOpenErrorText().c_str());
      return 1;
    }
    times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    words = dict.GetWordCount();
    pages = dict.Pages().size();
    countTable = dict.HasCountTable();
  }
  std::sort(times.begin(), times.end());
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("open_best_ms=%.3f open_median_ms=%.3f words=%d pages=%zu count_table=%s peak_rss_kb=%ld\n",
              times.front(), times[times.size() / 2], words, pages, countTable ? "yes" : "no",
              usage.ru_maxrss);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  if (command == "--help" || command == "-h") {
    Usage();
    return 0;
  }
  if (command == "run") return Run(argc - 2, argv + 2);
  if (command == "open") return Open(argc - 2, argv + 2);
  return Usage();
}
