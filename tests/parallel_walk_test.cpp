// The parallel page walk: pages taken in order whatever the number of
// threads, a stop and an exception that end it, no more results held than
// its window; the searches giving on 2, 3 and 8 threads exactly what they
// give on one (hits and their order, damaged pages, limit failures, where a
// limit stops), over a dictionary of many small pages with a damaged page
// and one cut short; cancelling before and during a walk; counting entries
// by decompression.
#include "dictionary/parallel_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>

#include "dictionary/headword_search.h"
#include "platform/process.h"
#include "tests/dictionary_test_support.h"

namespace {

constexpr int kPerPage = 3;
constexpr std::size_t kNoEntryPage = 7;  // a record that holds no ARJ entry
constexpr std::size_t kShortPage = 23;   // a page whose content ends after its first entry

// Headwords in byte order, three to a page: three-letter words over "abcd",
// each also in capitals and with an "é", and runs of "a", some of which
// make the expression ^(a|aa)+$ reach PCRE2's match limit. Articles name
// their headword and now and then a cat or a street; those of the runs of
// "a" are the runs themselves.
std::vector<std::string> Headwords() {
  std::vector<std::string> words;
  for (char a : std::string("abcd"))
    for (char b : std::string("abcd"))
      for (char c : std::string("abcd")) {
        const std::string word{a, b, c};
        std::string upper = word;
        for (char& ch : upper) ch = static_cast<char>(ch - 'a' + 'A');
        words.push_back(word);
        words.push_back(upper);
        words.push_back(word + "\xE9");
      }
  // Sorted, these come as aa, aaa, a{25}!, a{26}, a{26}!, a{27}!, a{28} ...:
  // the matches of ^(a|aa)+$ and its limit failures take turns.
  words.push_back("aa");
  for (std::size_t n = 25; n < 31; ++n) {
    words.push_back(std::string(n, 'a') + "!");
    if (n % 2 == 0) words.push_back(std::string(n, 'a'));
  }
  std::sort(words.begin(), words.end());
  return words;
}

std::string ArticleOf(const std::string& word, std::size_t i) {
  if (word.starts_with("aa")) return word;
  std::string article = "article of " + word;
  if (i % 5 == 0) article += ", a cat";
  if (i % 7 == 0)
    article +=
        "; Stra\xDF"
        "e";
  return article;
}

TestDictionary ManySmallPages(bool countTable = true) {
  const std::vector<std::string> words = Headwords();
  TestDictionary t;
  t.countTable = countTable;
  for (std::size_t i = 0; i < words.size(); i += kPerPage) {
    FixturePage page;
    for (std::size_t j = i; j < std::min(words.size(), i + kPerPage); ++j)
      page.entries.push_back({words[j], ArticleOf(words[j], j)});
    t.pages.push_back(page);
  }
  t.pages[kNoEntryPage].record = Bytes{'n', 'o', 't', ' ', 'a', 'r', 'j'};
  const DictEntry& first = t.pages[kShortPage].entries[0];
  Bytes content;
  for (char c : first.headword + '\0' + first.article + '\0') content.push_back(static_cast<std::uint8_t>(c));
  t.pages[kShortPage].record = LiteralEntry(content);
  return t;
}

std::string Show(const SearchResult& r) {
  std::string out;
  for (const SearchHit& h : r.hits)
    out += std::to_string(h.row) + ":" + h.headword + "/" + std::to_string(h.distance) + " ";
  return out + "| damaged " + std::to_string(r.damagedPages) + " failures " +
         std::to_string(r.limitFailures) + (r.stoppedEarly ? " stopped" : "") +
         (r.cancelled ? " cancelled" : "");
}

std::string Show(const TextSearchResult& r) {
  std::string out;
  for (const TextHit& h : r.hits) out += std::to_string(h.row) + ":" + h.headword + "[" + h.snippet + "] ";
  return out + "| damaged " + std::to_string(r.damagedPages) + " failures " +
         std::to_string(r.limitFailures) + (r.stoppedEarly ? " stopped" : "") +
         (r.cancelled ? " cancelled" : "");
}

// The hits and limit failures as a plain loop over the rows finds them
// with one matcher: up to the limit, and for fuzzy every hit, ranked, then
// cut to the limit. Rows of damaged pages have no text and are passed over.
std::string Plainly(const SearchResult& r) {
  std::string out;
  for (const SearchHit& h : r.hits)
    out += std::to_string(h.row) + ":" + h.headword + "/" + std::to_string(h.distance) + " ";
  return out + "| failures " + std::to_string(r.limitFailures);
}

std::string PlainLoop(CDictionary& d, const std::string& pattern, const SearchOptions& options,
                      std::size_t limit) {
  SearchResult r;
  auto matcher = MakeHeadwordMatcher(pattern, options, nullptr);
  const bool ranked = options.strategy == SearchStrategy::Fuzzy;
  for (std::int32_t row = 0; row < d.GetWordCount() && (ranked || limit == 0 || r.hits.size() < limit);
       ++row) {
    const std::string headword = RowText(d, row);
    int distance = 0;
    if (!headword.empty() && matcher->Match(headword, distance)) r.hits.push_back({row, headword, distance});
  }
  std::stable_sort(r.hits.begin(), r.hits.end(),
                   [](const SearchHit& a, const SearchHit& b) { return a.distance < b.distance; });
  if (limit != 0 && r.hits.size() > limit) r.hits.resize(limit);
  r.limitFailures = matcher->LimitFailures();
  return Plainly(r);
}

std::string Plainly(const TextSearchResult& r) {
  std::string out;
  for (const TextHit& h : r.hits) out += std::to_string(h.row) + ":" + h.headword + "[" + h.snippet + "] ";
  return out + "| failures " + std::to_string(r.limitFailures);
}

// The articles here hold no line breaks, so GetArticle gives them as the
// file holds them.
std::string PlainLoop(CDictionary& d, const std::string& pattern, TextStrategy strategy, bool loose,
                      std::size_t limit) {
  TextSearchResult r;
  auto matcher = MakeTextMatcher(pattern, strategy, loose, nullptr);
  for (std::int32_t row = 0; row < d.GetWordCount() && (limit == 0 || r.hits.size() < limit); ++row) {
    const std::string headword = RowText(d, row);
    if (headword.empty()) continue;
    const std::string article = Utf16ToUtf8(*d.GetArticle(row));
    std::size_t begin = 0, end = 0;
    if (matcher->Find(article, begin, end))
      r.hits.push_back({row, headword, MakeSnippet(article, begin, end)});
  }
  r.limitFailures = matcher->LimitFailures();
  return Plainly(r);
}

class ParallelWalkTest : public DictionaryFileTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dictionary.Open(Write(ManySmallPages()))) << m_dictionary.LastOpenErrorText();
    m_pages = m_dictionary.Pages().size();
  }

  CDictionary m_dictionary{Cp(1252)};
  std::size_t m_pages = 0;
};

