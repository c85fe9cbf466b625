#include "decompression/decompress.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "decompression/arj_decoder.h"
#include "decompression/arj_header.h"
#include "decompression/huffman_tables.h"
#include "decompression/mem_stream.h"

namespace {

// MemStream sizes are 32-bit; a larger block is read as its first 2 GB, which
// is more than any entry header can point into.
std::int32_t StreamSize(std::size_t n) {
  return n > static_cast<std::size_t>(INT32_MAX) ? INT32_MAX : static_cast<std::int32_t>(n);
}

// A large result buffer is written once from start to end; asking for huge
// pages turns thousands of page faults (a third of the time on a 30 MB entry)
// into a few. Only the whole 2 MB pages inside the buffer are advised, so no
// memory outside it is touched. A refusal changes nothing but the speed.
void AdviseHugePages([[maybe_unused]] std::uint8_t* buffer, [[maybe_unused]] std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  if (size < 2 * kHugePage) return;
  const auto start = reinterpret_cast<std::uintptr_t>(buffer);
  const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (start + size) & ~(kHugePage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

bool IsEntry(const ArjEntryHeader& header) { return header.IsValid() && !header.IsEndOfArchive(); }

// The thread's decoder: about 22 KB of tables, made on a thread's first
// decode and kept for the next ones, so that a page costs no allocation and
// no clearing of tables the decode rebuilds anyway. On the heap, so that a
// decode never depends on how deep the caller's stack is. Each decode starts
// from the same table state (ArjDecoder::StartEntry), so what a thread
// decoded before changes nothing.
ArjDecoder* ThreadDecoder() {
  thread_local std::unique_ptr<ArjDecoder> decoder;
  if (!decoder) decoder.reset(new (std::nothrow) ArjDecoder);
  return decoder.get();
}

bool Decode(ArjEntryHeader& header, MemStream& in, std::uint8_t* out, std::size_t outSize, DecodePath path) {
  ArjDecoder* decoder = ThreadDecoder();
  if (!decoder) return false;
  if (path == DecodePath::Direct) return decoder->DecodeDirect(header, in, out, outSize);
  MemStream output;
  output.Attach(out, StreamSize(outSize), StreamWrite);
  return decoder->Decode(header, in, output);
}

}  // namespace

DecompressedEntry DecompressEntry(const std::uint8_t* block, std::size_t blockSize, DecodePath path) {
  DecompressedEntry result;
  MemStream in;
  in.Attach(block, StreamSize(blockSize));
  ArjEntryHeader header(in);
  if (!IsEntry(header) || header.uncompressedSize < 0) return result;
  const auto size = static_cast<std::uint32_t>(header.uncompressedSize);
  // The decoders write every byte up to the size. Other methods write none,
  // and their buffer is cleared so that a stored entry whose CRC is 0 reads
  // as zeros.
  const bool decoded = header.method >= 1 && header.method <= 4;
  std::unique_ptr<std::uint8_t[]> buffer(decoded ? new (std::nothrow) std::uint8_t[size > 0 ? size : 1]
                                                 : new (std::nothrow) std::uint8_t[size > 0 ? size : 1]());
  if (!buffer) return result;
  if (decoded) AdviseHugePages(buffer.get(), size);
  if (!Decode(header, in, buffer.get(), size, path)) return result;
  result.data = std::move(buffer);
  result.size = size;
  return result;
}

bool DecompressEntryInto(std::uint8_t* out, std::size_t outSize, const std::uint8_t* block,
                         std::size_t blockSize, DecodePath path) {
  MemStream in;
  in.Attach(block, StreamSize(blockSize));
  ArjEntryHeader header(in);
  if (!IsEntry(header)) return false;
  if (out == nullptr) outSize = 0;
  return Decode(header, in, out, outSize, path);
}

bool DecompressEntryInto(std::uint8_t* out, std::size_t outSize, const std::uint8_t* block,
                         std::size_t blockSize, const EntrySizes& sizes, DecodePath path) {
  if (!sizes.isEntry || sizes.headerBytes > blockSize) return false;
  // The fields the decoders take from a header, as ReadEntrySizes read them.
  ArjEntryHeader header;
  header.valid = true;
  header.method = static_cast<std::int16_t>(sizes.method);
  header.compressedSize = sizes.storedCompressedSize;
  header.uncompressedSize = static_cast<std::int32_t>(sizes.uncompressedSize);
  header.fileCrc = sizes.fileCrc;
  MemStream in;
  in.Attach(block, StreamSize(blockSize));
  in.Seek(static_cast<std::int64_t>(sizes.headerBytes), SeekStart);
  if (out == nullptr) outSize = 0;
  return Decode(header, in, out, outSize, path);
}

std::uint32_t EntryUncompressedSize(const std::uint8_t* block, std::size_t blockSize) {
  MemStream in;
  in.Attach(block, StreamSize(blockSize));
  ArjEntryHeader header(in);
  return IsEntry(header) ? static_cast<std::uint32_t>(header.uncompressedSize) : 0;
}

EntrySizes ReadEntrySizes(const std::uint8_t* block, std::size_t blockSize) {
  MemStream in;
  in.Attach(block, StreamSize(blockSize));
  ArjEntryHeader header(in);
  EntrySizes sizes;
  if (!IsEntry(header)) return sizes;
  sizes.isEntry = true;
  sizes.method = header.method;
  sizes.uncompressedSize = static_cast<std::uint32_t>(header.uncompressedSize);
  sizes.compressedBytes = std::min(header.compressedSize, static_cast<std::uint32_t>(in.Remaining()));
  sizes.storedCompressedSize = header.compressedSize;
  sizes.headerBytes = static_cast<std::size_t>(in.Position());
  sizes.fileCrc = header.fileCrc;
  return sizes;
}

// ---------------------------------------------------------------------------
// How much compressed data can decode to
// ---------------------------------------------------------------------------
//
// Each bound sets the fewest bits an item of the bit format can take against
// the most bytes it can produce. It holds for an entry whose items all lie
// inside its compressed data. The decoders read on past the end (0xFF up to
// the stored compressed size, then zero bits without end), and zero bits
// decode too, so an entry made to lean on them can produce more; no encoder
// writes one.
//
// Methods 1 to 3. A block begins with its symbol count (16 bits) and the
// counts of its three codes (5, 9 and 5 bits) whatever follows, so it takes
// at least 35 bits, and it holds at most 65 536 symbols (a stored count of 0).
// A symbol can cost no bit at all, in a block whose code has one symbol
// (arj writes such blocks for long runs: 30 MB of one byte take it about
// 1 KB), and gives at most a match of 256 bytes. So C bytes hold at most
// floor(8C / 35) blocks of at most 2^24 bytes each: weak, but nothing less
// is true of the format.
//
// Method 4. A literal takes 9 bits for 1 byte. A match whose length code
// has w one-bits takes 2w + 1 bits (w < 7) or 14 bits (w = 7) for a length of
// at most 2^(w+1) bytes, and its position at least 10 bits (a 0 bit and 9
// bits). The longest match has the best ratio, 256 bytes for 24 bits, so C
// bytes decode to at most 8C * 256 / 24 bytes; an entry whose last item is
// cut by the end of its data gets one longest match more.
//
// Other methods decode nothing: an entry of them is its content as stored,
// C bytes.
namespace {

constexpr std::uint64_t kBlockHeaderBits = 16 + 5 + 9 + 5;
constexpr std::uint64_t kSymbolsPerBlock = std::uint64_t{1} << 16;
// The longest match of methods 1 to 3: symbol 509, length 509 - 253.
static_assert(kSymbolCount - 1 - 253 == kMatchLengthMax);
constexpr std::uint64_t kHuffmanBlockBytes = kSymbolsPerBlock * kMatchLengthMax;

// The longest method 4 match: a length code of kFastLengthPrefixMax one-bits
// and as many value bits, and the shortest position code.
static_assert(kMatchLengthMax == 1 << (kFastLengthPrefixMax + 1));
constexpr std::uint64_t kLongestFastMatchBits = 2 * kFastLengthPrefixMax + 1 + kFastPositionBitsMin;
static_assert(kLongestFastMatchBits == 24);

}  // namespace

std::uint64_t MostDecodedBytes(int method, std::uint64_t compressedBytes) {
  const std::uint64_t bits = 8 * compressedBytes;
  if (method >= 1 && method <= 3) return bits / kBlockHeaderBits * kHuffmanBlockBytes;
  if (method == 4) return bits * kMatchLengthMax / kLongestFastMatchBits + kMatchLengthMax;
  return compressedBytes;
}
