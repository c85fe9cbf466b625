// Command-line parsing for vocari-dict and the usage each command shows:
// every command declares its arguments and options once, in a
// CommandUsage, and both the parser and the help texts read it.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// One option of a command.
struct CommandOption {
  std::string name{};   // "--from"; the name the command asks ParsedArgs for
  std::string alias{};  // another name for the same option ("--output" beside "-o"), or empty
  // What the option takes, as the usage names it ("N", "tsv|stardict|dictd");
  // empty for a flag, which takes nothing.
  std::string value{};
  // Shown without brackets in the synopsis: the command cannot do without
  // it (and says so when it is missing).
  bool required = false;
  // For --help: what the option does, one line or more.
  std::string help{};
};

// A command's arguments and options, and what --help tells of it.
struct CommandUsage {
  std::string name{};  // "words"
  // As the synopsis names them; one "NAME..." among them takes one or more.
  std::vector<std::string> arguments{};
  std::vector<CommandOption> options{};  // besides --encoding, which every command takes
  std::string summary{};                 // what the command does; its first line is its line in the overview
  std::string notes{};                   // for --help, after the options; may be empty
  // The command reads dictionaries, so that --encoding auto can find their
  // code pages; false for one that writes a dictionary (build).
  bool readsDictionaries = true;
};

// The option every command takes: the code page of the dictionary's text,
// or auto. Its help for a command that reads dictionaries, and for one that
// writes one (which takes no auto); the same option to the parser.
const CommandOption& EncodingOption();
const CommandOption& WriteEncodingOption();
const CommandOption& EncodingOptionFor(const CommandUsage& usage);

// The threads of the commands that walk every page (search, verify,
// export): --jobs N, from 1 to kMaxJobs.
inline constexpr long long kMaxJobs = 1024;
const CommandOption& JobsOption();

// The synopsis after "vocari-dict ": the name, the arguments and every option
// but --encoding, "words DICT [--from N] [--count K]".
std::string Synopsis(const CommandUsage& usage);
// `lead` and the synopsis, broken between its words where a line would pass
// kUsageWidth, the lines after the first indented to begin under the first
// argument. Ends with LF.
std::string SynopsisLines(const std::string& lead, const CommandUsage& usage);
// The longest usage line, as wide as the longest lines of the help texts.
inline constexpr std::size_t kUsageWidth = 100;
// What --help prints: the usage line, the summary, each option with what
// it does (--encoding last) and the notes.
std::string HelpText(const CommandUsage& usage);

struct ParsedArgs {
  std::vector<std::string> positionals;
  std::set<std::string> flags;
  std::map<std::string, std::string> options;
  bool help = false;

  bool Has(const std::string& flag) const { return flags.count(flag) > 0; }
  std::optional<std::string> Option(const std::string& name) const;
};

// Parses the arguments after the command name by its usage. "--name=value"
// and "--name value" both work, an option's alias stands for its name (the
// value is kept under the name), and "--" ends the options. nullopt with
// `error` set on bad usage.
std::optional<ParsedArgs> ParseArgs(const CommandUsage& usage, const std::vector<std::string>& args,
                                    std::string& error);

// Whole decimal numbers only, from min to max.
std::optional<long long> ParseNumber(const std::string& text, long long min, long long max);

// What a bad number says: "--page-size must be a number from 16 to 32000".
// `what` names the option or the argument, `kind` what it counts ("number",
// "row number").
std::string RangeError(const std::string& what, long long min, long long max,
                       const std::string& kind = "number");

// The value of the number option `name`, `fallback` when it is not given;
// none, with `error` set by RangeError, when it is no whole number from min
// to max.
std::optional<long long> NumberOption(const ParsedArgs& args, const std::string& name, long long fallback,
                                      long long min, long long max, std::string& error,
                                      const std::string& kind = "number");

// The value of JobsOption: 0 (one per core) when it is not given; none,
// with `error` set by RangeError, when it is no number from 1 to kMaxJobs.
std::optional<unsigned> JobsValue(const ParsedArgs& args, std::string& error);
