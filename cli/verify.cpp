// vocari-dict verify: is a dictionary file whole?
//
// Problems go to stderr, one a line; the summary line to stdout.
//
// The open's own checks come first (and say why a file is refused); then
// every page is decompressed and its entries are walked: a page that reads
// as missing (with the reason: no ARJ entry, a claimed size over the
// ceiling or beyond what its data can decode to, a failed CRC), whose
// entries differ from its count or that ends without the empty headword,
// headwords out of order under the dictionary's comparison, and first words
// that are not their page's first headword are reported. So is a collation
// table that cannot order text in the code page: one that folds bytes a
// double-byte code page uses as the second half of its characters.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/progress.h"
#include "dictionary/collation_table.h"
#include "dictionary/dictionary.h"
#include "dictionary/page_walk.h"
#include "dictionary/parallel_walk.h"

namespace {

// Enough lines to see what is wrong; the summary counts the rest.
constexpr std::size_t kMaxReported = 50;

// Problem lines go to stderr, where the progress bar is: the bar is cleared
// first, and drawn again at its next update.
class Reporter {
 public:
  Reporter(const std::string& path, Progress& progress) : m_path(path), m_progress(progress) {}
  void Problem(const std::string& text) {
    if (m_reported++ >= kMaxReported) return;
    m_progress.Clear();
    std::fprintf(stderr, "%s: %s\n", m_path.c_str(), text.c_str());
  }
  std::size_t Count() const { return m_reported; }
  std::size_t Unshown() const { return m_reported > kMaxReported ? m_reported - kMaxReported : 0; }

