#include "dictionary/headword_search.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstring>

#include "dictionary/dictionary.h"
#include "dictionary/parallel_walk.h"
#include "dictionary/text_table.h"
#include "platform/code_page.h"

namespace {

// The code points of valid UTF-8, appended to `out`.
void DecodeUtf8(std::string_view text, std::u32string& out) {
  out.clear();
  bool valid = true;
  for (std::size_t i = 0; i < text.size();) out.push_back(NextUtf8CodePoint(text, i, valid));
}

// ---- exact, prefix, substring, suffix: bytes of UTF-8 ----
// UTF-8 is self-synchronising: where the bytes of valid UTF-8 match, the
// code points match.

// Where a literal pattern must stand in the headword.
enum class LiteralPlace { Whole, Start, Anywhere, End };

template <LiteralPlace kPlace>
class LiteralMatcher final : public HeadwordMatcher {
 public:
  explicit LiteralMatcher(std::string_view pattern) : m_pattern(pattern) {}
  std::unique_ptr<HeadwordMatcher> Clone() const override {
    return std::make_unique<LiteralMatcher>(m_pattern);
  }
  bool Match(std::string_view headword, int& distance) override {
    distance = 0;
    if constexpr (kPlace == LiteralPlace::Whole) return headword == m_pattern;
    if constexpr (kPlace == LiteralPlace::Start) return headword.starts_with(m_pattern);
    if constexpr (kPlace == LiteralPlace::Anywhere) return headword.find(m_pattern) != std::string_view::npos;
    if constexpr (kPlace == LiteralPlace::End) return headword.ends_with(m_pattern);
  }
  // Exact and prefix matches lie together in the dictionary's order.
  const std::string* OrderedKey() const override {
    if constexpr (kPlace == LiteralPlace::Whole || kPlace == LiteralPlace::Start) return &m_pattern;
    return nullptr;
  }
  const std::string* Literal() const override {
    if constexpr (kPlace == LiteralPlace::Anywhere) return &m_pattern;
    return nullptr;
  }

 private:
  std::string m_pattern;
};

// ---- wildcard ----

class WildcardMatcher final : public HeadwordMatcher {
 public:
  // Parses the glob; false with a reason when it is not one.
  bool Parse(std::string_view pattern, std::string* error) {
    std::u32string cps;
    DecodeUtf8(pattern, cps);
    for (std::size_t i = 0; i < cps.size();) {
      const char32_t c = cps[i++];
      if (c == U'*') {
        // Runs of stars are one star.
        if (m_tokens.empty() || m_tokens.back().kind != Kind::Star) m_tokens.push_back({Kind::Star});
      } else if (c == U'?') {
        m_tokens.push_back({Kind::Any});
      } else if (c == U'[') {
        Token token{Kind::Class};
        token.first = m_ranges.size();
        if (i < cps.size() && (cps[i] == U'!' || cps[i] == U'^')) {
          token.negated = true;
          ++i;
        }
        bool closed = false;
        bool first = true;
        while (i < cps.size()) {
          char32_t low = cps[i++];
          if (low == U']' && !first) {
            closed = true;
            break;
          }
          first = false;
          if (low == U'\\' && i < cps.size()) low = cps[i++];
          char32_t high = low;
          if (i + 1 < cps.size() && cps[i] == U'-' && cps[i + 1] != U']') {
            high = cps[i + 1];
            i += 2;
            if (high == U'\\' && i < cps.size()) high = cps[i++];
          }
          if (high < low) std::swap(low, high);
          m_ranges.push_back({low, high});
        }
        if (!closed) {
          if (error) *error = "the wildcard pattern has a [ without its ]";
          return false;
        }
        token.count = m_ranges.size() - token.first;
        m_tokens.push_back(token);
      } else {
        // A backslash makes the next character plain; a last one is itself.
        const char32_t literal = (c == U'\\' && i < cps.size()) ? cps[i++] : c;
        m_tokens.push_back({Kind::Literal, literal});
      }
    }
    return true;
  }

  std::unique_ptr<HeadwordMatcher> Clone() const override { return std::make_unique<WildcardMatcher>(*this); }

  bool Match(std::string_view headword, int& distance) override {
    distance = 0;
    DecodeUtf8(headword, m_text);
    // One star to go back to is enough: every other token takes exactly one
    // code point, so the latest star can always take over what an earlier
    // one would have taken.
    std::size_t t = 0, s = 0;
    std::size_t starToken = SIZE_MAX, starText = 0;
    while (s < m_text.size()) {
      if (t < m_tokens.size() && m_tokens[t].kind == Kind::Star) {
        starToken = t++;
        starText = s;
      } else if (t < m_tokens.size() && Takes(m_tokens[t], m_text[s])) {
        ++t;
        ++s;
      } else if (starToken != SIZE_MAX) {
        t = starToken + 1;
        s = ++starText;
      } else {
        return false;
      }
    }
    while (t < m_tokens.size() && m_tokens[t].kind == Kind::Star) ++t;
    return t == m_tokens.size();
  }

 private:
  enum class Kind { Literal, Any, Star, Class };
  struct Token {
    Kind kind;
    char32_t literal = 0;
    bool negated = false;
    std::size_t first = 0, count = 0;  // its ranges in m_ranges
  };
  struct Range {
    char32_t low, high;
  };

  bool Takes(const Token& token, char32_t c) const {
    switch (token.kind) {
      case Kind::Literal:
        return c == token.literal;
      case Kind::Any:
        return true;
      case Kind::Class: {
        bool in = false;
        for (std::size_t r = token.first; r < token.first + token.count && !in; ++r)
          in = c >= m_ranges[r].low && c <= m_ranges[r].high;
        return in != token.negated;
      }
      case Kind::Star:
        break;
    }
    return false;
  }

