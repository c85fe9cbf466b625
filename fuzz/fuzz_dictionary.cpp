// fuzz_dictionary: a libFuzzer target over the dictionary store.
//
// The input is taken as a whole dictionary file. It is written to a file (in
// memory, see InputFile) and opened with CDictionary (windows-1252 unless the header's attributes, which
// the reader ignores, pick another code page; no profile). When the open
// succeeds the target walks the rows: every row's headword through
// GetWordText, GetWordBytes and GetArticle, FindWord on keys derived from the
// input and from the headwords, with start rows in and out of range and both
// wrap values, GetPage and the record operations on pages and records in
// and out of range, and finding the code page (DetectCodePage). The choices
// come from a generator seeded by the input, so a run is the same every time
// for the same bytes.
//
// Beyond what the sanitizers catch, the target checks what every caller
// relies on (results inside their buffers, a caller's buffer untouched for a
// row that is no headword, at most three cached pages, FindWord's row a
// headword or start or -1, a headword found from its own row, no page read
// whose header claims more than a page may hold or than its data can decode
// to, no count beyond what its page can hold) and traps when one does not
// hold, so that libFuzzer keeps the input. Inputs are taken whatever their
// pages claim: the store itself bounds what a page costs, and the fuzzer's
// memory and time limits (-rss_limit_mb, -timeout) see that it does.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "dictionary/code_page_detect.h"
#include "dictionary/dictionary.h"
#include "dictionary/pdb_format.h"
#include "platform/code_page.h"

namespace {

// Finding a row's entry steps over the entries before it in its page, and
// the search walks entry by entry, so a megabyte page of tiny entries (a few
// kilobytes of input compress to that) makes every call costly. The work is
// kept bounded: rows walked in order from the first; rows drawn at random
// lie near the start of their page; and the number of searches shrinks as
// the headwords grow in number.
constexpr std::int32_t kRowsWalked = 1000;
constexpr int kRandomRows = 64;
constexpr std::int32_t kShallowIndex = 256;
constexpr std::int64_t kSearchBudget = 1'000'000;  // searches times headwords
constexpr int kMostSearches = 80;
constexpr int kFewestSearches = 8;

// The word list's buffer for a row's text.
constexpr int kTextCapacity = 256;

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz_dictionary: %s\n", what);
  __builtin_trap();
}

// The file every input is written to: one per process, made once and
// rewritten for every input. It lives in memory (memfd) and is opened by its
// /proc/self/fd path, so nothing is left on disk however the process ends
// (libFuzzer's child processes leave without running exit handlers).
class InputFile {
 public:
  InputFile() : m_fd(memfd_create("fuzz_dictionary-input.pdb", MFD_CLOEXEC)) {
    Check(m_fd >= 0, "memfd_create failed");
    m_path = "/proc/self/fd/" + std::to_string(m_fd);
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const std::string& Path() const { return m_path; }

  void Write(const std::uint8_t* data, std::size_t size) const {
    Check(ftruncate(m_fd, 0) == 0, "cannot empty the input file");
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = pwrite(m_fd, data + done, size - done, static_cast<off_t>(done));
      Check(n > 0, "cannot write the input file");
      done += static_cast<std::size_t>(n);
    }
  }

 private:
  int m_fd;
  std::string m_path;
};

// The code page: windows-1252, or by the header's attributes (not read by
// the store) 1251 or the double-byte 932.
const CodePage& CodePageFor(const std::uint8_t* data, std::size_t size) {
  static const CodePage cp1252 = *CodePage::FromNumber(1252);
  static const CodePage cp1251 = *CodePage::FromNumber(1251);
  static const CodePage cp932 = *CodePage::FromNumber(932);
  const int choice = size > 33 ? data[33] % 4 : 0;
  return choice == 2 ? cp1251 : choice == 3 ? cp932 : cp1252;
}

