#include "decompression/arj_archive.h"

#include <climits>

#include "decompression/arj_header.h"
#include "decompression/mem_stream.h"

ArjArchive ListArjArchive(std::span<const std::uint8_t> archive) {
  ArjArchive result;
  if (archive.size() > INT32_MAX) {
    result.error = "archive larger than 2 GB";
    return result;
  }
  MemStream in;
  in.Attach(archive.data(), static_cast<std::int32_t>(archive.size()));
  bool mainHeader = true;
  for (;;) {
    const auto offset = static_cast<std::size_t>(in.Position());
    ArjEntryHeader header(in);
    if (!header.IsValid()) {
      result.error = "bad header at offset " + std::to_string(offset);
      return result;
    }
    if (header.IsEndOfArchive()) return result;
    // The main header has the same layout but no data after it.
    const std::size_t dataStart = static_cast<std::size_t>(in.Position());
    const std::size_t dataSize = mainHeader ? 0 : header.compressedSize;
    if (dataSize > archive.size() - dataStart) {
      result.error = "entry at offset " + std::to_string(offset) + " runs past the end";
      return result;
    }
    if (!mainHeader) {
      ArjArchiveEntry entry;
      entry.offset = offset;
      entry.size = dataStart - offset + dataSize;
      entry.method = header.method;
      entry.name = header.name;
      result.entries.push_back(entry);
    }
    mainHeader = false;
    in.Seek(static_cast<std::int64_t>(dataStart + dataSize), SeekStart);
  }
}
