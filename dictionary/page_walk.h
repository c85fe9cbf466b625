// Walking the entries of a decompressed page: headword NUL article NUL, ...,
// then an empty headword. Content is untrusted, so a page is measured once,
// when it is decompressed, and every later walk stays below that count.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Complete entries before the empty headword or the end of the content,
// whichever comes first; an entry cut off by the end does not count.
inline std::int32_t CompleteEntries(const std::uint8_t* data, std::size_t size) {
  std::int32_t entries = 0;
  std::size_t pos = 0;
  for (;;) {
    if (pos >= size || data[pos] == 0) return entries;
    const auto* headwordEnd = static_cast<const std::uint8_t*>(std::memchr(data + pos, 0, size - pos));
    if (headwordEnd == nullptr) return entries;
    const std::size_t article = static_cast<std::size_t>(headwordEnd - data) + 1;
    const auto* articleEnd =
        article < size ? static_cast<const std::uint8_t*>(std::memchr(data + article, 0, size - article))
                       : nullptr;
    if (articleEnd == nullptr || entries == INT32_MAX) return entries;
    pos = static_cast<std::size_t>(articleEnd - data) + 1;
    ++entries;
  }
}

// Steps over one entry of a measured page.
inline const char* NextEntry(const char* entry) {
  entry += std::strlen(entry) + 1;
  return entry + std::strlen(entry) + 1;
}