  std::vector<Token> m_tokens;
  std::vector<Range> m_ranges;
  std::u32string m_text;
};

// ---- regex ----

class RegexMatcher final : public HeadwordMatcher {
 public:
  ~RegexMatcher() override {
    pcre2_match_data_free(m_matchData);
    pcre2_match_context_free(m_context);
    pcre2_code_free(m_code);
  }

  bool Compile(std::string_view pattern, std::string* error) {
    m_pattern = pattern;
    int code = 0;
    PCRE2_SIZE offset = 0;
    m_code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                           PCRE2_UTF | PCRE2_UCP, &code, &offset, nullptr);
    if (m_code == nullptr) {
      PCRE2_UCHAR message[256];
      pcre2_get_error_message(code, message, sizeof message);
      if (error)
        *error = "the regular expression is refused at offset " + std::to_string(offset) + ": " +
                 reinterpret_cast<const char*>(message);
      return false;
    }
    // The compiled code runs much faster; where the JIT is missing the
    // interpreter does the same work.
    pcre2_jit_compile(m_code, PCRE2_JIT_COMPLETE);
    m_matchData = pcre2_match_data_create_from_pattern(m_code, nullptr);
    m_context = pcre2_match_context_create(nullptr);
    if (m_matchData == nullptr || m_context == nullptr) {
      if (error) *error = "out of memory";
      return false;
    }
    // A hostile pattern ((a+)+b and the like) backtracks exponentially; the
    // limits end such a match after bounded work, and it counts as none.
    pcre2_set_match_limit(m_context, kMatchLimit);
    pcre2_set_depth_limit(m_context, kDepthLimit);
    pcre2_set_heap_limit(m_context, kHeapLimitKib);
    return true;
  }

  // The same expression compiled again, with match data of its own.
  std::unique_ptr<RegexMatcher> CloneRegex() const {
    auto regex = std::make_unique<RegexMatcher>();
    if (!regex->Compile(m_pattern, nullptr)) return nullptr;
    return regex;
  }
  std::unique_ptr<HeadwordMatcher> Clone() const override { return CloneRegex(); }

  bool Match(std::string_view headword, int& distance) override {
    distance = 0;
    // Headwords come from the conversion to UTF-8, always valid.
    const int rc = pcre2_match(m_code, reinterpret_cast<PCRE2_SPTR>(headword.data()), headword.size(), 0,
                               PCRE2_NO_UTF_CHECK, m_matchData, m_context);
    if (rc >= 0) return true;
    if (rc != PCRE2_ERROR_NOMATCH) ++m_limitFailures;
    return false;
  }

  // The first match in `text`, in bytes.
  bool Find(std::string_view text, std::size_t& begin, std::size_t& end) {
    const int rc = pcre2_match(m_code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
                               PCRE2_NO_UTF_CHECK, m_matchData, m_context);
    if (rc < 0) {
      if (rc != PCRE2_ERROR_NOMATCH) ++m_limitFailures;
      return false;
    }
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(m_matchData);
    begin = std::min<std::size_t>(ovector[0], text.size());
    end = std::clamp<std::size_t>(ovector[1], begin, text.size());
    return true;
  }

  std::size_t LimitFailures() const override { return m_limitFailures; }

 private:
  static constexpr std::uint32_t kMatchLimit = 100'000;
  static constexpr std::uint32_t kDepthLimit = 10'000;
  static constexpr std::uint32_t kHeapLimitKib = 16 * 1024;

  std::string m_pattern;
  pcre2_code* m_code = nullptr;
  pcre2_match_data* m_matchData = nullptr;
  pcre2_match_context* m_context = nullptr;
  std::size_t m_limitFailures = 0;
};

// ---- fuzzy ----

// The distance in three rows of `rows` (reused), cut off at max + 1 as soon
// as a whole row exceeds max.
int BoundedDistance(std::u32string_view a, std::u32string_view b, int max, std::vector<int>& rows) {
  const std::size_t n = a.size(), m = b.size();
  const std::size_t gap = n > m ? n - m : m - n;
  if (gap > static_cast<std::size_t>(max)) return max + 1;
  if (n == 0 || m == 0) return static_cast<int>(n + m);
  rows.assign(3 * (m + 1), 0);
  int* before = rows.data();          // row i - 2
  int* previous = before + (m + 1);   // row i - 1
  int* current = previous + (m + 1);  // row i
  for (std::size_t j = 0; j <= m; ++j) previous[j] = static_cast<int>(j);
  // A transposition reaches back two rows, so the walk ends only once two
  // rows in turn lie wholly beyond max.
  int previousMin = 0;
  for (std::size_t i = 1; i <= n; ++i) {
    current[0] = static_cast<int>(i);
    int rowMin = current[0];
    for (std::size_t j = 1; j <= m; ++j) {
      const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      int d = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d = std::min(d, before[j - 2] + 1);
      current[j] = d;
      rowMin = std::min(rowMin, d);
    }
    if (rowMin > max && previousMin > max) return max + 1;
    previousMin = rowMin;
    int* oldest = before;
    before = previous;
    previous = current;
    current = oldest;
  }
  return std::min(previous[m], max + 1);
}

class FuzzyMatcher final : public HeadwordMatcher {
 public:
  FuzzyMatcher(std::string_view pattern, int distance) {
    DecodeUtf8(pattern, m_pattern);
    m_max = distance >= 0 ? distance : DefaultFuzzyDistance(m_pattern.size());
  }

