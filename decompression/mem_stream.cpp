#include "decompression/mem_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

bool MemStream::Attach(std::uint8_t* buffer, std::int32_t size, std::int32_t mode) {
  Release();
  m_buffer = buffer;
  m_size = std::max<std::int32_t>(size, 0);
  m_mode = mode;
  m_position = 0;
  m_owned = false;
  return true;
}

bool MemStream::CopyFrom(MemStream& source, std::int32_t n) {
  Release();
  m_buffer = nullptr;
  m_size = 0;
  m_position = 0;
  m_mode = StreamRead;
  if (n < 0) n = 0;
  // malloc(0) may return null; ask for one byte so an empty copy still has a
  // block and the stream stays a read stream of size 0.
  auto* block = static_cast<std::uint8_t*>(std::malloc(n > 0 ? static_cast<std::size_t>(n) : 1));
  if (block == nullptr) return false;
  m_buffer = block;
  m_size = n;
  m_owned = true;
  return source.Read(m_buffer, n) == n;
}

std::int32_t MemStream::Read(void* dest, std::int32_t n) {
  if (m_mode != StreamRead || n <= 0) return 0;
  const std::int32_t count = std::min(n, m_size - m_position);
  if (count <= 0) return 0;
  std::memcpy(dest, m_buffer + m_position, static_cast<std::size_t>(count));
  m_position += count;
  return count;
}

std::int32_t MemStream::Seek(std::int64_t offset, std::int32_t origin) {
  std::int64_t target;
  switch (origin) {
    case SeekStart:
      target = offset;
      break;
    case SeekCurrent:
      target = std::int64_t{m_position} + offset;
      break;
    case SeekEnd:
      target = std::int64_t{m_size} + offset;
      break;
    default:
      return m_position;
  }
  if (target < 0) target = 0;
  if (target > m_size) {
    // An owned block grows to the new position (the added bytes are not
    // initialised); a borrowed one keeps its size and the position stops at
    // its end. If the heap refuses, the owned block also stays as it is.
    void* grown = nullptr;
    if (m_owned && target <= INT32_MAX) grown = std::realloc(m_buffer, static_cast<std::size_t>(target));
    if (grown != nullptr) {
      m_buffer = static_cast<std::uint8_t*>(grown);
      m_size = static_cast<std::int32_t>(target);
    } else {
      target = m_size;
    }
  }
  m_position = static_cast<std::int32_t>(target);
  return m_position;
}

void MemStream::Release() {
  if (m_owned && m_buffer != nullptr) std::free(m_buffer);
  if (m_owned) {
    m_buffer = nullptr;
    m_size = 0;
    m_position = 0;
    m_owned = false;
  }
}