// Every page is taken once, in order, with the result its own work made,
// and never more results are held than the window, however small; a stop
// ends the walk at its page.
TEST_F(ParallelWalkTest, TakesEachPageInOrderWithItsOwnResult) {
  for (unsigned jobs : {1u, 2u, 3u, 8u})
    for (std::size_t perThread : {std::size_t{1}, std::size_t{2}, kPageWalkResultsPerThread})
      for (std::size_t stopAt : {m_pages, std::size_t{0}, std::size_t{10}}) {
        SCOPED_TRACE(testing::Message()
                     << "jobs " << jobs << " results a thread " << perThread << " stop at " << stopAt);
        const unsigned threads = PageWalkThreads(jobs, m_pages);
        EXPECT_EQ(threads, jobs);
        std::atomic<int> held{0}, mostHeld{0};
        std::vector<std::int32_t> taken;
        struct Result {
          std::int32_t page;
          bool present;
          std::uint32_t size;
        };
        PageWalkSetup setup{0, m_pages, threads};
        setup.resultsPerThread = perThread;
        const std::size_t window = PageWalkWindow(threads, perThread);
        const PageWalkStats stats = WalkPages<Result>(
            m_dictionary, setup,
            [&](const PageWorker& worker, const PageContent& content, Result& result) {
              EXPECT_LT(worker.index, threads);
              EXPECT_TRUE(worker.codePage != nullptr && worker.codePage->IsValid());
              const int now = held.fetch_add(1) + 1;
              for (int most = mostHeld.load(); now > most && !mostHeld.compare_exchange_weak(most, now);) {
              }
              result = {content.page, content.present, content.size};
            },
            [&](std::int32_t page, const Result& result) {
              held.fetch_sub(1);
              EXPECT_EQ(result.page, page);
              EXPECT_EQ(result.present, static_cast<std::size_t>(page) != kNoEntryPage);
              EXPECT_EQ(result.present, result.size > 0);
              taken.push_back(page);
              return static_cast<std::size_t>(page) != stopAt;
            });
        const std::size_t expected = std::min(stopAt + 1, m_pages);
        ASSERT_EQ(taken.size(), expected);
        for (std::size_t k = 0; k < taken.size(); ++k) EXPECT_EQ(taken[k], static_cast<std::int32_t>(k));
        EXPECT_EQ(stats.end, stopAt < m_pages ? PageWalkEnd::Stopped : PageWalkEnd::Finished);
        EXPECT_LE(static_cast<std::size_t>(mostHeld.load()), window);
        EXPECT_LE(static_cast<std::size_t>(stats.pagesRead), std::min(m_pages, expected + window));
      }
}