  std::unique_ptr<HeadwordMatcher> Clone() const override { return std::make_unique<FuzzyMatcher>(*this); }

  bool Match(std::string_view headword, int& distance) override {
    DecodeUtf8(headword, m_text);
    distance = BoundedDistance(m_pattern, m_text, m_max, m_rows);
    return distance <= m_max;
  }
  int MaxDistance() const override { return m_max; }
  void LowerMaxDistance(int distance) override { m_max = std::min(m_max, distance); }

 private:
  std::u32string m_pattern, m_text;
  std::vector<int> m_rows;
  int m_max = 0;
};

// UTF-16 to UTF-8 into a reused string, exactly as Utf16ToUtf8 converts: a
// lone surrogate becomes U+FFFD.
void AppendUtf16AsUtf8(const char16_t* units, std::size_t count, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < count; ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
}

// One entry's text after another in UTF-8, as the code page's decoding and
// AppendUtf16AsUtf8 make it: by the code page's byte table when it has one,
// else through ToUtf16. Keeps its buffer, so one serves a whole walk (one a
// thread) with no allocation once it is large enough.
class EntryConverter {
 public:
  explicit EntryConverter(const CodePage& codePage)
      : m_codePage(codePage), m_table(ByteTextTable::For(codePage)) {}

  // Whether Fold may be used.
  bool CanFold() const { return m_table != nullptr && m_table->CanFold(); }

  // The UTF-8 of `bytes`, in `out`'s storage (what lies past it is left over).
  std::string_view ToUtf8(const char* bytes, std::size_t length, std::string& out) {
    if (m_table != nullptr) return m_table->ToUtf8({bytes, length}, out);
    if (m_units.size() < length + 1) m_units.resize(length + 1);
    const int converted = m_codePage.ToUtf16(bytes, length, m_units.data(), m_units.size());
    AppendUtf16AsUtf8(m_units.data(), static_cast<std::size_t>(converted), out);
    return out;
  }
  // LooseFold of ToUtf8(bytes), the same way; only when CanFold().
  std::string_view Fold(const char* bytes, std::size_t length, std::string& out) const {
    return m_table->Fold({bytes, length}, out);
  }

 private:
  const CodePage& m_codePage;
  const ByteTextTable* m_table;
  std::vector<char16_t> m_units;
};

// ---- loose ----

// Folds UTF-8 text for the loose comparison: full case folding, canonical
// decomposition, and the nonspacing marks dropped. Keeps its buffers, so
// folding one headword after another allocates nothing once they are large
// enough.
class LooseFolder {
 public:
  LooseFolder() {
    UErrorCode status = U_ZERO_ERROR;
    m_nfd = unorm2_getNFDInstance(&status);
    if (U_FAILURE(status)) m_nfd = nullptr;
  }
  bool IsValid() const { return m_nfd != nullptr; }

  // The folded text in `out` (UTF-8); invalid UTF-8 folds to U+FFFD.
  void Fold(std::string_view text, std::string& out) {
    out.clear();
    int32_t length = 0;
    Run(m_source, [&](UChar* dest, int32_t capacity, UErrorCode* status) {
      u_strFromUTF8WithSub(dest, capacity, &length, text.data(), static_cast<int32_t>(text.size()), 0xFFFD,
                           nullptr, status);
      return length;
    });
    const int32_t folded = Run(m_folded, [&](UChar* dest, int32_t capacity, UErrorCode* status) {
      return u_strFoldCase(dest, capacity, m_source.data(), m_sourceLength, U_FOLD_CASE_DEFAULT, status);
    });
    const int32_t decomposed = Run(m_source, [&](UChar* dest, int32_t capacity, UErrorCode* status) {
      return unorm2_normalize(m_nfd, m_folded.data(), folded, dest, capacity, status);
    });
    for (int32_t i = 0; i < decomposed;) {
      UChar32 c;
      U16_NEXT(m_source.data(), i, decomposed, c);
      if (u_charType(c) == U_NON_SPACING_MARK) continue;
      if (U_IS_SURROGATE(c)) c = 0xFFFD;
      AppendUtf8(out, static_cast<char32_t>(c));
    }
  }

 private:
  // Runs an ICU conversion into `buffer`, growing it once when it is short;
  // the units written (also kept in m_sourceLength for the next step).
  template <typename Step>
  int32_t Run(std::vector<UChar>& buffer, Step step) {
    if (buffer.size() < 16) buffer.resize(16);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = step(buffer.data(), static_cast<int32_t>(buffer.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR || length > static_cast<int32_t>(buffer.size())) {
      buffer.resize(static_cast<std::size_t>(length) + 16);
      status = U_ZERO_ERROR;
      length = step(buffer.data(), static_cast<int32_t>(buffer.size()), &status);
    }
    if (U_FAILURE(status) || length < 0) length = 0;
    m_sourceLength = length;
    return length;
  }

  const UNormalizer2* m_nfd = nullptr;
  std::vector<UChar> m_source, m_folded;
  int32_t m_sourceLength = 0;
};

// Another matcher, given the pattern folded, over each headword folded.
class LooseMatcher final : public HeadwordMatcher {
 public:
  LooseMatcher(std::unique_ptr<HeadwordMatcher> inner, std::unique_ptr<LooseFolder> folder)
      : m_inner(std::move(inner)), m_folder(std::move(folder)) {}
  std::unique_ptr<HeadwordMatcher> Clone() const override {
    auto inner = m_inner->Clone();
    auto folder = std::make_unique<LooseFolder>();
    if (!inner || !folder->IsValid()) return nullptr;
    return std::make_unique<LooseMatcher>(std::move(inner), std::move(folder));
  }
  bool Match(std::string_view headword, int& distance) override {
    m_folder->Fold(headword, m_folded);
    return m_inner->Match(m_folded, distance);
  }
  std::size_t LimitFailures() const override { return m_inner->LimitFailures(); }
  int MaxDistance() const override { return m_inner->MaxDistance(); }
  void LowerMaxDistance(int distance) override { m_inner->LowerMaxDistance(distance); }
  HeadwordMatcher* FoldedMatcher() override { return m_inner.get(); }

