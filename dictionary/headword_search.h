// The search over the headwords of an open dictionary, with no index: every
// page is read, its headwords converted from the dictionary's code page to
// UTF-8, and each is put to the pattern.
//
// A pattern is parsed once into a HeadwordMatcher (one kind per strategy
// behind one interface); the scan then reuses the matcher's buffers, so no
// candidate costs an allocation. Patterns and headwords are UTF-8 and are
// compared by code points: exactly, at the start, anywhere, at the end,
// against a glob, against a PCRE2 regular expression, or within a
// Damerau-Levenshtein distance.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CDictionary;

enum class SearchStrategy {
  Exact,      // the whole headword
  Prefix,     // the headword begins with the pattern
  Substring,  // the pattern anywhere in the headword
  Suffix,     // the headword ends with the pattern
  Wildcard,   // the whole headword against a glob: * ? [...] and \ escapes
  Regex,      // a PCRE2 expression found anywhere in the headword, as grep does
  Fuzzy,      // within a Damerau-Levenshtein distance, ranked by distance
};

// The strategy's name as vocari-dict spells it ("exact" ... "fuzzy"), and
// back; none for a name that is no strategy.
const char* StrategyName(SearchStrategy strategy);
std::optional<SearchStrategy> StrategyForName(std::string_view name);

struct SearchOptions {
  SearchStrategy strategy = SearchStrategy::Prefix;
  // Fuzzy only: the greatest distance a hit may have; below 0 it follows the
  // pattern's length (1 up to 4 letters, 2 beyond).
  int distance = -1;
  // Case- and accent-insensitive: pattern and headwords are compared after
  // full case folding, canonical decomposition and the removal of the
  // nonspacing marks ("Straße" matches "STRASSE", "ёлка" matches "елка").
  // A regex's escapes stay as written.
  bool loose = false;
};

// Text as the loose comparison sees it.
std::string LooseFold(std::string_view text);

// The fuzzy distance allowed for a pattern of `letters` code points when
// none is given.
int DefaultFuzzyDistance(std::size_t letters);

// Damerau-Levenshtein distance (adjacent transpositions count one, no
// substring is edited twice) between two code point sequences, or max + 1
// when it is greater than max.
int EditDistance(std::u32string_view a, std::u32string_view b, int max);

// A parsed pattern. Match is not const: the matcher keeps the buffers it
// works in, so one matcher serves one scan at a time.
class HeadwordMatcher {
 public:
  virtual ~HeadwordMatcher() = default;
  // A matcher of the same pattern, in the state this one is in now, with
  // buffers of its own and no limit failures, for another thread to scan
  // with; none when it cannot be had (a walk then runs on one thread).
  virtual std::unique_ptr<HeadwordMatcher> Clone() const { return nullptr; }
  // Whether the UTF-8 headword matches; `distance` receives the edit distance
  // (fuzzy) or 0.
  virtual bool Match(std::string_view headword, int& distance) = 0;
  // Matches that PCRE2 gave up on at its limits (counted as no match).
  virtual std::size_t LimitFailures() const { return 0; }
  // Fuzzy: the distance allowed now. The scan lowers it once enough closer
  // hits are known.
  virtual int MaxDistance() const { return 0; }
  virtual void LowerMaxDistance(int /*distance*/) {}
  // Strict exact and prefix: the pattern, whose matches lie together in the
  // dictionary's order, so that the walk may read only the pages that can
  // hold them. None for every other matcher.
  virtual const std::string* OrderedKey() const { return nullptr; }
  // Strict substring: the pattern, which every headword that matches
  // holds. None for every other matcher.
  virtual const std::string* Literal() const { return nullptr; }
  // Loose: the matcher that the folded headword is put to, so that a walk
  // that folds headwords itself (by a code page's byte table) may call it
  // directly. None for every strict matcher.
  virtual HeadwordMatcher* FoldedMatcher() { return nullptr; }
};

// The matcher for a UTF-8 pattern, or none with a one-line reason in
// `error` (invalid UTF-8, an unclosed bracket, a regex that PCRE2 refuses).
std::unique_ptr<HeadwordMatcher> MakeHeadwordMatcher(std::string_view pattern, const SearchOptions& options,
                                                     std::string* error);

