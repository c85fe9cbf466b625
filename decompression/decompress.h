// The decompression entry points: the only calls the dictionary store makes
// into this library. Each decodes one ARJ entry held whole in memory (a page
// record of a dictionary file) and creates and discards its own streams,
// header and decoder; only the CRC table outlives a call.
//
// A block is untrusted: whatever its bytes say, nothing is read outside it or
// written outside the destination, and every call ends. The verdict is the
// CRC-32 of the bytes produced against the one the entry stores; an entry that
// fails it yields nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

// Which way through the decoders: the direct path (bits a word at a time,
// bytes stored straight into the destination), or the byte-at-a-time
// reference it is tested against. Both give the same bytes and verdict.
enum class DecodePath { Direct, Reference };

struct DecompressedEntry {
  std::unique_ptr<std::uint8_t[]> data;
  std::uint32_t size = 0;

  explicit operator bool() const { return data != nullptr; }
  std::span<const std::uint8_t> bytes() const { return {data.get(), size}; }
};

// A new buffer of exactly the entry's uncompressed size holding the decoded
// bytes, or an empty result when the header is not valid (an end-of-archive
// marker included), the buffer cannot be had, or the CRC does not match.
DecompressedEntry DecompressEntry(const std::uint8_t* block, std::size_t blockSize,
                                  DecodePath path = DecodePath::Direct);

// Decodes into the caller's buffer, storing at most outSize bytes. True when
// the header is valid and the CRC matches; on a mismatch `out` holds whatever
// was decoded.
bool DecompressEntryInto(std::uint8_t* out, std::size_t outSize, const std::uint8_t* block,
                         std::size_t blockSize, DecodePath path = DecodePath::Direct);

// The entry's uncompressed size as stored, or 0 when the header is not valid
// or is an end-of-archive marker. Reads the header only.
std::uint32_t EntryUncompressedSize(const std::uint8_t* block, std::size_t blockSize);

// What an entry's header says about its sizes, read without decoding.
struct EntrySizes {
  bool isEntry = false;  // a valid header that is no end-of-archive marker
  int method = 0;
  std::uint32_t uncompressedSize = 0;  // as stored
  // The compressed data the block really holds: the stored compressed size,
  // at most what follows the headers in the block.
  std::uint32_t compressedBytes = 0;
  std::uint32_t storedCompressedSize = 0;  // as stored
  std::size_t headerBytes = 0;             // what the headers take from the block's start
  std::uint32_t fileCrc = 0;               // the CRC-32 the entry stores for its bytes
};
EntrySizes ReadEntrySizes(const std::uint8_t* block, std::size_t blockSize);

// DecompressEntryInto for a block whose headers ReadEntrySizes has read
// already (`sizes` is what it gave for this block): the same bytes and
// verdict, without reading the headers again.
bool DecompressEntryInto(std::uint8_t* out, std::size_t outSize, const std::uint8_t* block,
                         std::size_t blockSize, const EntrySizes& sizes,
                         DecodePath path = DecodePath::Direct);

// The most bytes an entry of `method` can decode to from `compressedBytes`
// bytes of compressed data when every item it decodes lies inside them, as
// in every entry arj writes (see decompress.cpp for the derivation). The
// entry points above do not apply it: the decoders go on past the end of
// the data, so an entry built to lean on that decodes to more. A reader that
// trusts no claimed size beyond this bound (the dictionary store) calls it.
std::uint64_t MostDecodedBytes(int method, std::uint64_t compressedBytes);