 private:
  std::unique_ptr<HeadwordMatcher> m_inner;
  std::unique_ptr<LooseFolder> m_folder;
  std::string m_folded;
};

// A regular expression folded for the loose comparison: its text is folded,
// except that an escape (a backslash and the character after it, as in \D
// or \.) stays as written, so that folding changes no escape's meaning.
std::string FoldRegex(std::string_view pattern, LooseFolder& folder) {
  std::string out, part;
  std::size_t plain = 0;
  bool valid = true;
  for (std::size_t i = 0; i < pattern.size();) {
    if (pattern[i] != '\\') {
      NextUtf8CodePoint(pattern, i, valid);
      continue;
    }
    folder.Fold(pattern.substr(plain, i - plain), part);
    out += part;
    const std::size_t escape = i++;
    if (i < pattern.size()) NextUtf8CodePoint(pattern, i, valid);
    out += pattern.substr(escape, i - escape);
    plain = i;
  }
  folder.Fold(pattern.substr(plain), part);
  return out + part;
}

std::unique_ptr<HeadwordMatcher> MakeStrictMatcher(std::string_view pattern, const SearchOptions& options,
                                                   std::string* error) {
  switch (options.strategy) {
    case SearchStrategy::Exact:
      return std::make_unique<LiteralMatcher<LiteralPlace::Whole>>(pattern);
    case SearchStrategy::Prefix:
      return std::make_unique<LiteralMatcher<LiteralPlace::Start>>(pattern);
    case SearchStrategy::Substring:
      return std::make_unique<LiteralMatcher<LiteralPlace::Anywhere>>(pattern);
    case SearchStrategy::Suffix:
      return std::make_unique<LiteralMatcher<LiteralPlace::End>>(pattern);
    case SearchStrategy::Wildcard: {
      auto matcher = std::make_unique<WildcardMatcher>();
      if (!matcher->Parse(pattern, error)) return nullptr;
      return matcher;
    }
    case SearchStrategy::Regex: {
      auto matcher = std::make_unique<RegexMatcher>();
      if (!matcher->Compile(pattern, error)) return nullptr;
      return matcher;
    }
    case SearchStrategy::Fuzzy:
      return std::make_unique<FuzzyMatcher>(pattern, options.distance);
  }
  if (error) *error = "no such strategy";
  return nullptr;
}

// The pages a strict exact or prefix search has to read, [first, end). Every
// page when the pattern has no single spelling in the code page (a character
// it lacks, U+FFFD, a code page whose decoding joins different bytes into
// one text) or the pages' first words are out of order, so that the result
// is always the whole walk's.
struct PageRange {
  std::size_t first = 0, end = 0;
};

PageRange PagesThatCanMatch(const CDictionary& dictionary, const HeadwordMatcher& matcher,
                            SearchStrategy strategy) {
  const std::vector<DictPage>& pages = dictionary.Pages();
  const PageRange all{0, pages.size()};
  const std::string* pattern = matcher.OrderedKey();
  if (pattern == nullptr || pattern->empty() ||
      (strategy != SearchStrategy::Exact && strategy != SearchStrategy::Prefix))
    return all;
  const CodePage& codePage = dictionary.GetCodePage();
  // Double-byte code pages, and windows-1255 and 1258 (whose decoding
  // composes a letter and a following mark), give some texts more than one
  // spelling.
  switch (codePage.Number()) {
    case 932:
    case 936:
    case 949:
    case 950:
    case 1255:
    case 1258:
      return all;
    default:
      if (!codePage.IsValid()) return all;
  }
  const std::u16string text = Utf8ToUtf16(*pattern);
  if (text.find(CodePage::kReplacement) != std::u16string::npos) return all;
  std::size_t replaced = 0;
  const std::string key = codePage.Encode(text, &replaced);
  if (replaced != 0 || key.empty() || key.find('\0') != std::string::npos || codePage.Decode(key) != text)
    return all;
  for (const DictPage& page : pages)
    if (page.firstWord == nullptr) return all;
  for (std::size_t k = 1; k < pages.size(); ++k)
    if (dictionary.CompareWords(pages[k - 1].firstWord, pages[k].firstWord) > 0) return all;

  // As FindWord: the last page whose first word sorts before the key. The
  // pages before it hold only words that sort before the key.
  std::size_t i = 0;
  while (i < pages.size() && dictionary.CompareWords(key.c_str(), pages[i].firstWord) > 0) ++i;
  PageRange range{i == 0 ? 0 : i - 1, i};
  // Then every page whose first word still equals the key or begins with it.
  const auto after = [&](const char* word) {
    return strategy == SearchStrategy::Exact ? dictionary.CompareWords(key.c_str(), word) < 0
                                             : dictionary.CompareWordsN(key.c_str(), word, key.size()) < 0;
  };
  while (range.end < pages.size() && !after(pages[range.end].firstWord)) ++range.end;
  return range;
}

}  // namespace

std::string LooseFold(std::string_view text) {
  LooseFolder folder;
  std::string out;
  folder.Fold(text, out);
  return out;
}

