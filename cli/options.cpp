#include "cli/options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

std::optional<std::string> ParsedArgs::Option(const std::string& name) const {
  const auto it = options.find(name);
  if (it == options.end()) return std::nullopt;
  return it->second;
}

namespace {

// The option `name` stands for, the common --encoding included; none when
// the command has no such option.
const CommandOption* FindOption(const CommandUsage& usage, const std::string& name) {
  if (name == EncodingOption().name) return &EncodingOption();
  for (const CommandOption& option : usage.options)
    if (option.name == name || (!option.alias.empty() && option.alias == name)) return &option;
  return nullptr;
}

// "--from N", "-o, --output OUT": the option as --help names it.
std::string HelpLabel(const CommandOption& option) {
  std::string label = option.name;
  if (!option.alias.empty()) label += ", " + option.alias;
  if (!option.value.empty()) label += " " + option.value;
  return label;
}

// The synopsis word by word: the name, each argument, each option with its
// value ("[--from N]").
std::vector<std::string> SynopsisWords(const CommandUsage& usage) {
  std::vector<std::string> words = {usage.name};
  words.insert(words.end(), usage.arguments.begin(), usage.arguments.end());
  for (const CommandOption& option : usage.options) {
    const std::string shown = option.value.empty() ? option.name : option.name + " " + option.value;
    words.push_back(option.required ? shown : "[" + shown + "]");
  }
  return words;
}

// Where the explanations begin in --help; a longer label has its line to
// itself.
constexpr std::size_t kHelpIndent = 2;
constexpr std::size_t kLongestLabelBeside = 20;

}  // namespace

const CommandOption& EncodingOption() {
  static const CommandOption option = {
      .name = "--encoding",
      .value = "CP",
      .help =
          "code page of the dictionary's text: windows-1251, cp1251 or 1251, or auto\n"
          "to find each dictionary's from its text (default: the one the viewer\n"
          "remembers for the file, else the locale's, from LC_ALL, LC_CTYPE or LANG)"};
  return option;
}

const CommandOption& WriteEncodingOption() {
  static const CommandOption option = {.name = "--encoding",
                                       .value = "CP",
                                       .help =
                                           "code page to write the text in: windows-1251, cp1251 or 1251\n"
                                           "(default: the locale's, from LC_ALL, LC_CTYPE or LANG)"};
  return option;
}

const CommandOption& EncodingOptionFor(const CommandUsage& usage) {
  return usage.readsDictionaries ? EncodingOption() : WriteEncodingOption();
}

const CommandOption& JobsOption() {
  static const CommandOption option = {
      .name = "--jobs",
      .value = "N",
      .help =
          "read the pages on N threads (default: one per core); the output is the same\n"
          "for any N"};
  return option;
}

std::optional<unsigned> JobsValue(const ParsedArgs& args, std::string& error) {
  const std::optional<long long> jobs = NumberOption(args, JobsOption().name, 0, 1, kMaxJobs, error);
  if (!jobs) return std::nullopt;
  return static_cast<unsigned>(*jobs);
}

std::string Synopsis(const CommandUsage& usage) {
  std::string text;
  for (const std::string& word : SynopsisWords(usage)) text += (text.empty() ? "" : " ") + word;
  return text;
}

std::string SynopsisLines(const std::string& lead, const CommandUsage& usage) {
  const std::vector<std::string> words = SynopsisWords(usage);
  const std::string indent(lead.size() + usage.name.size() + 1, ' ');
  std::string text = lead + words[0];
  std::size_t lineStart = 0;
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (text.size() - lineStart + 1 + words[i].size() > kUsageWidth) {
      lineStart = text.size() + 1;
      text += "\n" + indent + words[i];
    } else {
      text += " " + words[i];
    }
  }
  return text + "\n";
}

std::string HelpText(const CommandUsage& usage) {
  std::vector<const CommandOption*> options;
  for (const CommandOption& option : usage.options) options.push_back(&option);
  options.push_back(&EncodingOptionFor(usage));
  std::size_t widest = 0;
  for (const CommandOption* option : options) {
    const std::size_t width = HelpLabel(*option).size();
    if (width <= kLongestLabelBeside) widest = std::max(widest, width);
  }
  const std::string indent(kHelpIndent + widest + 2, ' ');
  std::string text = SynopsisLines("usage: vocari-dict ", usage) + "\n" + usage.summary + "\n\n";
  for (const CommandOption* option : options) {
    const std::string label = std::string(kHelpIndent, ' ') + HelpLabel(*option);
    std::string help = option->help;
    for (std::size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + 1))
      help.insert(at + 1, indent);
    if (label.size() + 2 <= indent.size()) {
      text += label + std::string(indent.size() - label.size(), ' ') + help + "\n";
    } else {
      text += label + "\n" + indent + help + "\n";
    }
  }
  if (!usage.notes.empty()) text += "\n" + usage.notes + "\n";
  return text;
}

std::optional<ParsedArgs> ParseArgs(const CommandUsage& usage, const std::vector<std::string>& args,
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
    const CommandOption* option = FindOption(usage, name);
    if (option == nullptr) {
      error = "unknown option " + name;
      return std::nullopt;
    }
    if (option->value.empty()) {
      if (value) {
        error = name + " takes no value";
        return std::nullopt;
      }
      parsed.flags.insert(option->name);
    } else {
      if (!value) {
        if (i + 1 >= args.size()) {
          error = name + " needs a value";
          return std::nullopt;
        }
        value = args[++i];
      }
      parsed.options[option->name] = *value;
    }
  }
  const std::size_t wanted = usage.arguments.size();
  // An argument named "...": one or more of it (the others take one each).
  const bool repeated = std::any_of(usage.arguments.begin(), usage.arguments.end(),
                                    [](const std::string& argument) { return argument.ends_with("..."); });
  const std::size_t given = parsed.positionals.size();
  if (!parsed.help && (repeated ? given < wanted : given != wanted)) {
    error = given < wanted ? "missing arguments" : "too many arguments";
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
