// The viewer's command line: `vocari [--] [WORD...]`. The words, joined by
// spaces, are what the window looks up as if typed into its entry field.
#pragma once

#include <string>
#include <vector>

// The entry field holds at most this many UTF-16 units, typed or handed in.
inline constexpr int kEntryFieldLimit = 64;

struct ViewerCommandLine {
  bool help = false;
  // Bad usage, said as the message on stderr gives it; empty when good.
  std::string error;
  // UTF-8: each run of white space or control characters made one space,
  // none at either end, cut to the entry field's limit. Empty for none.
  std::string word;
};

// `arguments` after the program's name, as the toolkit left them. "--help"
// and "-h" ask for the usage; "--" ends the options, so that a word may
// begin with '-'; any other argument that begins with '-' (before "--") is
// an unknown option. A word that is not UTF-8 is refused.
ViewerCommandLine ParseViewerCommandLine(const std::vector<std::string>& arguments);

extern const char kViewerUsage[];