// How a walk over the pages runs: pages are split over a pool of threads
// and their hits taken in page order, so the result is the same for any
// number of threads (see dictionary/parallel_walk.h).
struct SearchControl {
  // Threads the walk may use; 0 for one per core, 1 for the calling thread
  // alone.
  unsigned jobs = 0;
  // Set from another thread to stop the walk: it then returns soon, with the
  // hits found so far and `cancelled` set.
  const std::atomic<bool>* cancel = nullptr;
};

struct SearchHit {
  std::int32_t row = 0;
  std::string headword;  // UTF-8
  int distance = 0;      // fuzzy: the edit distance; else 0
};

struct SearchResult {
  // In row order; fuzzy: by distance, then row.
  std::vector<SearchHit> hits;
  // Pages that could not be read or decoded, or hold fewer entries than
  // their count: their rows were passed over.
  int damagedPages = 0;
  std::size_t limitFailures = 0;
  // The walk stopped before the last page because `limit` hits were certain.
  bool stoppedEarly = false;
  // The walk was stopped through SearchControl::cancel.
  bool cancelled = false;
  // Pages read and decoded, each at most once; with several threads a few
  // past the page where a limit stopped the walk.
  int pagesRead = 0;
};

// Searches every headword of an open dictionary, in its code page. Strict
// exact and prefix read only the pages from the last whose first word sorts
// before the pattern to the first whose first word sorts after it and does
// not begin with it (when the first words are in order and the pattern is
// plainly in the code page); damaged pages are counted inside that range. `limit`
// 0 means every hit; otherwise at most `limit` hits, the first ones in the
// result's order.
SearchResult SearchHeadwords(CDictionary& dictionary, HeadwordMatcher& matcher, SearchStrategy strategy,
                             std::size_t limit, const SearchControl& control = {});

// ---- full text ----
// The search over the articles: each article, converted to UTF-8, is put to
// the pattern, and a hit is a row whose article matches, with a snippet
// around the first match.

enum class TextStrategy {
  Substring,  // the pattern anywhere
  Regex,      // a PCRE2 expression found anywhere
  Word,       // the pattern as a whole word: no letter, digit or _ next to it
};

class TextMatcher {
 public:
  virtual ~TextMatcher() = default;
  // As HeadwordMatcher::Clone.
  virtual std::unique_ptr<TextMatcher> Clone() const { return nullptr; }
  // Whether the UTF-8 text matches; [begin, end) receives the first match,
  // in bytes of `text`.
  virtual bool Find(std::string_view text, std::size_t& begin, std::size_t& end) = 0;
  virtual std::size_t LimitFailures() const { return 0; }
  // Loose: the matcher that the folded text is put to, as for
  // HeadwordMatcher; it places a match in the folded text. None for every
  // strict matcher.
  virtual TextMatcher* FoldedMatcher() { return nullptr; }
  // Strict substring and word: the pattern, which every text that matches
  // holds. None for every other matcher.
  virtual const std::string* Literal() const { return nullptr; }
};

// The matcher for a UTF-8 pattern, or none with a one-line reason in `error`.
// Loose folds pattern and text as the headword search does, and places the
// match in the text as written.
std::unique_ptr<TextMatcher> MakeTextMatcher(std::string_view pattern, TextStrategy strategy, bool loose,
                                             std::string* error);

// About 60 characters of UTF-8 text around [begin, end): some before the
// match, cut at character boundaries, each line break (and tab) a space.
std::string MakeSnippet(std::string_view text, std::size_t begin, std::size_t end);

struct TextHit {
  std::int32_t row = 0;
  std::string headword;  // UTF-8
  std::string snippet;
};

struct TextSearchResult {
  std::vector<TextHit> hits;  // in row order
  int damagedPages = 0;
  std::size_t limitFailures = 0;
  bool stoppedEarly = false;
  bool cancelled = false;
  int pagesRead = 0;
};

// Searches every article of an open dictionary; `limit` as SearchHeadwords.
TextSearchResult SearchArticles(CDictionary& dictionary, TextMatcher& matcher, std::size_t limit,
                                const SearchControl& control = {});
