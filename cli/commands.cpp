#include "commands.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "dictionary.h"
#include "json.h"

namespace {

const char* kEncodingHelp =
    "  --encoding CP   code page of the dictionary's text: windows-1251, cp1251 or 1251\n"
    "                  (default: the locale's, from LC_ALL, LC_CTYPE or LANG)\n";

void PrintUsage(const Command& command, std::FILE* to, bool full) {
  std::fprintf(to, "usage: vocari-dict %s\n", command.spec.usage.c_str());
  if (!full) return;
  std::fprintf(to, "\n%s\n\n%s%s", command.spec.summary.c_str(), command.spec.details.c_str(), kEncodingHelp);
}

std::u16string Argument(const std::string& utf8) { return Utf8ToUtf16(utf8); }

// ---- info ----
int Info(Context& c) {
  CDictionary dictionary(c.codePage);
  const std::string& path = c.args.positionals[0];
  if (!OpenForCommand(dictionary, path)) return kExitBadFile;
  const std::string name = Utf16ToUtf8(dictionary.GetName());
  if (c.args.Has("--json")) {
    std::printf("{\"name\": %s, \"path\": %s, \"records\": %u, \"pages\": %zu, \"headwords\": %d, "
                "\"collation_table\": %s, \"count_table\": %s, \"code_page\": %s}\n",
                JsonString(name).c_str(), JsonString(path).c_str(), unsigned{dictionary.RecordCount()},
                dictionary.Pages().size(), dictionary.GetWordCount(), dictionary.HasCollationTable() ? "true" : "false",
                dictionary.HasCountTable() ? "true" : "false", JsonString(c.codePage.Name()).c_str());
    return kExitOk;
  }
  std::printf("name: %s\npath: %s\nrecords: %u\npages: %zu\nheadwords: %d\ncollation table: %s\n"
              "count table: %s\ncode page: %s\n",
              name.c_str(), path.c_str(), unsigned{dictionary.RecordCount()}, dictionary.Pages().size(),
              dictionary.GetWordCount(), dictionary.HasCollationTable() ? "yes" : "no",
              dictionary.HasCountTable() ? "yes" : "no", c.codePage.Name().c_str());
  return kExitOk;
}

// The headword of a row as UTF-8, empty when its page is missing.
std::string HeadwordText(CDictionary& dictionary, std::int32_t row) {
  const char* word = dictionary.LocateWord(row);
  return word ? Utf16ToUtf8(dictionary.GetCodePage().Decode(word)) : std::string();
}

// ---- words ----
int Words(Context& c) {
  const auto from = ParseNumber(c.args.Option("--from").value_or("0"), 0, INT32_MAX);
  const auto count = ParseNumber(c.args.Option("--count").value_or(std::to_string(INT32_MAX)), 0, INT32_MAX);
  if (!from || !count) {
    std::fprintf(stderr, "vocari-dict words: --from and --count take a number of 0 or more\n");
    return kExitUsage;
  }
  CDictionary dictionary(c.codePage);
  if (!OpenForCommand(dictionary, c.args.positionals[0])) return kExitBadFile;
  const long long end = std::min<long long>(dictionary.GetWordCount(), *from + *count);
  std::string out;
  for (long long row = *from; row < end; ++row) {
    out += HeadwordText(dictionary, static_cast<std::int32_t>(row));
    out += '\n';
    if (out.size() > (1 << 16)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return kExitOk;
}

// ---- find ----
int Find(Context& c) {
  const auto start = ParseNumber(c.args.Option("--start").value_or("0"), INT32_MIN, INT32_MAX);
  if (!start) {
    std::fprintf(stderr, "vocari-dict find: --start takes a row number\n");
    return kExitUsage;
  }
  CDictionary dictionary(c.codePage);
  if (!OpenForCommand(dictionary, c.args.positionals[0])) return kExitBadFile;
  const std::int32_t row =
      dictionary.FindWord(Argument(c.args.positionals[1]), static_cast<std::int32_t>(*start), c.args.Has("--wrap"));
  std::printf("%d\n", row);
  return kExitOk;
}

// ---- article ----
int Article(Context& c) {
  const auto row = ParseNumber(c.args.positionals[1], INT32_MIN, INT32_MAX);
  if (!row) {
    std::fprintf(stderr, "vocari-dict article: ROW must be a row number\n");
    return kExitUsage;
  }
  CDictionary dictionary(c.codePage);
  if (!OpenForCommand(dictionary, c.args.positionals[0])) return kExitBadFile;
  const auto article = dictionary.GetArticle(static_cast<std::int32_t>(*row));
  if (!article) {
    std::fprintf(stderr, "vocari-dict article: %s: no article for row %lld (%d headwords%s)\n",
                 c.args.positionals[0].c_str(), *row, dictionary.GetWordCount(),
                 *row >= 0 && *row < dictionary.GetWordCount() ? ", its page is damaged" : "");
    return kExitNotFound;
  }
  const std::string text = TerminalText(*article);
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (text.empty() || text.back() != '\n') std::fputc('\n', stdout);
  return kExitOk;
}

// ---- lookup ----
int Lookup(Context& c) {
  CDictionary dictionary(c.codePage);
  if (!OpenForCommand(dictionary, c.args.positionals[0])) return kExitBadFile;
  const std::string& typed = c.args.positionals[1];
  // What typing the text into the window shows: the word list's find from
  // the top, without wrapping. Emptying the entry field shows the first row,
  // since the search answers row 0 for an empty text.
  const std::int32_t row = dictionary.FindWord(Argument(typed), 0, false);
  const auto article = row >= 0 ? dictionary.GetArticle(row) : std::nullopt;
  const bool json = c.args.Has("--json");
  if (!article) {
    if (json) std::printf("{\"text\": %s, \"row\": -1}\n", JsonString(typed).c_str());
    std::fprintf(stderr, "vocari-dict lookup: no entry for \"%s\"\n", typed.c_str());
    return kExitNotFound;
  }
  const std::string headword = HeadwordText(dictionary, row);
  const std::string text = TerminalText(*article);
  if (json) {
    std::printf("{\"text\": %s, \"row\": %d, \"headword\": %s, \"article\": %s}\n", JsonString(typed).c_str(), row,
                JsonString(headword).c_str(), JsonString(text).c_str());
    return kExitOk;
  }
  std::printf("%s\n", headword.c_str());
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (text.empty() || text.back() != '\n') std::fputc('\n', stdout);
  return kExitOk;
}

}  // namespace

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {{"info", "info DICT [--json]", "Tells what a dictionary file holds.", 1, {"--json"}, {"--encoding"},
        "  --json          one JSON object instead of lines of text\n"},
       Info},
      {{"words", "words DICT [--from N] [--count K]", "Lists the headwords, one a line, in the dictionary's order.",
        1, {}, {"--encoding", "--from", "--count"},
        "  --from N        start at row N (the first row is 0)\n"
        "  --count K       list at most K headwords\n"},
       Words},
      {{"find", "find DICT TEXT [--start N] [--wrap]",
        "Prints the row the search gives for TEXT.\nThat is the start row when its headword begins with TEXT,\n"
        "otherwise the row where TEXT stands in the dictionary's order, or -1.",
        2, {"--wrap"}, {"--encoding", "--start"},
        "  --start N       the row the search starts from (default 0)\n"
        "  --wrap          search from the top when TEXT sorts before the start row\n"},
       Find},
      {{"article", "article DICT ROW", "Prints the article of a row.", 2, {}, {"--encoding"}, ""}, Article},
      {{"lookup", "lookup DICT TEXT [--json]",
        "Shows what typing TEXT into the window shows: the row found, its headword and its article.\n"
        "Exits with 1 when there is none.",
        2, {"--json"}, {"--encoding"},
        "  --json          one JSON object with text, row, headword and article\n"},
       Lookup},
      VerifyCommand(),
      ExportCommand(),
      BuildCommand(),
  };
  return commands;
}