TEST_F(ParallelWalkTest, AnExceptionFromTheWorkEndsTheWalkAndIsThrownOn) {
  for (unsigned jobs : {1u, 4u}) {
    SCOPED_TRACE(testing::Message() << "jobs " << jobs);
    std::size_t taken = 0;
    EXPECT_THROW(WalkPages<int>(
                     m_dictionary, {0, m_pages, jobs},
                     [](const PageWorker&, const PageContent& content, int&) {
                       if (content.page == 12) throw std::runtime_error("page 12");
                     },
                     [&](std::int32_t, int&) { return ++taken > 0; }),
                 std::runtime_error);
    EXPECT_EQ(taken, 12u);
  }
}

// The threads: one per core for 0, as many as asked, never more than pages.
TEST(PageWalkThreadsTest, NeverMoreThanPages) {
  EXPECT_EQ(PageWalkThreads(0, 1000), UsableProcessors());
  EXPECT_EQ(PageWalkThreads(5, 1000), 5u);
  EXPECT_EQ(PageWalkThreads(8, 3), 3u);
  EXPECT_EQ(PageWalkThreads(8, 0), 1u);
  EXPECT_EQ(PageWalkThreads(1, 1000), 1u);
}

// The search on several threads against the same on one: every strategy,
// strict and loose, limits that stop the walk at several places, fuzzy
// limits that narrow the distance, and an expression whose limit failures
// lie on several pages.
TEST_F(ParallelWalkTest, HeadwordSearchOnAnyNumberOfThreadsIsTheSame) {
  const struct {
    SearchStrategy strategy;
    const char* pattern;
    int distance;
  } queries[] = {
      {SearchStrategy::Exact, "abc", -1},
      {SearchStrategy::Exact, "ABC", -1},
      {SearchStrategy::Prefix, "ab", -1},
      {SearchStrategy::Prefix, "a", -1},
      {SearchStrategy::Prefix, "c", -1},
      {SearchStrategy::Prefix, "dd", -1},
      {SearchStrategy::Substring, "b", -1},
      {SearchStrategy::Substring, "b\u00e9", -1},
      {SearchStrategy::Suffix, "c", -1},
      {SearchStrategy::Suffix, "\u00e9", -1},
      {SearchStrategy::Wildcard, "a*", -1},
      {SearchStrategy::Wildcard, "?b?", -1},
      {SearchStrategy::Wildcard, "[ab]*\u00e9", -1},
      {SearchStrategy::Regex, "^a", -1},
      {SearchStrategy::Regex, "b.d", -1},
      {SearchStrategy::Regex, "^(a|aa)+$", -1},
      {SearchStrategy::Fuzzy, "abc", -1},
      {SearchStrategy::Fuzzy, "abc", 2},
      {SearchStrategy::Fuzzy, "abcd", -1},
      {SearchStrategy::Fuzzy, "dcb", 0},
  };
  for (const auto& q : queries) {
    for (bool loose : {false, true}) {
      for (std::size_t limit : {0, 1, 2, 3, 4, 5, 7, 25, 60}) {
        SCOPED_TRACE(testing::Message() << StrategyName(q.strategy) << (loose ? " loose" : "") << " '"
                                        << q.pattern << "' distance " << q.distance << " limit " << limit);
        const SearchOptions options{q.strategy, q.distance, loose};
        std::string expected;
        for (unsigned jobs : {1u, 2u, 3u, 8u}) {
          SCOPED_TRACE(testing::Message() << "jobs " << jobs);
          std::string error;
          auto matcher = MakeHeadwordMatcher(q.pattern, options, &error);
          ASSERT_TRUE(matcher) << error;
          const SearchResult result = SearchHeadwords(m_dictionary, *matcher, q.strategy, limit, {jobs});
          EXPECT_FALSE(result.cancelled);
          EXPECT_LE(static_cast<std::size_t>(result.pagesRead), m_pages);
          if (jobs == 1) {
            expected = Show(result);
            EXPECT_EQ(Plainly(result), PlainLoop(m_dictionary, q.pattern, options, limit));
          } else {
            EXPECT_EQ(Show(result), expected);
          }
        }
      }
    }
  }
}

