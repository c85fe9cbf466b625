#include "decompression/huffman_tables.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// How a build stores its table entries: the plain value (a symbol or a node
// number), or, for the literal and length table, that value folded with the
// symbol's length. The tree nodes hold plain values either way.
struct PlainEntries {
  static constexpr bool kFolded = false;
  static std::uint16_t Entry(const std::uint8_t*, unsigned value) {
    return static_cast<std::uint16_t>(value);
  }
  static unsigned Value(std::uint16_t entry) { return entry; }
};
struct FoldedEntries {
  static constexpr bool kFolded = true;
  static std::uint16_t Entry(const std::uint8_t* len, unsigned value) {
    return FoldSymbol(len, static_cast<int>(value));
  }
  static unsigned Value(std::uint16_t entry) { return entry & kFoldedValueMask; }
};

// Stores `count` copies of v from p on, in as few stores as it can: a code
// of length l covers 2^(t-l) entries, hundreds for the short codes of a text
// and one for the longest.
inline void FillEntries(std::uint16_t* p, unsigned count, std::uint16_t v) {
  // Eight copies in one 16-byte value, which the compiler keeps in a vector
  // register (both GCC and Clang know the type).
  using Eight = std::uint16_t __attribute__((vector_size(16)));
  const Eight eight = Eight{} + v;
  unsigned i = 0;
  for (; i + 16 <= count; i += 16) {
    std::memcpy(p + i, &eight, sizeof eight);
    std::memcpy(p + i + 8, &eight, sizeof eight);
  }
  // Less than 16 left: one store for each bit of the rest.
  if (count & 8) {
    std::memcpy(p + i, &eight, 16);
    i += 8;
  }
  if (count & 4) {
    std::memcpy(p + i, &eight, 8);
    i += 4;
  }
  if (count & 2) {
    std::memcpy(p + i, &eight, 4);
    i += 2;
  }
  if (count & 1) p[i] = v;
}

// The first i >= from below n with len[i] != 0, or n. Most lengths of a
// literal and length code are 0 (a text uses about a hundred of its 510
// symbols), so they are passed over eight at a time.
inline int NextUsed(const std::uint8_t* len, int from, int n) {
  int i = from;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t eight;
    std::memcpy(&eight, len + i, sizeof eight);
    if (eight != 0) {
      const int zeros =
          std::endian::native == std::endian::little ? std::countr_zero(eight) : std::countl_zero(eight);
      return i + zeros / 8;
    }
  }
  while (i < n && len[i] == 0) ++i;
  return i;
}

// The census of n lengths into a fresh census: the symbols with a length
// of 1 to 16, in order.
void TakeCensus(CodeCensus& census, int n, const std::uint8_t* len) {
  for (int ch = NextUsed(len, 0, n); ch < n; ch = NextUsed(len, ch + 1, n)) census.Add(ch, len[ch]);
}