int RunCommand(const Command& command, const std::vector<std::string>& args) {
  std::string error;
  std::optional<ParsedArgs> parsed = ParseArgs(command.spec, args, error);
  if (!parsed) {
    std::fprintf(stderr, "vocari-dict %s: %s\n", command.spec.name.c_str(), error.c_str());
    PrintUsage(command, stderr, false);
    return kExitUsage;
  }
  if (parsed->help) {
    PrintUsage(command, stdout, true);
    return kExitOk;
  }
  std::optional<CodePage> codePage = CodePage::FromEnvironment();
  if (const auto name = parsed->Option("--encoding")) {
    codePage = CodePage::FromName(*name);
    if (!codePage) {
      std::fprintf(stderr, "vocari-dict %s: unknown code page '%s' (try windows-1252, cp1251 or 1251)\n",
                   command.spec.name.c_str(), name->c_str());
      return kExitUsage;
    }
  }
  Context context{std::move(*parsed), *codePage};
  return command.run(context);
}

bool OpenForCommand(CDictionary& dictionary, const std::string& path) {
  if (dictionary.Open(path)) return true;
  std::fprintf(stderr, "vocari-dict: %s: %s\n", path.c_str(), dictionary.LastOpenErrorText().c_str());
  return false;
}

std::string TerminalText(const std::u16string& text) {
  const std::string utf8 = Utf16ToUtf8(text);
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] == '\r') {
      out += '\n';
      if (i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
    } else {
      out += utf8[i];
    }
  }
  return out;
}