TEST_F(ParallelWalkTest, FullTextSearchOnAnyNumberOfThreadsIsTheSame) {
  const struct {
    TextStrategy strategy;
    const char* pattern;
  } queries[] = {
      {TextStrategy::Substring, "cat"},   {TextStrategy::Substring, "stra\u00dfe"},
      {TextStrategy::Substring, "of b"},  {TextStrategy::Regex, "of [AB]"},
      {TextStrategy::Regex, "^(a|aa)+$"}, {TextStrategy::Word, "cat"},
      {TextStrategy::Word, "abc"},
  };
  for (const auto& q : queries) {
    for (bool loose : {false, true}) {
      for (std::size_t limit : {0, 1, 2, 3, 4, 5, 7, 25, 60}) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(q.strategy) << (loose ? " loose" : "") << " '"
                                        << q.pattern << "' limit " << limit);
        std::string expected;
        for (unsigned jobs : {1u, 2u, 3u, 8u}) {
          SCOPED_TRACE(testing::Message() << "jobs " << jobs);
          std::string error;
          auto matcher = MakeTextMatcher(q.pattern, q.strategy, loose, &error);
          ASSERT_TRUE(matcher) << error;
          const TextSearchResult result = SearchArticles(m_dictionary, *matcher, limit, {jobs});
          if (jobs == 1) {
            expected = Show(result);
            EXPECT_EQ(Plainly(result), PlainLoop(m_dictionary, q.pattern, q.strategy, loose, limit));
          } else {
            EXPECT_EQ(Show(result), expected);
          }
        }
      }
    }
  }
}

// Each page is read once a walk; the page that failed is not read again
// until the next open, and the page cut short, which decodes, is.
TEST_F(ParallelWalkTest, EachPageIsReadOncePerWalk) {
  for (unsigned jobs : {8u, 1u}) {
    SCOPED_TRACE(testing::Message() << "jobs " << jobs);
    CDictionary d(Cp(1252));
    ASSERT_TRUE(d.Open(Write(ManySmallPages())));
    auto matcher = MakeHeadwordMatcher("a", {SearchStrategy::Substring}, nullptr);
    ASSERT_TRUE(matcher);
    EXPECT_EQ(SearchHeadwords(d, *matcher, SearchStrategy::Substring, 0, {jobs}).pagesRead,
              static_cast<int>(m_pages));
    EXPECT_TRUE(d.PageKnownToFail(static_cast<std::int32_t>(kNoEntryPage)));
    EXPECT_FALSE(d.PageKnownToFail(static_cast<std::int32_t>(kShortPage)));
    const SearchResult again = SearchHeadwords(d, *matcher, SearchStrategy::Substring, 0, {jobs});
    EXPECT_EQ(again.pagesRead, static_cast<int>(m_pages) - 1);
    EXPECT_EQ(again.damagedPages, 2);
  }
}

