// vocari-dict: looking words up in dictionary files from a terminal,
// verifying, exporting and building them. The commands, their arguments and
// options are declared once, in Commands(); the overview below and each
// command's --help are made from that table.
//
// Output is UTF-8 with LF line breaks. The exit statuses are in commands.h.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"

namespace {

// Every command's synopsis, with the first line of what it does.
void PrintOverview(std::FILE* to) {
  std::string text = "usage: vocari-dict COMMAND [ARGS] [--encoding CP]\n\ncommands:\n";
  for (const Command& command : Commands()) {
    const std::string& summary = command.usage.summary;
    text += SynopsisLines("  vocari-dict ", command.usage) + "      " +
            summary.substr(0, summary.find('\n')) + "\n";
  }
  text += "\n'vocari-dict COMMAND --help' tells more of each.\n";
  if (to == stdout) {
    WriteOut(text);
  } else {
    std::fputs(text.c_str(), to);
  }
}

// A standard stream the caller closed gets a stand-in, so that no file the
// command opens takes its number (a dictionary opened as descriptor 1 would
// receive the output). Standard output's stand-in is /dev/null opened for
// reading: writes to it still fail, with EBADF, as they would have.
void StandInForClosedStreams() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    const int standIn = ::open("/dev/null", fd == STDERR_FILENO ? O_WRONLY : O_RDONLY);
    if (standIn >= 0 && standIn != fd) {
      ::dup2(standIn, fd);
      ::close(standIn);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  StandInForClosedStreams();
  // A closed pipe shows as EPIPE on the write, which ends the command
  // quietly (FinishOutput), and a command that writes files can remove its
  // temporary ones first instead of being killed in the middle.
  std::signal(SIGPIPE, SIG_IGN);
  if (argc < 2) {
    PrintOverview(stderr);
    return kExitFailed;
  }
  const std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    PrintOverview(stdout);
    return FinishOutput(kExitOk);
  }
  for (const Command& command : Commands()) {
    if (command.usage.name == name)
      return RunCommand(command, std::vector<std::string>(argv + 2, argv + argc));
  }
  std::fprintf(stderr, "vocari-dict: unknown command '%s'\n\n", name.c_str());
  PrintOverview(stderr);
  return kExitFailed;
}
