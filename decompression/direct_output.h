// DirectOutput: the direct path's byte output. It stores bytes straight into the
// destination and keeps the rules of the reference path's write stream:
// bytes past the capacity are refused but still count towards the CRC, and a
// match copies byte by byte from the bytes already stored.
//
// The CRC is computed over the stored bytes once, at the end; should bytes be
// refused at the capacity, it is brought up to date over the full buffer at
// the first such byte and then carried on per byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decompression/crc32.h"
#include "decompression/match_copy.h"

class DirectOutput {
 public:
  // `safeEnd` (at most capacity): writes below it may run ahead of the output
  // by a few bytes, because the decoder will write every position below it
  // before it ends.
  DirectOutput(std::uint8_t* out, std::size_t capacity, std::size_t safeEnd)
      : m_out(out),
        m_capacity(static_cast<std::int64_t>(capacity)),
        m_safeEnd(static_cast<std::int64_t>(safeEnd)) {}

  std::int64_t Produced() const { return m_produced; }

  // For decoding loops that store bytes themselves while they stay below
  // SafeEnd() less their own margin: where to store, and how far they got.
  std::uint8_t* Data() const { return m_out; }
  std::int64_t SafeEnd() const { return m_safeEnd; }
  void SetProduced(std::int64_t produced) { m_produced = produced; }

  void Emit(std::uint8_t b) {
    if (m_produced < m_capacity)
      m_out[m_produced] = b;
    else
      Refused(b);
    ++m_produced;
  }

  // A match of `length` bytes, `back` (0 = the byte just before) behind the
  // output's end.
  void Copy(int length, int back) {
    std::int64_t src = MatchSource(m_produced, back);
    const std::int64_t end = m_produced + length;
    if (src >= 0 && src < m_produced && end <= m_capacity) {
      std::uint8_t* d = m_out + m_produced;
      const std::uint8_t* s = m_out + src;
      const std::int64_t distance = m_produced - src;
      if (distance >= 8 && end + 8 <= m_safeEnd) {
        // Eight bytes at a time: each block's source was final before the
        // block started, and the overrun lies below safeEnd.
        for (int i = 0; i < length; i += 8) std::memcpy(d + i, s + i, 8);
      } else {
        for (int i = 0; i < length; ++i) d[i] = s[i];
      }
      m_produced = end;
      return;
    }
    // Near the capacity, or a source outside the output: byte by byte.
    for (int i = 0; i < length; ++i, ++src) {
      const std::int64_t written = m_produced < m_capacity ? m_produced : m_capacity;
      Emit(src >= 0 && src < written ? m_out[src] : kMissingByte);
    }
  }

  // The standard CRC-32 of everything emitted, stored or refused.
  std::uint32_t FinalCrc() const {
    if (!m_refused) return Crc32(m_out, static_cast<std::size_t>(m_produced));
    return ~m_crc;
  }

 private:
  void Refused(std::uint8_t b) {
    if (!m_refused) {
      m_refused = true;
      m_crc = CrcUpdate(kCrcInitial, m_out, static_cast<std::size_t>(m_capacity));
      m_table = CrcTable();
    }
    m_crc = CrcUpdateByte(m_table, m_crc, b);
  }

  std::uint8_t* m_out;
  std::int64_t m_capacity;
  std::int64_t m_safeEnd;
  std::int64_t m_produced = 0;
  bool m_refused = false;
  std::uint32_t m_crc = kCrcInitial;
  const std::uint32_t* m_table = nullptr;
};
