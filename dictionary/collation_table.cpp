#include "dictionary/collation_table.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <vector>

#include "platform/code_page.h"

namespace {

// Unicode case mapping from the C.UTF-8 locale, without touching the
// process's own locale.
char32_t Lower(char32_t c) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (utf8 == static_cast<locale_t>(nullptr)) return c >= U'A' && c <= U'Z' ? c + 32 : c;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8));
}

}  // namespace

CollationTable MakeCaseFoldTable(const CodePage& codePage) {
  struct Byte {
    std::uint32_t key;
    int value;
  };
  std::vector<Byte> bytes;
  for (int b = 1; b < 256; ++b) {
    const char c = static_cast<char>(b);
    char16_t units[4];
    const int n = codePage.ToUtf16(&c, 1, units, 4);
    std::uint32_t key = 0x110000u + static_cast<std::uint32_t>(b);
    if (n == 1 && units[0] != CodePage::kReplacement && (units[0] < 0xD800 || units[0] > 0xDFFF))
      key = static_cast<std::uint32_t>(Lower(units[0]));
    bytes.push_back({key, b});
  }
  std::stable_sort(bytes.begin(), bytes.end(), [](const Byte& x, const Byte& y) { return x.key < y.key; });
  CollationTable table{};
  int weight = 0;
  std::uint32_t last = 0xFFFFFFFFu;
  for (const Byte& b : bytes) {
    if (b.key != last) ++weight;
    last = b.key;
    table[static_cast<std::size_t>(b.value)] = static_cast<std::uint8_t>(weight);
  }
  return table;
}

std::bitset<256> TrailBytes(const CodePage& codePage) {
  std::bitset<256> trail;
  char16_t units[4];
  for (int lead = 1; lead < 256; ++lead) {
    const char alone = static_cast<char>(lead);
    const int n = codePage.ToUtf16(&alone, 1, units, 4);
    // A byte that is a character by itself leads no pair.
    if (n == 1 && units[0] != CodePage::kReplacement) continue;
    for (int b = 1; b < 256; ++b) {
      const char pair[2] = {alone, static_cast<char>(b)};
      if (codePage.ToUtf16(pair, 2, units, 4) == 1 && units[0] != CodePage::kReplacement)
        trail.set(static_cast<std::size_t>(b));
    }
  }
  return trail;
}

std::optional<std::pair<int, int>> FoldedTrailBytes(const std::uint8_t* table, const CodePage& codePage) {
  const std::bitset<256> trail = TrailBytes(codePage);
  int first[256];
  std::fill(std::begin(first), std::end(first), -1);
  for (int b = 1; b < 256; ++b) {
    if (!trail[static_cast<std::size_t>(b)]) continue;
    int& seen = first[table[b]];
    if (seen >= 0) return std::make_pair(seen, b);
    seen = b;
  }
  return std::nullopt;
}
