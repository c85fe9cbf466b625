// vocari-dict's command lines: the parser over a command's usage, and the
// synopsis and help made from the same table.
#include "cli/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/commands.h"

namespace {

CommandUsage Sample() {
  return {
      .name = "sample",
      .arguments = {"DICT", "TEXT"},
      .options = {{.name = "--json", .help = "one object"},
                  {.name = "-o", .alias = "--output", .value = "OUT", .required = true, .help = "the file"},
                  {.name = "--from", .value = "N", .help = "first row\nsecond line"}},
      .summary = "Does a sample thing.\nAnd more.",
      .notes = "A note."};
}

TEST(CommandLineTest, ParsesByTheCommandsUsage) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> positionals;
    std::vector<std::string> flags;
    std::vector<std::pair<std::string, std::string>> options;  // as the command asks for them
  } cases[] = {
      {"arguments only", {"a", "b"}, {"a", "b"}, {}, {}},
      {"a flag anywhere", {"--json", "a", "b"}, {"a", "b"}, {"--json"}, {}},
      {"a value after the name", {"a", "--from", "3", "b"}, {"a", "b"}, {}, {{"--from", "3"}}},
      {"a value after =", {"a", "b", "--from=3"}, {"a", "b"}, {}, {{"--from", "3"}}},
      {"an alias stands for the name", {"a", "b", "--output", "x"}, {"a", "b"}, {}, {{"-o", "x"}}},
      {"the last of name and alias counts",
       {"a", "b", "-o", "x", "--output=y"},
       {"a", "b"},
       {},
       {{"-o", "y"}}},
      {"the encoding every command takes",
       {"a", "b", "--encoding", "1251"},
       {"a", "b"},
       {},
       {{"--encoding", "1251"}}},
      {"a negative number is an argument", {"-1", "b"}, {"-1", "b"}, {}, {}},
      {"-- ends the options", {"a", "--", "--json"}, {"a", "--json"}, {}, {}},
      {"a lone dash is an argument", {"-", "b"}, {"-", "b"}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const std::optional<ParsedArgs> parsed = ParseArgs(Sample(), c.args, error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(parsed->positionals, c.positionals);
    EXPECT_EQ(std::vector<std::string>(parsed->flags.begin(), parsed->flags.end()), c.flags);
    using Options = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(Options(parsed->options.begin(), parsed->options.end()), c.options);
    EXPECT_FALSE(parsed->Option("--output"));
    EXPECT_FALSE(parsed->help);
  }
}

// An argument named "NAME..." takes one or more, last or not (lookup's
// "DICT|FOLDER... TEXT"); the others still count.
TEST(CommandLineTest, ARepeatedArgumentTakesOneOrMore) {
  const CommandUsage last{
      .name = "many", .arguments = {"PATTERN", "DICT..."}, .options = {{.name = "--json"}}};
  const CommandUsage first{.name = "many", .arguments = {"DICT...", "TEXT"}, .options = {{.name = "--json"}}};
  const struct {
    const CommandUsage& usage;
    std::vector<std::string> args;
    std::size_t positionals;  // 0: refused as missing arguments
  } cases[] = {
      {last, {"p"}, 0},
      {last, {}, 0},
      {last, {"p", "a"}, 2},
      {last, {"p", "a", "--json", "b", "c"}, 4},
      {first, {"d"}, 0},
      {first, {"d", "t"}, 2},
      {first, {"d", "--json", "e", "t"}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.usage.arguments[0] << ", " << c.args.size() << " arguments");
    std::string error;
    const std::optional<ParsedArgs> parsed = ParseArgs(c.usage, c.args, error);
    if (c.positionals == 0) {
      EXPECT_FALSE(parsed);
      EXPECT_EQ(error, "missing arguments");
    } else {
      ASSERT_TRUE(parsed) << error;
      EXPECT_EQ(parsed->positionals.size(), c.positionals);
    }
  }
}

TEST(CommandLineTest, BadUsageSaysWhatIsWrong) {
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"a"}, "missing arguments"},
      {{"a", "b", "c"}, "too many arguments"},
      {{"a", "b", "--bogus"}, "unknown option --bogus"},
      {{"a", "b", "--json=yes"}, "--json takes no value"},
      {{"a", "b", "--from"}, "--from needs a value"},
      {{"a", "b", "--output"}, "--output needs a value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    std::string error;
    EXPECT_FALSE(ParseArgs(Sample(), c.args, error));
    EXPECT_EQ(error, c.error);
  }
  // --help asks for no arguments.
  std::string error;
  const std::optional<ParsedArgs> help = ParseArgs(Sample(), {"--help"}, error);
  ASSERT_TRUE(help) << error;
  EXPECT_TRUE(help->help);
}

