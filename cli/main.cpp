// vocari-dict: looking words up in dictionary files from a terminal.
//
//   vocari-dict info    DICT [--json]
//   vocari-dict words   DICT [--from N] [--count K]
//   vocari-dict find    DICT TEXT [--start N] [--wrap]
//   vocari-dict article DICT ROW
//   vocari-dict lookup  DICT TEXT [--json]
//
// Output is UTF-8 with LF line breaks. Exit status: 0 done, 1 nothing found,
// 2 bad usage or a file that does not open.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"

namespace {

void PrintOverview(std::FILE* to) {
  std::fprintf(to, "usage: vocari-dict COMMAND [ARGS] [--encoding CP]\n\ncommands:\n");
  for (const Command& command : Commands()) {
    const std::string& summary = command.spec.summary;
    const std::string firstLine = summary.substr(0, summary.find('\n'));
    std::fprintf(to, "  %-8s %s\n", command.spec.name.c_str(), firstLine.c_str());
  }
  std::fprintf(to, "\n'vocari-dict COMMAND --help' tells more of each.\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  if (argc < 2) {
    PrintOverview(stderr);
    return 2;
  }
  const std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    PrintOverview(stdout);
    return 0;
  }
  for (const Command& command : Commands()) {
    if (command.spec.name == name) return RunCommand(command, std::vector<std::string>(argv + 2, argv + argc));
  }
  std::fprintf(stderr, "vocari-dict: unknown command '%s'\n\n", name.c_str());
  PrintOverview(stderr);
  return 2;
}
