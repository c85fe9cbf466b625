// Dictionary text of a single-byte code page converted through tables of its
// 256 bytes, for the search, which converts every headword or article it
// reads: each byte's UTF-8 (what CodePage::ToUtf16 and the conversion to
// UTF-8 make of it), and each byte's loose form (what LooseFold makes of that
// UTF-8). Converting an entry is then one lookup a byte, with no call into
// iconv or ICU and no allocation once the caller's buffer is large enough.
//
// A table is made only where converting byte by byte gives exactly what
// converting the whole text gives:
//   UTF-8  the code pages that CodePage decodes one byte at a time (not the
//          double-byte ones, nor windows-1258, whose decoder joins a letter
//          and a following mark);
//   loose  besides, no byte's loose form keeps a combining character (the
//          decomposition would reorder it against its neighbours' marks)
//          nor is longer than an entry holds.
// Other code pages get no table, and the caller converts as before.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class CodePage;

class ByteTextTable {
 public:
  // The table of `codePage`, made on first use for each code page number
  // and kept for the life of the program (safe from any thread); none when
  // the code page does not decode byte by byte or is not valid.
  static const ByteTextTable* For(const CodePage& codePage);

  // The UTF-8 of `bytes`, written at the start of `buffer` (grown when
  // short, never shrunk; what lies past the result is left over): a view
  // into `buffer`, valid until it next changes.
  std::string_view ToUtf8(std::string_view bytes, std::string& buffer) const;

  // Whether Fold may be used: the code page's loose forms fit the rules
  // above.
  bool CanFold() const { return m_canFold; }
  // LooseFold(UTF-8 of `bytes`), written into `buffer` as ToUtf8 writes.
  // Only when CanFold().
  std::string_view Fold(std::string_view bytes, std::string& buffer) const;

  // Where a match found in Fold(bytes), [foldedBegin, foldedEnd), lies in
  // ToUtf8(bytes): from the first character whose loose form reaches past
  // foldedBegin to the first whose loose form reaches foldedEnd, in bytes
  // of the UTF-8, as the loose text matcher carries a match back (a match
  // that begins or ends inside one character's loose form takes the whole
  // character). Only when CanFold().
  void FoldedToUtf8(std::string_view bytes, std::size_t foldedBegin, std::size_t foldedEnd,
                    std::size_t& begin, std::size_t& end) const;

  // The one byte string whose UTF-8 is `utf8`, so that a text's UTF-8
  // contains `utf8` exactly when its bytes contain these; none when there
  // is no such string or more than one (a character the code page lacks,
  // U+FFFD, which every undefined byte gives, or two bytes that give the
  // same character), or `utf8` is empty or not valid UTF-8.
  std::optional<std::string> UniqueBytes(std::string_view utf8) const;

 private:
  // The longest UTF-8 of one byte: its unit is one UTF-16 unit, at most
  // three bytes of UTF-8.
  static constexpr std::size_t kUtf8Width = 4;
  // The longest loose form a table holds. Among the code pages offered the
  // longest is three bytes (the euro sign, U+FFFD; "ß" folds to the two of
  // "ss"); a code page with a longer one folds as before.
  static constexpr std::size_t kFoldWidth = 8;

  // Each entry's bytes are stored padded to the full width, so that the
  // conversion copies a whole entry and moves on by its length.
  struct Utf8Entry {
    std::array<char, kUtf8Width> bytes{};
    std::uint8_t length = 0;
  };
  struct FoldEntry {
    std::array<char, kFoldWidth> bytes{};
    std::uint8_t length = 0;
  };

  explicit ByteTextTable(std::u16string_view units);

  std::array<Utf8Entry, 256> m_utf8{};
  std::array<FoldEntry, 256> m_fold{};
  std::array<char32_t, 256> m_codePoints{};  // what each byte decodes to
  bool m_canFold = false;
  bool m_asciiPlain = false;       // bytes below 0x80 convert as themselves
  bool m_asciiFoldsLower = false;  // and fold as themselves, A to Z lowered
};
