// Where a match copies from. Both decoders and both byte outputs use this
// rule, so a damaged entry decodes to the same bytes on every path.
#pragma once

#include <cstdint>

// Sources before the start of the output are moved forward by this much.
// Well-formed data never asks for one; damaged data that does is judged by
// its CRC like any other.
inline constexpr std::int32_t kWindowSize = 32000;
// What a match copies from a source outside the bytes written.
inline constexpr std::uint8_t kMissingByte = 0;

// The first source position of a match `back` bytes (0 = the byte just
// before) behind `produced`, counted at full width so that entries of any
// size copy from the right place.
inline std::int64_t MatchSource(std::int64_t produced, int back) {
  std::int64_t src = produced - back - 1;
  if (src < 0) src += kWindowSize;
  return src;
}
