// The headword search against a plain reference: a loop over every row
// through GetWordText, with matchers written the simple way, for every
// strategy, strict and loose (the reference folds through ICU's C++ classes),
// over dictionaries in windows-1252 and windows-1251, with a page
// that does not decode and one cut short; the limit; hostile patterns.
#include "dictionary/headword_search.h"

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

// std::regex, the reference the regex strategy is checked against, makes
// GCC 12 warn of its own internals (std::function members it copies) in the
// sanitizer build; the warning is about the library, not this test.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <algorithm>
#include <regex>

#include "dictionary/parallel_walk.h"
#include "tests/dictionary_test_support.h"

namespace {

std::u32string Cps(std::string_view utf8) {
  std::u32string out;
  bool valid = true;
  for (std::size_t i = 0; i < utf8.size();) out.push_back(NextUtf8CodePoint(utf8, i, valid));
  return out;
}

// The glob the plain way: recursion over the pattern.
bool GlobMatches(const std::u32string& p, std::size_t pi, const std::u32string& s, std::size_t si) {
  if (pi == p.size()) return si == s.size();
  if (p[pi] == U'*') {
    for (std::size_t k = si; k <= s.size(); ++k)
      if (GlobMatches(p, pi + 1, s, k)) return true;
    return false;
  }
  if (si == s.size()) return false;
  if (p[pi] == U'?') return GlobMatches(p, pi + 1, s, si + 1);
  if (p[pi] == U'[') {
    std::size_t i = pi + 1;
    const bool negated = i < p.size() && (p[i] == U'!' || p[i] == U'^');
    if (negated) ++i;
    bool in = false, first = true;
    while (i < p.size() && (first || p[i] != U']')) {
      first = false;
      char32_t low = p[i++];
      if (low == U'\\') low = p[i++];
      char32_t high = low;
      if (i + 1 < p.size() && p[i] == U'-' && p[i + 1] != U']') {
        high = p[i + 1];
        i += 2;
      }
      if (s[si] >= std::min(low, high) && s[si] <= std::max(low, high)) in = true;
    }
    return in != negated && GlobMatches(p, i + 1, s, si + 1);
  }
  std::size_t next = pi + 1;
  char32_t literal = p[pi];
  if (literal == U'\\' && next < p.size()) literal = p[next++];
  return literal == s[si] && GlobMatches(p, next, s, si + 1);
}

// Damerau-Levenshtein (restricted) over the whole matrix.
int FullDistance(const std::u32string& a, const std::u32string& b) {
  std::vector<std::vector<int>> d(a.size() + 1, std::vector<int>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = static_cast<int>(i);
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

struct Query {
  SearchStrategy strategy;
  std::string pattern;
  int distance = -1;
  bool loose = false;
};

// Folded, decomposed, the nonspacing marks gone.
std::string Folded(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  icu::UnicodeString decomposed = nfd->normalize(icu::UnicodeString::fromUTF8(text).foldCase(), status);
  icu::UnicodeString kept;
  for (int32_t i = 0; i < decomposed.length(); i = decomposed.moveIndex32(i, 1)) {
    const UChar32 c = decomposed.char32At(i);
    if (u_charType(c) != U_NON_SPACING_MARK) kept.append(c);
  }
  std::string out;
  kept.toUTF8String(out);
  return out;
}

// Every row whose GetWordText matches, in the result's order.
std::vector<SearchHit> Reference(CDictionary& d, const Query& q, std::size_t limit) {
  std::vector<SearchHit> hits;
  const std::string patternText = q.loose ? Folded(q.pattern) : q.pattern;
  const std::u32string pattern = Cps(patternText);
  const int allowed = q.distance >= 0 ? q.distance : (pattern.size() <= 4 ? 1 : 2);
  for (std::int32_t row = 0; row < d.GetWordCount(); ++row) {
    const std::string headword = RowText(d, row);
    if (headword.empty()) continue;  // a row of a damaged page
    const std::string word = q.loose ? Folded(headword) : headword;
    int distance = 0;
    bool match = false;
    switch (q.strategy) {
      case SearchStrategy::Exact:
        match = word == patternText;
        break;
      case SearchStrategy::Prefix:
        match = word.compare(0, patternText.size(), patternText) == 0;
        break;
      case SearchStrategy::Substring:
        match = word.find(patternText) != std::string::npos;
        break;
      case SearchStrategy::Suffix:
        match = word.size() >= patternText.size() &&
                word.compare(word.size() - patternText.size(), patternText.size(), patternText) == 0;
        break;
      case SearchStrategy::Wildcard:
        match = GlobMatches(pattern, 0, Cps(word), 0);
        break;
      case SearchStrategy::Regex:
        // The test's expressions mean the same over bytes as over code points.
        match = std::regex_search(word, std::regex(patternText));
        break;
      case SearchStrategy::Fuzzy:
        distance = FullDistance(pattern, Cps(word));
        match = distance <= allowed;
        break;
    }
    if (match) hits.push_back({row, headword, distance});
  }
  std::stable_sort(hits.begin(), hits.end(),
                   [](const SearchHit& a, const SearchHit& b) { return a.distance < b.distance; });
  if (limit != 0 && hits.size() > limit) hits.resize(limit);
  return hits;
}

std::string Show(const std::vector<SearchHit>& hits) {
  std::string out;
  for (const SearchHit& h : hits)
    out += std::to_string(h.row) + ":" + h.headword + "/" + std::to_string(h.distance) + " ";
  return out;
}

class HeadwordSearchTest : public DictionaryFileTest {
 protected:
  // Every query, strict and loose, with no limit and with limits 1 and 2,
  // against the reference.
  void ExpectAsReference(CDictionary& d, std::vector<Query> queries, int damagedPages) {
    const std::size_t strict = queries.size();
    for (std::size_t i = 0; i < strict; ++i) {
      queries.push_back(queries[i]);
      queries.back().loose = true;
    }
    for (const Query& q : queries) {
      for (std::size_t limit : {0, 1, 2}) {
        SCOPED_TRACE(testing::Message() << StrategyName(q.strategy) << (q.loose ? " loose" : "") << " '"
                                        << q.pattern << "' distance " << q.distance << " limit " << limit);
        std::string error;
        auto matcher = MakeHeadwordMatcher(q.pattern, {q.strategy, q.distance, q.loose}, &error);
        ASSERT_TRUE(matcher) << error;
        const SearchResult result = SearchHeadwords(d, *matcher, q.strategy, limit);
        const std::vector<SearchHit> expected = Reference(d, q, limit);
        EXPECT_EQ(Show(result.hits), Show(expected));
        if (limit == 0) {
          EXPECT_EQ(result.damagedPages, damagedPages);
          EXPECT_FALSE(result.stoppedEarly);
        }
      }
    }
  }

  // Pages in `cp`, the third one a record that is no ARJ entry and the
  // fourth a page whose content ends after its first entry.
  std::string WriteWithDamage(const CodePage& cp, const std::vector<std::vector<std::string>>& pages) {
    TestDictionary t;
    for (std::size_t k = 0; k < pages.size(); ++k) {
      FixturePage page;
      for (const std::string& word : pages[k])
        page.entries.push_back({cp.Encode(Utf8ToUtf16(word)), cp.Encode(Utf8ToUtf16("article of " + word))});
      if (k == 2) page.record = Bytes{'n', 'o', 't', ' ', 'a', 'r', 'j'};
      if (k == 3) {
        Bytes content;
        for (char c : page.entries[0].headword + '\0' + page.entries[0].article + '\0')
          content.push_back(static_cast<std::uint8_t>(c));
        page.record = LiteralEntry(content);
      }
      t.pages.push_back(page);
    }
    return Write(t);
  }

  static std::vector<Query> Queries(const std::vector<std::string>& samples) {
    std::vector<Query> queries;
    for (const std::string& s : samples) {
      for (SearchStrategy strategy :
           {SearchStrategy::Exact, SearchStrategy::Prefix, SearchStrategy::Substring, SearchStrategy::Suffix,
            SearchStrategy::Fuzzy})
        queries.push_back({strategy, s});
      queries.push_back({SearchStrategy::Fuzzy, s, 0});
      queries.push_back({SearchStrategy::Fuzzy, s, 3});
    }
    return queries;
  }
};

TEST_F(HeadwordSearchTest, Windows1252AsTheReference) {
  const std::string path =
      WriteWithDamage(Cp(1252), {
                                    {"Abend", "apple", "café", "cafe", "caff"},
                                    {"naïve", "native", "nave", "Straße", "strasse", "STRASSE"},
                                    {"lost", "gone"},
                                    {"kept", "cut", "off"},
                                    {"Änderung", "anderung", "zebra", "a*b", "a?b", "a[b]", "A[B]"},
                                });
  CDictionary d(Cp(1252));
  ASSERT_TRUE(d.Open(path)) << d.LastOpenErrorText();
  std::vector<Query> queries =
      Queries({"",         "a",     "caf",  "café",  "e",    "ve",    "nave", "Straße",
               "Änderung", "apple", "lost", "cut",   "kept", "naive", "zzz",  "STRASSE",
               "anderung", "CAFE",  "ÄND",  "NAÏVE", "ss",   "SS",    "ß"});
  for (const char* glob : {"*",        "a*",    "*e",    "c?f?",    "caf[eé]", "caf[!e]", "[a-c]*",
                           "*[^a-z]*", "a\\*b", "a\\?b", "a[[]b]",  "?",       "*a*e*",   "[A-Z]*",
                           "n*v*e",    "\\a*",  "Str*e", "STR*SSE", "[Ää]nd*", "*ß*",     "?[ß]*"})
    queries.push_back({SearchStrategy::Wildcard, glob});
  for (const char* regex : {"", "^a", "e$", "af+", "^[A-Z]", "(ve|pp)", "ss|ß", "t.v", "^[^a-z]"})
    queries.push_back({SearchStrategy::Regex, regex});
  ExpectAsReference(d, queries, 2);
}

TEST_F(HeadwordSearchTest, Windows1251AsTheReference) {
  const std::string path = WriteWithDamage(Cp(1251), {
                                                         {"ёлка", "елка", "ЕЛКА", "ель", "Ёж", "ёж"},
                                                         {"дом", "дома", "дым", "мод"},
                                                         {"потеря"},
                                                         {"лес", "лето"},
                                                         {"кот", "код", "кто", "окт"},
                                                     });
  CDictionary d(Cp(1251));
  ASSERT_TRUE(d.Open(path)) << d.LastOpenErrorText();
  std::vector<Query> queries =
      Queries({"ёлка", "ел", "ка", "дом", "кот", "лес", "ль", "до", "ё", "Ж", "ЁЛКА", "Е", "ДОМ"});
  for (const char* glob : {"?ом", "ё*", "[ёе]лка", "[а-я]?[а-я]", "*[!д]", "[Ё-Ж]*", "к??"})
    queries.push_back({SearchStrategy::Wildcard, glob});
  for (const char* regex : {"^д", "ом$", "к(о|т)", "лк"}) queries.push_back({SearchStrategy::Regex, regex});
  ExpectAsReference(d, queries, 2);
}

// Shift-JIS (windows-932): the second byte of a character may be an ASCII
// letter's or the backslash ("ア" is 0x83 0x41, "ソ" 0x83 0x5C), so the
// bytes of "A" stand inside "アメリカ", which does not hold the letter. Every
// strategy still finds what the reference finds in the text as decoded.
TEST_F(HeadwordSearchTest, Windows932AsTheReference) {
  const std::string path = WriteWithDamage(Cp(932), {
                                                        {"アメリカ", "America", "Aア", "ソフト"},
                                                        {"表", "\\", "A\\", "メモ"},
                                                        {"失われた"},
                                                        {"カット", "切"},
                                                        {"ア", "A", "a"},
                                                    });
  CDictionary d(Cp(932));
  ASSERT_TRUE(d.Open(path)) << d.LastOpenErrorText();
  ExpectAsReference(d, Queries({"A", "a", "ア", "\\", "ソ", "メ", "表", "リカ", "Aア", "\\ソ", "カ"}), 2);
}

// In a dictionary in order (here under a case-blind collation, with a
// headword repeated across page boundaries), strict exact and prefix read
// only the pages from the last whose first word sorts before the pattern to
// the last whose first word still begins with it: the hits are the whole
// walk's, and only the damaged pages in that range are counted. Loose, a
// pattern the code page cannot spell, and the other strategies read them
// all.
TEST_F(HeadwordSearchTest, ExactAndPrefixReadOnlyThePagesThatCanMatch) {
  const std::vector<std::vector<std::string>> words = {
      {"aa", "ab", "cat"},                // rows 0-2
      {"cat", "Cat"},                     // 3-4
      {"CAT", "catalog", "cats", "dog"},  // 5-8
      {"dot", "dove"},                    // 9-10, damaged
      {"egg", "end"},                     // 11-12
      {"fig", "fin"},                     // 13-14, damaged
      {"zoo"},                            // 15
  };
  TestDictionary t;
  t.collation = CaseBlindCollation();
  for (std::size_t k = 0; k < words.size(); ++k) {
    FixturePage page;
    for (const std::string& word : words[k]) page.entries.push_back({word, "article of " + word});
    if (k == 3 || k == 5) page.record = Bytes{'n', 'o', 't', ' ', 'a', 'r', 'j'};
    t.pages.push_back(page);
  }
  CDictionary d(Cp(1252));
  ASSERT_TRUE(d.Open(Write(t))) << d.LastOpenErrorText();
  const struct {
    SearchStrategy strategy;
    const char* pattern;
    bool loose;
    int damagedPages;
  } cases[] = {
      {SearchStrategy::Exact, "cat", false, 0},     {SearchStrategy::Exact, "Cat", false, 0},
      {SearchStrategy::Exact, "CAT", false, 0},     {SearchStrategy::Exact, "ca", false, 0},
      {SearchStrategy::Exact, "egg", false, 1},     {SearchStrategy::Exact, "zoo", false, 1},
      {SearchStrategy::Exact, "dove", false, 1},    {SearchStrategy::Exact, "aa", false, 0},
      {SearchStrategy::Prefix, "cat", false, 0},    {SearchStrategy::Prefix, "Ca", false, 0},
      {SearchStrategy::Prefix, "c", false, 0},      {SearchStrategy::Prefix, "do", false, 1},
      {SearchStrategy::Prefix, "b", false, 0},      {SearchStrategy::Prefix, "a", false, 0},
      {SearchStrategy::Prefix, "e", false, 1},      {SearchStrategy::Prefix, "f", false, 1},
      {SearchStrategy::Prefix, "zz", false, 0},     {SearchStrategy::Prefix, "é", false, 0},
      {SearchStrategy::Prefix, "\u0109", false, 2}, {SearchStrategy::Prefix, "", false, 2},
      {SearchStrategy::Exact, "cat", true, 2},      {SearchStrategy::Prefix, "do", true, 2},
      {SearchStrategy::Suffix, "og", false, 2},
  };
  for (const auto& c : cases) {
    for (std::size_t limit : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << StrategyName(c.strategy) << (c.loose ? " loose" : "") << " '"
                                      << c.pattern << "' limit " << limit);
      std::string error;
      auto matcher = MakeHeadwordMatcher(c.pattern, {c.strategy, -1, c.loose}, &error);
      ASSERT_TRUE(matcher) << error;
      const SearchResult result = SearchHeadwords(d, *matcher, c.strategy, limit);
      EXPECT_EQ(Show(result.hits), Show(Reference(d, {c.strategy, c.pattern, -1, c.loose}, limit)));
      if (limit == 0) {
        EXPECT_EQ(result.damagedPages, c.damagedPages);
      }
    }
  }
}

// The distance ranks hits before the row: "kot" at 0, then the rows at 1
// (a transposition is one edit), then those at 2, each group in row order;
// a limit keeps the closest.
TEST_F(HeadwordSearchTest, FuzzyRanksByDistanceThenRow) {
  TestDictionary t;
  t.pages = {{{{"kit", ""}, {"kot", ""}, {"kto", ""}}, {}},
             {{{"kotx", ""}, {"okt", ""}, {"xyz", ""}, {"kota", ""}, {"ktx", ""}}, {}}};
  CDictionary d(Cp(1252));
  ASSERT_TRUE(d.Open(Write(t)));
  const struct {
    int distance;
    std::size_t limit;
    const char* expected;
  } cases[] = {
      {1, 0, "1:kot/0 0:kit/1 2:kto/1 3:kotx/1 4:okt/1 6:kota/1 "},
      {2, 0, "1:kot/0 0:kit/1 2:kto/1 3:kotx/1 4:okt/1 6:kota/1 7:ktx/2 "},
      {2, 6, "1:kot/0 0:kit/1 2:kto/1 3:kotx/1 4:okt/1 6:kota/1 "},
      {2, 3, "1:kot/0 0:kit/1 2:kto/1 "},
      {2, 1, "1:kot/0 "},
      {0, 0, "1:kot/0 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "distance " << c.distance << " limit " << c.limit);
    auto matcher = MakeHeadwordMatcher("kot", {SearchStrategy::Fuzzy, c.distance}, nullptr);
    ASSERT_TRUE(matcher);
    EXPECT_EQ(Show(SearchHeadwords(d, *matcher, SearchStrategy::Fuzzy, c.limit).hits), c.expected);
  }
}

TEST(EditDistanceTest, CountsTranspositionsAsOneEdit) {
  const struct {
    const char32_t* a;
    const char32_t* b;
    int max;
    int expected;
  } cases[] = {
      {U"kot", U"kot", 2, 0},        {U"kot", U"kto", 2, 1},        {U"ab", U"ba", 2, 1},
      {U"ca", U"abc", 5, 3},         {U"", U"abc", 5, 3},           {U"abc", U"", 1, 2},
      {U"abcdef", U"ab", 2, 3},      {U"ёлка", U"елка", 1, 1},      {U"abcd", U"badc", 5, 2},
      {U"kitten", U"sitting", 5, 3}, {U"kitten", U"sitting", 2, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "max " << c.max);
    EXPECT_EQ(EditDistance(c.a, c.b, c.max), c.expected);
    EXPECT_EQ(std::min(FullDistance(c.a, c.b), c.max + 1), c.expected);
  }
}

// Four hundred pages of ten rows: a limit ends the walk at the hit that
// fills it. On one thread the two pages that hold the hits are read, not
// ten; on several, at most the window read ahead of them, not the whole
// dictionary.
TEST_F(HeadwordSearchTest, ALimitStopsTheWalkEarly) {
  CDictionary d(Cp(1252));
  ASSERT_TRUE(d.Open(Write(NumberedDictionary(400, 10))));
  for (SearchStrategy strategy : {SearchStrategy::Prefix, SearchStrategy::Substring}) {
    for (unsigned jobs : {1u, 2u, 8u}) {
      SCOPED_TRACE(testing::Message() << StrategyName(strategy) << " jobs " << jobs);
      auto matcher = MakeHeadwordMatcher("w000", {strategy}, nullptr);
      ASSERT_TRUE(matcher);
      const SearchResult result = SearchHeadwords(d, *matcher, strategy, 12, {jobs});
      EXPECT_TRUE(result.stoppedEarly);
      ASSERT_EQ(result.hits.size(), 12u);
      EXPECT_EQ(result.hits.back().headword, NumberedWord(11));
      if (jobs == 1)
        EXPECT_EQ(result.pagesRead, 2);
      else
        EXPECT_LE(static_cast<std::size_t>(result.pagesRead), 1 + PageWalkWindow(jobs));
    }
  }
}

TEST(HeadwordMatcherTest, RefusesWhatIsNoPattern) {
  const struct {
    SearchStrategy strategy;
    std::string pattern;
  } cases[] = {
      {SearchStrategy::Wildcard, "ab[c"}, {SearchStrategy::Wildcard, "[]"},  {SearchStrategy::Wildcard, "[!"},
      {SearchStrategy::Regex, "(ab"},     {SearchStrategy::Regex, "a{2,1}"}, {SearchStrategy::Regex, "[z-a]"},
      {SearchStrategy::Prefix, "\xC3"},   {SearchStrategy::Regex, "\xFF"},   {SearchStrategy::Fuzzy, "a\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << StrategyName(c.strategy) << " '" << c.pattern << "'");
    std::string error;
    EXPECT_EQ(MakeHeadwordMatcher(c.pattern, {c.strategy}, &error), nullptr);
    EXPECT_FALSE(error.empty());
  }
}

// An expression that backtracks exponentially ends at the match limit: the
// headword counts as no match, and the others are still searched.
TEST_F(HeadwordSearchTest, AHostileRegexEndsAtItsLimit) {
  TestDictionary t;
  t.pages = {{{{std::string(40, 'a') + "!", ""}, {"aaaa", ""}}, {}}};
  CDictionary d(Cp(1252));
  ASSERT_TRUE(d.Open(Write(t)));
  auto matcher = MakeHeadwordMatcher("^(a|aa)+$", {SearchStrategy::Regex}, nullptr);
  ASSERT_TRUE(matcher);
  const SearchResult result = SearchHeadwords(d, *matcher, SearchStrategy::Regex, 0);
  EXPECT_EQ(Show(result.hits), "1:aaaa/0 ");
  EXPECT_EQ(result.limitFailures, 1u);
}

// The loose comparison's examples, and what an escape keeps under it.
TEST(LooseFoldTest, FoldsCaseAndAccentsAway) {
  const struct {
    const char* a;
    const char* b;
  } same[] = {
      {"Straße", "STRASSE"}, {"Änderung", "anderung"}, {"ёлка", "елка"}, {"ЁЛКА", "елка"},
      {"café", "CAFE"},      {"naïve", "NAIVE"},       {"Ǆ", "ǆ"},       {"ﬁ", "FI"},
  };
  for (const auto& c : same) EXPECT_EQ(LooseFold(c.a), LooseFold(c.b)) << c.a << " " << c.b;
  EXPECT_EQ(LooseFold("Straße"), "strasse");
  EXPECT_NE(LooseFold("ель"), LooseFold("ел"));
  EXPECT_EQ(LooseFold(""), "");
  // Invalid bytes fold to U+FFFD.
  EXPECT_EQ(LooseFold("a\xFF"
                      "b"),
            "a\xEF\xBF\xBD"
            "b");
}

TEST_F(HeadwordSearchTest, ALooseRegexKeepsItsEscapes) {
  TestDictionary t;
  t.pages = {{{{"Dx", ""}, {"d7", ""}, {"D.", ""}, {"d\xE9", ""}}, {}}};  // "dé" in windows-1252
  CDictionary d(Cp(1252));
  ASSERT_TRUE(d.Open(Write(t)));
  const struct {
    const char* pattern;
    const char* expected;
  } cases[] = {
      {"^D\\D$", "0:Dx/0 2:D./0 3:dé/0 "},  // \D, not \d
      {"^D\\d$", "1:d7/0 "},
      {"^D\\.$", "2:D./0 "},
      {"^DE$", "3:dé/0 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    std::string error;
    auto matcher = MakeHeadwordMatcher(c.pattern, {SearchStrategy::Regex, -1, true}, &error);
    ASSERT_TRUE(matcher) << error;
    EXPECT_EQ(Show(SearchHeadwords(d, *matcher, SearchStrategy::Regex, 0).hits), c.expected);
  }
}

TEST(StrategyNameTest, NamesGoBothWays) {
  for (SearchStrategy s :
       {SearchStrategy::Exact, SearchStrategy::Prefix, SearchStrategy::Substring, SearchStrategy::Suffix,
        SearchStrategy::Wildcard, SearchStrategy::Regex, SearchStrategy::Fuzzy})
    EXPECT_EQ(StrategyForName(StrategyName(s)), s);
  EXPECT_EQ(StrategyForName("Prefix"), std::nullopt);
  EXPECT_EQ(StrategyForName(""), std::nullopt);
}

// Full text against a loop over GetArticle: every strategy, strict and
// loose, over a dictionary with a damaged page; the limit.
TEST_F(HeadwordSearchTest, FullTextAsTheReference) {
  const CodePage& cp = Cp(1252);
  const std::vector<std::vector<std::pair<std::string, std::string>>> pages = {
      {{"Abend", "der Abend\nevening"},
       {"café", "Café au lait, a coffee"},
       {"cat", "a cat; the cat's whiskers"}},
      {{"lost", "a cat lost"}},
      {{"Straße", "die Straße: street\r\nSTRASSE on signs"},
       {"word", "wordy words, a word_ or a word"},
       {"zebra", "an animal with stripes, not a cat"}},
  };
  TestDictionary t;
  for (std::size_t k = 0; k < pages.size(); ++k) {
    FixturePage page;
    for (const auto& [word, article] : pages[k])
      page.entries.push_back({cp.Encode(Utf8ToUtf16(word)), cp.Encode(Utf8ToUtf16(article))});
    if (k == 1) page.record = Bytes{'n', 'o', 't', ' ', 'a', 'r', 'j'};
    t.pages.push_back(page);
  }
  CDictionary d(cp);
  ASSERT_TRUE(d.Open(Write(t))) << d.LastOpenErrorText();

  const auto isWord = [](char32_t c) { return c == U'_' || u_isalnum(static_cast<UChar32>(c)); };
  const auto reference = [&](TextStrategy strategy, const std::string& pattern, bool loose,
                             std::size_t limit) {
    std::string out;
    std::size_t hits = 0;
    for (std::int32_t row = 0; row < d.GetWordCount() && (limit == 0 || hits < limit); ++row) {
      const std::optional<std::u16string> article = d.GetArticle(row);
      if (!article || RowText(d, row).empty()) continue;
      const std::string text = loose ? Folded(Utf16ToUtf8(*article)) : Utf16ToUtf8(*article);
      const std::string p = loose ? Folded(pattern) : pattern;
      bool match = false;
      if (strategy == TextStrategy::Substring) match = text.find(p) != std::string::npos;
      if (strategy == TextStrategy::Regex) match = std::regex_search(text, std::regex(p));
      if (strategy == TextStrategy::Word) {
        const std::u32string s = Cps(text), w = Cps(p);
        for (std::size_t at = s.find(w); !match && at != std::u32string::npos; at = s.find(w, at + 1))
          match = (at == 0 || !isWord(s[at - 1])) && (at + w.size() == s.size() || !isWord(s[at + w.size()]));
      }
      if (!match) continue;
      ++hits;
      out += std::to_string(row) + ":" + RowText(d, row) + " ";
    }
    return out;
  };
  const struct {
    TextStrategy strategy;
    const char* pattern;
  } cases[] = {
      {TextStrategy::Substring, "cat"},     {TextStrategy::Substring, "Café"},
      {TextStrategy::Substring, "strasse"}, {TextStrategy::Substring, "STRASSE"},
      {TextStrategy::Substring, "cafe au"}, {TextStrategy::Substring, "zzz"},
      {TextStrategy::Substring, "\n"},      {TextStrategy::Regex, "c[au]t"},
      {TextStrategy::Regex, "^a"},          {TextStrategy::Regex, "ss|ß"},
      {TextStrategy::Word, "word"},         {TextStrategy::Word, "cat"},
      {TextStrategy::Word, "wor"},          {TextStrategy::Word, "stra"},
      {TextStrategy::Word, "STRASSE"},      {TextStrategy::Word, "abend"},
  };
  for (const auto& c : cases) {
    for (bool loose : {false, true}) {
      for (std::size_t limit : {0, 1, 2}) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.strategy) << (loose ? " loose" : "") << " '"
                                        << c.pattern << "' limit " << limit);
        std::string error;
        auto matcher = MakeTextMatcher(c.pattern, c.strategy, loose, &error);
        ASSERT_TRUE(matcher) << error;
        const TextSearchResult result = SearchArticles(d, *matcher, limit);
        std::string shown;
        for (const TextHit& hit : result.hits) shown += std::to_string(hit.row) + ":" + hit.headword + " ";
        EXPECT_EQ(shown, reference(c.strategy, c.pattern, loose, limit));
        if (limit == 0) {
          EXPECT_EQ(result.damagedPages, 1);
        }
      }
    }
  }
}

// Full text in a code page with a byte table (windows-1252, 1251) and in one
// without (windows-1258), against the whole way round: every article's bytes
// converted through CodePage::Decode, put to a matcher of the same pattern,
// and the snippet made around that match. Hits, their order and their snippets are
// the same, strict and loose, for every strategy, with undefined bytes, line
// breaks and a damaged page.
TEST_F(HeadwordSearchTest, FullTextAsTheWholeTextMatcherFindsIt) {
  const struct {
    int number;
    std::vector<std::pair<std::string, std::string>> entries;  // UTF-8
    std::vector<std::string> patterns;
  } dictionaries[] = {
      {1252,
       {{"Abend", "der Abend\r\nevening, late: ABEND"},
        {"café", "Café au lait; a CAFE or a café"},
        {"Straße", "die Straße\nstreet (STRASSE on signs), Strasse"},
        {"naïve", "naïve, NAÏVE, naive, na\u00efvet\u00e9"},
        {"euro", "5 € or 5 EUR; \u2030 and \u0152uvre"},
        {"house", "house, House, HOUSE, houses, a housemate"}},
       {"house", "HOUSE", "café", "CAFE", "Straße", "strasse", "naïve", "€", "\r\n", "e", "x", "\uFFFD",
        "oeuvre", "\u0152"}},
      {1251,
       {{"ёлка", "ёлка, ЁЛКА, елка\r\nи ель"},
        {"дом", "дом, ДОМ, дома; дым"},
        {"кот", "кот и КОТ, код, кто"},
        {"лес", "лес, Лес, ЛЕС: лето"}},
       {"ёлка", "ЕЛКА", "дом", "ДОМ", "кот", "е", "ё", "Ё", "\n", "лес", "é"}},
      {1258,
       {{"Việt", "Việt Nam, VIỆT NAM, viet nam"}, {"phở", "phở bò, PHỞ, pho"}, {"a", "a\r\nb"}},
       {"việt", "VIET", "phở", "pho", "a", "\n"}},
  };
  for (const auto& dictionary : dictionaries) {
    SCOPED_TRACE(testing::Message() << "windows-" << dictionary.number);
    const CodePage cp = Cp(dictionary.number);
    TestDictionary t;
    for (std::size_t k = 0; k < dictionary.entries.size(); ++k) {
      FixturePage page;
      std::string article = cp.Encode(Utf8ToUtf16(dictionary.entries[k].second));
      // In windows-1252, 0x81 is no character: it reads as U+FFFD.
      if (dictionary.number == 1252) article += "\x81";
      page.entries.push_back({cp.Encode(Utf8ToUtf16(dictionary.entries[k].first)), article});
      t.pages.push_back(page);
    }
    // A page that does not decode, between the others.
    FixturePage damaged;
    damaged.entries.push_back({"lost", "house lost"});
    damaged.record = Bytes{'n', 'o', 't', ' ', 'a', 'r', 'j'};
    t.pages.insert(t.pages.begin() + 1, damaged);
    CDictionary d(cp);
    ASSERT_TRUE(d.Open(Write(t, "text" + std::to_string(dictionary.number) + ".pdb")))
        << d.LastOpenErrorText();

    for (const std::string& pattern : dictionary.patterns) {
      for (TextStrategy strategy : {TextStrategy::Substring, TextStrategy::Word, TextStrategy::Regex}) {
        for (bool loose : {false, true}) {
          SCOPED_TRACE(testing::Message()
                       << static_cast<int>(strategy) << (loose ? " loose" : "") << " '" << pattern << "'");
          std::string error;
          auto matcher = MakeTextMatcher(pattern, strategy, loose, &error);
          auto wholeText = MakeTextMatcher(pattern, strategy, loose, &error);
          ASSERT_TRUE(matcher && wholeText) << error;
          std::string expected;
          std::int32_t row = 0;
          for (std::size_t k = 0; k < t.pages.size(); ++k) {
            for (const DictEntry& entry : t.pages[k].entries) {
              const std::string text = Utf16ToUtf8(cp.Decode(entry.article));
              std::size_t begin = 0, end = 0;
              if (k != 1 && wholeText->Find(text, begin, end))
                expected += std::to_string(row) + ":" + Utf16ToUtf8(cp.Decode(entry.headword)) + ":" +
                            MakeSnippet(text, begin, end) + "|";
              ++row;
            }
          }
          const TextSearchResult result = SearchArticles(d, *matcher, 0);
          std::string shown;
          for (const TextHit& hit : result.hits)
            shown += std::to_string(hit.row) + ":" + hit.headword + ":" + hit.snippet + "|";
          EXPECT_EQ(shown, expected);
          EXPECT_EQ(result.damagedPages, 1);
        }
      }
    }
  }
}

// The snippet: up to 20 characters before the first match and 60 in all,
// cut at characters, line breaks as spaces; loose, around the match as
// written.
TEST(SnippetTest, AroundTheFirstMatch) {
  const std::string a30(30, 'a'), b60(60, 'b');
  std::string e30;
  for (int i = 0; i < 30; ++i) e30 += "é";
  const struct {
    std::string text;
    std::size_t begin, end;
    std::string expected;
  } cases[] = {
      {"line one\r\nline two\nthree\tfour", 5, 8, "line one line two three four"},
      {a30 + "needle" + b60, 30, 36, std::string(20, 'a') + "needle" + std::string(34, 'b')},
      {e30 + "x" + e30 + e30, e30.size(), e30.size() + 1, e30.substr(0, 40) + "x" + e30 + e30.substr(0, 18)},
      {"short", 0, 5, "short"},
  };
  for (const auto& c : cases) EXPECT_EQ(MakeSnippet(c.text, c.begin, c.end), c.expected) << c.text;

  std::string error;
  auto matcher = MakeTextMatcher("STRASSE", TextStrategy::Substring, true, &error);
  ASSERT_TRUE(matcher) << error;
  std::size_t begin = 0, end = 0;
  const std::string text = "Ännchen: die Straße hinab";
  ASSERT_TRUE(matcher->Find(text, begin, end));
  EXPECT_EQ(text.substr(begin, end - begin), "Straße");
}

}  // namespace
