// The viewer's command line: `vocari [--] [WORD...]` or `vocari [--] FILE.pdb`.
// The words, joined by spaces, are what the window looks up as if typed
// into its entry field; a lone argument that names an existing file ending
// in .pdb is a dictionary to open instead.
#pragma once

#include <functional>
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
  // The dictionary file to open, as given (any bytes); empty for none.
  std::string file;
};

// Whether a name ends in ".pdb", in any letter case.
bool HasDictionarySuffix(const std::string& name);

// `arguments` after the program's name, as the toolkit left them. "--help"
// and "-h" ask for the usage; "--" ends the options, so that a word may
// begin with '-'; any other argument that begins with '-' (before "--") is
// an unknown option. When exactly one argument is left and it ends in .pdb
// (any case) and `isFile` says it names a regular file, it is the file to
// open, whatever its bytes; with more arguments every one is a word. A word
// that is not UTF-8 is refused.
ViewerCommandLine ParseViewerCommandLine(const std::vector<std::string>& arguments,
                                         const std::function<bool(const std::string&)>& isFile);

// True when the arguments after the program's name ask for the usage and
// for nothing the toolkit must see first: "--help" or "-h" before any "--",
// and no other argument there that begins with '-' (a toolkit option such as
// "-platform", or a bad one, which the full parse reports). The usage is
// then printed before the toolkit starts, so that it needs no display.
bool AsksOnlyForUsage(const std::vector<std::string>& arguments);

extern const char kViewerUsage[];
