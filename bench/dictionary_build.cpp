/*
 * Turns a dictd dictionary into paged dictionary files, in steps the caller runs in order.
 * ReadDictd unpacks the articles with gzip and converts each index line into a headword and
 * article in the code page, SortByBytes orders them, and BuildDictionaryFiles cuts them into
 * pages, has arj compress these and writes two files that differ only in record 0. The steps share
 * a work folder, usually a TempFolder, which must outlive them because the programs' output and
 * logs pass through it. Failures come back as false with a message in error, while the report
 * structures gather counts along the way.
 */
#include "bench/dictionary_build.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "decompression/arj_archive.h"
#include "decompression/decompress.h"
#include "dictionary/pdb_format.h"
#include "platform/file_system.h"
#include "platform/output_file.h"
#include "platform/process.h"

namespace {

constexpr const char* kArj = "/usr/bin/arj";

bool WriteWholeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(file);
}

// Through an OutputFile, so that a file under that name is always a whole
// one.
bool WriteFileAtomically(const std::string& path, const Bytes& bytes) {
  OutputFile file;
  // Commit runs only after the open and the whole write have succeeded.
  return file.Open(path) && file.Write(bytes.data(), bytes.size()) && file.Commit();
}

// The first of /usr/bin/NAME and /bin/NAME that can be run.
std::string FindProgram(const std::string& name) {
  for (const char* folder : {"/usr/bin/", "/bin/"}) {
    const std::string path = folder + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

// The last lines a program wrote to its error file, for a message.
std::string Tail(const std::string& path) {
  // Keeps at most the final 400 bytes, so the text may begin in the middle of a line. A log that
  // cannot be read gives an empty string, and the caller's message then simply ends there.
  std::string text;
  if (!ReadWholeFile(path, text)) return {};
  if (text.size() > 400) text = text.substr(text.size() - 400);
  return text;
}

// Page file names: the page number in five digits, so that they sort and
// parse back.
std::string PageFileName(std::size_t k) {
  char name[24];
  std::snprintf(name, sizeof name, "%05zu", k);
  return name;
}

// The digits are checked before stoul runs, so it cannot throw on a foreign name; "00042" gives
// 42, while "42" and "00042.x" are refused. k is left alone on failure.
bool ParsePageFileName(const std::string& name, std::size_t& k) {
  if (name.size() != 5 || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  k = static_cast<std::size_t>(std::stoul(name));
  return true;
}

// UTF-8 text in the code page. ASCII is the same in every code page a
// dictionary uses, so only other text goes through the conversion.
std::string FromUtf8(std::string_view text, const CodePage& codePage, std::size_t& replaced) {
  // The count covers this call alone, so a caller that wants a total has to add it up.
  replaced = 0;
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::string(text);
  return codePage.Encode(Utf8ToUtf16(text), &replaced);
}

// The size of an entry within a page: headword and article, each followed by one terminating byte.
// "ab" with "cde" takes 2 + 1 + 3 + 1 = 7 bytes.
std::size_t EntryBytes(const DictEntry& entry) {
  return entry.headword.size() + 1 + entry.article.size() + 1;
}

}  // namespace

TempFolder::TempFolder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp replaces the X's in place, so pattern holds the real folder name only after it
  // succeeds. On failure m_path stays empty, and the destructor then removes nothing.
  if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
}

TempFolder::~TempFolder() {
  if (m_path.empty()) return;
  // The overload taking an error code does not throw for a file that cannot be deleted, which
  // would end the program if it left a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

int RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
               const std::string& stdoutPath, const std::string& stderrPath) {
  // HOME is the private folder, so no configuration of the user's is read.
  return RunProgram(program, args, folder, {"HOME=" + folder, "PATH=/usr/bin:/bin", "LANG=C"}, stdoutPath,
                    stderrPath.empty() ? std::string("/dev/null") : stderrPath);
}

// Reads a number in base 64, most significant digit first, without padding: "Bk" is 1 * 64 + 36 =
// 100. An empty field or a foreign character fails, and value may then hold a partial result.
bool DecodeDictdNumber(std::string_view digits, std::uint64_t& value) {
  if (digits.empty()) return false;
  value = 0;
  for (const char c : digits) {
    int digit;
    if (c >= 'A' && c <= 'Z')
      digit = c - 'A';
    else if (c >= 'a' && c <= 'z')
      digit = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      digit = c - '0' + 52;
    else if (c == '+')
      digit = 62;
    else if (c == '/')
      digit = 63;
    else
      return false;
    // Tested before the multiplication: a value of at most 2^58 - 1 times 64, plus a digit of at
    // most 63, still fits in 64 bits.
    if (value > (UINT64_MAX >> 6)) return false;
    value = value * 64 + static_cast<std::uint64_t>(digit);
  }
  return true;
}

bool ReadDictd(const std::string& indexPath, const std::string& dictPath, const CodePage& codePage,
               const std::string& work, std::vector<DictEntry>& entries, DictdReport& report,
               std::string& error) {
  std::string index;
  if (!ReadWholeFile(indexPath, index)) {
    error = "cannot read " + indexPath;
    return false;
  }
  const std::string gzip = FindProgram("gzip");
  if (gzip.empty()) {
    error = "gzip is not installed";
    return false;
  }
  const std::string plain = work + "/dict.txt";
  const std::string log = work + "/gzip.log";
  // gzip runs with the work folder as its current folder, where a relative path from the command
  // line would no longer lead to the file.
  const std::string absoluteDict = std::filesystem::absolute(dictPath).string();
  if (RunProgram(gzip, {"-dc", absoluteDict}, work, plain, log) != 0) {
    error = "gzip -dc " + dictPath + " failed: " + Tail(log);
    return false;
  }
  std::string text;
  if (!ReadWholeFile(plain, text)) {
    error = "cannot read the decompressed articles";
    return false;
  }
  std::filesystem::remove(plain);

  std::size_t pos = 0;
  while (pos < index.size()) {
    std::size_t end = index.find('\n', pos);
    // A last line without a newline still counts; pos then moves past the end and the loop stops.
    if (end == std::string::npos) end = index.size();
    const std::string_view line(index.data() + pos, end - pos);
    pos = end + 1;
    if (line.empty()) continue;
    ++report.indexLines;
    const std::size_t tab1 = line.find('\t');
    // A missing first tab makes tab2 npos too, so the one test below covers both.
    const std::size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    // The offset is checked first, so that text.size() - offset cannot wrap. With 100 bytes of
    // text, offset 90 and length 20 is malformed because only 10 bytes remain.
    if (tab2 == std::string_view::npos ||
        !DecodeDictdNumber(line.substr(tab1 + 1, tab2 - tab1 - 1), offset) ||
        !DecodeDictdNumber(line.substr(tab2 + 1), length) || offset > text.size() ||
        length > text.size() - offset) {
      ++report.badLines;
      continue;
    }
    const std::string_view headword = line.substr(0, tab1);
    if (headword.empty()) {
      ++report.emptyHeadwords;
      continue;
    }
    std::size_t replaced = 0;
    DictEntry entry;
    entry.headword = FromUtf8(headword, codePage, replaced);
    // A headword with a substitute character would be a different word, so the entry is dropped,
    // whereas articles keep their substitutes. A NUL would cut the headword short inside the page.
    if (replaced > 0 || entry.headword.empty() || entry.headword.find('\0') != std::string::npos) {
      ++report.unconvertedHeadwords;
      continue;
    }
    entry.article = FromUtf8(std::string_view(text).substr(offset, length), codePage, replaced);
    report.articleCharsReplaced += replaced;
    // A NUL would end the article early.
    entry.article.erase(std::remove(entry.article.begin(), entry.article.end(), '\0'), entry.article.end());
    entries.push_back(std::move(entry));
  }
  return true;
}

// The sort is stable, so entries with equal headwords keep their index order. BuildDictionaryFiles
// does not sort, so this has to run first.
void SortByBytes(std::vector<DictEntry>& entries) {
  // std::string compares through char_traits<char>, which orders bytes as
  // unsigned values, the way strcmp does.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const DictEntry& a, const DictEntry& b) { return a.headword < b.headword; });
}

bool BuildDictionaryFiles(const std::vector<DictEntry>& entries, const std::string& name,
                          std::size_t maxPageBytes, int method, const std::string& work,
                          const std::string& withCounts, const std::string& withoutCounts,
                          BuildReport& report, std::string& error) {
  // Pages: as many whole entries as fit, and the empty headword that ends
  // the page.
  std::vector<std::size_t> pageStarts;  // index of each page's first entry
  std::size_t pageBytes = 0;
  std::size_t pageEntries = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::size_t bytes = EntryBytes(entries[i]);
    // The extra 1 is the page's closing empty headword. With a limit of 16000 and 15990 bytes
    // used, a 7-byte entry fits (15998), but a second one would make 16005 and opens a new page.
    // An entry too big for the limit gets a page to itself, which then exceeds it. The cap of
    // 65535 entries keeps each count within 16 bits.
    if (pageStarts.empty() || pageBytes + bytes + 1 > maxPageBytes || pageEntries == 65535) {
      pageStarts.push_back(i);
      pageBytes = 0;
      pageEntries = 0;
    }
    pageBytes += bytes;
    ++pageEntries;
  }
  const std::size_t pageCount = pageStarts.size();
  // dictbench reads page k as record k + 5, so 65530 pages bring the record count to 65535, the
  // largest 16-bit value.
  if (pageCount > 65530) {
    error = "more pages than a dictionary file can hold";
    return false;
  }
  // An end marker, added after pageCount is taken, so that page k runs from pageStarts[k] up to
  // pageStarts[k + 1] for the last page as well.
  pageStarts.push_back(entries.size());

  const std::string pagesFolder = work + "/pages";
  std::filesystem::create_directory(pagesFolder);
  std::vector<Bytes> contents(pageCount);
  std::vector<std::string> firstWords(pageCount);
  std::vector<std::uint16_t> counts(pageCount);
  for (std::size_t k = 0; k < pageCount; ++k) {
    const std::vector<DictEntry> page(entries.begin() + static_cast<std::ptrdiff_t>(pageStarts[k]),
                                      entries.begin() + static_cast<std::ptrdiff_t>(pageStarts[k + 1]));
    contents[k] = MakePageContent(page);
    // A page is opened only for an entry that goes into it, so front() has something to return.
    firstWords[k] = page.front().headword;
    counts[k] = static_cast<std::uint16_t>(page.size());
    report.contentBytes += contents[k].size();
    if (!WriteWholeFile(pagesFolder + "/" + PageFileName(k), contents[k].data(), contents[k].size())) {
      error = "cannot write the page files";
      return false;
    }
  }

  // One arj run for every page. The wildcard is arj's own (no shell): given
  // one name per file instead, it would scan the folder once per name.
  const auto arjStart = std::chrono::steady_clock::now();
  const std::string log = work + "/arj.log";
  // The archive goes one level above the pages folder, which keeps it out of reach of the
  // wildcard.
  const int status =
      RunProgram(kArj, {"a", "-m" + std::to_string(method), "-e", "-i", "-y", "-+", "../pages.arj", "*"},
                 pagesFolder, "", log);
  report.arjSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - arjStart).count();
  if (status != 0) {
    error = "arj exited with status " + std::to_string(status) + ": " + Tail(log);
    return false;
  }
  std::string archiveText;
  if (!ReadWholeFile(work + "/pages.arj", archiveText)) {
    error = "arj wrote no archive";
    return false;
  }
  const auto* archiveBytes = reinterpret_cast<const std::uint8_t*>(archiveText.data());
  const ArjArchive archive = ListArjArchive({archiveBytes, archiveText.size()});
  if (!archive.error.empty()) {
    error = "cannot read arj's archive: " + archive.error;
    return false;
  }

  // Each page's entry, checked: the method asked for (arj stores what it
  // cannot shrink, and the reader decodes methods 1 to 4 only) and the page's
  // exact content.
  std::vector<Bytes> records(static_cast<std::size_t>(kFirstPageRecord) + pageCount);
  std::vector<bool> seen(pageCount, false);
  for (const ArjArchiveEntry& entry : archive.entries) {
    std::size_t k = 0;
    // Refusing unknown, out-of-range and repeated names here, together with the search for unseen
    // pages after the loop, proves that entries and pages match one to one.
    if (!ParsePageFileName(entry.name, k) || k >= pageCount || seen[k]) {
      error = "unexpected entry '" + entry.name + "' in arj's archive";
      return false;
    }
    seen[k] = true;
    if (entry.method != method) {
      error = "arj gave page " + entry.name + " method " + std::to_string(entry.method);
      return false;
    }
    const std::uint8_t* block = archiveBytes + entry.offset;
    const DecompressedEntry decoded = DecompressEntry(block, entry.size);
    if (!decoded || decoded.size != contents[k].size() ||
        std::memcmp(decoded.data.get(), contents[k].data(), decoded.size) != 0) {
      error = "page " + entry.name + " does not decompress to its content";
      return false;
    }
    // The record is the very block that was just decoded, copied unchanged. Its place comes from
    // the page number in the name, so the order of entries in the archive does not matter.
    records[static_cast<std::size_t>(kFirstPageRecord) + k].assign(block, block + entry.size);
    report.compressedBytes += entry.size;
  }
  if (std::find(seen.begin(), seen.end(), false) != seen.end()) {
    error = "arj's archive lacks a page";
    return false;
  }

  PdbFile file;
  file.name = name;
  file.records = std::move(records);
  // Record 0 was left empty until now; it is built from the first words and entry counts in page
  // order.
  file.records[0] = MakePageIndex(firstWords, counts);
  if (!WriteFileAtomically(withCounts, WritePdb(file))) {
    error = "cannot write " + withCounts;
    return false;
  }
  // Only record 0 is replaced, now without counts, so both files carry identical page records. If
  // this second write fails, the first file stays in place.
  file.records[0] = MakePageIndex(firstWords, {});
  if (!WriteFileAtomically(withoutCounts, WritePdb(file))) {
    error = "cannot write " + withoutCounts;
    return false;
  }
  report.headwords = entries.size();
  report.pages = pageCount;
  return true;
}
