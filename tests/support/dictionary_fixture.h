// Writes small dictionary files at test time: the container and records by
// the dictionary layout, pages compressed by the arj program or built here,
// with knobs to leave out the optional tables and to damage what a reader
// tests.
//
// A page is described by its entries; a page given as raw record bytes
// (a hand-built or damaged entry) is stored as it is. The count table and
// the first words come from the entries unless given explicitly, so that a
// file can disagree with itself on purpose.
//
// The tests of the store, the settings, the platform, the builder, the
// export and vocari-dict, and the window's, write their files with it.
// Nothing here depends on GoogleTest: failures come back as an error text,
// for the test to report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dictionary/pdb_writer.h"

struct FixturePage {
  std::vector<DictEntry> entries;
  // The page record exactly as given, instead of the compressed entries.
  // `entries` still gives the page its first word and its count.
  std::optional<Bytes> record;
};

struct TestDictionary {
  std::string name = "Test";
  std::string type = "Dict";
  std::string creator = "VOCA";
  std::vector<FixturePage> pages;

  // Record 0: the first words, then the count table unless countTable is
  // false. Either part may be given instead of derived from the pages, and
  // the whole record may be given as raw bytes.
  bool countTable = true;
  std::optional<std::vector<std::uint16_t>> counts;
  std::optional<std::vector<std::string>> firstWords;
  std::optional<Bytes> pageIndex;

  // Record 3: a collation table of any size (256 bytes make a table, fewer
  // none, more a table of the first 256); none leaves record 3 empty.
  std::optional<Bytes> collation;

  // 0: every page is a method-4 entry built here that codes each byte as a
  // literal (no external program, works for any content). 1 to 4: the pages
  // go through `arj a -m<method>`; a page arj chose to store rather than
  // compress (tiny pages) is built as for 0 instead and named in
  // BuiltDictionary::literalPages.
  int arjMethod = 0;

  // Records 1, 2 and 4 are not read; they may hold anything.
  Bytes record1, record2, record4;
};

struct BuiltDictionary {
  // Header fields and records, to be edited further before WritePdb.
  PdbFile file;
  std::vector<int> literalPages;
  std::string error;  // empty on success

  explicit operator bool() const { return error.empty(); }
};

BuiltDictionary BuildDictionary(const TestDictionary& dictionary);

// The whole file; empty with `error` set on failure.
Bytes DictionaryBytes(const TestDictionary& dictionary, std::string* error = nullptr);

// Writes the file at `path`; false with `error` set on failure.
bool WriteDictionary(const TestDictionary& dictionary, const std::string& path, std::string* error = nullptr);
bool WriteBytes(const std::string& path, const Bytes& bytes);

// A page's content as a method-4 entry whose every byte is a literal (a 0
// bit, then the byte), with the content's CRC and size in its header.
Bytes LiteralEntry(const Bytes& content);

// ---- raw edits of a written file (offsets by the container layout) ----
inline constexpr std::size_t kRecordCountOffset = 76;
inline constexpr std::size_t kRecordListOffset = 78;
inline std::size_t RecordEntryOffset(int record) {
  return kRecordListOffset + 8 * static_cast<std::size_t>(record);
}
std::uint32_t GetDataOffset(const Bytes& file, int record);
void SetDataOffset(Bytes& file, int record, std::uint32_t offset);
void SetRecordCount(Bytes& file, std::uint16_t count);

// ---- collation tables ----
// Weight b for byte b: the byte order again, through the table.
Bytes ByteOrderCollation();
// The byte order, except that 'a' to 'z' weigh as 'A' to 'Z'.
Bytes CaseBlindCollation();

// A dictionary of `pages` pages holding `perPage` entries each, headwords
// "w00000", "w00001", ... and articles long enough for arj to compress.
TestDictionary NumberedDictionary(int pages, int perPage);