// The build of BuildTable, for n symbols (0 to kSymbolCount) whose census
// has been taken.
template <class Entries>
void Build(HuffmanTables& tables, int n, const std::uint8_t* len, int t, std::uint16_t* table,
           const CodeCensus& census) {
  const int tableSize = 1 << t;
  const int shift = kMaxCodeLength - t;

  // count[l]: symbols of length l. start[l]: the first code of length l,
  // left-aligned in 16 bits (cut to 16 bits, as a complete code comes back to
  // 0 at start[17]; nothing checks that it does). weight[l]: how many table
  // entries (l <= t) or code values (l > t) one code of length l covers.
  const std::uint16_t* const count = census.count;
  std::uint16_t weight[kMaxCodeLength + 1] = {};
  std::uint16_t start[kMaxCodeLength + 2] = {};
  // The symbols with a length, in order; the assignment below takes them again.
  const std::uint16_t* const used = census.used;
  const int usedCount = census.usedCount;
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
    std::fill(table + firstFree, table + tableSize, Entries::Entry(len, 0));

  // No short code at all (damaged lengths): the table keeps the values of
  // the build before, and a folded entry takes this code's length for them.
  unsigned covered = 0;
  for (int l = 1; l <= t; ++l) covered += unsigned{count[l]} << (t - l);
  if (Entries::kFolded && covered == 0)
    for (int i = 0; i < tableSize; ++i) table[i] = Entries::Entry(len, Entries::Value(table[i]));

  // A code that is not over-subscribed gives each code its own entries, so
  // the order in which its short codes are stored changes nothing. They are
  // then stored by length (and by symbol within a length, which is the order
  // of their codes): the fills of one length all cover as many entries, and
  // the branches of FillEntries follow a pattern the predictor learns, where
  // in symbol order they change from one symbol to the next.
  std::uint32_t kraft = 0;
  for (int l = 1; l <= kMaxCodeLength; ++l) kraft += std::uint32_t{count[l]} << (kMaxCodeLength - l);
  const bool byLength = kraft <= (std::uint32_t{1} << kMaxCodeLength);
  if (byLength) {
    std::uint16_t offset[kMaxCodeLength + 2] = {};
    for (int l = 1; l <= t; ++l) offset[l + 1] = static_cast<std::uint16_t>(offset[l] + count[l]);
    std::uint16_t order[kSymbolCount];
    for (int u = 0; u < usedCount; ++u) {
      const int l = len[used[u]];
      if (l <= t) order[offset[l]++] = used[u];
    }
    int u = 0;
    for (int l = 1; l <= t; ++l) {
      unsigned k = start[l];
      for (int c = 0; c < count[l]; ++c, ++u) {
        FillEntries(table + k, weight[l], Entries::Entry(len, order[u]));
        k += weight[l];
      }
      start[l] = static_cast<std::uint16_t>(k);
    }
  }

  int nextNode = n;
  const unsigned mask = 1u << (15 - t);
  for (int u = 0; u < usedCount; ++u) {
    const int ch = used[u];
    const int l = len[ch];
    if (byLength && l <= t) continue;  // stored above
    unsigned k = start[l];
    const unsigned next = k + weight[l];
    if (l <= t) {
      // An over-subscribed code runs past the table; what does not fit is
      // lost. (A code's entries start at a multiple of its weight, so they
      // fit whole or not at all.)
      const unsigned end = std::min(next, static_cast<unsigned>(tableSize));
      if (k < end) FillEntries(table + k, end - k, Entries::Entry(len, ch));
    } else {
      // k is a 16-bit code, so its top t bits index the table. Every value a
      // slot can hold is below kTreeNodes, so each step stays in the arrays.
      // The first slot is the table's, the others are tree nodes.
      std::uint16_t* slot = &table[(k & 0xFFFFu) >> shift];
      bool inTable = true;
      bool placed = true;
      for (int step = l - t; step > 0; --step) {
        unsigned value = inTable ? Entries::Value(*slot) : *slot;
        if (value == 0) {
          if (nextNode >= kTreeNodes) {
            placed = false;  // an over-subscribed code: no node left for this one
            break;
          }
          tables.left[nextNode] = 0;
          tables.right[nextNode] = 0;
          value = static_cast<unsigned>(nextNode++);
          *slot = inTable ? Entries::Entry(len, value) : static_cast<std::uint16_t>(value);
        }
        slot = (k & mask) ? &tables.right[value] : &tables.left[value];
        inTable = false;
        k <<= 1;
      }
      if (placed) *slot = static_cast<std::uint16_t>(ch);
    }
    start[l] = static_cast<std::uint16_t>(next);
  }
}

}  // namespace

void BuildTable(HuffmanTables& tables, int n, const std::uint8_t* len, int t, std::uint16_t* table) {
  n = std::clamp(n, 0, kSymbolCount);  // no alphabet is larger
  CodeCensus census;
  TakeCensus(census, n, len);
  Build<PlainEntries>(tables, n, len, t, table, census);
}

void BuildSymbolTable(HuffmanTables& tables) {
  CodeCensus census;
  TakeCensus(census, kSymbolCount, tables.symbolLengths);
  BuildSymbolTable(tables, census);
}

void BuildSymbolTable(HuffmanTables& tables, const CodeCensus& census) {
  Build<FoldedEntries>(tables, kSymbolCount, tables.symbolLengths, kSymbolTableBits, tables.symbolTable,
                       census);
}