const char* StrategyName(SearchStrategy strategy) {
  switch (strategy) {
    case SearchStrategy::Exact:
      return "exact";
    case SearchStrategy::Prefix:
      return "prefix";
    case SearchStrategy::Substring:
      return "substring";
    case SearchStrategy::Suffix:
      return "suffix";
    case SearchStrategy::Wildcard:
      return "wildcard";
    case SearchStrategy::Regex:
      return "regex";
    case SearchStrategy::Fuzzy:
      return "fuzzy";
  }
  return "";
}

std::optional<SearchStrategy> StrategyForName(std::string_view name) {
  for (SearchStrategy s :
       {SearchStrategy::Exact, SearchStrategy::Prefix, SearchStrategy::Substring, SearchStrategy::Suffix,
        SearchStrategy::Wildcard, SearchStrategy::Regex, SearchStrategy::Fuzzy})
    if (name == StrategyName(s)) return s;
  return std::nullopt;
}

int DefaultFuzzyDistance(std::size_t letters) { return letters <= 4 ? 1 : 2; }

int EditDistance(std::u32string_view a, std::u32string_view b, int max) {
  std::vector<int> rows;
  return BoundedDistance(a, b, max, rows);
}

std::unique_ptr<HeadwordMatcher> MakeHeadwordMatcher(std::string_view pattern, const SearchOptions& options,
                                                     std::string* error) {
  if (!IsValidUtf8(pattern)) {
    if (error) *error = "the pattern is not valid UTF-8";
    return nullptr;
  }
  if (!options.loose) return MakeStrictMatcher(pattern, options, error);
  auto folder = std::make_unique<LooseFolder>();
  if (!folder->IsValid()) {
    if (error) *error = "ICU has no canonical decomposition";
    return nullptr;
  }
  std::string folded;
  if (options.strategy == SearchStrategy::Regex)
    folded = FoldRegex(pattern, *folder);
  else
    folder->Fold(pattern, folded);
  auto inner = MakeStrictMatcher(folded, options, error);
  if (!inner) return nullptr;
  return std::make_unique<LooseMatcher>(std::move(inner), std::move(folder));
}

namespace {

// Walks the entries of a decoded page in order, within the same bounds as
// CompleteEntries (a headword and its article, each ended by a NUL inside
// the content, before the empty headword) and at most `count` of them.
// `visit(index, word, wordLength, article, articleLength)` returns false to
// stop the walk.
enum class PageEnd { Whole, Short, Stopped };

template <typename Visit>
PageEnd VisitEntries(const PageContent& content, std::int32_t count, Visit&& visit) {
  const std::uint8_t* data = content.data;
  const std::size_t size = content.size;
  std::size_t pos = 0;
  for (std::int32_t index = 0; index < count; ++index) {
    if (pos >= size || data[pos] == 0) return PageEnd::Short;
    const auto* wordEnd = static_cast<const std::uint8_t*>(std::memchr(data + pos, 0, size - pos));
    if (wordEnd == nullptr) return PageEnd::Short;
    const std::size_t wordLength = static_cast<std::size_t>(wordEnd - data) - pos;
    const std::size_t articleStart = pos + wordLength + 1;
    const auto* articleEnd =
        articleStart < size
            ? static_cast<const std::uint8_t*>(std::memchr(data + articleStart, 0, size - articleStart))
            : nullptr;
    if (articleEnd == nullptr) return PageEnd::Short;
    const std::size_t articleLength = static_cast<std::size_t>(articleEnd - data) - articleStart;
    const char* word = reinterpret_cast<const char*>(data + pos);
    pos = static_cast<std::size_t>(articleEnd - data) + 1;
    if (!visit(index, word, wordLength, reinterpret_cast<const char*>(data + articleStart), articleLength))
      return PageEnd::Stopped;
  }
  return PageEnd::Whole;
}

// What one thread of a search scans with: the caller's matcher for the
// first, a clone for each other.
template <typename Matcher>
struct SearchWorker {
  Matcher* matcher = nullptr;
  std::unique_ptr<Matcher> own;
  // Made on the worker's thread, over its own copy of the code page.
  std::optional<EntryConverter> converter;
  std::string headword, article, folded;
};

// A worker for each thread the walk may use: fewer when the matcher cannot
// be cloned.
template <typename Matcher>
std::vector<SearchWorker<Matcher>> SearchWorkers(Matcher& matcher, unsigned threads) {
  std::vector<SearchWorker<Matcher>> workers(1);
  workers[0].matcher = &matcher;
  for (unsigned i = 1; i < threads; ++i) {
    std::unique_ptr<Matcher> clone = matcher.Clone();
    if (!clone) break;
    workers.emplace_back();
    workers.back().matcher = clone.get();
    workers.back().own = std::move(clone);
  }
  return workers;
}

// One page's share of a search, found by a worker and taken in page order.
// The limit failures are counted before each hit too, so that a walk that
// stops at a hit counts only those before it, as a walk on one thread does.
template <typename Hit>
struct PageHits {
  std::vector<Hit> hits;
  std::vector<std::size_t> failuresBefore;
  std::size_t failures = 0;  // in the whole page
  bool damaged = false;      // missing, or holds fewer entries than its count

  void Clear() {
    hits.clear();
    failuresBefore.clear();
    failures = 0;
    damaged = false;
  }
};

// The bytes a strict literal pattern has in the code page, when it has one
// spelling there: a text can hold the pattern only when its bytes hold
// these. None without a byte table or a literal.
std::optional<std::string> LiteralBytes(const ByteTextTable* table, const std::string* literal) {
  if (table == nullptr || literal == nullptr) return std::nullopt;
  return table->UniqueBytes(*literal);
}

}  // namespace

