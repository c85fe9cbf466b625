#include "cli/commands.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "cli/export_formats.h"
#include "cli/json.h"
#include "cli/text.h"
#include "dictionary/code_page_detect.h"
#include "dictionary/dictionary.h"
#include "dictionary/page_walk.h"
#include "settings/ini_profile.h"

namespace {

// The first failed write to standard output, 0 while none has failed.
int g_outputError = 0;

// The command was given --encoding with a code page: it decides for every
// dictionary.
bool g_encodingGiven = false;
// The command was given --encoding auto: each dictionary's code page is
// found from its text at the open.
bool g_encodingAuto = false;
// The viewer's profile, read when a dictionary first needs it.
std::optional<IniProfile> g_profile;

void NoteOutputError(int error) {
  if (g_outputError == 0) g_outputError = error != 0 ? error : EIO;
}

// The usage line alone, or with `full` the whole of --help.
void PrintUsage(const CommandUsage& usage, std::FILE* to, bool full) {
  const std::string text = full ? HelpText(usage) : SynopsisLines("usage: vocari-dict ", usage);
  if (to == stdout) {
    WriteOut(text);
  } else {
    std::fputs(text.c_str(), to);
  }
}

// "3", "3-5"
std::string RangeText(std::int32_t first, std::int32_t last) {
  return first == last ? std::to_string(first) : std::to_string(first) + "-" + std::to_string(last);
}

// "a", "a and b", "a, b and c"; past `shown` items, "a, b and 7 more".
std::string ListText(const std::vector<std::string>& items, std::size_t shown = 8) {
  std::string out;
  const std::size_t n = std::min(items.size(), shown);
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out += i + 1 == n && n == items.size() ? " and " : ", ";
    out += items[i];
  }
  if (n < items.size()) out += " and " + std::to_string(items.size() - n) + " more";
  return out;
}

// The headword of a row as UTF-8, empty when its page is missing.
std::string HeadwordText(CDictionary& dictionary, std::int32_t row) {
  const char* word = dictionary.LocateWord(row);
  return word ? Utf16ToUtf8(dictionary.GetCodePage().Decode(word)) : std::string();
}

// The page that holds a row, which must be a headword.
std::int32_t PageOfRow(const CDictionary& dictionary, std::int32_t row) {
  const std::vector<DictPage>& pages = dictionary.Pages();
  const auto it = std::upper_bound(pages.begin(), pages.end(), row,
                                   [](std::int32_t r, const DictPage& page) { return r < page.cumulative; });
  return static_cast<std::int32_t>(it - pages.begin());
}

// ---- what a search found ----

// How the row a search gives stands to the typed text:
//   prefix   its headword begins with the text under the dictionary's
//            comparison (the empty text begins every headword);
//   nearest  no headword at the search's start begins with the text, and
//            this is the first one that sorts after it: where the text would
//            stand;
//   none     no row (-1), a row whose page is damaged, or the row the window
//            falls back to when nothing fits: row 0 when every headword
//            sorts before the text, the start row when the text is too long
//            for the search's 64-byte key.
enum class Match { Prefix, Nearest, None };

const char* MatchName(Match match) {
  return match == Match::Prefix ? "prefix" : match == Match::Nearest ? "nearest" : "none";
}

struct SearchAnswer {
  std::int32_t row = -1;
  const char* headword =
      nullptr;  // in the dictionary's code page; none when there is no row or it is damaged
  Match match = Match::None;
  bool keyTooLong = false;  // the text gave no search key
  DamagedRows damaged;      // damaged pages the answer depends on
};

