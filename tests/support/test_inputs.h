// Deterministic test data: a small portable PRNG (the standard library's
// distributions differ between implementations) and generators for the kinds
// of input the decoders meet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// SplitMix64: the same sequence on every platform for a given seed.
class TestRng {
 public:
  explicit TestRng(std::uint64_t seed) : m_state(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, bound), bound > 0 (the tiny modulo bias does not matter here).
  std::uint32_t Below(std::uint32_t bound) { return static_cast<std::uint32_t>(Next() % bound); }
  // Uniform in [lo, hi].
  int Between(int lo, int hi) {
    return lo + static_cast<int>(Below(static_cast<std::uint32_t>(hi - lo + 1)));
  }
  std::uint8_t Byte() { return static_cast<std::uint8_t>(Next()); }

 private:
  std::uint64_t m_state;
};

enum class InputKind {
  Text,        // dictionary-like lines of words
  Binary,      // little-endian records: compressible, but not text
  Random,      // incompressible: arj stores it
  Repetitive,  // a short pattern over and over
  NearRepeat,  // a random 12 000-byte block repeated (matches 12 000 back)
  FarRepeat,   // a random 20 000-byte block repeated (matches 20 000 back)
};

const char* InputKindName(InputKind kind);

// `size` bytes of the given kind; the same bytes for the same arguments.
Bytes MakeInput(InputKind kind, std::size_t size, std::uint64_t seed = 1);

Bytes ToBytes(const std::string& text);
