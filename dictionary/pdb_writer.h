// Writing dictionary files: the container, the page index and the page
// content, by the same layout the reader expects. Compressing the pages is
// the caller's business (the builder runs the arj program; tests may also
// hand-build entries).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dictionary/dict_entry.h"

using Bytes = std::vector<std::uint8_t>;

struct PdbFile {
  std::string name;           // at most 32 bytes are stored; 32 leave no NUL
  std::string type = "Dict";  // four characters
  std::string creator = "VOCA";
  std::vector<Bytes> records;
};

// The whole file: header, record list, then the records back to back. The
// header fields the reader does not interpret get fixed, plain values.
Bytes WritePdb(const PdbFile& file);

// Record 0: the first word of every page, each with its NUL, then unless
// `counts` is empty the count table at the first even offset not below
// m + 5, the bytes before it zero.
Bytes MakePageIndex(const std::vector<std::string>& firstWords, const std::vector<std::uint16_t>& counts);

// A page's content: headword NUL article NUL for each entry, then the empty
// headword that ends the page.
Bytes MakePageContent(const std::vector<DictEntry>& entries);