// What FindWord's `row` for `text` from `start` is. The answer depends on the
// start row's page, on the page where the text stands by the page index's
// first words (the last whose first word sorts before it) and, unless the
// row found lies in that page, on the page after it: when any of these is
// damaged, the right row may be among the rows it lost.
SearchAnswer Answer(CDictionary& dictionary, const std::u16string& text, std::int32_t start,
                    std::int32_t row) {
  SearchAnswer answer;
  answer.row = row;
  char key[65];
  const int keyLength = dictionary.GetCodePage().FromUtf16(text.data(), text.size(), key, 64);
  key[keyLength] = '\0';
  answer.keyTooLong = !text.empty() && keyLength == 0;
  answer.headword = row >= 0 ? dictionary.LocateWord(row) : nullptr;
  if (answer.headword != nullptr && !answer.keyTooLong) {
    if (dictionary.CompareWordsN(key, answer.headword, std::strlen(key)) == 0) {
      answer.match = Match::Prefix;
    } else if (dictionary.CompareWords(key, answer.headword) < 0) {
      answer.match = Match::Nearest;
    }
  }
  if (text.empty() || answer.keyTooLong) return answer;

  const std::int32_t words = dictionary.GetWordCount();
  if (start >= 0 && start < words && dictionary.LocateWord(start) == nullptr)
    answer.damaged.AddPage(dictionary, PageOfRow(dictionary, start));
  // The start row's headword begins with the text: nothing else was looked at.
  if (answer.match == Match::Prefix && row == start) return answer;
  const std::vector<DictPage>& pages = dictionary.Pages();
  const auto pageCount = static_cast<std::int32_t>(pages.size());
  std::int32_t p = 0;
  while (p < pageCount && dictionary.CompareWords(key, pages[static_cast<std::size_t>(p)].firstWord) > 0) ++p;
  --p;
  const std::int32_t rowPage = row >= 0 && row < words ? PageOfRow(dictionary, row) : -1;
  if (answer.match != Match::None) {
    // Found beyond page p: page p (unless the text sorts with the next
    // page's first word, which then is the answer) and every page between
    // may hold an earlier answer.
    if (rowPage > p) {
      const bool beforeNext =
          p + 1 >= pageCount ||
          dictionary.CompareWords(key, pages[static_cast<std::size_t>(p) + 1].firstWord) < 0;
      if (p >= 0 && beforeNext) answer.damaged.AddPage(dictionary, p);
      for (std::int32_t k = p + 1; k < rowPage; ++k) answer.damaged.AddPage(dictionary, k);
    }
  } else {
    // Nothing fits: a damaged page around the text's place may be why.
    if (p >= 0) answer.damaged.AddPage(dictionary, p);
    if (p + 1 < pageCount) answer.damaged.AddPage(dictionary, p + 1);
    if (rowPage >= 0) answer.damaged.AddPage(dictionary, rowPage);
  }
  return answer;
}

// ---- info ----
int Info(Context& c) {
  CDictionary dictionary(c.codePage);
  const std::string& path = c.args.positionals[0];
  if (!OpenForCommand(dictionary, path)) return kExitFailed;
  const std::string name = Utf16ToUtf8(dictionary.GetName());
  if (c.args.Has("--json")) {
    Json info;
    info["name"] = name;
    info["path"] = path;
    info["records"] = dictionary.RecordCount();
    info["pages"] = dictionary.Pages().size();
    info["headwords"] = dictionary.GetWordCount();
    info["collation_table"] = dictionary.HasCollationTable();
    info["count_table"] = dictionary.HasCountTable();
    info["code_page"] = dictionary.GetCodePage().Name();
    WriteOut(JsonLine(info));
    return kExitOk;
  }
  PrintOut(
      "name: %s\npath: %s\nrecords: %u\npages: %zu\nheadwords: %d\ncollation table: %s\n"
      "count table: %s\ncode page: %s\n",
      name.c_str(), path.c_str(), unsigned{dictionary.RecordCount()}, dictionary.Pages().size(),
      dictionary.GetWordCount(), dictionary.HasCollationTable() ? "yes" : "no",
      dictionary.HasCountTable() ? "yes" : "no", dictionary.GetCodePage().Name().c_str());
  return kExitOk;
}