 private:
  std::string m_path;
  Progress& m_progress;
  std::size_t m_reported = 0;
};

// A headword for a message, quoted: its first 60 bytes in the code page.
std::string QuotedHeadword(const CodePage& codePage, const char* bytes) {
  std::string text = Utf16ToUtf8(codePage.Decode(std::string_view(bytes, strnlen(bytes, 60))));
  return "\"" + text + (std::strlen(bytes) > 60 ? "...\"" : "\"");
}

std::string OutOfOrder(const CodePage& codePage, std::int32_t row, const char* word, const char* previous) {
  return "row " + std::to_string(row) + ": " + QuotedHeadword(codePage, word) + " sorts before " +
         QuotedHeadword(codePage, previous) + ", the headword before it";
}

// Why a page that does not decompress reads as missing.
std::string MissingReason(const CDictionary& dictionary, std::int32_t record) {
  const RecordCheck check = dictionary.CheckRecord(record);
  switch (check.fault) {
    case RecordFault::NoEntry:
      return "holds no ARJ entry";
    case RecordFault::OverCeiling:
      return "claims " + std::to_string(check.claimedSize) + " bytes, more than the " +
             std::to_string(kMaxReadPageSize) + " a page may hold";
    case RecordFault::BeyondCompressed:
      return "claims " + std::to_string(check.claimedSize) + " bytes, more than its " +
             std::to_string(check.compressedBytes) + " bytes of method " + std::to_string(check.method) +
             " data can decode to (" + std::to_string(check.mostDecodable) + ")";
    case RecordFault::None:
      break;
  }
  return "fails its CRC check";
}

std::string Hex(int byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

// What a worker finds in one page.
struct PageCheck {
  bool present = false;
  // About the page as a whole, in the order reported; for a missing page
  // the one line that says why.
  std::vector<std::string> problems;
  bool damaged = false;
  std::int32_t entries = 0;
  std::string first, last;  // headwords, for the order across pages
  // The headwords after the page's first that sort before the one before
  // them, as reported.
  std::vector<std::string> unordered;
};

void CheckPage(const CDictionary& dictionary, const CodePage& codePage, const PageContent& content,
               PageCheck& check) {
  const std::int32_t k = content.page;
  const DictPage& dictPage = dictionary.Pages()[static_cast<std::size_t>(k)];
  const std::int32_t record = k + kFirstPageRecord;
  const std::string page = "page " + std::to_string(k) + " (record " + std::to_string(record) + ")";
  check = PageCheck{};
  check.present = content.present;
  if (!content.present) {
    check.problems.push_back(page + ": " + MissingReason(dictionary, record));
    return;
  }
  const std::uint8_t* data = content.data;
  const std::uint32_t size = content.size;
  const std::int32_t entries = CompleteEntries(data, size);
  check.entries = entries;
  if (entries != dictPage.count) {
    check.problems.push_back(page + ": holds " + std::to_string(entries) + " entries, its count says " +
                             std::to_string(dictPage.count));
    check.damaged = true;
  }
  const char* q = reinterpret_cast<const char*>(data);
  for (std::int32_t i = 0; i < entries; ++i) q = NextEntry(q);
  const std::size_t end = static_cast<std::size_t>(q - reinterpret_cast<const char*>(data));
  if (end >= size || *q != '\0') {
    check.problems.push_back(page + ": ends without the empty headword that closes a page");
    check.damaged = true;
  }
  q = reinterpret_cast<const char*>(data);
  if (entries > 0 && std::strcmp(q, dictPage.firstWord) != 0) {
    check.problems.push_back(page + ": its first word " + QuotedHeadword(codePage, dictPage.firstWord) +
                             " is not its first headword " + QuotedHeadword(codePage, q));
    check.damaged = true;
  }
  if (entries == 0) return;
  check.first = q;
  const std::int32_t firstRow = dictPage.cumulative - dictPage.count;
  const char* before = q;
  q = NextEntry(q);
  for (std::int32_t i = 1; i < entries; ++i, before = q, q = NextEntry(q))
    if (dictionary.CompareWords(before, q) > 0)
      check.unordered.push_back(OutOfOrder(codePage, firstRow + i, q, before));
  check.last = before;
}

int Verify(Context& c) {
  const std::string& path = c.args.positionals[0];
  std::string error;
  const std::optional<unsigned> jobs = JobsValue(c.args, error);
  if (!jobs) {
    std::fprintf(stderr, "vocari-dict verify: %s\n", error.c_str());
    return kExitFailed;
  }
  CDictionary dictionary(c.codePage);
  if (!OpenForCommand(dictionary, path, "verify")) return kExitFailed;
  Progress progress("verifying");
  Reporter report(path, progress);
  bool tableUnfit = false;
  if (dictionary.HasCollationTable()) {
    if (const auto folded = FoldedTrailBytes(dictionary.CollationTable(), dictionary.GetCodePage())) {
      tableUnfit = true;
      report.Problem("the collation table weighs " + Hex(folded->first) + " and " + Hex(folded->second) +
                     " the same, which " + dictionary.GetCodePage().Name() +
                     " also uses as second bytes of double-byte characters: a byte table cannot fold text "
                     "in a double-byte code page, and the search can find the wrong headword");
    }
  }
  const auto& pages = dictionary.Pages();
  std::size_t damagedPages = 0, outOfOrder = 0;
  std::string previous;  // the last headword seen, for the order check
  bool havePrevious = false;
  // Each page is checked on its own by a worker; the order across pages,
  // and the report, follow in page order.
  const PageWalkSetup setup{0, pages.size(), PageWalkThreads(*jobs, pages.size())};
  WalkPages<PageCheck>(
      dictionary, setup,
      [&](const PageWorker& worker, const PageContent& content, PageCheck& check) {
        CheckPage(dictionary, *worker.codePage, content, check);
      },
      [&](std::int32_t k, PageCheck& check) {
        progress.Update(static_cast<std::size_t>(k), pages.size());
        if (!check.present) {
          ++damagedPages;
          report.Problem(check.problems[0]);
          havePrevious = false;
          return true;
        }
        for (const std::string& problem : check.problems) report.Problem(problem);
        const DictPage& page = pages[static_cast<std::size_t>(k)];
        if (check.entries > 0 && havePrevious &&
            dictionary.CompareWords(previous.c_str(), check.first.c_str()) > 0) {
          ++outOfOrder;
          report.Problem(OutOfOrder(dictionary.GetCodePage(), page.cumulative - page.count,
                                    check.first.c_str(), previous.c_str()));
        }
        for (const std::string& problem : check.unordered) {
          ++outOfOrder;
          report.Problem(problem);
        }
        if (check.entries > 0) {
          previous = check.last;
          havePrevious = true;
        }
        if (check.damaged) ++damagedPages;
        return true;
      });
  progress.Clear();
  if (report.Unshown() > 0)
    std::fprintf(stderr, "%s: ... and %zu more problems\n", path.c_str(), report.Unshown());
  if (report.Count() == 0) {
    std::printf("%s: good: %zu pages, %d headwords\n", path.c_str(), pages.size(), dictionary.GetWordCount());
    return kExitOk;
  }
  std::printf("%s: damaged: %zu of %zu pages damaged, %zu headwords out of order%s\n", path.c_str(),
              damagedPages, pages.size(), outOfOrder,
              tableUnfit ? (", a collation table unfit for " + dictionary.GetCodePage().Name()).c_str() : "");
  return kExitIncomplete;
}

}  // namespace

Command VerifyCommand() {
  return {{.name = "verify",
           .arguments = {"DICT"},
           .options = {JobsOption()},
           .summary = "Checks that a dictionary file is whole.\n"
                      "Every page should decompress and hold what the page index says, and the headwords be "
                      "in order.\n"
                      "Exits with 0 when it is good, 1 when it is damaged, 2 when it does not open."},
          Verify};
}
