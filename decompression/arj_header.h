// ArjEntryHeader: the local file header of one ARJ entry, as stored at the
// start of a dictionary page record. All fields are little-endian.
//
//   offset  width  field
//   0       2      header id, 0xEA60 (bytes 60 EA)
//   2       2      basic header size B; 0 marks the end of an archive
//   4       1      first header size F (the name starts at 4 + F)
//   5..8    1 each archiver version, minimum version, host OS, flags
//   9       1      method: 1..3 static Huffman, 4 fast, anything else stored
//   10, 11  1 each file type, reserved
//   12      4      date and time
//   16      4      compressed size
//   20      4      uncompressed size
//   24      4      CRC-32 of the uncompressed bytes
//   28..33  2 each entry name position, file access mode, host data
//   4 + F          entry name, 0-terminated; then the comment, 0-terminated
//   4 + B   4      basic header CRC (not verified)
//   8 + B   2      extended header size S, 0 when none; each S is followed by
//                  S bytes and a 4-byte CRC (not verified), then the next size
//   then           the compressed data
//
// Only the id, the sizes, the method and the file CRC matter; the header CRCs
// are skipped, so damage elsewhere in a header goes unnoticed.
#pragma once

#include <cstdint>

class MemStream;

inline constexpr std::uint16_t kArjHeaderId = 0xEA60;
inline constexpr int kArjNameCapacity = 512;      // with the terminating 0
inline constexpr int kArjCommentCapacity = 2048;  // with the terminating 0

struct ArjEntryHeader {
  // Reads the header from a stream positioned at the entry's first byte and
  // leaves it at the first byte of compressed data.
  explicit ArjEntryHeader(MemStream& in);
  ArjEntryHeader() = default;

  bool IsValid() const { return valid; }
  // The 60 EA 00 00 marker that ends an archive: valid, but no entry.
  bool IsEndOfArchive() const { return valid && basicHeaderSize == 0; }

  bool valid = false;
  std::uint16_t headerId = 0;
  std::uint16_t basicHeaderSize = 0;
  std::uint8_t firstHeaderSize = 0;
  std::uint8_t archiverVersion = 0;
  std::uint8_t minVersion = 0;
  std::uint8_t hostOs = 0;
  std::uint8_t flags = 0;
  std::int16_t method = 0;
  std::uint8_t fileType = 0;
  std::uint8_t reserved = 0;
  std::uint32_t timestamp = 0;
  // Counts down the compressed bytes still to be taken while decoding.
  std::uint32_t compressedSize = 0;
  // Compared as a signed value: a stored size of 2^31 or more decodes nothing.
  std::int32_t uncompressedSize = 0;
  std::uint32_t fileCrc = 0;
  std::uint16_t entryNamePos = 0;
  std::uint32_t fileMode = 0;
  std::uint16_t hostData = 0;
  char name[kArjNameCapacity] = {};
  char comment[kArjCommentCapacity] = {};
};