// ---- words ----
// A row of a damaged page gives an empty line, so that line n of the output
// stays row FROM + n - 1; stderr names those rows.
int Words(Context& c) {
  std::string error;
  const auto from = NumberOption(c.args, "--from", 0, 0, INT32_MAX, error, "row number");
  const auto count = NumberOption(c.args, "--count", INT32_MAX, 0, INT32_MAX, error);
  if (!from || !count) {
    std::fprintf(stderr, "vocari-dict words: %s\n", error.c_str());
    return kExitFailed;
  }
  CDictionary dictionary(c.codePage);
  const std::string& path = c.args.positionals[0];
  if (!OpenForCommand(dictionary, path)) return kExitFailed;
  const long long end = std::min<long long>(dictionary.GetWordCount(), *from + *count);
  const std::vector<DictPage>& pages = dictionary.Pages();
  DamagedRows damaged;
  std::size_t page = 0;
  std::string out;
  for (long long n = *from; n < end; ++n) {
    const auto row = static_cast<std::int32_t>(n);
    const char* word = dictionary.LocateWord(row);
    if (word != nullptr) {
      out += Utf16ToUtf8(dictionary.GetCodePage().Decode(word));
    } else {
      while (page + 1 < pages.size() && pages[page].cumulative <= row) ++page;
      damaged.Add(row, row, static_cast<std::int32_t>(page));
    }
    out += '\n';
    if (out.size() > (1 << 16)) {
      if (!WriteOut(out)) return kExitFailed;
      out.clear();
    }
  }
  WriteOut(out);
  if (!damaged.Empty()) {
    std::fprintf(stderr, "vocari-dict words: %s: %s\n", path.c_str(), damaged.Text().c_str());
    return kExitIncomplete;
  }
  return kExitOk;
}

// ---- find ----
int Find(Context& c) {
  std::string error;
  const auto start = NumberOption(c.args, "--start", 0, INT32_MIN, INT32_MAX, error, "row number");
  if (!start) {
    std::fprintf(stderr, "vocari-dict find: %s\n", error.c_str());
    return kExitFailed;
  }
  CDictionary dictionary(c.codePage);
  const std::string& path = c.args.positionals[0];
  if (!OpenForCommand(dictionary, path)) return kExitFailed;
  const std::u16string text = Utf8ToUtf16(c.args.positionals[1]);
  const auto from = static_cast<std::int32_t>(*start);
  const std::int32_t row = dictionary.FindWord(text, from, c.args.Has("--wrap"));
  PrintOut("%d\n", row);
  const SearchAnswer answer = Answer(dictionary, text, from, row);
  if (!answer.damaged.Empty()) {
    std::fprintf(stderr, "vocari-dict find: %s: %s; the row for %s may be among them\n", path.c_str(),
                 answer.damaged.Text().c_str(), Quoted(c.args.positionals[1]).c_str());
    return kExitIncomplete;
  }
  return kExitOk;
}

// ---- article ----
int Article(Context& c) {
  const auto row = ParseNumber(c.args.positionals[1], INT32_MIN, INT32_MAX);
  if (!row) {
    std::fprintf(stderr, "vocari-dict article: %s\n",
                 RangeError("ROW", INT32_MIN, INT32_MAX, "row number").c_str());
    return kExitFailed;
  }
  CDictionary dictionary(c.codePage);
  const std::string& path = c.args.positionals[0];
  if (!OpenForCommand(dictionary, path)) return kExitFailed;
  const std::int32_t n = static_cast<std::int32_t>(*row);
  const std::int32_t words = dictionary.GetWordCount();
  const auto article = dictionary.GetArticle(n);
  if (!article) {
    if (n >= 0 && n < words) {
      DamagedRows damaged;
      damaged.Add(n, n, PageOfRow(dictionary, n));
      std::fprintf(stderr, "vocari-dict article: %s: %s\n", path.c_str(), damaged.Text().c_str());
    } else {
      std::fprintf(stderr, "vocari-dict article: %s: no article for row %d: %s\n", path.c_str(), n,
                   words == 0 ? "the dictionary has no headwords"
                              : ("its rows are 0 to " + std::to_string(words - 1)).c_str());
    }
    return kExitIncomplete;
  }
  std::string text = NormalizeLineBreaks(Utf16ToUtf8(*article));
  if (text.empty() || text.back() != '\n') text += '\n';
  WriteOut(text);
  return kExitOk;
}

