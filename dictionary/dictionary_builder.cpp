#include "dictionary/dictionary_builder.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <optional>

#include "dictionary/arj_compressor.h"
#include "dictionary/collation_table.h"
#include "dictionary/pdb_format.h"
#include "dictionary/transliteration.h"

namespace {

// Page records follow the five fixed ones, and the record count is 16 bits.
constexpr std::size_t kMaxPages = 65535 - kFirstPageRecord;
// An entry's bytes in a page: headword, NUL, article, NUL.
std::size_t EntrySize(const DictEntry& e) { return e.headword.size() + e.article.size() + 2; }

// The text in the code page. NUL bytes would end the field early, and the
// format keeps line breaks as LF: a CR LF pair becomes LF. With a
// transliterator, text the code page cannot hold is rendered by it first;
// most text needs nothing, and only what does is converted twice.
std::string ToCodePage(const std::string& utf8, const CodePage& codePage, std::size_t& replaced,
                       Transliterator* transliterator = nullptr, std::size_t* transliterated = nullptr) {
  std::string text;
  text.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') continue;
    text += utf8[i] == '\0' ? ' ' : utf8[i];
  }
  std::size_t n = 0;
  const std::u16string units = Utf8ToUtf16(text);
  std::string bytes = codePage.Encode(units, &n);
  if (n > 0 && transliterator) {
    n = 0;
    bytes = codePage.Encode(transliterator->Apply(units, transliterated), &n);
  }
  replaced += n;
  return bytes;
}

struct Page {
  std::size_t first = 0;  // index of its first entry
  std::size_t count = 0;
};

}  // namespace

bool BuildDictionary(const std::vector<DictEntry>& source, const BuildOptions& options, Bytes& file,
                     BuildReport& report, std::string& error, const BuildProgress& progress) {
  report = BuildReport{};
  if (options.pageSize < 16 || options.pageSize > kMaxPageSize) {
    error = "the page size must lie between 16 and " + std::to_string(kMaxPageSize) + " bytes";
    return false;
  }

  // A collation table weighs bytes. In a double-byte code page a byte may be
  // the second half of a character as well as a letter of its own, and a
  // table that folds the letter folds those characters too.
  if (options.foldCollation && TrailBytes(options.codePage).any()) {
    error = "--collation fold needs a single-byte code page: in " + options.codePage.Name() +
            " a byte can also be the second half of a double-byte character, which a byte table would fold "
            "as a letter";
    return false;
  }

  // Text into the code page; empty headwords cannot be stored, since an empty
  // headword ends a page.
  std::vector<DictEntry> entries;
  entries.reserve(source.size());
  std::optional<Transliterator> transliterator;
  if (options.transliterate) transliterator.emplace(options.codePage);
  Transliterator* rendering = transliterator ? &*transliterator : nullptr;
  for (std::size_t i = 0; i < source.size(); ++i) {
    DictEntry e{
        ToCodePage(source[i].headword, options.codePage, report.replaced, rendering, &report.transliterated),
        ToCodePage(source[i].article, options.codePage, report.replaced, rendering, &report.transliterated)};
    if (e.headword.empty()) {
      ++report.skippedEmpty;
      continue;
    }
    entries.push_back(std::move(e));
    if (progress && i % 4096 == 0) progress(BuildStage::Converting, i, source.size());
  }
  if (progress) progress(BuildStage::Converting, source.size(), source.size());

  // Sorted under the file's comparison, which the reader's search relies
  // on; entries that compare equal keep their order.
  const CollationTable table = MakeCaseFoldTable(options.codePage);
  const std::uint8_t* collation = options.foldCollation ? table.data() : nullptr;
  std::stable_sort(entries.begin(), entries.end(), [&](const DictEntry& a, const DictEntry& b) {
    return CompareUnderCollation(collation, a.headword.c_str(), b.headword.c_str()) < 0;
  });
  if (!entries.empty() && entries.front().headword[0] == '#') {
    error = "the first headword in the file's order, \"" + entries.front().headword.substr(0, 40) +
            "\", begins with #, and readers refuse a file whose page index begins with #";
    return false;
  }

  // Pages cut at entry boundaries: as many entries as fit the page size with
  // the page's closing NUL. An entry larger than that goes alone, up to the
  // largest page a reader takes.
  std::vector<Page> pages;
  for (std::size_t i = 0; i < entries.size();) {
    Page page{i, 0};
    std::size_t size = 1;
    while (i < entries.size() && (page.count == 0 || size + EntrySize(entries[i]) <= options.pageSize) &&
           page.count < 65535) {
      size += EntrySize(entries[i]);
      ++page.count;
      ++i;
    }
    if (size > kMaxPageSize) {
      error = "the entry \"" + entries[page.first].headword.substr(0, 40) + "\" takes " +
              std::to_string(size - 1) + " bytes, more than a page can hold (" +
              std::to_string(kMaxPageSize) + ")";
      return false;
    }
    pages.push_back(page);
  }

  if (pages.size() > kMaxPages) {
    error = "the entries need " + std::to_string(pages.size()) + " pages, more than a file can hold (" +
            std::to_string(kMaxPages) + "); a larger --page-size makes fewer";
    return false;
  }

  // Compress. arj stores what it cannot compress, and no reader decodes a
  // stored page, so such a page is written as a method 4 entry of literals
  // instead (tiny pages and incompressible text).
  std::vector<CompressedPage> compressed;
  std::vector<Bytes> contents;
  contents.reserve(pages.size());
  for (const Page& page : pages)
    contents.push_back(MakePageContent(
        std::vector<DictEntry>(entries.begin() + static_cast<std::ptrdiff_t>(page.first),
                               entries.begin() + static_cast<std::ptrdiff_t>(page.first + page.count))));
  if (progress) progress(BuildStage::Compressing, 0, contents.size());
  const auto compressing = [&](std::size_t done) {
    progress(BuildStage::Compressing, done, contents.size());
  };
  if (!CompressPages(
          contents, options.method, compressed, error,
          progress ? std::function<void(std::size_t)>(compressing) : std::function<void(std::size_t)>()))
    return false;
  for (std::size_t k = 0; k < pages.size(); ++k) {
    if (compressed[k].method >= 1 && compressed[k].method <= 4) continue;
    compressed[k].entry = MakeLiteralEntry(contents[k]);
    compressed[k].method = 4;
    ++report.literalPages;
  }
  std::vector<std::string> firstWords;
  std::vector<std::uint16_t> counts;
  for (const Page& page : pages) {
    firstWords.push_back(entries[page.first].headword);
    counts.push_back(static_cast<std::uint16_t>(page.count));
  }
  PdbFile pdb;
  std::size_t ignored = 0;
  pdb.name = ToCodePage(options.name, options.codePage, ignored).substr(0, kPdbNameSize);
  pdb.records.push_back(
      MakePageIndex(firstWords, options.countTable ? counts : std::vector<std::uint16_t>{}));
  pdb.records.emplace_back();  // record 1: not read
  pdb.records.emplace_back();  // record 2: not read
  pdb.records.push_back(options.foldCollation ? Bytes(table.begin(), table.end()) : Bytes{});
  pdb.records.emplace_back();  // record 4: marks the end of record 3
  for (CompressedPage& page : compressed) pdb.records.push_back(std::move(page.entry));
  file = WritePdb(pdb);
  if (progress) progress(BuildStage::Writing, 1, 1);
  report.entries = entries.size();
  report.pages = pages.size();
  return true;
}
