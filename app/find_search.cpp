#include "app/find_search.h"

#include "dictionary/dictionary.h"
#include "platform/code_page.h"

namespace {

SearchOptions HeadwordOptions(const FindQuery& query) {
  SearchOptions options;
  options.strategy = query.strategy;
  options.loose = query.loose;
  return options;
}

}  // namespace

std::string FindPatternError(const FindQuery& query) {
  std::string error;
  const bool parses = query.fullText
                          ? MakeTextMatcher(query.pattern, query.textStrategy, query.loose, &error) != nullptr
                          : MakeHeadwordMatcher(query.pattern, HeadwordOptions(query), &error) != nullptr;
  if (parses) return {};
  return error.empty() ? std::string("the pattern is not valid") : error;
}

FindOutcome RunFind(const FindQuery& query, const std::atomic<bool>& cancel) {
  FindOutcome outcome;
  SearchControl control;
  control.cancel = &cancel;
  // One hit past the limit tells that there are more.
  const std::size_t wanted = query.limit + 1;
  for (const FindTarget& target : query.targets) {
    if (cancel.load(std::memory_order_relaxed)) {
      outcome.cancelled = true;
      break;
    }
    if (outcome.hits.size() >= wanted) break;
    // A code page of this thread's own: copies of a CodePage share their
    // converters, which serve one thread at a time.
    CDictionary dictionary(CodePage::ForNumber(target.codePage), nullptr);
    if (!dictionary.Open(target.path)) {
      ++outcome.unopened;
      continue;
    }
    const std::u16string name = dictionary.GetName();
    const std::size_t remaining = wanted - outcome.hits.size();
    std::string error;
    if (query.fullText) {
      auto matcher = MakeTextMatcher(query.pattern, query.textStrategy, query.loose, &error);
      if (!matcher) break;
      TextSearchResult result = SearchArticles(dictionary, *matcher, remaining, control);
      for (TextHit& hit : result.hits)
        outcome.hits.push_back({target.path, name, hit.row, std::move(hit.headword), std::move(hit.snippet)});
      outcome.damagedPages += result.damagedPages;
      outcome.limitFailures += result.limitFailures;
      outcome.cancelled = outcome.cancelled || result.cancelled;
    } else {
      // A matcher for each dictionary: a fuzzy one narrows as it goes.
      auto matcher = MakeHeadwordMatcher(query.pattern, HeadwordOptions(query), &error);
      if (!matcher) break;
      SearchResult result = SearchHeadwords(dictionary, *matcher, query.strategy, remaining, control);
      for (SearchHit& hit : result.hits)
        outcome.hits.push_back({target.path, name, hit.row, std::move(hit.headword), std::string()});
      outcome.damagedPages += result.damagedPages;
      outcome.limitFailures += result.limitFailures;
      outcome.cancelled = outcome.cancelled || result.cancelled;
    }
    if (outcome.cancelled) break;
  }
  if (outcome.hits.size() > query.limit) {
    outcome.more = true;
    outcome.hits.resize(query.limit);
  }
  return outcome;
}
