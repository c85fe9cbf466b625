// dictbench: the dictionary store's speed on a large dictionary.
//
//   dictbench build --index FILE.index --dict FILE.dict.dz --out DICT.pdb
//                   --out-nocounts DICT-NOCOUNTS.pdb [--name NAME]
//       Builds the two dictionary files from a dictd dictionary: every
//       headword that windows-1252 can hold, in byte order, pages of up to
//       16000 decompressed bytes compressed by `arj -m1`, record 0 with the
//       first words and (in the first file only) the count table.
//
//   dictbench measure DICT.pdb DICT-NOCOUNTS.pdb [--opens N] [--keys N]
//                     [--seed S]
//       Times, and checks against the targets:
//         open       Open with the count table, best of N; no page may be
//                    decompressed by it. Open without it is reported.
//         find       FindWord of typed words (headwords and their
//                    beginnings, start row 0, no wrap), each on a cold
//                    cache (the dictionary opened afresh) and again warm.
//         walk       every row's headword in order through GetWordText,
//                    against decompressing every page once.
//       Prints a table with PASS or FAIL for every target; exit status 0
//       when all pass, 1 when one fails, 2 on bad usage or a file that does
//       not open.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/dictionary_build.h"
#include "dictionary/dictionary.h"
#include "platform/code_page.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The targets.
constexpr double kOpenTargetMs = 5.0;
constexpr double kFindTargetMs = 1.0;
// Reading every headword may cost what decompressing every page costs, and
// this much more for turning the headwords into text.
constexpr double kWalkTargetRatio = 1.10;

constexpr std::size_t kMaxPageBytes = 16000;
constexpr int kTextCapacity = 256;

int Usage() {
  std::fprintf(stderr,
               "usage: dictbench build --index FILE.index --dict FILE.dict.dz --out DICT.pdb\n"
               "                       --out-nocounts DICT-NOCOUNTS.pdb [--name NAME]\n"
               "       dictbench measure DICT.pdb DICT-NOCOUNTS.pdb [--opens N] [--keys N] [--seed S]\n");
  return 2;
}

CodePage Windows1252() { return *CodePage::FromNumber(1252); }

// ---- build ----

int Build(int argc, char** argv) {
  std::string index, dict, out, outNoCounts, name = "FreeDict English-German";
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return Usage();
    if (arg == "--index")
      index = argv[++i];
    else if (arg == "--dict")
      dict = argv[++i];
    else if (arg == "--out")
      out = argv[++i];
    else if (arg == "--out-nocounts")
      outNoCounts = argv[++i];
    else if (arg == "--name")
      name = argv[++i];
    else
      return Usage();
  }
  if (index.empty() || dict.empty() || out.empty() || outNoCounts.empty()) return Usage();

  const auto start = Clock::now();
  TempFolder work("dictbench");
  if (!work.Valid()) {
    std::fprintf(stderr, "dictbench: cannot make a temporary folder\n");
    return 2;
  }
  const CodePage codePage = Windows1252();
  std::vector<DictEntry> entries;
  DictdReport source;
  std::string error;
  if (!ReadDictd(index, dict, codePage, work.Path(), entries, source, error)) {
    std::fprintf(stderr, "dictbench: %s\n", error.c_str());
    return 2;
  }
  SortByBytes(entries);
  const auto read = Clock::now();
  BuildReport built;
  if (!BuildDictionaryFiles(entries, name, kMaxPageBytes, 1, work.Path(), out, outNoCounts, built, error)) {
    std::fprintf(stderr, "dictbench: %s\n", error.c_str());
    return 2;
  }
  std::printf(
      "read %zu index lines: %zu headwords kept, %zu empty, %zu not in windows-1252, %zu malformed; "
      "%zu article characters became '?'\n",
      source.indexLines, entries.size(), source.emptyHeadwords, source.unconvertedHeadwords, source.badLines,
      source.articleCharsReplaced);
  std::printf(
      "built %zu pages: %.1f MB of content in %.1f MB of records; reading %.1f s, arj %.1f s, "
      "all %.1f s\n",
      built.pages, static_cast<double>(built.contentBytes) / 1e6,
      static_cast<double>(built.compressedBytes) / 1e6, std::chrono::duration<double>(read - start).count(),
      built.arjSeconds, std::chrono::duration<double>(Clock::now() - start).count());
  std::printf("wrote %s\n      %s\n", out.c_str(), outNoCounts.c_str());
  return 0;
}

// ---- measure ----

struct Row {
  std::string what;
  std::string value;
  std::string target;
  int verdict;  // 1 pass, 0 fail, -1 reported only
};

