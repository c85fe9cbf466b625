// The dictionary file: a Palm database (PDB) container of creator "VOCA".
//
//   offset 0    72-byte header: name (32 bytes, NUL-terminated unless full),
//               attributes, version, three dates, modification number,
//               app-info and sort-info offsets, type, creator, unique-ID seed
//   offset 72   next record list ID (4), record count N (2), then N entries
//               of 8 bytes: data offset (4), attributes (1), unique ID (3)
//   records     record i runs from its data offset to the next record's, the
//               last one to the end of the file
//
// Record 0 is the page index: one NUL-terminated first word per page, then
// optionally a table of 16-bit entry counts at the first even offset not
// below m + 5 (m: the bytes the first words take). Record 3 is the collation
// table when it is 256 bytes or more. Records 5 to N-1 are the pages, each
// one ARJ entry whose content is headword NUL article NUL ... and an empty
// headword. Every integer is big-endian.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kPdbHeaderSize = 72;
inline constexpr std::size_t kPdbNameSize = 32;
inline constexpr std::size_t kPdbRecordListHeaderSize = 6;  // next list ID, record count
inline constexpr std::size_t kPdbRecordEntrySize = 8;
inline constexpr int kFirstPageRecord = 5;
inline constexpr int kCollationRecord = 3;
inline constexpr std::size_t kCollationTableSize = 256;
inline constexpr char kCreator[4] = {'V', 'O', 'C', 'A'};

// The largest decompressed page a reader takes: 64 KiB, twice the largest
// page the handheld's readers could decode (their match arithmetic wraps at
// about 32 KiB) and the 32 000 bytes the builder writes at most. A page whose
// header claims more reads as missing without being decoded, so that no
// claimed size can make a reader allocate or decode more than this for one
// page. It is kept this low because methods 1 to 3 can code long runs in
// almost no bits: a file of 65 530 seven-byte pages may claim every page
// full, and this bounds what decoding them all (verify, export, a count by
// decompression) costs to 4 GiB instead of 64.
inline constexpr std::uint32_t kMaxReadPageSize = std::uint32_t{1} << 16;

// How much of a page's record a reader reads: the entry's headers and
// compressed data. 1 MiB is far more than any entry of a page within the
// ceiling takes (incompressible text grows by an eighth at most), and bounds
// what a record that runs on to a huge end of file costs to read.
inline constexpr std::size_t kMaxRecordRead = std::size_t{1} << 20;
// A page record's headers, read alone to check what they claim: an ARJ
// entry's basic header takes a few dozen bytes, with room for a long name.
// The open reads this much of every page, so it stays small: a page's
// headers that do not fit are read again with the whole record.
inline constexpr std::size_t kRecordHeadRead = 512;

// The first words of the page index must end within its first 16 MiB (65 530
// first words of 256 bytes each); the count table that follows them is read
// with them, so record 0 is read up to that and the largest table.
inline constexpr std::size_t kMaxFirstWordsSize = std::size_t{16} << 20;
inline constexpr std::size_t kMaxPageIndexRead = kMaxFirstWordsSize + 6 + 2 * std::size_t{65535};

struct PdbHeader {
  char name[kPdbNameSize];
  std::uint16_t attributes;
  std::uint16_t version;
  std::uint32_t creationDate;
  std::uint32_t modificationDate;
  std::uint32_t lastBackupDate;
  std::uint32_t modificationNumber;
  std::uint32_t appInfoOffset;
  std::uint32_t sortInfoOffset;
  char type[4];
  char creator[4];
  std::uint32_t uniqueIdSeed;
};

struct PdbRecordEntry {
  std::uint32_t dataOffset;  // host order
  std::uint8_t attributes;
  std::uint8_t uniqueId[3];
};

inline std::uint16_t ReadBigEndian16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline std::uint32_t ReadBigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The 72 header bytes, numeric fields in host order; name, type and creator
// as stored.
PdbHeader ParsePdbHeader(const std::uint8_t* bytes);

// The creator is compared byte for byte: no folding of letter case.
bool HasDictionaryCreator(const PdbHeader& header);

// Where the count table starts, given m, the bytes the first words take.
inline std::size_t CountTableOffset(std::size_t m) { return m % 2 == 1 ? m + 5 : m + 6; }
