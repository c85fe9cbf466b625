// Building the benchmark's dictionary files from a dictd dictionary (the
// format of Debian's dict-freedict-* packages): an .index file of
// "headword TAB offset TAB length" lines, the numbers in dictd's base64, and
// a gzip-compressed .dict.dz holding the articles at those offsets.
//
// The entries are converted to the dictionary's code page, sorted by their
// bytes, cut into pages at entry boundaries, and every page compressed by
// one run of Debian's `arj` over all of them; the local entries are then cut
// out of its archive and become the page records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dictionary/pdb_writer.h"
#include "platform/code_page.h"

// A folder made with mkdtemp, removed with everything in it on destruction.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  bool Valid() const { return !m_path.empty(); }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

// Runs `program` (a full path) with `args` in `folder`, standard input from
// /dev/null, standard output into `stdoutPath` (/dev/null when empty) and
// standard error into `stderrPath`, with a minimal environment whose HOME is
// `folder`. The exit status, or -1 when it could not be started or did not
// exit normally. No shell is involved.
int RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
               const std::string& stdoutPath, const std::string& stderrPath);

// The value of a dictd base64 number (digits A-Z a-z 0-9 + /, most
// significant first); false when a character is no digit or it overflows.
bool DecodeDictdNumber(std::string_view digits, std::uint64_t& value);

struct DictdReport {
  std::size_t indexLines = 0;
  std::size_t emptyHeadwords = 0;        // skipped
  std::size_t unconvertedHeadwords = 0;  // skipped: not in the code page
  std::size_t badLines = 0;              // skipped: malformed or beyond the text
  std::size_t articleCharsReplaced = 0;  // became the default character
};

// Reads the dictd dictionary into entries in the code page, in the order of
// the index. The .dict.dz is decompressed by running gzip into `work`.
bool ReadDictd(const std::string& indexPath, const std::string& dictPath, const CodePage& codePage,
               const std::string& work, std::vector<DictEntry>& entries, DictdReport& report,
               std::string& error);

// Headwords in byte order (unsigned, as strcmp), entries with the same
// headword in their original order.
void SortByBytes(std::vector<DictEntry>& entries);

struct BuildReport {
  std::size_t headwords = 0;
  std::size_t pages = 0;
  std::uint64_t contentBytes = 0;     // all pages decompressed
  std::uint64_t compressedBytes = 0;  // all page records
  double arjSeconds = 0;
};

// Writes two dictionary files of the sorted entries: `withCounts` with a
// count table in record 0, `withoutCounts` without one (an open then counts
// by decompressing every page). Pages hold at most `maxPageBytes`
// decompressed bytes, cut at entry boundaries (an entry larger than that
// gets a page of its own), and are compressed with `arj -m<method>`. Every
// page record is checked to decompress to its content.
bool BuildDictionaryFiles(const std::vector<DictEntry>& entries, const std::string& name,
                          std::size_t maxPageBytes, int method, const std::string& work,
                          const std::string& withCounts, const std::string& withoutCounts,
                          BuildReport& report, std::string& error);