// splitmix64, seeded with a hash of the input.
class Random {
 public:
  Random(const std::uint8_t* data, std::size_t size) {
    std::uint64_t h = 0xcbf29ce484222325u;
    for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 0x100000001b3u;
    m_state = h;
  }
  std::uint64_t Next() {
    std::uint64_t z = (m_state += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
  }
  // A number from lo to hi, both included.
  std::int64_t Between(std::int64_t lo, std::int64_t hi) {
    if (hi <= lo) return lo;
    return lo + static_cast<std::int64_t>(Next() % static_cast<std::uint64_t>(hi - lo + 1));
  }

 private:
  std::uint64_t m_state;
};

std::int32_t Clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// The complete entries of a page's content before its empty headword, each
// headword NUL article NUL, counted independently of the store.
std::int32_t EntriesOf(const std::uint8_t* content, std::uint32_t size) {
  std::int32_t entries = 0;
  std::uint32_t pos = 0;
  while (pos < size && content[pos] != 0) {
    int nuls = 0;
    while (pos < size && nuls < 2) {
      if (content[pos++] == 0) ++nuls;
    }
    if (nuls < 2) break;
    ++entries;
  }
  return entries;
}

// A row near the start of a random page, or -1 when no page has rows.
std::int32_t ShallowRow(const std::vector<DictPage>& pages, Random& random) {
  for (int attempt = 0; attempt < 8 && !pages.empty(); ++attempt) {
    const DictPage& page =
        pages[static_cast<std::size_t>(random.Between(0, static_cast<std::int64_t>(pages.size()) - 1))];
    if (page.count <= 0) continue;
    return page.cumulative - page.count +
           static_cast<std::int32_t>(random.Between(0, std::min(page.count, kShallowIndex) - 1));
  }
  return -1;
}

// Rows and pages just outside the range and at the ends of int32.
std::vector<std::int32_t> EdgeIndexes(std::int32_t count) {
  const std::int64_t c = count;
  return {INT32_MIN,      INT32_MIN + 1, -2,       -1, 0, Clamp32(c - 1), Clamp32(c),
          Clamp32(c + 1), INT32_MAX - 1, INT32_MAX};
}

// The headword of row n as GetWordText gives it, checked against what the
// other row operations say about the same row.
// `thorough` adds the calls with buffers too small for the headword.
std::optional<std::u16string> CheckRow(CDictionary& dict, std::int32_t n, bool thorough) {
  const std::int32_t count = dict.GetWordCount();
  const bool inRange = n >= 0 && n < count;

  char16_t text[kTextCapacity + 1];
  std::fill(std::begin(text), std::end(text), u'\x7777');
  const int units = dict.GetWordText(n, text, kTextCapacity);
  Check(units >= 0 && units < kTextCapacity, "GetWordText: result outside the buffer");
  Check(text[kTextCapacity] == u'\x7777', "GetWordText: wrote past the capacity");
  if (!inRange) Check(units == 0 && text[0] == u'\x7777', "GetWordText: touched the buffer for no headword");
  if (units > 0) Check(text[units] == u'\0', "GetWordText: no NUL after the text");

  // A small capacity as well: a headword that does not fit gives 0.
  if (thorough) {
    char16_t small[4];
    std::fill(std::begin(small), std::end(small), u'\x7777');
    const int smallUnits = dict.GetWordText(n, small, 3);
    Check(smallUnits >= 0 && smallUnits <= 2 && small[3] == u'\x7777', "GetWordText: small capacity overrun");
    if (!inRange) Check(small[0] == u'\x7777', "GetWordText: touched the small buffer for no headword");
  }

  char bytes[64 + 1];
  std::memset(bytes, 0x5a, sizeof bytes);
  const int length = dict.GetWordBytes(n, bytes, 64);
  Check(length >= 0 && length <= 64 && bytes[64] == 0x5a, "GetWordBytes: result outside the buffer");
  // No text (no headword, or its page is missing) leaves the buffer as it was.
  if (!inRange) Check(length == 0, "GetWordBytes: text for no headword");
  if (length == 0) Check(bytes[0] == 0x5a, "GetWordBytes: touched the buffer without giving text");
  for (int i = length; length > 0 && i < 64; ++i)
    Check(bytes[i] == '\0', "GetWordBytes: the rest is not NUL-filled");
  if (thorough) {
    char one[2] = {0x5a, 0x5a};
    Check(dict.GetWordBytes(n, one, 1) <= 1 && one[1] == 0x5a, "GetWordBytes: capacity 1 overrun");
  }

  const std::optional<std::u16string> article = dict.GetArticle(n);
  const char* word = dict.LocateWord(n);
  if (!inRange) Check(!article && word == nullptr, "a row that is no headword has an article");
  // Rows of a missing page have no text at all; the others have all three.
  Check(article.has_value() == (word != nullptr), "GetArticle and LocateWord disagree");
  Check((length > 0) == (word != nullptr), "GetWordBytes and LocateWord disagree");
  if (units > 0) Check(word != nullptr, "GetWordText gave text for a row LocateWord does not find");
  if (article) {
    for (std::size_t i = 0; i < article->size(); ++i) {
      if ((*article)[i] == u'\n') Check(i > 0 && (*article)[i - 1] == u'\r', "GetArticle: an LF without CR");
    }
  }
  Check(dict.Cache().size() <= 3, "more than three cached pages");
  if (units == 0) return std::nullopt;
  return std::u16string(text, static_cast<std::size_t>(units));
}

void CheckFind(CDictionary& dict, const std::u16string& key, std::int32_t start, bool wrap) {
  const std::int32_t count = dict.GetWordCount();
  const std::int32_t row = dict.FindWord(key, start, wrap);
  Check(row == start || row == -1 || (row >= 0 && row < std::max(count, 1)),
        "FindWord: a row that is no headword");
  if (key.empty()) Check(row == 0, "FindWord: an empty text gives 0");
  Check(dict.Cache().size() <= 3, "more than three cached pages");
}

// Keys made of the input's own bytes: a slice read as UTF-16 units, and a
// slice decoded from the code page up to its first NUL (record 0 holds the
// first words in the clear, so these often land near real headwords).
std::vector<std::u16string> KeysFromInput(const std::uint8_t* data, std::size_t size,
                                          const CodePage& codePage, Random& random) {
  std::vector<std::u16string> keys;
  if (size == 0) return keys;
  for (int i = 0; i < 3; ++i) {
    const std::size_t at = static_cast<std::size_t>(random.Between(0, static_cast<std::int64_t>(size) - 1));
    const std::size_t units =
        std::min<std::size_t>((size - at) / 2, static_cast<std::size_t>(random.Between(1, 40)));
    std::u16string key;
    for (std::size_t u = 0; u < units; ++u)
      key += static_cast<char16_t>(data[at + 2 * u] | (data[at + 2 * u + 1] << 8));
    keys.push_back(key);
  }
  for (int i = 0; i < 4; ++i) {
    const std::size_t at = static_cast<std::size_t>(random.Between(0, static_cast<std::int64_t>(size) - 1));
    const std::size_t most =
        std::min<std::size_t>(size - at, static_cast<std::size_t>(random.Between(1, 70)));
    const auto* begin = reinterpret_cast<const char*>(data + at);
    const std::size_t length = strnlen(begin, most);
    keys.push_back(codePage.Decode(std::string_view(begin, length)));
  }
  return keys;
}

void Walk(CDictionary& dict, const std::uint8_t* data, std::size_t size, const CodePage& codePage) {
  Random random(data, size);
  const std::int32_t count = dict.GetWordCount();
  const std::vector<DictPage>& pages = dict.Pages();
  const auto pageCount = static_cast<std::int32_t>(pages.size());
  Check(dict.IsOpen(), "Open gave true but the dictionary is closed");
  Check(dict.RecordCount() >= 5 && pageCount == dict.RecordCount() - 5, "pages and records disagree");
  std::int64_t total = 0;
  for (const DictPage& page : pages) {
    Check(page.count >= 0, "a page with a negative count");
    total += page.count;
    Check(page.cumulative == total, "a cumulative count that is not the running total");
  }
  Check(count == total && count >= 0, "GetWordCount is not the sum of the counts");
  if (dict.HasCountTable()) Check(dict.Cache().empty(), "an open with a count table decompressed a page");

  // A count table holds no count beyond what its page can hold: 3 bytes an
  // entry, within what the header claims and the data can decode to, none
  // in an empty record (a record that holds bytes but no entry is damaged,
  // and its count stands).
  for (std::int32_t k = 0; k < pageCount && dict.HasCountTable(); ++k) {
    const std::uint64_t entries = static_cast<std::uint64_t>(pages[static_cast<std::size_t>(k)].count);
    if (entries == 0) continue;
    Check(dict.GetRecordSize(k + 5) > 0, "a count for an empty record");
    const RecordCheck check = dict.CheckRecord(k + 5);
    if (check.fault == RecordFault::NoEntry) continue;
    Check(3 * entries <= std::min<std::uint64_t>(check.claimedSize, check.mostDecodable),
          "a count beyond what its page can hold");
  }

  // Counted by decompression, a page's count is the entries its content
  // holds, and a page that fails counts as empty.
  if (!dict.HasCountTable()) {
    for (std::int32_t k = 0; k < pageCount && k < 64; ++k) {
      std::uint32_t pageSize = 0;
      const std::uint8_t* page = dict.GetPage(k, &pageSize);
      Check(pages[static_cast<std::size_t>(k)].count == (page ? EntriesOf(page, pageSize) : 0),
            "a count by decompression differs from the entries of the page");
    }
  }

  // Rows in order, then some at random and at the edges.
  std::vector<std::u16string> headwords;
  std::vector<std::int32_t> headwordRows;
  const std::int32_t walked = std::min(count, kRowsWalked);
  for (std::int32_t n = 0; n < walked; ++n) {
    if (std::optional<std::u16string> text = CheckRow(dict, n, n % 8 == 0)) {
      if (headwords.size() < 16 || random.Between(0, 63) == 0) {
        headwords.push_back(*text);
        headwordRows.push_back(n);
      }
    }
  }
  for (int i = 0; i < kRandomRows && count > walked; ++i) {
    const std::int32_t n = ShallowRow(pages, random);
    if (std::optional<std::u16string> text = CheckRow(dict, n, true)) {
      headwords.push_back(*text);
      headwordRows.push_back(n);
    }
  }
  for (std::int32_t n : EdgeIndexes(count)) CheckRow(dict, n, true);

  // A headword found from its own row gives that row, whenever its text
  // comes back to the same bytes (bytes the code page does not define do
  // not) and fits the 64-byte key.
  for (std::size_t i = 0; i < headwords.size() && i < 12; ++i) {
    char bytes[64 + 1] = {};
    const int length = dict.GetWordBytes(headwordRows[i], bytes, 64);
    std::size_t replaced = 0;
    const std::string encoded = codePage.Encode(headwords[i], &replaced);
    const bool roundTrip =
        replaced == 0 && length < 64 && encoded == std::string(bytes, static_cast<std::size_t>(length));
    for (const bool wrap : {false, true}) {
      const std::int32_t row = dict.FindWord(headwords[i], headwordRows[i], wrap);
      if (roundTrip) Check(row == headwordRows[i], "FindWord: a headword from its own row gives another row");
    }
  }

  // Keys: the texts the search treats apart (empty, too long for the key,
  // a character no code page has), from the input, and from headwords
  // (whole, cut short, one past).
  std::vector<std::u16string> keys = {u"", std::u16string(65, u'a'), u"\xFFFF"};
  for (std::u16string& key : KeysFromInput(data, size, codePage, random)) keys.push_back(std::move(key));
  for (std::size_t i = 0; i < headwords.size() && i < 8; ++i) {
    const std::u16string& word = headwords[static_cast<std::size_t>(
        random.Between(0, static_cast<std::int64_t>(headwords.size()) - 1))];
    keys.push_back(word);
    keys.push_back(
        word.substr(0, static_cast<std::size_t>(random.Between(1, static_cast<std::int64_t>(word.size())))));
    std::u16string after = word;
    after.back() = static_cast<char16_t>(after.back() + 1);
    keys.push_back(after);
  }
  // Start rows: at the edges, near the start of a page, or anywhere.
  const std::vector<std::int32_t> edges = EdgeIndexes(count);
  const auto startRow = [&]() {
    switch (random.Between(0, 3)) {
      case 0:
        return edges[static_cast<std::size_t>(
            random.Between(0, static_cast<std::int64_t>(edges.size()) - 1))];
      case 1:
        return Clamp32(random.Between(-3, std::int64_t{count} + 3));
      default:
        return ShallowRow(pages, random);
    }
  };
  const auto searches = static_cast<int>(std::clamp<std::int64_t>(
      kSearchBudget / std::max<std::int64_t>(count, 1), kFewestSearches, kMostSearches));
  int searched = 0;
  for (std::size_t i = 0; searched < searches; ++i) {
    const std::u16string& key = keys[i % keys.size()];
    const std::int32_t start = startRow();
    CheckFind(dict, key, start, false);
    CheckFind(dict, key, start, true);
    searched += 2;
  }

  // Pages through the cache, and the record operations.
  std::vector<std::int32_t> pageNumbers = EdgeIndexes(pageCount);
  for (int i = 0; i < 8; ++i) pageNumbers.push_back(Clamp32(random.Between(-2, pageCount + 2)));
  for (const std::int32_t k : pageNumbers) {
    std::uint32_t pageSize = 12345;
    const std::uint8_t* page = dict.GetPage(k, &pageSize);
    const bool isPage = k >= 0 && k < pageCount;
    if (!isPage) Check(page == nullptr, "GetPage: content for a page that does not exist");
    if (page == nullptr) {
      Check(pageSize == 0, "GetPage: a size for a missing page");
    } else {
      Check(pageSize == dict.GetRecordUncompressedSize(k + 5), "GetPage: a size other than the entry's");
      const RecordCheck check = dict.CheckRecord(k + 5);
      Check(
          check.fault == RecordFault::None && pageSize <= kMaxReadPageSize && pageSize <= check.mostDecodable,
          "GetPage: a page whose claimed size is not believed");
      volatile std::uint8_t sink = 0;
      for (std::uint32_t b = 0; b < pageSize; ++b) sink = sink ^ page[b];  // every byte must be readable
    }
    Check(dict.Cache().size() <= 3, "more than three cached pages");
  }
  for (const std::int32_t k : EdgeIndexes(pageCount)) {
    if (k >= 0 && k < pageCount) continue;
    std::uint8_t buffer[16];
    Check(dict.DecompressPage(k, buffer, sizeof buffer) == nullptr,
          "DecompressPage: a page that does not exist");
  }
  // Records outside the list, and two inside it (decoding is the costly
  // part of a run, so few).
  const std::int32_t recordCount = dict.RecordCount();
  std::vector<std::int32_t> records = {INT32_MIN, -1, recordCount, recordCount + 1, INT32_MAX};
  for (int i = 0; i < 2; ++i) records.push_back(Clamp32(random.Between(0, recordCount - 1)));
  bool smallCapacityTried = false;
  for (const std::int32_t r : records) {
    const bool isRecord = r >= 0 && r < dict.RecordCount();
    const std::uint32_t recordSize = dict.GetRecordSize(r);
    const std::uint32_t declared = dict.GetRecordUncompressedSize(r);
    if (!isRecord) Check(recordSize == 0 && declared == 0, "a size for a record that does not exist");
    Check(recordSize <= size, "a record larger than the file");
    // A size the store does not believe is never decoded, on any path.
    const RecordCheck check = dict.CheckRecord(r);
    if (check.fault != RecordFault::None) {
      std::uint8_t small[16];
      Check(dict.DecompressRecord(r) == nullptr, "DecompressRecord: a record whose size is not believed");
      Check(dict.DecompressPage(Clamp32(std::int64_t{r} - 5), small, sizeof small) == nullptr,
            "DecompressPage: a page whose size is not believed");
      continue;
    }
    Check(declared == check.claimedSize && declared <= kMaxReadPageSize, "CheckRecord: another claimed size");
    std::uint32_t decodedSize = 777;
    const std::unique_ptr<std::uint8_t[]> decoded = dict.DecompressRecord(r, &decodedSize);
    if (!isRecord) Check(decoded == nullptr, "DecompressRecord: content for a record that does not exist");
    Check(decoded ? decodedSize == declared : decodedSize == 0,
          "DecompressRecord: a size other than the entry's");
    // Into a buffer of the declared size and into one too small for it.
    const std::int32_t k = Clamp32(std::int64_t{r} - 5);
    // Cleared, as DecompressRecord's buffer is for an entry that decodes
    // nothing (a stored one whose CRC is 0), so the two can be compared.
    std::vector<std::uint8_t> buffer(declared + 1, 0);
    buffer[declared] = 0x5a;
    const std::uint8_t* into = dict.DecompressPage(k, buffer.data(), declared);
    if (k < 0 || k >= pageCount)
      Check(into == nullptr, "DecompressPage: content for a page that does not exist");
    Check(buffer[declared] == 0x5a, "DecompressPage: wrote past the capacity");
    if (k >= 0 && k < pageCount)
      Check((into != nullptr) == (decoded != nullptr), "DecompressPage and DecompressRecord disagree");
    if (into != nullptr && decoded != nullptr)
      Check(std::memcmp(buffer.data(), decoded.get(), declared) == 0,
            "DecompressPage and DecompressRecord differ");
    // The walk's decoding, with vectors of its own.
    std::vector<std::uint8_t> content, record;
    const bool pageDecoded = dict.DecodePage(k, content, record);
    if (k >= 0 && k < pageCount)
      Check(pageDecoded == (decoded != nullptr), "DecodePage and DecompressRecord disagree");
    if (pageDecoded && decoded != nullptr)
      Check(content.size() == declared &&
                (declared == 0 || std::memcmp(content.data(), decoded.get(), declared) == 0),
            "DecodePage and DecompressRecord differ");
    if (!pageDecoded) Check(content.empty(), "DecodePage: content for a page that failed");
    if (declared > 1 && !smallCapacityTried) {
      smallCapacityTried = true;
      std::vector<std::uint8_t> half(declared / 2 + 1, 0x5a);
      dict.DecompressPage(k, half.data(), declared / 2);
      Check(half[declared / 2] == 0x5a, "DecompressPage: wrote past a small capacity");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const InputFile file;
  file.Write(data, size);

  const CodePage& codePage = CodePageFor(data, size);
  CDictionary dict(codePage, nullptr);
  if (!dict.Open(file.Path())) {
    Check(!dict.IsOpen() && dict.GetWordCount() == 0 && dict.GetName().empty() && dict.GetPath().empty(),
          "a failed open left the dictionary open");
    Check(dict.LastOpenError() != OpenError::None, "a failed open without a reason");
    Check(dict.FindWord(u"a", 0, true) == 0, "FindWord on a closed dictionary");
    Check(dict.GetPage(0) == nullptr && dict.Cache().empty(), "a page from a closed dictionary");
    return 0;
  }
  const std::int32_t count = dict.GetWordCount();
  Walk(dict, data, size, codePage);

  // Finding the code page reads within the sample's bounds and answers one
  // of the code pages there are, or none.
  Check(SampleDictionaryText(dict).size() <= kDetectSampleBytes, "the code page sample passed its bounds");
  const CodePageGuess guess = DetectCodePage(dict);
  if (guess.outcome == CodePageGuess::Outcome::Found) {
    const auto numbers = CodePage::Numbers();
    Check(std::find(numbers.begin(), numbers.end(), guess.number) != numbers.end(),
          "a code page found that is none there is");
  }

  // Closed, the store answers nothing; opened again, the counts are the same
  // and the use stamps go on.
  const std::int64_t stamp = dict.UseCounter();
  const bool reopen = dict.HasCountTable();
  dict.Close();
  char16_t text[8] = {u'\x7777'};
  Check(!dict.IsOpen() && dict.GetWordCount() == 0 && dict.Cache().empty(), "Close left something open");
  Check(dict.GetWordText(0, text, 8) == 0 && text[0] == u'\x7777', "text from a closed dictionary");
  Check(dict.FindWord(u"a", 0, false) == 0, "FindWord on a closed dictionary");
  // Only with a count table, where opening decodes nothing.
  if (!reopen) return 0;
  Check(dict.Open(file.Path()), "a dictionary that opened once does not open again");
  Check(dict.GetWordCount() == count, "a second open gives another count");
  if (count > 0) {
    dict.GetWordBytes(count - 1, reinterpret_cast<char*>(text), 8);
    Check(dict.Cache().empty() || dict.Cache().back().stamp >= stamp, "the use stamps started again");
  }
  return 0;
}
