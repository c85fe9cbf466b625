#include "tests/support/dictionary_fixture.h"

#include <cstdio>
#include <utility>

#include "dictionary/arj_compressor.h"

Bytes LiteralEntry(const Bytes& content) { return MakeLiteralEntry(content); }

BuiltDictionary BuildDictionary(const TestDictionary& d) {
  BuiltDictionary built;
  built.file.name = d.name;
  built.file.type = d.type;
  built.file.creator = d.creator;

  std::vector<std::string> firstWords;
  std::vector<std::uint16_t> counts;
  for (const FixturePage& page : d.pages) {
    firstWords.push_back(page.entries.empty() ? std::string() : page.entries.front().headword);
    counts.push_back(static_cast<std::uint16_t>(page.entries.size()));
  }
  if (d.firstWords) firstWords = *d.firstWords;
  if (d.counts) counts = *d.counts;
  Bytes index;
  if (d.pageIndex) {
    index = *d.pageIndex;
  } else {
    index = MakePageIndex(firstWords, d.countTable ? counts : std::vector<std::uint16_t>{});
  }

  // Pages described by their entries are compressed; raw ones stay as given.
  std::vector<Bytes> contents;
  std::vector<std::size_t> toCompress;
  for (std::size_t k = 0; k < d.pages.size(); ++k) {
    if (d.pages[k].record) continue;
    contents.push_back(MakePageContent(d.pages[k].entries));
    toCompress.push_back(k);
  }
  std::vector<Bytes> compressed;
  if (d.arjMethod == 0) {
    for (const Bytes& content : contents) compressed.push_back(LiteralEntry(content));
  } else if (!contents.empty()) {
    // The builder's own compressor; a page arj chose to store is built as
    // literals, as the builder does.
    std::vector<CompressedPage> pages;
    if (!CompressPages(contents, d.arjMethod, pages, built.error)) return built;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      if (pages[i].method >= 1 && pages[i].method <= 4) {
        compressed.push_back(std::move(pages[i].entry));
      } else {
        compressed.push_back(MakeLiteralEntry(contents[i]));
        built.literalPages.push_back(static_cast<int>(toCompress[i]));
      }
    }
  }

  std::vector<Bytes>& records = built.file.records;
  records = {index, d.record1, d.record2, d.collation.value_or(Bytes{}), d.record4};
  std::size_t next = 0;
  for (const FixturePage& page : d.pages) records.push_back(page.record ? *page.record : compressed[next++]);
  return built;
}

Bytes DictionaryBytes(const TestDictionary& dictionary, std::string* error) {
  const BuiltDictionary built = BuildDictionary(dictionary);
  if (!built) {
    if (error) *error = built.error;
    return {};
  }
  return WritePdb(built.file);
}

bool WriteBytes(const std::string& path, const Bytes& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

bool WriteDictionary(const TestDictionary& dictionary, const std::string& path, std::string* error) {
  std::string reason;
  const Bytes bytes = DictionaryBytes(dictionary, &reason);
  if (bytes.empty()) {
    if (error) *error = reason;
    return false;
  }
  if (!WriteBytes(path, bytes)) {
    if (error) *error = "cannot write " + path;
    return false;
  }
  return true;
}

std::uint32_t GetDataOffset(const Bytes& file, int record) {
  const std::size_t at = RecordEntryOffset(record);
  return (std::uint32_t{file.at(at)} << 24) | (std::uint32_t{file.at(at + 1)} << 16) |
         (std::uint32_t{file.at(at + 2)} << 8) | file.at(at + 3);
}

void SetDataOffset(Bytes& file, int record, std::uint32_t offset) {
  const std::size_t at = RecordEntryOffset(record);
  for (int i = 0; i < 4; ++i)
    file.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(offset >> (24 - 8 * i));
}

void SetRecordCount(Bytes& file, std::uint16_t count) {
  file.at(kRecordCountOffset) = static_cast<std::uint8_t>(count >> 8);
  file.at(kRecordCountOffset + 1) = static_cast<std::uint8_t>(count);
}

Bytes ByteOrderCollation() {
  Bytes table(256);
  for (int b = 0; b < 256; ++b) table[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(b);
  return table;
}

Bytes CaseBlindCollation() {
  Bytes table = ByteOrderCollation();
  for (int c = 'a'; c <= 'z'; ++c)
    table[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a' + 'A');
  return table;
}

TestDictionary NumberedDictionary(int pages, int perPage) {
  TestDictionary d;
  int n = 0;
  for (int k = 0; k < pages; ++k) {
    FixturePage page;
    for (int i = 0; i < perPage; ++i, ++n) {
      char headword[16];
      std::snprintf(headword, sizeof headword, "w%05d", n);
      page.entries.push_back(
          {headword, std::string("article of ") + headword + ": the numbered word, the numbered word"});
    }
    d.pages.push_back(std::move(page));
  }
  return d;
}
