// Collation and the nearest-entry search that turns a typed text into a row.
#include <algorithm>
#include <cstring>

#include "dictionary/collation_table.h"
#include "dictionary/dictionary.h"
#include "dictionary/page_walk.h"

namespace {

// The search key: the text in the code page, at most this many bytes.
constexpr int kKeySize = 64;

// A search passes over missing pages, and learns that a page is missing only
// by decoding it (once: the store remembers). It decodes at most this much
// of pages that turn out missing before it gives up as at the end of the
// dictionary, so that a file of nothing but damaged pages (65 530 of them,
// each claiming up to kMaxReadPageSize) cannot hold a keystroke up: 64
// pages at the ceiling, a hundred and thirty of the largest real ones. The
// next search goes on from there, past the pages already known.
constexpr std::uint64_t kPassOverBudget = std::uint64_t{4} << 20;

}  // namespace

int CDictionary::CompareWords(const char* key, const char* word) const {
  return CompareUnderCollation(m_collation, key, word);
}

int CDictionary::CompareWordsN(const char* key, const char* word, std::size_t n) const {
  return CompareUnderCollationN(m_collation, key, word, n);
}

std::int32_t CDictionary::FindWord(const std::u16string& text, std::int32_t start, bool wrap) {
  if (text.empty() || !m_isOpen) return 0;

  // A text that needs more than 64 bytes gives an empty key, and an empty
  // key matches the start row.
  char key[kKeySize + 1];
  const int keyLength = m_codePage.FromUtf16(text.data(), text.size(), key, kKeySize);
  key[keyLength] = '\0';

  // A start that is no headword has an empty text: the key sorts after it.
  char startText[kKeySize + 1] = {};
  GetWordBytes(start, startText, kKeySize);
  const int d = CompareWordsN(key, startText, std::strlen(key));
  if (d == 0) return start;
  std::int32_t limit = start;
  if (d < 0) {
    if (!wrap) return -1;
    limit = 0;
  }

  // The page: the last one whose first word sorts before the key.
  std::int32_t i = 0;
  while (i < m_pageCount && CompareWords(key, m_pages[static_cast<std::size_t>(i)].firstWord) > 0) ++i;
  std::int32_t p = i - 1;
  if (p < 0) return -1;

  // Walk the entries from page p on. Each page offers the entries it really
  // holds, up to its count, so rows keep the numbers LocateWord gives them.
  const PageCacheEntry* page = nullptr;
  std::int32_t index = 0;
  std::int32_t available = 0;
  const char* q = nullptr;
  std::uint64_t spentOnMissing = 0;
  const auto openPage = [&](std::int32_t k) {
    const bool knownMissing = m_pageFailed[static_cast<std::size_t>(k)];
    page = CachedPage(k);
    if (!knownMissing && page && !page->data) {
      const RecordCheck check = CheckRecord(k + m_firstPageRecord);
      if (check.fault == RecordFault::None) spentOnMissing += check.claimedSize;
    }
    index = 0;
    const DictPage& dir = m_pages[static_cast<std::size_t>(k)];
    available = page && page->data ? std::min(dir.count, page->entries) : 0;
    q = page && page->data ? reinterpret_cast<const char*>(page->data.get()) : nullptr;
  };
  // True while q is at an entry; at the end of a page's entries it moves on
  // to the next page. An empty page ends the walk, as the end of the
  // dictionary does. A missing page (one that fails to decompress) is passed
  // over like a stretch without entries, so that the rows beyond it are
  // still found; its own rows have no text to compare. The decoding that
  // finds pages missing is bounded by kPassOverBudget.
  const auto atEntry = [&]() {
    while (index >= available) {
      const bool missing = page == nullptr || !page->data;
      if ((available == 0 && !missing) || p + 1 >= m_pageCount) return false;
      if (missing && spentOnMissing >= kPassOverBudget) return false;
      ++p;
      openPage(p);
    }
    return true;
  };
  const auto step = [&]() {
    q = NextEntry(q);
    ++index;
  };

  const auto row = [&]() {
    const DictPage& dir = m_pages[static_cast<std::size_t>(p)];
    return dir.cumulative - dir.count + index;
  };

  openPage(p);
  if (!atEntry()) return 0;
  while (CompareWords(key, q) > 0) {
    step();
    if (!atEntry()) return 0;  // every headword sorts before the key
  }

  // The first headword that does not sort before the key; in a dictionary
  // out of order, the first such row at or after the limit.
  const std::int32_t first = row();
  for (;;) {
    if (CompareWords(key, q) > 0) break;
    if (row() >= limit) return row();
    step();
    if (!atEntry()) break;
  }
  return wrap ? first : -1;
}