// A cancel set before the walk: nothing is read and nothing found.
TEST_F(ParallelWalkTest, ACancelSetBeforeTheWalkReadsNothing) {
  const std::atomic<bool> cancel{true};
  for (unsigned jobs : {1u, 4u}) {
    SCOPED_TRACE(testing::Message() << "jobs " << jobs);
    auto matcher = MakeHeadwordMatcher("a", {SearchStrategy::Substring}, nullptr);
    const SearchResult headwords =
        SearchHeadwords(m_dictionary, *matcher, SearchStrategy::Substring, 0, {jobs, &cancel});
    EXPECT_TRUE(headwords.cancelled);
    EXPECT_FALSE(headwords.stoppedEarly);
    EXPECT_TRUE(headwords.hits.empty());
    EXPECT_EQ(headwords.pagesRead, 0);
    auto text = MakeTextMatcher("a", TextStrategy::Substring, false, nullptr);
    const TextSearchResult articles = SearchArticles(m_dictionary, *text, 0, {jobs, &cancel});
    EXPECT_TRUE(articles.cancelled);
    EXPECT_TRUE(articles.hits.empty());
    EXPECT_EQ(articles.pagesRead, 0);
  }
}

// Matches every headword, but its first match (on whichever thread) waits
// until another thread has set the cancel flag: the walk cannot end before.
class WaitingMatcher final : public HeadwordMatcher {
 public:
  WaitingMatcher(const std::atomic<bool>& cancel, std::atomic<int>& calls)
      : m_cancel(cancel), m_calls(calls) {}
  std::unique_ptr<HeadwordMatcher> Clone() const override {
    return std::make_unique<WaitingMatcher>(m_cancel, m_calls);
  }
  bool Match(std::string_view, int& distance) override {
    distance = 0;
    if (m_calls.fetch_add(1) == 0)
      while (!m_cancel.load()) std::this_thread::yield();
    return true;
  }

 private:
  const std::atomic<bool>& m_cancel;
  std::atomic<int>& m_calls;
};

TEST_F(ParallelWalkTest, ACancelFromAnotherThreadStopsTheWalk) {
  CDictionary d(Cp(1252));
  ASSERT_TRUE(d.Open(Write(NumberedDictionary(400, 5), "numbered.pdb")));
  for (unsigned jobs : {1u, 4u}) {
    SCOPED_TRACE(testing::Message() << "jobs " << jobs);
    std::atomic<bool> cancel{false};
    std::atomic<int> calls{0};
    std::thread canceller([&] {
      while (calls.load() == 0) std::this_thread::yield();
      cancel.store(true);
    });
    WaitingMatcher matcher(cancel, calls);
    const SearchResult result = SearchHeadwords(d, matcher, SearchStrategy::Substring, 0, {jobs, &cancel});
    canceller.join();
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.stoppedEarly);
    EXPECT_LE(static_cast<std::size_t>(result.pagesRead), jobs == 1 ? 1 : PageWalkWindow(jobs) + jobs);
    EXPECT_LT(result.hits.size(), static_cast<std::size_t>(d.GetWordCount()));
    // What was found is the rows from the start, in order.
    for (std::size_t i = 0; i < result.hits.size(); ++i)
      EXPECT_EQ(result.hits[i].row, static_cast<std::int32_t>(i));
  }
}

// Without a count table, the open counts each page's entries by decoding
// it: the table's counts for the sound pages, none for the page that holds
// no ARJ entry (known to fail from then on), one for the page cut short.
TEST_F(ParallelWalkTest, CountingByDecompressionGivesEachPagesEntries) {
  CDictionary counted(Cp(1252));
  ASSERT_TRUE(counted.Open(Write(ManySmallPages(false), "counted.pdb"))) << counted.LastOpenErrorText();
  EXPECT_FALSE(counted.HasCountTable());
  ASSERT_EQ(counted.Pages().size(), m_pages);
  std::int32_t total = 0;
  for (std::size_t k = 0; k < m_pages; ++k) {
    SCOPED_TRACE(k);
    const std::int32_t expected = k == kNoEntryPage ? 0 : k == kShortPage ? 1 : m_dictionary.Pages()[k].count;
    total += expected;
    EXPECT_EQ(counted.Pages()[k].count, expected);
    EXPECT_EQ(counted.Pages()[k].cumulative, total);
    EXPECT_EQ(counted.PageKnownToFail(static_cast<std::int32_t>(k)), k == kNoEntryPage);
  }
  EXPECT_TRUE(counted.Cache().empty());
}

}  // namespace
