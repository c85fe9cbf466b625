// The commands of vocari-dict and what they share: opening the dictionary
// named on the command line in the chosen code page, and reporting.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "code_page.h"
#include "options.h"

class CDictionary;

inline constexpr int kExitOk = 0;
inline constexpr int kExitNotFound = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitBadFile = 2;

struct Context {
  ParsedArgs args;
  CodePage codePage;
};

struct Command {
  CommandSpec spec;
  std::function<int(Context&)> run;
};

const std::vector<Command>& Commands();

// The commands that live in files of their own.
Command VerifyCommand();
Command ExportCommand();
Command BuildCommand();

// Parses the arguments, handles --help and --encoding, runs the command.
int RunCommand(const Command& command, const std::vector<std::string>& args);

// Opens a dictionary for a command; on failure says why on stderr.
bool OpenForCommand(CDictionary& dictionary, const std::string& path);

// Text for the terminal: UTF-8, CR LF and lone CR made LF.
std::string TerminalText(const std::u16string& text);