class Table {
 public:
  void Add(std::string what, std::string value, std::string target = "", int verdict = -1) {
    m_rows.push_back({std::move(what), std::move(value), std::move(target), verdict});
    if (verdict == 0) m_failed = true;
  }
  void Print() const {
    std::printf("\n%-50s %-22s %-12s %s\n", "measure", "value", "target", "result");
    std::printf("%s\n", std::string(92, '-').c_str());
    for (const Row& row : m_rows) {
      std::printf("%-50s %-22s %-12s %s\n", row.what.c_str(), row.value.c_str(), row.target.c_str(),
                  row.verdict == 1   ? "PASS"
                  : row.verdict == 0 ? "FAIL"
                                     : "");
    }
  }
  bool Failed() const { return m_failed; }

 private:
  std::vector<Row> m_rows;
  bool m_failed = false;
};

std::string Format(const char* format, double a, double b = 0) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

struct Stats {
  double best = 0, mean = 0, max = 0;
};

Stats Summarize(const std::vector<double>& samples) {
  Stats s;
  if (samples.empty()) return s;
  s.best = *std::min_element(samples.begin(), samples.end());
  s.max = *std::max_element(samples.begin(), samples.end());
  double sum = 0;
  for (double v : samples) sum += v;
  s.mean = sum / static_cast<double>(samples.size());
  return s;
}

bool OpenOrSay(CDictionary& dict, const std::string& path) {
  if (dict.Open(path)) return true;
  std::fprintf(stderr, "dictbench: %s: %s\n", path.c_str(), dict.LastOpenErrorText().c_str());
  return false;
}

// A typed word: its UTF-16 text, its bytes, and whether it is a whole
// headword or the beginning of one.
struct Key {
  std::u16string text;
  std::string bytes;
  bool whole = false;
};

std::vector<Key> PickKeys(CDictionary& dict, int count, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<Key> keys;
  const std::int32_t words = dict.GetWordCount();
  std::uniform_int_distribution<std::int32_t> row(0, words - 1);
  int attempts = 0;
  while (static_cast<int>(keys.size()) < count && ++attempts < count * 100) {
    const std::int32_t n = row(random);
    char bytes[65] = {};
    const int length = dict.GetWordBytes(n, bytes, 64);
    // The search key holds at most 64 bytes; a longer text is no key.
    if (length <= 0 || length >= 64) continue;
    Key key;
    key.whole = keys.size() % 2 == 0;
    const std::size_t cut =
        key.whole ? static_cast<std::size_t>(length)
                  : std::uniform_int_distribution<std::size_t>(1, static_cast<std::size_t>(length))(random);
    key.bytes.assign(bytes, cut);
    key.text = dict.GetCodePage().Decode(key.bytes);
    keys.push_back(std::move(key));
  }
  return keys;
}

// The row FindWord gives for a key from the top must hold a headword that
// begins with the key, and the row before it one that sorts before the key.
bool FoundRowIsRight(CDictionary& dict, const Key& key, std::int32_t row) {
  if (row < 0) return false;
  char here[65] = {};
  dict.GetWordBytes(row, here, 64);
  if (std::strncmp(here, key.bytes.c_str(), key.bytes.size()) != 0) return false;
  if (row == 0) return true;
  char before[65] = {};
  dict.GetWordBytes(row - 1, before, 64);
  return dict.CompareWords(key.bytes.c_str(), before) > 0;
}

