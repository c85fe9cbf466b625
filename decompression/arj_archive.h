// Cutting an ARJ archive into its local file entries.
//
// An archive is its main header, then one local entry per file (headers and
// compressed data), then the 60 EA 00 00 end marker. Each local entry, cut
// out whole, is what a dictionary page record holds. The test suite, the
// benchmark and the dictionary builder all use this to take entries from
// archives the `arj` program writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct ArjArchiveEntry {
  std::size_t offset = 0;  // of the entry's header id in the archive
  std::size_t size = 0;    // headers and compressed data
  int method = 0;
  std::string name;
};

struct ArjArchive {
  std::vector<ArjArchiveEntry> entries;
  std::string error;  // empty when the archive was read to its end marker
};

// Lists the local entries. Stops with an error at the first header that does
// not parse or whose data runs past the end.
ArjArchive ListArjArchive(std::span<const std::uint8_t> archive);