// ---- lookup ----
// The row the window shows for the typed text, and how it stands to the
// text (Match). stdout holds that row's headword and article whenever there
// is one to show, whatever the match; stderr says when it is not a prefix
// match. kExitOk only for a prefix match on readable pages.
//
// With several dictionaries (more than one DICT, or a FOLDER) each one's
// answer follows the others', in the order given: in plain text under a
// heading that names the dictionary and its file, in JSON as one object a
// line that names them too; stderr names the file in what it says. One DICT
// keeps the form it has always had, for the scripts that read it.
int LookupOne(CDictionary& dictionary, const std::string& path, const std::string& typed, bool json,
              bool several, bool first) {
  // What typing the text into the window shows: the word list's find from
  // the top, without wrapping. Emptying the entry field shows the first row,
  // since the search answers row 0 for an empty text.
  const std::u16string text = Utf8ToUtf16(typed);
  const std::int32_t row = dictionary.FindWord(text, 0, false);
  const SearchAnswer answer = Answer(dictionary, text, 0, row);
  const auto article = answer.headword != nullptr ? dictionary.GetArticle(row) : std::nullopt;
  const std::string headword = article ? HeadwordText(dictionary, row) : std::string();
  const std::string body = article ? NormalizeLineBreaks(Utf16ToUtf8(*article)) : std::string();
  const std::string name = Utf16ToUtf8(dictionary.GetName());

  if (json) {
    Json out;
    if (several) {
      out["path"] = path;
      out["dictionary"] = name;
    }
    out["text"] = typed;
    out["match"] = MatchName(answer.match);
    out["row"] = row;
    if (article) {
      out["headword"] = headword;
      out["article"] = body;
    }
    if (!answer.damaged.Empty()) out["damaged_pages"] = answer.damaged.Pages();
    WriteOut(JsonLine(out));
  } else {
    // A tab, a line break or a backslash in the name is escaped, so that the
    // heading stays one line.
    if (several)
      WriteOut(std::string(first ? "" : "\n") + "==> " + EscapeTsvField(name) + " (" + path + ") <==\n");
    if (article) WriteOut(headword + "\n" + body + (body.empty() || body.back() != '\n' ? "\n" : ""));
  }

  // "vocari-dict lookup: ", and the file's path when there are several.
  const std::string lead = "vocari-dict lookup: " + (several ? path + ": " : std::string());
  const std::string quoted = Quoted(typed);
  if (!answer.damaged.Empty()) {
    std::fprintf(stderr, "vocari-dict lookup: %s: %s; the entry for %s may be among them\n", path.c_str(),
                 answer.damaged.Text().c_str(), quoted.c_str());
  } else if (answer.match == Match::Nearest) {
    std::fprintf(stderr, "%sno headword begins with %s; shown is the nearest entry, %s\n", lead.c_str(),
                 quoted.c_str(), Quoted(headword).c_str());
  } else if (answer.match == Match::None && article && answer.keyTooLong) {
    std::fprintf(stderr,
                 "%s%s is too long for the search (more than 64 bytes in %s); shown is row %d, where the "
                 "search starts\n",
                 lead.c_str(), quoted.c_str(), dictionary.GetCodePage().Name().c_str(), row);
  } else if (answer.match == Match::None && article) {
    std::fprintf(stderr,
                 "%sno entry for %s; every headword sorts before it, and shown is row %d, %s, which the "
                 "window falls back to\n",
                 lead.c_str(), quoted.c_str(), row, Quoted(headword).c_str());
  } else if (answer.match == Match::None) {
    std::fprintf(stderr, "%sno entry for %s\n", lead.c_str(), quoted.c_str());
  }
  return answer.match == Match::Prefix && answer.damaged.Empty() ? kExitOk : kExitIncomplete;
}

