// The page cache and entry access: a global index to its page and entry,
// the three most recently used pages kept decompressed, and headwords and
// articles handed out as UTF-16 or as code-page bytes.
#include <algorithm>
#include <cstring>

#include "dictionary/dictionary.h"
#include "dictionary/page_walk.h"

PageCacheEntry* CDictionary::CachedPage(std::int32_t k) {
  const std::int64_t r = std::int64_t{k} + m_firstPageRecord;
  if (!m_isOpen || k < 0 || r >= m_recordCount) return nullptr;
  for (PageCacheEntry& entry : m_cache) {
    if (entry.record == r) {
      entry.stamp = m_useCounter++;
      return &entry;
    }
  }
  if (m_cache.size() >= kCacheCapacity) {
    // The least recently used entry: the first with the smallest stamp.
    auto victim = m_cache.end();
    std::int64_t bound = m_useCounter;
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
      if (it->stamp < bound) {
        victim = it;
        bound = it->stamp;
      }
    }
    if (victim != m_cache.end()) m_cache.erase(victim);
  }
  PageCacheEntry entry;
  entry.record = static_cast<std::int32_t>(r);
  // A page that fails is cached too, without content, so it is not tried
  // again while it stays, nor after it has left (m_pageFailed).
  const auto index = static_cast<std::size_t>(k);
  if (!m_pageFailed[index]) entry.data = DecompressRecord(entry.record, &entry.size);
  if (!entry.data) m_pageFailed[index] = true;
  entry.entries = entry.data ? CompleteEntries(entry.data.get(), entry.size) : 0;
  entry.stamp = m_useCounter++;
  m_cache.push_back(std::move(entry));
  return &m_cache.back();
}

const std::uint8_t* CDictionary::GetPage(std::int32_t k, std::uint32_t* size) {
  PageCacheEntry* entry = CachedPage(k);
  if (size) *size = entry && entry->data ? entry->size : 0;
  return entry ? entry->data.get() : nullptr;
}

std::int32_t CDictionary::PageOfRow(std::int32_t n) const {
  // Rows are mostly asked for in runs of neighbours: try the page of the
  // last row first.
  if (m_lastPage < m_pages.size()) {
    const DictPage& page = m_pages[m_lastPage];
    if (n >= page.cumulative - page.count && n < page.cumulative)
      return static_cast<std::int32_t>(m_lastPage);
  }
  // The first page whose cumulative count is greater than n.
  const auto it =
      std::upper_bound(m_pages.begin(), m_pages.end(), n,
                       [](std::int32_t row, const DictPage& page) { return row < page.cumulative; });
  m_lastPage = static_cast<std::size_t>(it - m_pages.begin());
  return static_cast<std::int32_t>(m_lastPage);
}

const char* CDictionary::LocateWord(std::int32_t n) {
  if (n < 0 || n >= GetWordCount()) return nullptr;
  const std::int32_t k = PageOfRow(n);
  const DictPage& page = m_pages[static_cast<std::size_t>(k)];
  const std::int32_t index = n - (page.cumulative - page.count);
  PageCacheEntry* entry = CachedPage(k);
  // A missing page, or one with fewer entries than its count, has no text
  // for the rows it lacks.
  if (entry == nullptr || !entry->data || index >= entry->entries) return nullptr;
  // Step from the last entry located in this page when that lies before
  // this one (the list reads rows in runs of neighbours), else from the
  // page's start.
  std::int32_t i = 0;
  const char* q = reinterpret_cast<const char*>(entry->data.get());
  if (entry->cursor != nullptr && entry->cursorIndex <= index) {
    i = entry->cursorIndex;
    q = entry->cursor;
  }
  for (; i < index; ++i) q = NextEntry(q);
  entry->cursorIndex = index;
  entry->cursor = q;
  return q;
}

int CDictionary::GetWordText(std::int32_t n, char16_t* buffer, int capacity) {
  if (capacity <= 0) return 0;
  const char* word = LocateWord(n);
  if (word == nullptr) return 0;
  const int units =
      m_codePage.ToUtf16(word, std::strlen(word), buffer, static_cast<std::size_t>(capacity - 1));
  // A headword that does not fit is not cut: the conversion fails whole.
  buffer[units] = u'\0';
  return units;
}

int CDictionary::GetWordBytes(std::int32_t n, char* buffer, int capacity) {
  if (capacity <= 0) return 0;
  const char* word = LocateWord(n);
  if (word == nullptr) return 0;
  const std::size_t length = std::strlen(word);
  const std::size_t cap = static_cast<std::size_t>(capacity);
  const std::size_t copied = std::min(length, cap);
  std::memcpy(buffer, word, copied);
  std::memset(buffer + copied, 0, cap - copied);
  return static_cast<int>(copied);
}

std::optional<std::u16string> CDictionary::GetArticle(std::int32_t n) {
  const char* word = LocateWord(n);
  if (word == nullptr) return std::nullopt;
  const char* article = word + std::strlen(word) + 1;
  const std::size_t length = std::strlen(article);
  std::string bytes;
  bytes.reserve(length + length / 16 + 1);
  for (std::size_t i = 0; i < length; ++i) {
    // The test looks at the article's own preceding byte, so a CR LF pair
    // stays as it is.
    if (article[i] == '\n' && (i == 0 || article[i - 1] != '\r')) bytes += '\r';
    bytes += article[i];
  }
  std::u16string text(bytes.size() + 1, u'\0');
  const int units = m_codePage.ToUtf16(bytes.data(), bytes.size(), text.data(), bytes.size());
  text.resize(static_cast<std::size_t>(units));
  return text;
}
