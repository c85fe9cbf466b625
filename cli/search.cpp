// vocari-dict search: the headwords of one or more dictionaries against a
// pattern, with no index: every page of each is read and each headword
// put to the pattern.
//
// Hits come in the order of the dictionaries given (a folder's in byte
// order of their names), then by row; fuzzy hits by distance, then row,
// within each dictionary. The limit counts hits over all of them. A named
// dictionary that does not open is reported and skipped, and the status is
// then 2 whatever was found.
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/export_formats.h"
#include "cli/json.h"
#include "dictionary/dictionary.h"
#include "dictionary/headword_search.h"

namespace {

// What a dictionary's search passed over, on stderr: its damaged pages, and
// the headwords or articles (`what`) a regex gave up on at its limits.
void ReportPassedOver(const std::string& path, int damagedPages, std::size_t limitFailures,
                      const char* what) {
  if (damagedPages > 0)
    std::fprintf(stderr, "vocari-dict search: %s: %d damaged %s passed over\n", path.c_str(), damagedPages,
                 damagedPages == 1 ? "page" : "pages");
  if (limitFailures > 0)
    std::fprintf(
        stderr,
        "vocari-dict search: %s: %zu %s%s taken as no match: the expression reached its match limit\n",
        path.c_str(), limitFailures, what, limitFailures == 1 ? "" : "s");
}

// One hit a line: the dictionary's name, the row, the headword and, with
// full text, the snippet, escaped as in a TSV export so that a tab or a line
// break in them cannot break the line apart; or a JSON object. False when
// the output failed.
bool WriteHit(bool json, const std::string& path, const std::string& name, std::int32_t row,
              const std::string& headword, const int* distance, const std::string* snippet) {
  if (json) {
    Json line;
    line["path"] = path;
    line["dictionary"] = name;
    line["row"] = row;
    line["headword"] = headword;
    if (distance != nullptr) line["distance"] = *distance;
    if (snippet != nullptr) line["snippet"] = *snippet;
    return WriteOut(JsonLine(line));
  }
  std::string text = EscapeTsvField(name);
  text.append("\t").append(std::to_string(row)).append("\t").append(EscapeTsvField(headword));
  if (snippet != nullptr) text.append("\t").append(EscapeTsvField(*snippet));
  text.append("\n");
  return WriteOut(text);
}

// What one dictionary's share of a search came to.
struct SearchShare {
  enum class End { Printed, OutputFailed, NotOpened } end = End::Printed;
  std::size_t printed = 0;  // the hits printed
};

// One dictionary's share of a search, given the hits still wanted (0: no
// limit). The dictionary is opened with its page checks deferred: the
// share finishes them (FinishOpen) after its walk and before it prints, so
// that a file the full open refuses prints nothing.
using SearchOne = std::function<SearchShare(CDictionary& dictionary, const std::string& path,
                                            const std::string& name, std::size_t remaining)>;

// The checks a search's open left, after its walk: false (the reason said)
// when the dictionary is refused after all.
bool FinishOpen(CDictionary& dictionary, const std::string& path) {
  return FinishOpenForCommand(dictionary, path, "search");
}

// Searches the dictionaries the arguments after the pattern stand for, in
// turn, until `limit` hits are printed (0: every hit). One that does not open
// is reported and skipped, and the status is then 2 whatever was found.
int SearchEach(Context& c, std::size_t limit, const SearchOne& searchOne) {
  const std::vector<std::string> arguments(c.args.positionals.begin() + 1, c.args.positionals.end());
  std::size_t remaining = limit;
  std::size_t found = 0;
  bool failed = false;
  for (const std::string& path : DictionaryPaths(arguments, c.codePage, "search")) {
    if (limit != 0 && remaining == 0) break;
    CDictionary dictionary(c.codePage);
    if (!OpenForCommand(dictionary, path, "search", CDictionary::PageChecks::Deferred)) {
      failed = true;
      continue;
    }
    const SearchShare share = searchOne(dictionary, path, Utf16ToUtf8(dictionary.GetName()), remaining);
    if (share.end == SearchShare::End::OutputFailed) return kExitFailed;
    if (share.end == SearchShare::End::NotOpened) {
      failed = true;
      continue;
    }
    found += share.printed;
    if (limit != 0) remaining -= share.printed;
  }
  if (failed) return kExitFailed;
  return found > 0 ? kExitOk : kExitIncomplete;
}

// --full-text: the articles, substring by default, or regex or word.
int SearchFullText(Context& c, const std::string& pattern, std::size_t limit, bool loose,
                   const SearchControl& control) {
  TextStrategy strategy = TextStrategy::Substring;
  if (const auto name = c.args.Option("--strategy")) {
    if (*name == "regex") {
      strategy = TextStrategy::Regex;
    } else if (*name == "word") {
      strategy = TextStrategy::Word;
    } else if (*name != "substring") {
      std::fprintf(stderr,
                   "vocari-dict search: with --full-text, --strategy takes substring, regex or word, not "
                   "'%s'\n",
                   name->c_str());
      return kExitFailed;
    }
  }
  std::string error;
  if (!MakeTextMatcher(pattern, strategy, loose, &error)) {
    std::fprintf(stderr, "vocari-dict search: %s\n", error.c_str());
    return kExitFailed;
  }
  const bool json = c.args.Has("--json");
  return SearchEach(c, limit,
                    [&](CDictionary& dictionary, const std::string& path, const std::string& name,
                        std::size_t remaining) -> SearchShare {
                      auto matcher = MakeTextMatcher(pattern, strategy, loose, &error);
                      const TextSearchResult result =
                          SearchArticles(dictionary, *matcher, remaining, control);
                      if (!FinishOpen(dictionary, path)) return {SearchShare::End::NotOpened};
                      for (const TextHit& hit : result.hits)
                        if (!WriteHit(json, path, name, hit.row, hit.headword, nullptr, &hit.snippet))
                          return {SearchShare::End::OutputFailed};
                      ReportPassedOver(path, result.damagedPages, result.limitFailures, "article");
                      return {SearchShare::End::Printed, result.hits.size()};
                    });
}

int Search(Context& c) {
  SearchControl control;
  {
    std::string error;
    const auto jobs = JobsValue(c.args, error);
    if (!jobs) {
      std::fprintf(stderr, "vocari-dict search: %s\n", error.c_str());
      return kExitFailed;
    }
    control.jobs = *jobs;
  }
  if (c.args.Has("--full-text")) {
    std::string error;
    const auto limit = NumberOption(c.args, "--limit", 100, 0, INT32_MAX, error);
    if (!limit) {
      std::fprintf(stderr, "vocari-dict search: %s\n", error.c_str());
      return kExitFailed;
    }
    return SearchFullText(c, c.args.positionals[0], static_cast<std::size_t>(*limit), c.args.Has("--loose"),
                          control);
  }
  SearchOptions options;
  if (const auto name = c.args.Option("--strategy")) {
    const auto strategy = StrategyForName(*name);
    if (!strategy) {
      std::fprintf(stderr,
                   "vocari-dict search: unknown strategy '%s'; --strategy takes exact, prefix, substring, "
                   "suffix, wildcard, regex or fuzzy (word with --full-text)\n",
                   name->c_str());
      return kExitFailed;
    }
    options.strategy = *strategy;
  }
  options.loose = c.args.Has("--loose");
  std::string error;
  const auto limit = NumberOption(c.args, "--limit", 100, 0, INT32_MAX, error);
  const auto distance = NumberOption(c.args, "--distance", -1, 0, 16, error);
  if (!limit || !distance) {
    std::fprintf(stderr, "vocari-dict search: %s\n", error.c_str());
    return kExitFailed;
  }
  options.distance = static_cast<int>(*distance);
  const std::string& pattern = c.args.positionals[0];
  // The pattern is parsed here once to refuse a bad one before any file is
  // read; each dictionary then gets a matcher of its own, since a fuzzy
  // search narrows its matcher as it goes.
  if (!MakeHeadwordMatcher(pattern, options, &error)) {
    std::fprintf(stderr, "vocari-dict search: %s\n", error.c_str());
    return kExitFailed;
  }

  const bool json = c.args.Has("--json");
  const bool fuzzy = options.strategy == SearchStrategy::Fuzzy;
  return SearchEach(
      c, static_cast<std::size_t>(*limit),
      [&](CDictionary& dictionary, const std::string& path, const std::string& name,
          std::size_t remaining) -> SearchShare {
        auto matcher = MakeHeadwordMatcher(pattern, options, &error);
        const SearchResult result =
            SearchHeadwords(dictionary, *matcher, options.strategy, remaining, control);
        if (!FinishOpen(dictionary, path)) return {SearchShare::End::NotOpened};
        for (const SearchHit& hit : result.hits)
          if (!WriteHit(json, path, name, hit.row, hit.headword, fuzzy ? &hit.distance : nullptr, nullptr))
            return {SearchShare::End::OutputFailed};
        ReportPassedOver(path, result.damagedPages, result.limitFailures, "headword");
        return {SearchShare::End::Printed, result.hits.size()};
      });
}

}  // namespace