// Exit 0 when some dictionary had the text (a prefix match on readable
// pages), 1 when none had, 2 when a dictionary did not open: that one is
// reported and passed over, the others are still looked up.
int Lookup(Context& c) {
  const std::vector<std::string>& positionals = c.args.positionals;
  const std::string& typed = positionals.back();
  const std::vector<std::string> arguments(positionals.begin(), positionals.end() - 1);
  std::error_code error;
  const bool several = arguments.size() > 1 || std::filesystem::is_directory(arguments[0], error);
  const bool json = c.args.Has("--json");
  bool found = false;
  bool failed = false;
  bool first = true;
  for (const std::string& argument : arguments) {
    for (const std::string& path : DictionaryPaths({argument}, c.codePage, "lookup")) {
      CDictionary dictionary(c.codePage);
      if (!OpenForCommand(dictionary, path, several ? "lookup" : nullptr)) {
        failed = true;
        continue;
      }
      if (LookupOne(dictionary, path, typed, json, several, first) == kExitOk) found = true;
      first = false;
      if (OutputFailed()) return kExitFailed;
    }
  }
  if (failed) return kExitFailed;
  return found ? kExitOk : kExitIncomplete;
}

}  // namespace

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {{.name = "info",
        .arguments = {"DICT"},
        .options = {{.name = "--json", .help = "one JSON object instead of lines of text"}},
        .summary = "Tells what a dictionary file holds."},
       Info},
      {{.name = "words",
        .arguments = {"DICT"},
        .options = {{.name = "--from", .value = "N", .help = "start at row N (the first row is 0)"},
                    {.name = "--count", .value = "K", .help = "list at most K headwords"}},
        .summary = "Lists the headwords, one a line, in the dictionary's order.\n"
                   "A row of a damaged page gives an empty line; stderr names such rows and the exit status "
                   "is 1."},
       Words},
      {{.name = "find",
        .arguments = {"DICT", "TEXT"},
        .options = {{.name = "--start", .value = "N", .help = "the row the search starts from (default 0)"},
                    {.name = "--wrap", .help = "search from the top when TEXT sorts before the start row"}},
        .summary = "Prints the row the search gives for TEXT.\n"
                   "That is the start row when its headword begins with TEXT,\n"
                   "otherwise the row where TEXT stands in the dictionary's order, or -1.\n"
                   "Exits with 1 when a damaged page may hold the right row."},
       Find},
      {{.name = "article",
        .arguments = {"DICT", "ROW"},
        .summary = "Prints the article of a row.\nExits with 1 when there is none."},
       Article},
      {{.name = "lookup",
        .arguments = {"DICT|FOLDER...", "TEXT"},
        .options = {{.name = "--json",
                     .help = "one JSON object: text, match (prefix, nearest or none), row,\n"
                             "headword and article (when there is a row to show), damaged_pages;\n"
                             "with several dictionaries one a line, each with path and dictionary first"}},
        .summary =
            "Shows what typing TEXT into the window shows: the row found, its headword and its article.\n"
            "Exits with 0 when the headword begins with TEXT; with 1 when it is only the nearest entry\n"
            "(stderr says so), when nothing fits or when a damaged page may hold the entry.\n"
            "Several dictionaries (or a FOLDER, for its *.pdb files) are looked up in turn, each one's\n"
            "answer under a heading \"==> NAME (PATH) <==\"; the exit status is then 0 when one of them\n"
            "has a headword that begins with TEXT, 2 when one does not open (the others are still shown)."},
       Lookup},
      VerifyCommand(),
      ExportCommand(),
      BuildCommand(),
      SearchCommand(),
      ServeCommand(),
  };
  return commands;
}

