#include "dictionary/text_table.h"

#include <unicode/uchar.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "dictionary/headword_search.h"
#include "platform/code_page.h"

namespace {

// Appends entries of `width` bytes for each byte of `bytes` at the start of
// `buffer`. Every copy takes a whole entry, so the buffer holds `width` bytes
// for each input byte; each copy then moves on by the entry's length only.
template <typename Entry, std::size_t width>
std::string_view Convert(std::string_view bytes, const std::array<Entry, 256>& table, std::string& buffer) {
  const std::size_t room = bytes.size() * width;
  if (buffer.size() < room) buffer.resize(room);
  char* out = buffer.data();
  for (const char c : bytes) {
    const Entry& entry = table[static_cast<unsigned char>(c)];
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
  return Convert<Utf8Entry, kUtf8Width>(bytes, m_utf8, buffer);
}

std::string_view ByteTextTable::Fold(std::string_view bytes, std::string& buffer) const {
  return Convert<FoldEntry, kFoldWidth>(bytes, m_fold, buffer);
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
