#include "tests/support/test_inputs.h"

namespace {

const char* const kWords[] = {
    "abandon", "word",   "meaning", "the",     "of",      "dictionary",  "noun", "verb",  "to",
    "and",     "a",      "house",   "garden",  "quickly", "translation", "see",  "also",  "plural",
    "kelvo",   "lexeme", "syntax",  "example", "usage",   "idiom",       "in",   "which", "rare",
};

Bytes RandomBlock(TestRng& rng, std::size_t n) {
  Bytes block(n);
  for (auto& b : block) b = rng.Byte();
  return block;
}

Bytes Repeated(const Bytes& block, std::size_t size) {
  Bytes out;
  out.reserve(size);
  while (out.size() < size) out.push_back(block[out.size() % block.size()]);
  return out;
}

}  // namespace

const char* InputKindName(InputKind kind) {
  switch (kind) {
    case InputKind::Text:
      return "Text";
    case InputKind::Binary:
      return "Binary";
    case InputKind::Random:
      return "Random";
    case InputKind::Repetitive:
      return "Repetitive";
    case InputKind::NearRepeat:
      return "NearRepeat";
    case InputKind::FarRepeat:
      return "FarRepeat";
  }
  return "?";
}

Bytes MakeInput(InputKind kind, std::size_t size, std::uint64_t seed) {
  TestRng rng(seed * 0x100 + static_cast<std::uint64_t>(kind));
  Bytes out;
  out.reserve(size + 64);
  switch (kind) {
    case InputKind::Text: {
      constexpr std::size_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);
      while (out.size() < size) {
        // headword, tab, a few words of meaning, newline
        const int words = rng.Between(2, 12);
        for (int i = 0; i < words; ++i) {
          for (const char* c = kWords[rng.Below(kWordCount)]; *c; ++c)
            out.push_back(static_cast<std::uint8_t>(*c));
          out.push_back(i == 0 ? '\t' : (i + 1 == words ? '\n' : ' '));
        }
      }
      break;
    }
    case InputKind::Binary: {
      std::uint32_t id = 1000;
      while (out.size() < size) {
        // record: 32-bit id counting up, 16-bit small value, flag byte, random byte
        id += rng.Between(1, 3);
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(id >> (8 * i)));
        const auto value = static_cast<std::uint16_t>(rng.Below(600));
        out.push_back(static_cast<std::uint8_t>(value));
        out.push_back(static_cast<std::uint8_t>(value >> 8));
        out.push_back(rng.Below(4) == 0 ? 0x80 : 0x00);
        out.push_back(rng.Byte());
      }
      break;
    }
    case InputKind::Random:
      out = RandomBlock(rng, size);
      break;
    case InputKind::Repetitive:
      out = Repeated(ToBytes("vocari-"), size);
      break;
    case InputKind::NearRepeat:
      out = Repeated(RandomBlock(rng, 12000), size);
      break;
    case InputKind::FarRepeat:
      out = Repeated(RandomBlock(rng, 20000), size);
      break;
  }
  out.resize(size);
  return out;
}

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }
