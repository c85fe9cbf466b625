// MemStream: a byte stream over one block of memory with a position.
//
// The decompressor uses it three ways: as a read stream over a compressed
// entry that lives in a mapped dictionary record (not owned), as a read stream
// over a private heap copy of an entry's basic header (owned), and as the
// write stream over a decompression's destination, which the decoders read
// back from when they copy a match. There is no separate window buffer: the
// output written so far is the history.
//
// Reading past the end is not an error: Read returns fewer bytes, ReadByte
// returns -1 and the fixed-width readers return all-ones values. Callers that
// loop on such values end their loops by other means.
#pragma once

#include <cstdint>

enum StreamMode : std::int32_t {
  StreamRead = 0,
  StreamWrite = 1,
  StreamNone = 2,
};

enum SeekOrigin : std::int32_t {
  SeekStart = 0,
  SeekCurrent = 1,
  SeekEnd = 2,
};

class MemStream {
 public:
  MemStream() = default;
  ~MemStream() { Release(); }
  MemStream(const MemStream&) = delete;
  MemStream& operator=(const MemStream&) = delete;

  // Makes the stream a view of the caller's block. Never fails; a negative
  // size is taken as 0.
  bool Attach(std::uint8_t* buffer, std::int32_t size, std::int32_t mode);
  bool Attach(const std::uint8_t* buffer, std::int32_t size) {
    // A read stream never writes through its buffer.
    return Attach(const_cast<std::uint8_t*>(buffer), size, StreamRead);
  }

  // Makes the stream a read stream over a new owned block of n bytes and fills
  // it by a Read of n bytes from source. True when all n bytes were obtained.
  // False, with an empty stream and source untouched, when the heap cannot
  // supply the block.
  bool CopyFrom(MemStream& source, std::int32_t n);

  std::int32_t Read(void* dest, std::int32_t n);
  // Inline: an entry's header is read a field at a time, for every page.
  std::int32_t ReadByte() {
    if (m_mode != StreamRead || m_position >= m_size) return -1;
    return m_buffer[m_position++];
  }
  std::uint8_t ReadU8() { return static_cast<std::uint8_t>(ReadByte()); }
  std::uint16_t ReadU16() {
    const unsigned b0 = ReadU8();
    const unsigned b1 = ReadU8();
    return static_cast<std::uint16_t>(b0 | (b1 << 8));
  }
  std::uint32_t ReadU32() {
    std::uint32_t value = 0;
    for (int shift = 0; shift < 32; shift += 8) value |= std::uint32_t{ReadU8()} << shift;
    return value;
  }

  bool WriteByte(std::uint8_t b) {
    if (m_mode != StreamWrite || m_position >= m_size) return false;
    m_buffer[m_position++] = b;
    return true;
  }

  // Reaches only the bytes before the current position (in a write stream,
  // the bytes written so far); out is untouched on false.
  bool ByteAt(std::int64_t pos, std::uint8_t& out) const {
    if (pos < 0 || pos >= m_position) return false;
    out = m_buffer[pos];
    return true;
  }

  std::int32_t Seek(std::int64_t offset, std::int32_t origin);

  // Gives an owned block back to the heap; nothing for a borrowed one.
  void Release();

  std::int32_t Position() const { return m_position; }
  std::int32_t Size() const { return m_size; }
  std::int32_t Mode() const { return m_mode; }
  bool Owned() const { return m_owned; }
  std::uint8_t* Buffer() const { return m_buffer; }
  std::int32_t Remaining() const { return m_size - m_position; }

 private:
  // Invariant: 0 <= m_position <= m_size.
  std::int32_t m_position = 0;
  std::uint8_t* m_buffer = nullptr;
  std::int32_t m_mode = StreamNone;
  std::int32_t m_size = 0;
  bool m_owned = false;
};