SearchResult SearchHeadwords(CDictionary& dictionary, HeadwordMatcher& matcher, SearchStrategy strategy,
                             std::size_t limit, const SearchControl& control) {
  SearchResult result;
  const bool ranked = strategy == SearchStrategy::Fuzzy;
  // Fuzzy: hits taken so far at each distance up to the first allowed, and
  // the distance still allowed, which the workers follow as it is lowered.
  std::vector<std::size_t> atDistance(static_cast<std::size_t>(std::max(matcher.MaxDistance(), 0)) + 1, 0);
  int allowed = matcher.MaxDistance();
  std::atomic<int> sharedAllowed{allowed};
  const ByteTextTable* table = ByteTextTable::For(dictionary.GetCodePage());
  const bool canFold = table != nullptr && table->CanFold();
  // Strict substring, where the pattern has one spelling in the code page's
  // bytes: only a headword whose bytes hold that spelling can match, and
  // only those are converted and put to the matcher, as grep looks for the
  // bytes first.
  const std::optional<std::string> needle = LiteralBytes(table, matcher.Literal());
  const std::vector<DictPage>& pages = dictionary.Pages();
  const PageRange range = PagesThatCanMatch(dictionary, matcher, strategy);
  auto workers = SearchWorkers(matcher, PageWalkThreads(control.jobs, range.end - range.first));
  const std::size_t failuresBefore = matcher.LimitFailures();
  std::size_t failures = 0;
  const PageWalkSetup setup{range.first, range.end, static_cast<unsigned>(workers.size()), control.cancel};
  const PageWalkStats stats = WalkPages<PageHits<SearchHit>>(
      dictionary, setup,
      [&](const PageWorker& worker, const PageContent& content, PageHits<SearchHit>& page) {
        page.Clear();
        SearchWorker<HeadwordMatcher>& w = workers[worker.index];
        const DictPage& dictPage = pages[static_cast<std::size_t>(content.page)];
        if (!content.present) {
          page.damaged = dictPage.count > 0;
          return;
        }
        // Hits the taker would pass over need not be found.
        if (ranked) w.matcher->LowerMaxDistance(sharedAllowed.load(std::memory_order_relaxed));
        const std::size_t start = w.matcher->LimitFailures();
        const std::int32_t firstRow = dictPage.cumulative - dictPage.count;
        if (!w.converter) w.converter.emplace(*worker.codePage);
        EntryConverter& converter = *w.converter;
        // Loose, where the byte table folds: the folded headword goes straight
        // to the inner matcher, and only a hit is converted as written.
        HeadwordMatcher* folded = canFold ? w.matcher->FoldedMatcher() : nullptr;
        const PageEnd end = VisitEntries(
            content, dictPage.count,
            [&](std::int32_t index, const char* word, std::size_t wordLength, const char*, std::size_t) {
              int distance = 0;
              if (needle && std::string_view(word, wordLength).find(*needle) == std::string_view::npos)
                return true;
              if (folded != nullptr && !folded->Match(converter.Fold(word, wordLength, w.folded), distance))
                return true;
              const std::string_view text = converter.ToUtf8(word, wordLength, w.headword);
              if (folded == nullptr && !w.matcher->Match(text, distance)) return true;
              page.failuresBefore.push_back(w.matcher->LimitFailures() - start);
              page.hits.push_back({firstRow + index, std::string(text), distance});
              // A page that alone fills the limit is where the walk stops.
              return ranked || limit == 0 || page.hits.size() < limit;
            });
        page.failures = w.matcher->LimitFailures() - start;
        page.damaged = end == PageEnd::Short;
      },
      [&](std::int32_t, PageHits<SearchHit>& page) {
        for (std::size_t i = 0; i < page.hits.size(); ++i) {
          const int distance = page.hits[i].distance;
          if (ranked && distance > allowed) continue;
          result.hits.push_back(std::move(page.hits[i]));
          if (limit == 0) continue;
          if (!ranked) {
            if (result.hits.size() < limit) continue;
            failures += page.failuresBefore[i];
            return false;
          }
          // Once `limit` hits lie at distance d or closer, a later hit at d or
          // beyond would sort after them: only closer ones are still wanted,
          // and none at all once d is 0.
          ++atDistance[static_cast<std::size_t>(distance)];
          std::size_t closer = 0;
          for (std::size_t d = 0; d < atDistance.size(); ++d) {
            closer += atDistance[d];
            if (closer < limit) continue;
            if (d == 0) {
              failures += page.failuresBefore[i];
              return false;
            }
            allowed = std::min(allowed, static_cast<int>(d) - 1);
            sharedAllowed.store(allowed, std::memory_order_relaxed);
            break;
          }
        }
        failures += page.failures;
        if (page.damaged) ++result.damagedPages;
        return true;
      });
  result.cancelled = stats.end == PageWalkEnd::Cancelled;
  result.stoppedEarly = stats.end == PageWalkEnd::Stopped;
  result.pagesRead = stats.pagesRead;
  if (ranked) {
    std::stable_sort(result.hits.begin(), result.hits.end(),
                     [](const SearchHit& a, const SearchHit& b) { return a.distance < b.distance; });
    // The caller's matcher ends as narrow as a walk on one thread leaves it.
    matcher.LowerMaxDistance(allowed);
  }
  if (limit != 0 && result.hits.size() > limit) result.hits.resize(limit);
  result.limitFailures = failuresBefore + failures;
  return result;
}

