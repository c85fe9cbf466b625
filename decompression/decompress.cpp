#include "decompress.h"

#include <climits>
#include <cstdint>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "arj_decoder.h"
#include "arj_header.h"
#include "mem_stream.h"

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

bool Decode(ArjEntryHeader& header, MemStream& in, std::uint8_t* out, std::size_t outSize, DecodePath path) {
  // About 13 KB of tables: on the heap, so that a decode never depends on how
  // deep the caller's stack is.
  std::unique_ptr<ArjDecoder> decoder(new (std::nothrow) ArjDecoder);
  if (!decoder) return false;
  if (path == DecodePath::Fast) return decoder->DecodeDirect(header, in, out, outSize);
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

std::uint32_t EntryUncompressedSize(const std::uint8_t* block, std::size_t blockSize) {
  MemStream in;
  in.Attach(block, StreamSize(blockSize));
  ArjEntryHeader header(in);
  return IsEntry(header) ? static_cast<std::uint32_t>(header.uncompressedSize) : 0;
}
