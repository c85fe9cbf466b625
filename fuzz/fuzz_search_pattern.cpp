// fuzz_search_pattern: a libFuzzer target over the parsing of search
// patterns and the matching of headwords against them.
//
// The first byte of the input picks the strategy and whether the search is
// loose; the rest is the pattern. A pattern that parses is matched against a
// fixed set of headwords, among them the long runs of one letter that make
// a backtracking expression take exponential time, and against the pattern
// itself. Beyond what the sanitizers catch, the target traps when a match
// reports a distance a fuzzy matcher does not allow, or when a pattern that
// parses matches nothing in a way the strategy forbids (an exact pattern
// that does not find itself when strict). A pattern that makes PCRE2 work
// without end stops at its match limit; the fuzzer's -timeout sees that it
// does.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dictionary/headword_search.h"

namespace {

const std::string& LongRun() {
  static const std::string run = std::string(64, 'a') + "!";
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  constexpr SearchStrategy kStrategies[] = {
      SearchStrategy::Exact,    SearchStrategy::Prefix, SearchStrategy::Substring, SearchStrategy::Suffix,
      SearchStrategy::Wildcard, SearchStrategy::Regex,  SearchStrategy::Fuzzy};
  SearchOptions options;
  options.strategy = kStrategies[data[0] % 7];
  options.loose = (data[0] & 0x80) != 0;
  options.distance = (data[0] >> 3) % 5 - 1;
  const std::string_view pattern(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string error;
  auto matcher = MakeHeadwordMatcher(pattern, options, &error);
  if (!matcher) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  const std::string headwords[] = {
      "",
      "a",
      "apple",
      "Straße",
      "ёлка",
      "\xEF\xBF\xBD",
      LongRun(),
      std::string(pattern),
      std::string(300, 'b'),
  };
  for (const std::string& headword : headwords) {
    int distance = -1;
    const bool matched = matcher->Match(headword, distance);
    if (matched && options.strategy == SearchStrategy::Fuzzy && distance > matcher->MaxDistance())
      __builtin_trap();
    if (matched && options.strategy != SearchStrategy::Fuzzy && distance != 0) __builtin_trap();
  }
  // Strict, every pattern but a glob's or an expression's finds itself.
  int distance = 0;
  if (!options.loose && options.strategy != SearchStrategy::Wildcard &&
      options.strategy != SearchStrategy::Regex && !matcher->Match(pattern, distance))
    __builtin_trap();
  return 0;
}