TEST(CommandLineTest, TheSynopsisAndTheHelpComeFromTheUsage) {
  EXPECT_EQ(Synopsis(Sample()), "sample DICT TEXT [--json] -o OUT [--from N]");
  EXPECT_EQ(HelpText(Sample()),
            "usage: vocari-dict sample DICT TEXT [--json] -o OUT [--from N]\n"
            "\n"
            "Does a sample thing.\nAnd more.\n"
            "\n"
            "  --json            one object\n"
            "  -o, --output OUT  the file\n"
            "  --from N          first row\n"
            "                    second line\n"
            "  --encoding CP     code page of the dictionary's text: windows-1251, cp1251 or 1251, or auto\n"
            "                    to find each dictionary's from its text (default: the one the viewer\n"
            "                    remembers for the file, else the locale's, from LC_ALL, LC_CTYPE or LANG)\n"
            "\n"
            "A note.\n");
  // A command that writes a dictionary names the code page to write in.
  CommandUsage writes = Sample();
  writes.options.clear();
  writes.notes.clear();
  writes.readsDictionaries = false;
  EXPECT_EQ(HelpText(writes),
            "usage: vocari-dict sample DICT TEXT\n"
            "\n"
            "Does a sample thing.\nAnd more.\n"
            "\n"
            "  --encoding CP  code page to write the text in: windows-1251, cp1251 or 1251\n"
            "                 (default: the locale's, from LC_ALL, LC_CTYPE or LANG)\n");
  // A label too long to leave room beside it has its line to itself.
  CommandUsage wide = Sample();
  wide.options = {
      {.name = "--format", .value = "tsv|stardict|dictd", .required = true, .help = "the format"}};
  wide.notes.clear();
  EXPECT_EQ(HelpText(wide),
            "usage: vocari-dict sample DICT TEXT --format tsv|stardict|dictd\n"
            "\n"
            "Does a sample thing.\nAnd more.\n"
            "\n"
            "  --format tsv|stardict|dictd\n"
            "                 the format\n"
            "  --encoding CP  code page of the dictionary's text: windows-1251, cp1251 or 1251, or auto\n"
            "                 to find each dictionary's from its text (default: the one the viewer\n"
            "                 remembers for the file, else the locale's, from LC_ALL, LC_CTYPE or LANG)\n");
}

// A long synopsis is broken between its words, never inside an option, and
// its lines begin under the first argument.
TEST(CommandLineTest, ALongSynopsisIsBrokenBetweenWords) {
  CommandUsage usage = {.name = "long", .arguments = {"SOURCE"}, .summary = "Long."};
  for (int i = 0; i < 12; ++i)
    usage.options.push_back({.name = "--option" + std::to_string(i), .value = "VALUE", .help = "an option"});
  const std::string lines = SynopsisLines("usage: vocari-dict ", usage);
  const std::string indent(std::string("usage: vocari-dict long ").size(), ' ');
  std::string joined;
  std::size_t count = 0;
  for (std::size_t start = 0; start < lines.size(); ++count) {
    const std::size_t end = lines.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = lines.substr(start, end - start);
    EXPECT_LE(line.size(), kUsageWidth) << line;
    if (count > 0) {
      EXPECT_EQ(line.rfind(indent + "[--option", 0), 0u) << line;
      joined += ' ';
      joined += line.substr(indent.size());
    } else {
      joined = line.substr(std::string("usage: vocari-dict ").size());
    }
    start = end + 1;
  }
  EXPECT_GT(count, 1u);
  EXPECT_EQ(joined, Synopsis(usage));
}

// Every option a command takes is in its synopsis and its help, and the
// usage lines keep to their width.
TEST(CommandLineTest, EveryCommandsHelpNamesEachOfItsOptions) {
  for (const Command& command : Commands()) {
    SCOPED_TRACE(command.usage.name);
    const std::string help = HelpText(command.usage);
    const std::string synopsis = Synopsis(command.usage);
    EXPECT_EQ(help.rfind("usage: vocari-dict " + command.usage.name + " ", 0), 0u);
    EXPECT_NE(help.find("\n  --encoding CP "), std::string::npos);
    for (const CommandOption& option : command.usage.options) {
      SCOPED_TRACE(option.name);
      EXPECT_NE(synopsis.find(option.value.empty() ? option.name : option.name + " " + option.value),
                std::string::npos);
      EXPECT_NE(help.find("\n  " + option.name), std::string::npos);
      if (!option.alias.empty()) {
        EXPECT_NE(help.find(option.name + ", " + option.alias), std::string::npos);
      }
    }
    const std::string usageLines = SynopsisLines("usage: vocari-dict ", command.usage);
    for (std::size_t start = 0, end; (end = usageLines.find('\n', start)) != std::string::npos;
         start = end + 1)
      EXPECT_LE(end - start, kUsageWidth);
  }
}

}  // namespace