Command SearchCommand() {
  return {
      {.name = "search",
       .arguments = {"PATTERN", "DICT|FOLDER..."},
       .options = {{.name = "--strategy",
                    .value = "exact|prefix|substring|suffix|wildcard|regex|fuzzy|word",
                    .help = "how PATTERN meets a headword (default prefix): the whole of it, its start,\n"
                            "anywhere, its end, a glob over the whole (* ? [...] and \\ escapes),\n"
                            "a PCRE2 expression found anywhere, or within an edit distance;\n"
                            "with --full-text, substring (the default), regex or word (PATTERN as a\n"
                            "whole word) over the articles"},
                   {.name = "--full-text",
                    .help = "search the articles instead: a hit is a row whose article matches, shown\n"
                            "with a snippet of about 60 characters around the first match"},
                   {.name = "--loose", .help = "ignore case and accents (\"strasse\" finds \"Straße\")"},
                   {.name = "--distance",
                    .value = "N",
                    .help = "fuzzy: the most edits a hit may take (default 1 for patterns up to 4\n"
                            "letters, 2 beyond); hits come by distance, then row"},
                   {.name = "--limit", .value = "N", .help = "print at most N hits (default 100; 0 for all)"},
                   JobsOption(),
                   {.name = "--json",
                    .help = "one JSON object a line: path, dictionary, row, headword, distance (fuzzy),\n"
                            "snippet (full text)"}},
       .summary =
           "Searches the headwords of dictionaries for PATTERN, reading every page (no index).\n"
           "Prints one hit a line: the dictionary's name, the row and the headword, separated by tabs\n"
           "(a tab, a line break or a backslash in them escaped as in a TSV export); with --full-text,\n"
           "a fourth field, the snippet.\n"
           "A FOLDER stands for its *.pdb files. Exits with 0 when something is found, 1 when nothing is,\n"
           "2 when a dictionary does not open (the others are still searched)."},
      Search};
}
