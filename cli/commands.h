// The commands of vocari-dict and what they share: opening the dictionary
// named on the command line in the chosen code page, writing to standard
// output, and reporting.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "dictionary/dictionary.h"
#include "platform/code_page.h"

// Exit statuses, named by what they report (the README gives them for each
// command):
//   kExitOk          done, and the answer is whole;
//   kExitIncomplete  done, but the answer falls short of what was asked:
//                    nothing found, or only the nearest entry; rows that lie
//                    on damaged pages, not read or left out; a file that
//                    verify finds damaged;
//   kExitFailed      not done: bad usage, a file that does not open, a
//                    source that cannot be read or built, an output or
//                    standard output that cannot be written, a code page
//                    iconv cannot convert;
//   kExitClosedPipe  standard output's reader has gone: the command ends
//                    quietly, with the status a shell shows for a program
//                    that SIGPIPE ended.
inline constexpr int kExitOk = 0;
inline constexpr int kExitIncomplete = 1;
inline constexpr int kExitFailed = 2;
inline constexpr int kExitClosedPipe = 128 + SIGPIPE;

struct Context {
  ParsedArgs args;
  CodePage codePage;
  const CommandUsage& usage;  // for the usage line of a bad value the command finds
};

struct Command {
  CommandUsage usage;
  std::function<int(Context&)> run;
};

const std::vector<Command>& Commands();

// The commands that live in files of their own.
Command VerifyCommand();
Command ExportCommand();
Command BuildCommand();
Command SearchCommand();
Command ServeCommand();

// Parses the arguments by the command's usage, handles --help and
// --encoding, runs the command and checks that its output reached standard
// output.
int RunCommand(const Command& command, const std::vector<std::string>& args);

// ---- standard output ----
// Commands write to standard output through these (or through stdio, which
// FinishOutput checks at the end). After the first failed write every
// further one is skipped and gives false, so a long listing stops there.
bool WriteOut(std::string_view text);
bool PrintOut(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool OutputFailed();
// Flushes standard output and turns a failed write into the exit status:
// a closed pipe ends quietly with kExitClosedPipe; any other failure is
// reported with the system's reason ("vocari-dict: cannot write the output:
// No space left on device") and gives kExitFailed. Otherwise `status`.
int FinishOutput(int status);

// Opens a dictionary for a command; on failure says why on stderr, in one
// line: "vocari-dict: PATH: REASON", or "vocari-dict COMMAND: PATH: REASON"
// when `command` is given.
//
// The dictionary is read in the code page --encoding names; without the
// option, in the one the viewer remembers for the file (its Encoding choice,
// kept in its profile, see RememberedCodePage), else in the locale's, which
// the dictionary was made with. So several dictionaries of different code
// pages can be read together.
//
// With --encoding auto the code page is found from the dictionary's text
// after the open (DetectCodePage), and a line on stderr says which:
// "vocari-dict: PATH: detected windows-1251 (Cyrillic)"; when none is
// found, why and what is read instead, the remembered code page or the
// locale's.
//
// `checks` as CDictionary::Open takes it; a command that opens with
// Deferred calls FinishOpenForCommand once its walk is over.
bool OpenForCommand(CDictionary& dictionary, const std::string& path, const char* command = nullptr,
                    CDictionary::PageChecks checks = CDictionary::PageChecks::AtOpen);
// After OpenForCommand with Deferred: the checks the open left
// (CDictionary::FinishPageChecks); false, with the reason on stderr as
// OpenForCommand gives it, when the open would have failed.
bool FinishOpenForCommand(CDictionary& dictionary, const std::string& path, const char* command);

// "auto" in any letter case: the --encoding that finds each dictionary's
// code page.
bool IsAutoEncoding(std::string_view name);

// The code page the viewer remembers for the dictionary at `path`: the
// Encoding entry of its profile (the user's vocari.conf of Kelvo, see
// IniProfile::UserProfilePath) under the path it knows the file by. That is
// the real path of the file's folder (links resolved, as the viewer's
// program folder is) with the file's own name, or else the real path of the
// file itself (a link to a file of the viewer's folder). None when the
// profile cannot be read, names no code page for the file, or names a
// number that is no code page there is. The profile is read once a run.
std::optional<CodePage> RememberedCodePage(const std::string& path);

// The dictionary files the arguments stand for, in order: a file as it is,
// a folder for the dictionaries the viewer finds in it, its *.pdb files
// whose header says VOCA, in byte order of their names (another program's
// .pdb files are no error there). A folder that holds none is said on
// stderr, under the command's name, and adds nothing.
std::vector<std::string> DictionaryPaths(const std::vector<std::string>& arguments, const CodePage& codePage,
                                         const char* command);

// ---- rows on damaged pages ----
// Rows that a command could not read because their page is missing (it
// fails its CRC or does not decompress) or holds fewer entries than its
// count, gathered and told compactly.
class DamagedRows {
 public:
  // Rows first to last of page `page`.
  void Add(std::int32_t first, std::int32_t last, std::int32_t page);
  // The rows of page k that cannot be read, if any.
  void AddPage(CDictionary& dictionary, std::int32_t k);
  bool Empty() const { return m_ranges.empty(); }
  std::vector<std::int32_t> Pages() const;
  // "row 7 lies on a damaged page (page 2)", "rows 120-245 lie on a damaged
  // page (page 3)", "rows 3-5 and 9-12 lie on damaged pages (pages 1 and 3)";
  // at most eight ranges of each are named, the others counted.
  std::string Text() const;

 private:
  struct Range {
    std::int32_t first, last;
  };
  std::vector<Range> m_ranges;
  std::vector<std::int32_t> m_pages;
};