int RunCommand(const Command& command, const std::vector<std::string>& args) {
  g_outputError = 0;
  std::clearerr(stdout);
  std::string error;
  std::optional<ParsedArgs> parsed = ParseArgs(command.usage, args, error);
  if (!parsed) {
    std::fprintf(stderr, "vocari-dict %s: %s\n", command.usage.name.c_str(), error.c_str());
    PrintUsage(command.usage, stderr, false);
    return kExitFailed;
  }
  if (parsed->help) {
    PrintUsage(command.usage, stdout, true);
    return FinishOutput(kExitOk);
  }
  CodePage codePage = CodePage::FromEnvironment();
  const std::optional<std::string> encoding = parsed->Option("--encoding");
  g_encodingAuto = encoding && IsAutoEncoding(*encoding);
  g_encodingGiven = encoding && !g_encodingAuto;
  g_profile.reset();
  if (g_encodingAuto && !command.usage.readsDictionaries) {
    std::fprintf(stderr,
                 "vocari-dict %s: --encoding auto finds the code page of a dictionary that is read; "
                 "name the code page to write in (e.g. --encoding windows-1251)\n",
                 command.usage.name.c_str());
    return kExitFailed;
  }
  if (g_encodingGiven) {
    const std::string& name = *encoding;
    const std::optional<int> number = CodePage::NumberForName(name);
    if (!number) {
      std::vector<int> numbers(CodePage::Numbers().begin(), CodePage::Numbers().end());
      std::sort(numbers.begin(), numbers.end());
      std::vector<std::string> names;
      for (const int n : numbers) names.push_back("windows-" + std::to_string(n));
      std::fprintf(stderr,
                   "vocari-dict %s: unknown code page '%s'; --encoding takes %s (cp1251 and 1251 name "
                   "windows-1251 too)%s\n",
                   command.usage.name.c_str(), name.c_str(), ListText(names, names.size()).c_str(),
                   command.usage.readsDictionaries ? ", or auto" : "");
      return kExitFailed;
    }
    codePage = CodePage::ForNumber(*number);
  }
  if (!codePage.IsValid()) {
    std::fprintf(stderr, "vocari-dict %s: %s\n", command.usage.name.c_str(), codePage.Problem().c_str());
    return kExitFailed;
  }
  Context context{std::move(*parsed), codePage, command.usage};
  return FinishOutput(command.run(context));
}

// ---- standard output ----

bool WriteOut(std::string_view text) {
  if (g_outputError != 0) return false;
  if (text.empty()) return true;
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size()) return true;
  NoteOutputError(errno);
  return false;
}

bool PrintOut(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return WriteOut(text);
}

bool OutputFailed() { return g_outputError != 0 || std::ferror(stdout) != 0; }

int FinishOutput(int status) {
  errno = 0;
  if (std::fflush(stdout) != 0) NoteOutputError(errno);
  // A write that failed inside stdio (a printf whose buffer filled) has
  // left only the error flag behind.
  if (std::ferror(stdout) != 0) NoteOutputError(EIO);
  if (g_outputError == 0) return status;
  if (g_outputError == EPIPE) return kExitClosedPipe;
  std::fprintf(stderr, "vocari-dict: cannot write the output: %s\n", std::strerror(g_outputError));
  return kExitFailed;
}

