#include "decompress.h"

#include <climits>
#include <new>

#include "arj_decoder.h"
#include "arj_header.h"
#include "mem_stream.h"

namespace {

// MemStream sizes are 32-bit; a larger block is read as its first 2 GB, which
// is more than any entry header can point into.
std::int32_t StreamSize(std::size_t n) {
  return n > static_cast<std::size_t>(INT32_MAX) ? INT32_MAX : static_cast<std::int32_t>(n);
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
