#include "dictionary/pdb_writer.h"

#include <algorithm>

#include "dictionary/pdb_format.h"

namespace {

void Put16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void Put32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void PutFixed(Bytes& out, std::string_view text, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i)
    out.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
}

}  // namespace

Bytes WritePdb(const PdbFile& file) {
  Bytes out;
  const std::size_t n = file.records.size();
  PutFixed(out, file.name, kPdbNameSize);
  Put16(out, 0);                              // attributes
  Put16(out, 1);                              // version
  for (int i = 0; i < 4; ++i) Put32(out, 0);  // dates and modification number
  Put32(out, 0);                              // app-info offset
  Put32(out, 0);                              // sort-info offset
  PutFixed(out, file.type, 4);
  PutFixed(out, file.creator, 4);
  Put32(out, 0);  // unique-ID seed
  Put32(out, 0);  // next record list
  Put16(out, static_cast<std::uint16_t>(n));
  std::uint32_t offset =
      static_cast<std::uint32_t>(kPdbHeaderSize + kPdbRecordListHeaderSize + n * kPdbRecordEntrySize);
  for (std::size_t i = 0; i < n; ++i) {
    Put32(out, offset);
    out.push_back(0);  // attributes
    // Unique IDs 1, 2, 3, ...
    const auto id = static_cast<std::uint32_t>(i + 1);
    out.push_back(static_cast<std::uint8_t>(id >> 16));
    out.push_back(static_cast<std::uint8_t>(id >> 8));
    out.push_back(static_cast<std::uint8_t>(id));
    offset += static_cast<std::uint32_t>(file.records[i].size());
  }
  for (const Bytes& record : file.records) out.insert(out.end(), record.begin(), record.end());
  return out;
}

Bytes MakePageIndex(const std::vector<std::string>& firstWords, const std::vector<std::uint16_t>& counts) {
  Bytes out;
  for (const std::string& word : firstWords) {
    out.insert(out.end(), word.begin(), word.end());
    out.push_back(0);
  }
  if (counts.empty()) return out;
  out.resize(CountTableOffset(out.size()), 0);
  for (std::uint16_t count : counts) Put16(out, count);
  return out;
}

Bytes MakePageContent(const std::vector<DictEntry>& entries) {
  Bytes out;
  for (const DictEntry& entry : entries) {
    out.insert(out.end(), entry.headword.begin(), entry.headword.end());
    out.push_back(0);
    out.insert(out.end(), entry.article.begin(), entry.article.end());
    out.push_back(0);
  }
  out.push_back(0);
  return out;
}