namespace {

class SubstringTextMatcher final : public TextMatcher {
 public:
  explicit SubstringTextMatcher(std::string_view pattern) : m_pattern(pattern) {}
  std::unique_ptr<TextMatcher> Clone() const override {
    return std::make_unique<SubstringTextMatcher>(m_pattern);
  }
  bool Find(std::string_view text, std::size_t& begin, std::size_t& end) override {
    const std::size_t at = text.find(m_pattern);
    if (at == std::string_view::npos) return false;
    begin = at;
    end = at + m_pattern.size();
    return true;
  }
  const std::string* Literal() const override { return &m_pattern; }

 private:
  std::string m_pattern;
};

// Whether the code point is part of a word: a letter, a digit or _.
bool IsWordCodePoint(char32_t c) { return c == U'_' || u_isalnum(static_cast<UChar32>(c)); }

class WordTextMatcher final : public TextMatcher {
 public:
  explicit WordTextMatcher(std::string_view pattern) : m_pattern(pattern) {}
  std::unique_ptr<TextMatcher> Clone() const override { return std::make_unique<WordTextMatcher>(m_pattern); }
  bool Find(std::string_view text, std::size_t& begin, std::size_t& end) override {
    if (m_pattern.empty()) return false;
    bool valid = true;
    for (std::size_t at = text.find(m_pattern); at != std::string_view::npos;
         at = text.find(m_pattern, at + 1)) {
      const std::size_t after = at + m_pattern.size();
      // The code point before: back over the continuation bytes.
      std::size_t before = at;
      while (before > 0 && (static_cast<unsigned char>(text[before - 1]) & 0xC0) == 0x80) --before;
      if (before > 0) --before;
      while (before > 0 && (static_cast<unsigned char>(text[before]) & 0xC0) == 0x80) --before;
      std::size_t i = before;
      if (at > 0 && IsWordCodePoint(NextUtf8CodePoint(text, i, valid))) continue;
      i = after;
      if (after < text.size() && IsWordCodePoint(NextUtf8CodePoint(text, i, valid))) continue;
      begin = at;
      end = after;
      return true;
    }
    return false;
  }
  const std::string* Literal() const override { return &m_pattern; }

 private:
  std::string m_pattern;
};

class RegexTextMatcher final : public TextMatcher {
 public:
  explicit RegexTextMatcher(std::unique_ptr<RegexMatcher> regex) : m_regex(std::move(regex)) {}
  std::unique_ptr<TextMatcher> Clone() const override {
    auto regex = m_regex->CloneRegex();
    if (!regex) return nullptr;
    return std::make_unique<RegexTextMatcher>(std::move(regex));
  }
  bool Find(std::string_view text, std::size_t& begin, std::size_t& end) override {
    return m_regex->Find(text, begin, end);
  }
  std::size_t LimitFailures() const override { return m_regex->LimitFailures(); }

 private:
  std::unique_ptr<RegexMatcher> m_regex;
};

// Another matcher over the folded text; the match is carried back to the
// text as written by folding it one code point at a time (nonspacing marks
// fold to nothing, so a letter and its marks stay together).
class LooseTextMatcher final : public TextMatcher {
 public:
  LooseTextMatcher(std::unique_ptr<TextMatcher> inner, std::unique_ptr<LooseFolder> folder)
      : m_inner(std::move(inner)), m_folder(std::move(folder)) {}
  std::unique_ptr<TextMatcher> Clone() const override {
    auto inner = m_inner->Clone();
    auto folder = std::make_unique<LooseFolder>();
    if (!inner || !folder->IsValid()) return nullptr;
    return std::make_unique<LooseTextMatcher>(std::move(inner), std::move(folder));
  }
  bool Find(std::string_view text, std::size_t& begin, std::size_t& end) override {
    m_folder->Fold(text, m_folded);
    std::size_t foldedBegin = 0, foldedEnd = 0;
    if (!m_inner->Find(m_folded, foldedBegin, foldedEnd)) return false;
    begin = text.size();
    end = text.size();
    std::size_t folded = 0;
    bool valid = true;
    for (std::size_t i = 0; i < text.size();) {
      const std::size_t at = i;
      NextUtf8CodePoint(text, i, valid);
      m_folder->Fold(text.substr(at, i - at), m_piece);
      folded += m_piece.size();
      if (begin == text.size() && folded > foldedBegin) begin = at;
      if (folded >= foldedEnd && begin != text.size()) {
        end = i;
        break;
      }
    }
    return true;
  }
  std::size_t LimitFailures() const override { return m_inner->LimitFailures(); }
  TextMatcher* FoldedMatcher() override { return m_inner.get(); }

 private:
  std::unique_ptr<TextMatcher> m_inner;
  std::unique_ptr<LooseFolder> m_folder;
  std::string m_folded, m_piece;
};

std::unique_ptr<TextMatcher> MakeStrictTextMatcher(std::string_view pattern, TextStrategy strategy,
                                                   std::string* error) {
  switch (strategy) {
    case TextStrategy::Substring:
      return std::make_unique<SubstringTextMatcher>(pattern);
    case TextStrategy::Word:
      return std::make_unique<WordTextMatcher>(pattern);
    case TextStrategy::Regex: {
      auto regex = std::make_unique<RegexMatcher>();
      if (!regex->Compile(pattern, error)) return nullptr;
      return std::make_unique<RegexTextMatcher>(std::move(regex));
    }
  }
  if (error) *error = "no such strategy";
  return nullptr;
}

}  // namespace