int Measure(int argc, char** argv) {
  std::vector<std::string> paths;
  int opens = 50;
  int keyCount = 400;
  std::uint32_t seed = 20240101;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--opens" && i + 1 < argc)
      opens = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--keys" && i + 1 < argc)
      keyCount = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--seed" && i + 1 < argc)
      seed = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    else if (arg.rfind("--", 0) == 0)
      return Usage();
    else
      paths.push_back(arg);
  }
  if (paths.size() != 2) return Usage();
  const std::string& withCounts = paths[0];
  const std::string& withoutCounts = paths[1];

  Table table;
  CDictionary dict(Windows1252(), nullptr);
  if (!OpenOrSay(dict, withCounts)) return 2;
  const std::int32_t words = dict.GetWordCount();
  const auto pageCount = static_cast<std::int32_t>(dict.Pages().size());
  const std::vector<DictPage> tablePages = dict.Pages();
  std::error_code sizeError;
  const auto fileSize = std::filesystem::file_size(withCounts, sizeError);
  std::printf("dictionary: %s\n  %d headwords, %d pages, %.1f MB, count table %s, collation table %s\n",
              withCounts.c_str(), words, pageCount, static_cast<double>(fileSize) / 1e6,
              dict.HasCountTable() ? "yes" : "no", dict.HasCollationTable() ? "yes" : "no");
  if (!dict.HasCountTable()) {
    std::fprintf(stderr, "dictbench: %s has no count table\n", withCounts.c_str());
    return 2;
  }
  dict.Close();

  // (a) Open with the count table: no page decompressed.
  std::vector<double> openTimes;
  bool openDecompressed = false;
  for (int i = 0; i < opens; ++i) {
    CDictionary fresh(Windows1252(), nullptr);
    const auto t0 = Clock::now();
    const bool opened = fresh.Open(withCounts);
    const auto t1 = Clock::now();
    if (!opened) return 2;
    openTimes.push_back(Milliseconds(t1 - t0));
    if (!fresh.Cache().empty()) openDecompressed = true;
  }
  const Stats open = Summarize(openTimes);
  table.Add("open, count table: best of " + std::to_string(opens), Format("%.3f ms", open.best),
            Format("< %.0f ms", kOpenTargetMs), open.best < kOpenTargetMs ? 1 : 0);
  table.Add("open, count table: mean / max", Format("%.3f / %.3f ms", open.mean, open.max));
  table.Add("pages decompressed by an open with count table", openDecompressed ? "some" : "none", "none",
            openDecompressed ? 0 : 1);

  // Without the count table the open decompresses every page once; the
  // counts it finds must be those of the table.
  std::vector<double> noCountTimes;
  bool countsAgree = true;
  for (int i = 0; i < 3; ++i) {
    CDictionary fresh(Windows1252(), nullptr);
    const auto t0 = Clock::now();
    if (!OpenOrSay(fresh, withoutCounts)) return 2;
    noCountTimes.push_back(Milliseconds(Clock::now() - t0));
    const std::vector<DictPage>& pages = fresh.Pages();
    countsAgree =
        countsAgree && !fresh.HasCountTable() && pages.size() == tablePages.size() &&
        std::equal(pages.begin(), pages.end(), tablePages.begin(), [](const DictPage& a, const DictPage& b) {
          return a.count == b.count && a.cumulative == b.cumulative;
        });
  }
  table.Add("open, no count table (decompresses every page): best of 3",
            Format("%.1f ms", Summarize(noCountTimes).best));
  table.Add("counts by decompression equal the count table", countsAgree ? "yes" : "no", "yes",
            countsAgree ? 1 : 0);

  // (b) FindWord of typed words, start 0, no wrap.
  if (!OpenOrSay(dict, withCounts)) return 2;
  const std::vector<Key> keys = PickKeys(dict, keyCount, seed);
  std::vector<double> cold, warm;
  int wrongRows = 0;
  for (const Key& key : keys) {
    dict.Close();
    if (!OpenOrSay(dict, withCounts)) return 2;
    const auto t0 = Clock::now();
    const std::int32_t row = dict.FindWord(key.text, 0, false);
    const auto t1 = Clock::now();
    const std::int32_t again = dict.FindWord(key.text, 0, false);
    const auto t2 = Clock::now();
    cold.push_back(Milliseconds(t1 - t0));
    warm.push_back(Milliseconds(t2 - t1));
    if (row != again || !FoundRowIsRight(dict, key, row)) ++wrongRows;
  }
  const Stats coldStats = Summarize(cold);
  const Stats warmStats = Summarize(warm);
  const std::string findTarget = Format("< %.0f ms", kFindTargetMs);
  table.Add("FindWord, cold cache: mean / max (" + std::to_string(keys.size()) + " keys)",
            Format("%.3f / %.3f ms", coldStats.mean, coldStats.max), findTarget,
            coldStats.max < kFindTargetMs ? 1 : 0);
  table.Add("FindWord, warm cache: mean / max", Format("%.3f / %.3f ms", warmStats.mean, warmStats.max),
            findTarget, warmStats.max < kFindTargetMs ? 1 : 0);
  table.Add("FindWord rows that are not the key's", std::to_string(wrongRows), "0", wrongRows == 0 ? 1 : 0);

  // (c) Every row's headword in order against every page decompressed once,
  // each the best of three, each from a fresh open.
  // Locating the rows alone and copying their bytes show where the time of
  // the walk goes.
  std::vector<double> walkTimes, locateTimes, bytesTimes, decompressTimes;
  std::vector<std::int32_t> rowsWithoutText;
  std::uint64_t unitsRead = 0;
  for (int run = 0; run < 3; ++run) {
    {
      CDictionary fresh(Windows1252(), nullptr);
      if (!OpenOrSay(fresh, withCounts)) return 2;
      char16_t text[kTextCapacity];
      std::vector<std::int32_t> empty;
      std::uint64_t units = 0;
      const auto t0 = Clock::now();
      for (std::int32_t n = 0; n < words; ++n) {
        const int got = fresh.GetWordText(n, text, kTextCapacity);
        units += static_cast<std::uint64_t>(got);
        if (got == 0) empty.push_back(n);
      }
      walkTimes.push_back(Milliseconds(Clock::now() - t0));
      rowsWithoutText = std::move(empty);
      unitsRead = units;
    }
    {
      CDictionary fresh(Windows1252(), nullptr);
      if (!OpenOrSay(fresh, withCounts)) return 2;
      std::uintptr_t sink = 0;
      const auto t0 = Clock::now();
      for (std::int32_t n = 0; n < words; ++n) sink += reinterpret_cast<std::uintptr_t>(fresh.LocateWord(n));
      locateTimes.push_back(Milliseconds(Clock::now() - t0));
      if (sink == 0) return 2;
    }
    {
      CDictionary fresh(Windows1252(), nullptr);
      if (!OpenOrSay(fresh, withCounts)) return 2;
      char bytes[kTextCapacity];
      std::uint64_t total = 0;
      const auto t0 = Clock::now();
      for (std::int32_t n = 0; n < words; ++n)
        total += static_cast<std::uint64_t>(fresh.GetWordBytes(n, bytes, kTextCapacity));
      bytesTimes.push_back(Milliseconds(Clock::now() - t0));
      if (total == 0) return 2;
    }
    {
      CDictionary fresh(Windows1252(), nullptr);
      if (!OpenOrSay(fresh, withCounts)) return 2;
      std::uint64_t bytes = 0;
      const auto t0 = Clock::now();
      for (std::int32_t k = 0; k < pageCount; ++k) {
        std::uint32_t size = 0;
        const std::unique_ptr<std::uint8_t[]> page = fresh.DecompressRecord(k + 5, &size);
        bytes += page ? size : 0;
      }
      decompressTimes.push_back(Milliseconds(Clock::now() - t0));
      if (bytes == 0) return 2;
    }
  }
  const double walk = Summarize(walkTimes).best;
  const double decompress = Summarize(decompressTimes).best;
  const double ratio = walk / decompress;
  table.Add("every headword in order (GetWordText): best of 3", Format("%.1f ms", walk));
  table.Add("  per row", Format("%.0f ns", walk * 1e6 / std::max(words, 1)));
  table.Add("every page decompressed once: best of 3", Format("%.1f ms", decompress));
  table.Add("  ratio, headwords to pages", Format("%.3f", ratio), Format("<= %.2f", kWalkTargetRatio),
            ratio <= kWalkTargetRatio ? 1 : 0);
  const double locate = Summarize(locateTimes).best;
  const double copy = Summarize(bytesTimes).best;
  table.Add("  of which: every row located (LocateWord)",
            Format("%.1f ms, ratio %.3f", locate, locate / decompress));
  table.Add("  of which: every row's bytes (GetWordBytes)",
            Format("%.1f ms, ratio %.3f", copy, copy / decompress));
  // A headword longer than the buffer has no text by design; any other row
  // must have some.
  std::int64_t tooLong = 0;
  std::int64_t missing = 0;
  {
    CDictionary fresh(Windows1252(), nullptr);
    if (!OpenOrSay(fresh, withCounts)) return 2;
    for (const std::int32_t n : rowsWithoutText) {
      char headword[kTextCapacity];
      if (fresh.GetWordBytes(n, headword, kTextCapacity) >= kTextCapacity)
        ++tooLong;
      else
        ++missing;
    }
  }
  table.Add("rows without text, headword under 256 units", std::to_string(missing), "0",
            missing == 0 ? 1 : 0);
  table.Add("rows without text, headword of 256 units or more", std::to_string(tooLong));
  table.Add("UTF-16 units read", std::to_string(unitsRead));

  table.Print();
  std::printf("\n%s\n", table.Failed() ? "FAIL: a target was missed" : "PASS: every target met");
  return table.Failed() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  if (command == "--help" || command == "-h") {
    Usage();
    return 0;
  }
  if (command == "build") return Build(argc - 2, argv + 2);
  if (command == "measure") return Measure(argc - 2, argv + 2);
  return Usage();
}