namespace {

// With --encoding auto, after the open: the code page found in the
// dictionary's text, else the one the viewer remembers, else the locale's
// (the one it was opened in), said on stderr. A code page found that iconv
// cannot convert is said and passed over the same way.
void DetectForCommand(CDictionary& dictionary, const std::string& path, const std::string& lead,
                      CDictionary::PageChecks checks) {
  const CodePageGuess guess = DetectCodePage(dictionary);
  std::optional<CodePage> chosen;
  std::string why;
  if (guess.outcome == CodePageGuess::Outcome::Found) {
    CodePage found = CodePage::ForNumber(guess.number);
    if (found.IsValid()) {
      std::fprintf(stderr, "%s: %s: detected %s\n", lead.c_str(), path.c_str(), GuessText(guess).c_str());
      chosen = std::move(found);
    } else {
      why = "detected " + found.Name() + ", but " + found.Problem();
    }
  } else {
    why = "no code page detected (" + GuessText(guess) + ")";
  }
  if (!chosen) {
    std::string instead;
    if (std::optional<CodePage> remembered = RememberedCodePage(path)) {
      chosen = std::move(remembered);
      instead = ", the one the viewer remembers for the file";
    } else {
      instead = ", the locale's";
    }
    std::fprintf(stderr, "%s: %s: %s; reading it in %s%s\n", lead.c_str(), path.c_str(), why.c_str(),
                 chosen ? chosen->Name().c_str() : dictionary.GetCodePage().Name().c_str(), instead.c_str());
  }
  // The display name was read in the code page of the open: the dictionary
  // is opened again in the new one. That reads the header and the page
  // index again, and counts the entries of a file without a count table
  // again; the pages themselves are read as they are needed.
  if (chosen && chosen->Number() != dictionary.GetCodePage().Number()) {
    dictionary.Close();
    dictionary.SetCodePage(std::move(*chosen));
    dictionary.Open(path, checks);
  }
}

}  // namespace

bool IsAutoEncoding(std::string_view name) {
  return name.size() == 4 && std::equal(name.begin(), name.end(), "auto", [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
         });
}

namespace {

// "vocari-dict COMMAND", or "vocari-dict" without one: what stderr's lines
// about a dictionary begin with.
std::string CommandLead(const char* command) {
  return command != nullptr ? std::string("vocari-dict ") + command : "vocari-dict";
}

// Why the dictionary did not open (or was refused after its walk), on
// stderr; false, for the caller to return.
bool ReportOpenFailure(const CDictionary& dictionary, const std::string& path, const char* command) {
  std::fprintf(stderr, "%s: %s: %s\n", CommandLead(command).c_str(), path.c_str(),
               dictionary.LastOpenErrorText().c_str());
  return false;
}

}  // namespace

bool OpenForCommand(CDictionary& dictionary, const std::string& path, const char* command,
                    CDictionary::PageChecks checks) {
  if (!g_encodingGiven && !g_encodingAuto) {
    if (std::optional<CodePage> remembered = RememberedCodePage(path)) dictionary.SetCodePage(*remembered);
  }
  if (dictionary.Open(path, checks)) {
    if (g_encodingAuto) DetectForCommand(dictionary, path, CommandLead(command), checks);
    if (dictionary.IsOpen()) return true;
  }
  return ReportOpenFailure(dictionary, path, command);
}

bool FinishOpenForCommand(CDictionary& dictionary, const std::string& path, const char* command) {
  return dictionary.FinishPageChecks() || ReportOpenFailure(dictionary, path, command);
}

namespace {

// The real path, links resolved; none when there is none (a missing folder).
std::optional<std::string> RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::nullopt;
  std::string text = real;
  std::free(real);
  return text;
}

// The paths the viewer may know the file at `path` by, the likelier first.
// The viewer lists the files of its program folder, whose path has its links
// resolved, under their own names: a link there is known by its own name.
std::vector<std::string> ViewerPaths(const std::string& path) {
  std::vector<std::string> paths;
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (!name.empty() && name != "." && name != "..") {
    if (const std::optional<std::string> real = RealPath(folder))
      paths.push_back(*real + (real->back() == '/' ? "" : "/") + name);
  }
  if (const std::optional<std::string> real = RealPath(path)) {
    if (paths.empty() || paths.front() != *real) paths.push_back(*real);
  }
  return paths;
}

}  // namespace

