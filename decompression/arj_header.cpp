#include "decompression/arj_header.h"

#include "decompression/mem_stream.h"

namespace {

// Reads a 0-terminated string. At the end of the header copy ReadU8 yields
// 0xFF, never 0, so the reading also stops at the field's capacity; a name or
// comment cut there is kept, terminated, and the header stays valid.
void ReadTerminated(MemStream& in, char* field, int capacity) {
  int i = 0;
  for (; i < capacity - 1; ++i) {
    const std::uint8_t b = in.ReadU8();
    field[i] = static_cast<char>(b);
    if (b == 0) return;
  }
  field[i] = '\0';
}

}  // namespace

ArjEntryHeader::ArjEntryHeader(MemStream& in) {
  headerId = in.ReadU16();
  if (headerId != kArjHeaderId) return;
  basicHeaderSize = in.ReadU16();
  if (basicHeaderSize == 0) {
    valid = true;  // end of archive: no other field is read
    return;
  }

  // The basic header is read through a view of its own bytes, so that a read
  // past its end gives 0xFF as at the end of any stream, and nothing is
  // allocated per entry.
  if (in.Mode() != StreamRead || in.Remaining() < basicHeaderSize) return;  // longer than the record
  MemStream copy;
  copy.Attach(in.Buffer() + in.Position(), basicHeaderSize);
  in.Seek(basicHeaderSize, SeekCurrent);

  firstHeaderSize = copy.ReadU8();
  archiverVersion = copy.ReadU8();
  minVersion = copy.ReadU8();
  hostOs = copy.ReadU8();
  flags = copy.ReadU8();
  method = copy.ReadU8();
  fileType = copy.ReadU8();
  reserved = copy.ReadU8();
  timestamp = copy.ReadU32();
  compressedSize = copy.ReadU32();
  uncompressedSize = static_cast<std::int32_t>(copy.ReadU32());
  fileCrc = copy.ReadU32();
  entryNamePos = copy.ReadU16();
  fileMode = copy.ReadU16();
  hostData = copy.ReadU16();

  copy.Seek(firstHeaderSize, SeekStart);
  ReadTerminated(copy, name, kArjNameCapacity);
  ReadTerminated(copy, comment, kArjCommentCapacity);

  // Skip the basic header CRC and the chain of extended headers. ReadU16 gives
  // 0xFFFF at the end of the stream, never 0, so a chain that runs into the end
  // of the record would not stop by itself: such a header has no compressed
  // data after it and is not valid.
  in.Seek(4, SeekCurrent);
  for (;;) {
    if (in.Remaining() < 2) return;
    const std::uint16_t extendedSize = in.ReadU16();
    if (extendedSize == 0) break;
    in.Seek(std::int64_t{extendedSize} + 4, SeekCurrent);
  }
  valid = true;
}
