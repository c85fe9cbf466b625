#include "dictionary/text_table.h"

#include <unicode/uchar.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "dictionary/headword_search.h"
#include "platform/code_page.h"

namespace {

// Eight bytes at a time where all eight are ASCII, which the tables give as
// themselves (UTF-8) or as themselves with A to Z lowered (loose) in every
// code page that gets a table: most dictionary text is ASCII.
constexpr std::uint64_t kHighBits = 0x8080808080808080u;
constexpr std::uint64_t kOnes = 0x0101010101010101u;

// The eight ASCII bytes of `x` with A to Z made a to z. A byte below 0x80
// plus 0x80 - 'A' has its high bit set when it is 'A' or beyond, plus
// 0x80 - 'Z' - 1 when it is beyond 'Z'; neither sum carries into the next
// byte. Where the two high bits differ the byte is a capital, and 0x20 (the
// high bit moved down two) lowers it.
std::uint64_t LowerAscii(std::uint64_t x) {
  const std::uint64_t fromA = x + kOnes * (0x80 - 'A');
  const std::uint64_t pastZ = x + kOnes * (0x80 - 'Z' - 1);
  return x | (((fromA ^ pastZ) & kHighBits) >> 2);
}

// Writes each byte's entry of `width` bytes at the start of `buffer`. Every
// copy takes a whole entry and then moves on by the entry's length only, so
// the buffer holds `width` bytes for each input byte; a run of eight ASCII
// bytes is written as one word (`lower`: through LowerAscii), when
// `asciiFast` says the table gives ASCII that way.
template <std::size_t width, typename Entry>
std::string_view Convert(std::string_view bytes, const std::array<Entry, 256>& table, bool asciiFast,
                         bool lower, std::string& buffer) {
  static_assert(width >= 1);
  const std::size_t room = bytes.size() * width;
  if (buffer.size() < room) buffer.resize(room);
  char* out = buffer.data();
  const char* in = bytes.data();
  const char* const last = in + bytes.size();
  // Before each step `out` is at most width times the bytes read past the
  // buffer's start, so a step of eight bytes or of one entry stays in it.
  while (in < last) {
    if (asciiFast && last - in >= 8) {
      std::uint64_t word;
      std::memcpy(&word, in, sizeof word);
      if ((word & kHighBits) == 0) {
        if (lower) word = LowerAscii(word);
        std::memcpy(out, &word, sizeof word);
        in += 8;
        out += 8;
        continue;
      }
    }
    const Entry& entry = table[static_cast<unsigned char>(*in++)];
    std::memcpy(out, entry.bytes.data(), width);
    out += entry.length;
  }
  return std::string_view(buffer.data(), static_cast<std::size_t>(out - buffer.data()));
}

}  // namespace

ByteTextTable::ByteTextTable(std::u16string_view units) {
  m_canFold = true;
  std::string utf8;
  for (std::size_t b = 0; b < 256; ++b) {
    const char32_t c = units[b];  // no surrogate, as For checks
    m_codePoints[b] = c;
    utf8.clear();
    AppendUtf8(utf8, c);
    std::memcpy(m_utf8[b].bytes.data(), utf8.data(), utf8.size());
    m_utf8[b].length = static_cast<std::uint8_t>(utf8.size());

    const std::string folded = LooseFold(utf8);
    bool valid = true;
    for (std::size_t i = 0; i < folded.size();)
      if (u_getCombiningClass(static_cast<UChar32>(NextUtf8CodePoint(folded, i, valid))) != 0)
        m_canFold = false;
    if (folded.size() > kFoldWidth) {
      m_canFold = false;
      continue;
    }
    std::memcpy(m_fold[b].bytes.data(), folded.data(), folded.size());
    m_fold[b].length = static_cast<std::uint8_t>(folded.size());
  }
  // Whether ASCII converts as itself, and folds as itself lowered.
  m_asciiPlain = true;
  m_asciiFoldsLower = true;
  for (std::size_t b = 0; b < 0x80; ++b) {
    const char c = static_cast<char>(b);
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (m_utf8[b].length != 1 || m_utf8[b].bytes[0] != c) m_asciiPlain = false;
    if (m_fold[b].length != 1 || m_fold[b].bytes[0] != lower) m_asciiFoldsLower = false;
  }
}

const ByteTextTable* ByteTextTable::For(const CodePage& codePage) {
  const std::u16string_view units = codePage.ByteUnits();
  if (units.size() != 256) return nullptr;
  // A unit that is half of a surrogate pair could join the next byte's
  // unit into one character; no code page offered has one, and one that
  // did would convert as before.
  for (const char16_t unit : units)
    if (unit >= 0xD800 && unit <= 0xDFFF) return nullptr;
  // Every valid code page of one number decodes alike, so one table serves
  // them all.
  static std::mutex mutex;
  static std::map<int, std::unique_ptr<const ByteTextTable>> tables;
  const std::lock_guard<std::mutex> lock(mutex);
  std::unique_ptr<const ByteTextTable>& table = tables[codePage.Number()];
  if (!table) table.reset(new ByteTextTable(units));
  return table.get();
}

std::string_view ByteTextTable::ToUtf8(std::string_view bytes, std::string& buffer) const {
  return Convert<kUtf8Width>(bytes, m_utf8, m_asciiPlain, false, buffer);
}

std::string_view ByteTextTable::Fold(std::string_view bytes, std::string& buffer) const {
  return Convert<kFoldWidth>(bytes, m_fold, m_asciiFoldsLower, true, buffer);
}

void ByteTextTable::FoldedToUtf8(std::string_view bytes, std::size_t foldedBegin, std::size_t foldedEnd,
                                 std::size_t& begin, std::size_t& end) const {
  // Each byte is one character: its UTF-8 and its loose form are the
  // tables' entries, so the text is walked once with no conversion.
  std::size_t utf8 = 0, folded = 0;
  bool begun = false;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    const std::size_t at = utf8;
    utf8 += m_utf8[b].length;
    folded += m_fold[b].length;
    if (!begun && folded > foldedBegin) {
      begin = at;
      begun = true;
    }
    if (begun && folded >= foldedEnd) {
      end = utf8;
      return;
    }
  }
  // Not reached: as the matcher leaves it, at the end of the text.
  if (!begun) begin = utf8;
  end = utf8;
}

std::optional<std::string> ByteTextTable::UniqueBytes(std::string_view utf8) const {
  if (utf8.empty()) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < utf8.size();) {
    bool valid = true;
    const char32_t c = NextUtf8CodePoint(utf8, i, valid);
    if (!valid || c == CodePage::kReplacement) return std::nullopt;
    int found = -1;
    for (int b = 0; b < 256; ++b) {
      if (m_codePoints[static_cast<std::size_t>(b)] != c) continue;
      if (found >= 0) return std::nullopt;
      found = b;
    }
    if (found < 0) return std::nullopt;
    bytes += static_cast<char>(found);
  }
  return bytes;
}
