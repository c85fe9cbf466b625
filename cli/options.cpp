#include "cli/options.h"

#include <cerrno>
#include <cstdlib>

std::optional<std::string> ParsedArgs::Option(const std::string& name) const {
  const auto it = options.find(name);
  if (it == options.end()) return std::nullopt;
  return it->second;
}

std::optional<ParsedArgs> ParseArgs(const CommandSpec& spec, const std::vector<std::string>& args,
                                    std::string& error) {
  ParsedArgs parsed;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-' || (arg[1] >= '0' && arg[1] <= '9')) {
      parsed.positionals.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      parsed.help = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> value;
    if (const std::size_t eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    if (spec.flags.count(name)) {
      if (value) {
        error = name + " takes no value";
        return std::nullopt;
      }
      parsed.flags.insert(name);
    } else if (spec.options.count(name)) {
      if (!value) {
        if (i + 1 >= args.size()) {
          error = name + " needs a value";
          return std::nullopt;
        }
        value = args[++i];
      }
      parsed.options[name] = *value;
    } else {
      error = "unknown option " + name;
      return std::nullopt;
    }
  }
  if (!parsed.help && parsed.positionals.size() != spec.positionals) {
    error = parsed.positionals.size() < spec.positionals ? "missing arguments" : "too many arguments";
    return std::nullopt;
  }
  return parsed;
}

std::optional<long long> ParseNumber(const std::string& text, long long min, long long max) {
  if (text.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end == nullptr || *end != '\0' || value < min || value > max) return std::nullopt;
  return value;
}

std::string RangeError(const std::string& what, long long min, long long max, const std::string& kind) {
  return what + " must be a " + kind + " from " + std::to_string(min) + " to " + std::to_string(max);
}

std::optional<long long> NumberOption(const ParsedArgs& args, const std::string& name, long long fallback,
                                      long long min, long long max, std::string& error,
                                      const std::string& kind) {
  const std::optional<std::string> text = args.Option(name);
  if (!text) return fallback;
  const std::optional<long long> value = ParseNumber(*text, min, max);
  if (!value) error = RangeError(name, min, max, kind) + " (not '" + *text + "')";
  return value;
}