std::unique_ptr<TextMatcher> MakeTextMatcher(std::string_view pattern, TextStrategy strategy, bool loose,
                                             std::string* error) {
  if (!IsValidUtf8(pattern)) {
    if (error) *error = "the pattern is not valid UTF-8";
    return nullptr;
  }
  if (!loose) return MakeStrictTextMatcher(pattern, strategy, error);
  auto folder = std::make_unique<LooseFolder>();
  if (!folder->IsValid()) {
    if (error) *error = "ICU has no canonical decomposition";
    return nullptr;
  }
  std::string folded;
  if (strategy == TextStrategy::Regex)
    folded = FoldRegex(pattern, *folder);
  else
    folder->Fold(pattern, folded);
  auto inner = MakeStrictTextMatcher(folded, strategy, error);
  if (!inner) return nullptr;
  return std::make_unique<LooseTextMatcher>(std::move(inner), std::move(folder));
}

std::string MakeSnippet(std::string_view text, std::size_t begin, std::size_t end) {
  constexpr std::size_t kBefore = 20, kLength = 60;
  begin = std::min(begin, text.size());
  end = std::clamp(end, begin, text.size());
  // Back kBefore code points from the match (UTF-8 lead bytes).
  std::size_t start = begin;
  for (std::size_t n = 0; n < kBefore && start > 0;) {
    --start;
    if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) ++n;
  }
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  std::string out;
  bool valid = true;
  std::size_t n = 0;
  for (std::size_t i = start; i < text.size() && n < kLength; ++n) {
    const char32_t c = NextUtf8CodePoint(text, i, valid);
    if (c == U'\r' && i < text.size() && text[i] == '\n') ++i;
    AppendUtf8(out, (c == U'\r' || c == U'\n' || c == U'\t') ? U' ' : c);
  }
  return out;
}

TextSearchResult SearchArticles(CDictionary& dictionary, TextMatcher& matcher, std::size_t limit,
                                const SearchControl& control) {
  TextSearchResult result;
  // Loose, where the byte table folds: the article folded by the table is
  // put to the inner matcher, which decides, and the table carries the
  // match back to the text as written; ICU is not called. Strict substring
  // and word, where the pattern has one spelling in the code page's bytes:
  // only an article whose bytes hold that spelling can match, and only those
  // are converted.
  const ByteTextTable* table = ByteTextTable::For(dictionary.GetCodePage());
  const bool canFold = table != nullptr && table->CanFold();
  const std::optional<std::string> needle = LiteralBytes(table, matcher.Literal());
  const std::vector<DictPage>& pages = dictionary.Pages();
  auto workers = SearchWorkers(matcher, PageWalkThreads(control.jobs, pages.size()));
  const std::size_t failuresBefore = matcher.LimitFailures();
  std::size_t failures = 0;
  const PageWalkSetup setup{0, pages.size(), static_cast<unsigned>(workers.size()), control.cancel};
  const PageWalkStats stats = WalkPages<PageHits<TextHit>>(
      dictionary, setup,
      [&](const PageWorker& worker, const PageContent& content, PageHits<TextHit>& page) {
        page.Clear();
        SearchWorker<TextMatcher>& w = workers[worker.index];
        const DictPage& dictPage = pages[static_cast<std::size_t>(content.page)];
        if (!content.present) {
          page.damaged = dictPage.count > 0;
          return;
        }
        const std::size_t start = w.matcher->LimitFailures();
        const std::int32_t firstRow = dictPage.cumulative - dictPage.count;
        if (!w.converter) w.converter.emplace(*worker.codePage);
        EntryConverter& converter = *w.converter;
        TextMatcher* folded = canFold ? w.matcher->FoldedMatcher() : nullptr;
        const PageEnd end = VisitEntries(
            content, dictPage.count,
            [&](std::int32_t index, const char* word, std::size_t wordLength, const char* text,
                std::size_t textLength) {
              if (needle && std::string_view(text, textLength).find(*needle) == std::string_view::npos)
                return true;
              std::size_t begin = 0, matchEnd = 0;
              std::string_view utf8;
              if (folded != nullptr) {
                // The folded text is the one the loose matcher folds the UTF-8 to, so
                // the inner matcher's answer is the loose matcher's, and the table
                // carries the match back as that matcher does.
                std::size_t foldedBegin = 0, foldedEnd = 0;
                if (!folded->Find(converter.Fold(text, textLength, w.folded), foldedBegin, foldedEnd))
                  return true;
                utf8 = converter.ToUtf8(text, textLength, w.article);
                table->FoldedToUtf8({text, textLength}, foldedBegin, foldedEnd, begin, matchEnd);
              } else {
                utf8 = converter.ToUtf8(text, textLength, w.article);
                if (!w.matcher->Find(utf8, begin, matchEnd)) return true;
              }
              const std::string_view headword = converter.ToUtf8(word, wordLength, w.headword);
              page.failuresBefore.push_back(w.matcher->LimitFailures() - start);
              page.hits.push_back(
                  {firstRow + index, std::string(headword), MakeSnippet(utf8, begin, matchEnd)});
              return limit == 0 || page.hits.size() < limit;
            });
        page.failures = w.matcher->LimitFailures() - start;
        page.damaged = end == PageEnd::Short;
      },
      [&](std::int32_t, PageHits<TextHit>& page) {
        for (std::size_t i = 0; i < page.hits.size(); ++i) {
          result.hits.push_back(std::move(page.hits[i]));
          if (limit != 0 && result.hits.size() >= limit) {
            failures += page.failuresBefore[i];
            return false;
          }
        }
        failures += page.failures;
        if (page.damaged) ++result.damagedPages;
        return true;
      });
  result.cancelled = stats.end == PageWalkEnd::Cancelled;
  result.stoppedEarly = stats.end == PageWalkEnd::Stopped;
  result.pagesRead = stats.pagesRead;
  result.limitFailures = failuresBefore + failures;
  return result;
}
