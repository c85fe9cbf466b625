// Command-line parsing for vocari-dict: positional arguments, flags and
// options with a value, as each command declares them.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct CommandSpec {
  std::string name;
  std::string usage;    // the synopsis line after "vocari-dict "
  std::string summary;  // what the command does, for --help
  std::size_t positionals = 0;
  std::set<std::string> flags;    // e.g. "--json"
  std::set<std::string> options;  // take a value, e.g. "--encoding"
  std::string details;            // the options explained, for --help
};

struct ParsedArgs {
  std::vector<std::string> positionals;
  std::set<std::string> flags;
  std::map<std::string, std::string> options;
  bool help = false;

  bool Has(const std::string& flag) const { return flags.count(flag) > 0; }
  std::optional<std::string> Option(const std::string& name) const;
};

// Parses the arguments after the command name. "--name=value" and
// "--name value" both work; "--" ends the options. nullopt with `error` set
// on bad usage.
std::optional<ParsedArgs> ParseArgs(const CommandSpec& spec, const std::vector<std::string>& args,
                                     std::string& error);

// Whole decimal numbers only, within the range of a 32-bit row.
std::optional<long long> ParseNumber(const std::string& text, long long min, long long max);