std::optional<CodePage> RememberedCodePage(const std::string& path) {
  // The viewer's profile section for the code page chosen for each file,
  // by the file's full path, and the viewer's own name, which names its
  // profile.
  static const std::u16string kEncodingSection = u"Encoding";
  if (!g_profile) g_profile = IniProfile::Read(IniProfile::UserProfilePath("Kelvo", "vocari"));
  if (g_profile->Size() == 0) return std::nullopt;
  for (const std::string& known : ViewerPaths(path)) {
    const std::optional<std::int32_t> number = g_profile->ReadInt(kEncodingSection, FileNameToUtf16(known));
    if (!number) continue;
    // A number that is no code page there is counts as no choice.
    return CodePage::FromNumber(*number);
  }
  return std::nullopt;
}

std::vector<std::string> DictionaryPaths(const std::vector<std::string>& arguments, const CodePage& codePage,
                                         const char* command) {
  std::vector<std::string> paths;
  for (const std::string& argument : arguments) {
    std::error_code error;
    if (std::filesystem::is_directory(argument, error)) {
      DictionaryCatalog catalog;
      CDictionary::BuildDictionaryCatalog(catalog, &argument, codePage);
      if (catalog.empty())
        std::fprintf(stderr, "vocari-dict %s: %s: no dictionaries in the folder\n", command,
                     argument.c_str());
      for (const auto& entry : catalog) paths.push_back(entry.first);
    } else {
      paths.push_back(argument);
    }
  }
  return paths;
}

// ---- rows on damaged pages ----

void DamagedRows::Add(std::int32_t first, std::int32_t last, std::int32_t page) {
  if (!m_ranges.empty() && m_ranges.back().last + 1 == first) {
    m_ranges.back().last = last;
  } else {
    m_ranges.push_back({first, last});
  }
  if (m_pages.empty() || m_pages.back() != page) m_pages.push_back(page);
}

void DamagedRows::AddPage(CDictionary& dictionary, std::int32_t k) {
  const std::vector<DictPage>& pages = dictionary.Pages();
  if (k < 0 || static_cast<std::size_t>(k) >= pages.size()) return;
  const DictPage& page = pages[static_cast<std::size_t>(k)];
  if (page.count <= 0) return;
  std::uint32_t size = 0;
  const std::uint8_t* data = dictionary.GetPage(k, &size);
  const std::int32_t present = data != nullptr ? std::min(page.count, CompleteEntries(data, size)) : 0;
  if (present < page.count) Add(page.cumulative - page.count + present, page.cumulative - 1, k);
}

std::vector<std::int32_t> DamagedRows::Pages() const {
  std::vector<std::int32_t> pages = m_pages;
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  return pages;
}

std::string DamagedRows::Text() const {
  // The ranges in order, those that touch or overlap made one.
  std::vector<Range> ranges = m_ranges;
  std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.first < b.first; });
  std::vector<Range> merged;
  for (const Range& r : ranges) {
    if (!merged.empty() && r.first <= merged.back().last + 1) {
      merged.back().last = std::max(merged.back().last, r.last);
    } else {
      merged.push_back(r);
    }
  }
  std::vector<std::string> rowTexts;
  for (const Range& r : merged) rowTexts.push_back(RangeText(r.first, r.last));
  const std::vector<std::int32_t> pages = Pages();
  std::vector<std::string> pageTexts;
  for (std::size_t i = 0; i < pages.size();) {
    std::size_t j = i;
    while (j + 1 < pages.size() && pages[j + 1] == pages[j] + 1) ++j;
    pageTexts.push_back(RangeText(pages[i], pages[j]));
    i = j + 1;
  }
  const bool oneRow = merged.size() == 1 && merged[0].first == merged[0].last;
  return std::string(oneRow ? "row " : "rows ") + ListText(rowTexts) + (oneRow ? " lies" : " lie") +
         (pages.size() == 1 ? " on a damaged page (page " : " on damaged pages (pages ") +
         ListText(pageTexts) + ")";
}
