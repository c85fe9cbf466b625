// `vocari-dict serve` started by a test on an ephemeral port of 127.0.0.1:
// its standard error goes to a file (it logs a line per connection, which
// would fill a pipe nobody reads), where the line "vocari-dict serve:
// listening on ADDRESS:PORT" gives the port. Ended by SIGTERM.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/file_helpers.h"
#include "tests/support/process_watch.h"
#include "tests/support/spawn.h"

class ServeProcess {
 public:
  // Starts `program serve --listen 127.0.0.1:0 ARGS...` with the locale C,
  // HOME and XDG_CONFIG_HOME in `home` (no profile of the user's is read)
  // and the sanitizers' options; waits for the line that names the port.
  // False, with Failure() saying why, when it did not start listening.
  bool Start(const std::string& program, const std::vector<std::string>& args, const std::string& home) {
    m_errPath = home + "/serve.err";
    std::vector<std::string> argv = {program, "serve", "--listen", "127.0.0.1:0"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> environment = {"LANG=C", "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config"};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
      if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
    m_pid = SpawnProgram(argv, environment, [&](posix_spawn_file_actions_t& actions) {
      posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_errPath.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
    });
    if (m_pid <= 0) {
      m_failure = "cannot start " + program;
      return false;
    }
    const std::string marker = "vocari-dict serve: listening on ";
    const bool listening = WaitUntil(
        [&] {
          const std::string err = ReadAll(m_errPath);
          const std::size_t at = err.find(marker);
          if (at == std::string::npos) return false;
          const std::size_t end = err.find('\n', at);
          if (end == std::string::npos) return false;
          const std::string address = err.substr(at + marker.size(), end - at - marker.size());
          const std::size_t colon = address.rfind(':');
          if (colon == std::string::npos) return false;
          m_port = std::atoi(address.c_str() + colon + 1);
          return true;
        },
        [&] { return !HasEnded(m_pid); });
    if (!listening || m_port <= 0) {
      m_failure = "the server did not say where it listens; its standard error:\n" + ReadAll(m_errPath);
      Kill();
      return false;
    }
    return true;
  }

  ~ServeProcess() { Kill(); }

  // Ends it with SIGTERM; its wait status, -1 when it did not end in time.
  int Stop() {
    if (m_pid <= 0) return -1;
    ::kill(m_pid, SIGTERM);
    const int status = WaitForEnd(m_pid);
    m_pid = -1;
    return status;
  }

  bool Running() const { return m_pid > 0 && !HasEnded(m_pid); }
  pid_t Pid() const { return m_pid; }
  int Port() const { return m_port; }
  std::string Log() const { return ReadAll(m_errPath); }
  const std::string& Failure() const { return m_failure; }

 private:
  void Kill() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }

  pid_t m_pid = -1;
  int m_port = 0;
  std::string m_errPath, m_failure;
};
