#include "decompression/huffman_tables.h"

#include <algorithm>

void BuildTable(HuffmanTables& tables, int n, const std::uint8_t* len, int t, std::uint16_t* table) {
  const int tableSize = 1 << t;
  if (table == tables.symbolTable) tables.symbolsFolded = false;
  const int shift = kMaxCodeLength - t;

  // count[l]: symbols of length l. start[l]: the first code of length l,
  // left-aligned in 16 bits (cut to 16 bits, as a complete code comes back to
  // 0 at start[17]; nothing checks that it does). weight[l]: how many table
  // entries (l <= t) or code values (l > t) one code of length l covers.
  std::uint16_t count[kMaxCodeLength + 1] = {};
  std::uint16_t weight[kMaxCodeLength + 1] = {};
  std::uint16_t start[kMaxCodeLength + 2] = {};
  for (int ch = 0; ch < n; ++ch)
    if (len[ch] >= 1 && len[ch] <= kMaxCodeLength) ++count[len[ch]];
  for (int l = 1; l <= kMaxCodeLength; ++l)
    start[l + 1] = static_cast<std::uint16_t>(start[l] + (count[l] << (kMaxCodeLength - l)));

  // Codes of t bits or fewer index the table directly.
  for (int l = 1; l <= t; ++l) {
    start[l] = static_cast<std::uint16_t>(start[l] >> shift);
    weight[l] = static_cast<std::uint16_t>(1 << (t - l));
  }
  for (int l = t + 1; l <= kMaxCodeLength; ++l)
    weight[l] = static_cast<std::uint16_t>(1 << (kMaxCodeLength - l));

  // Entries past the short codes become roots of the longer codes' trees;
  // those no code reaches decode as symbol 0.
  const int firstFree = start[t + 1] >> shift;
  if (firstFree != 0 && firstFree != tableSize)
    for (int i = firstFree; i < tableSize; ++i) table[i] = 0;

  // The folded entries are stored beside the table's wherever this build
  // writes one. That covers the whole table when the short codes take some
  // of it and at most all: they fill [0, covered) and the rest is cleared.
  // Otherwise (no short code: entries are kept from the build before; or
  // too many) the caller folds the finished table.
  unsigned covered = 0;
  for (int l = 1; l <= t; ++l) covered += unsigned{count[l]} << (t - l);
  std::uint16_t* folded = nullptr;
  if (n == kSymbolCount && table == tables.symbolTable && tables.foldedSymbols != nullptr && covered > 0 &&
      covered <= static_cast<unsigned>(tableSize)) {
    folded = tables.foldedSymbols;
    if (firstFree != 0 && firstFree != tableSize)
      std::fill(folded + firstFree, folded + tableSize, FoldSymbol(len, 0));
  }

  int nextNode = n;
  const unsigned mask = 1u << (15 - t);
  for (int ch = 0; ch < n; ++ch) {
    const int l = len[ch];
    if (l == 0 || l > kMaxCodeLength) continue;
    unsigned k = start[l];
    const unsigned next = k + weight[l];
    if (l <= t) {
      // An over-subscribed code runs past the table; what does not fit is lost.
      const unsigned end = std::min(next, static_cast<unsigned>(tableSize));
      if (k < end) {
        std::fill(table + k, table + end, static_cast<std::uint16_t>(ch));
        if (folded) std::fill(folded + k, folded + end, FoldSymbol(len, ch));
      }
    } else {
      // k is a 16-bit code, so its top t bits index the table. Every value a
      // slot can hold is below kTreeNodes, so each step stays in the arrays.
      const unsigned root = (k & 0xFFFFu) >> shift;
      std::uint16_t* slot = &table[root];
      bool placed = true;
      for (int step = l - t; step > 0; --step) {
        if (*slot == 0) {
          if (nextNode >= kTreeNodes) {
            placed = false;  // an over-subscribed code: no node left for this one
            break;
          }
          tables.left[nextNode] = 0;
          tables.right[nextNode] = 0;
          if (folded && step == l - t) folded[root] = kFoldedNode;
          *slot = static_cast<std::uint16_t>(nextNode++);
        }
        slot = (k & mask) ? &tables.right[*slot] : &tables.left[*slot];
        k <<= 1;
      }
      if (placed) *slot = static_cast<std::uint16_t>(ch);
    }
    start[l] = static_cast<std::uint16_t>(next);
  }
  if (folded) tables.symbolsFolded = true;
}
