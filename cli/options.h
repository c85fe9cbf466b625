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
