// Builds ARJ local entries the way a page record holds them: header id, basic
// header, its CRC, the extended headers, then the compressed data.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tests/support/test_inputs.h"

// Offsets of the fixed fields from the first byte of an entry.
inline constexpr std::size_t kOffsetBasicSize = 2;
inline constexpr std::size_t kOffsetFirstSize = 4;
inline constexpr std::size_t kOffsetMethod = 9;
inline constexpr std::size_t kOffsetCompressedSize = 16;
inline constexpr std::size_t kOffsetUncompressedSize = 20;
inline constexpr std::size_t kOffsetFileCrc = 24;
// The fields from offset 4 to 33, as arj writes them.
inline constexpr int kStandardFirstHeaderSize = 30;

struct EntryFields {
  int method = 1;
  std::uint32_t uncompressedSize = 0;
  std::uint32_t fileCrc = 0;
  std::string name = "page.txt";
  std::string comment;
  // Basic header size and first header size; computed from the above when 0.
  int basicHeaderSize = 0;
  int firstHeaderSize = kStandardFirstHeaderSize;
  std::vector<Bytes> extendedHeaders;
};

// The B bytes of the basic header (from offset 4 on), with `compressedSize`
// in its field.
Bytes BasicHeader(const EntryFields& fields, std::uint32_t compressedSize);

// A whole entry: 60 EA, B, the basic header, its CRC, the extended headers
// each with its size and CRC, a 0 size, then `data`. The compressed size field
// is data.size().
Bytes BuildEntry(const EntryFields& fields, std::span<const std::uint8_t> data);

// An entry whose CRC field holds the CRC of `expected`, the bytes it must
// decode to (every byte the decoder emits, refused ones included).
Bytes BuildEntryFor(int method, std::span<const std::uint8_t> data, std::span<const std::uint8_t> expected,
                    std::uint32_t uncompressedSize);

void PutU16(Bytes& bytes, std::size_t offset, std::uint16_t value);
void PutU32(Bytes& bytes, std::size_t offset, std::uint32_t value);
std::uint32_t GetU32(std::span<const std::uint8_t> bytes, std::size_t offset);
