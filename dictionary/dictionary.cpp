// Opening and closing a dictionary, and the record operations.
#include "dictionary/dictionary.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <system_error>
#include <thread>

#include "decompression/decompress.h"
#include "dictionary/page_walk.h"
#include "dictionary/parallel_walk.h"
#include "settings/history.h"
#include "settings/profile_store.h"

const char* OpenErrorMessage(OpenError error) {
  switch (error) {
    case OpenError::None:
      return "no error";
    case OpenError::CannotOpenFile:
      return "cannot open the file";
    case OpenError::NotRegularFile:
      return "not a regular file";
    case OpenError::CannotReadFile:
      return "cannot read the file";
    case OpenError::HeaderCutShort:
      return "not a dictionary: shorter than its 72-byte header";
    case OpenError::NotVoca:
      return "not a dictionary: creator is not VOCA";
    case OpenError::RecordListCutShort:
      return "record list cut short";
    case OpenError::CannotMap:
      return "cannot map the file into memory";
    case OpenError::TooFewRecords:
      return "fewer than the five records every dictionary has";
    case OpenError::OffsetsOutOfOrder:
      return "data offsets out of order";
    case OpenError::OffsetBeyondEnd:
      return "a data offset lies beyond the end of the file";
    case OpenError::RecordZeroBeginsWithHash:
      return "record 0 begins with #";
    case OpenError::FirstWordsCutShort:
      return "record 0 ends before the first word of every page";
    case OpenError::CountTableOutsideRecord:
      return "the count table does not fit in record 0";
    case OpenError::CollationEntryZeroNotZero:
      return "the collation table gives the NUL byte a weight";
    case OpenError::TooManyHeadwords:
      return "more headwords than 2147483647";
    case OpenError::PageIndexTooLarge:
      return "the page index in record 0 is larger than 16 MiB";
    case OpenError::CountBeyondPage:
      return "the count table gives a page more entries than the page can hold";
    case OpenError::OutOfMemory:
      return "not enough memory";
  }
  return "unknown error";
}

std::string OpenErrorText(OpenError error, int systemError) {
  std::string text = OpenErrorMessage(error);
  if (systemError != 0 && error != OpenError::NotRegularFile) {
    text += ": ";
    text += std::strerror(systemError);
  }
  return text;
}

CDictionary::CDictionary(CodePage codePage, ProfileStore* profile)
    : m_codePage(std::move(codePage)), m_profile(profile) {}

CDictionary::~CDictionary() { Close(); }

std::int32_t CDictionary::GetWordCount() const {
  return m_isOpen && !m_pages.empty() ? m_pages.back().cumulative : 0;
}

std::u16string CDictionary::DisplayName(const PdbHeader& header, const CodePage& codePage) {
  const std::size_t length = strnlen(header.name, kPdbNameSize);
  // 64 units: room for any 32 bytes in every code page.
  char16_t units[64];
  const int n = codePage.ToUtf16(header.name, length, units, 64);
  return std::u16string(units, static_cast<std::size_t>(n));
}

bool CDictionary::Fail(OpenError error) {
  m_lastError = error;
  Reset();
  return false;
}

bool CDictionary::Open(const std::string& path, PageChecks checks) {
  Close();
  m_lastError = OpenError::None;
  m_lastSystemError = 0;

  OpenFailure failure;
  m_file = OpenFileForReading(path, &failure);
  if (!m_file.IsValid()) {
    if (failure.notRegular) return Fail(OpenError::NotRegularFile);
    m_lastSystemError = failure.systemError;
    return Fail(OpenError::CannotOpenFile);
  }

  std::uint8_t headerBytes[kPdbHeaderSize];
  std::size_t got = 0;
  if (!ReadFile(m_file, headerBytes, sizeof headerBytes, &got)) {
    m_lastSystemError = errno;
    return Fail(OpenError::CannotReadFile);
  }
  if (got != sizeof headerBytes) return Fail(OpenError::HeaderCutShort);
  const PdbHeader header = ParsePdbHeader(headerBytes);
  if (!HasDictionaryCreator(header)) return Fail(OpenError::NotVoca);

  std::uint8_t listHeader[kPdbRecordListHeaderSize];
  if (!ReadFile(m_file, listHeader, sizeof listHeader, &got) || got != sizeof listHeader)
    return Fail(OpenError::RecordListCutShort);
  m_recordCount = ReadBigEndian16(listHeader + 4);
  std::vector<std::uint8_t> list(std::size_t{m_recordCount} * kPdbRecordEntrySize);
  if (!ReadFile(m_file, list.data(), list.size(), &got) || got != list.size())
    return Fail(OpenError::RecordListCutShort);
  m_records.resize(m_recordCount);
  for (std::size_t i = 0; i < m_recordCount; ++i) {
    const std::uint8_t* e = list.data() + i * kPdbRecordEntrySize;
    m_records[i].dataOffset = ReadBigEndian32(e);
    m_records[i].attributes = e[4];
    std::memcpy(m_records[i].uniqueId, e + 5, 3);
  }

  const std::optional<std::uint64_t> fileSize = FileSize(m_file);
  if (!fileSize) {
    m_lastSystemError = errno;
    return Fail(OpenError::CannotReadFile);
  }
  m_fileSize = *fileSize;

  // The limits of the format: five fixed records, and records that lie in
  // order inside the file.
  if (const OpenError error = CheckRecords(*fileSize); error != OpenError::None) return Fail(error);

  // Record 0, the page index, is read once and kept: the first words point
  // into it. A file that shrinks during the read leaves it short, which the
  // checks below see as a record 0 cut short.
  if (!ReadRecord(0, kMaxPageIndexRead, m_pageIndex)) {
    m_lastSystemError = errno;
    return Fail(OpenError::CannotReadFile);
  }

  m_isOpen = true;
  m_firstPageRecord = kFirstPageRecord;
  m_pageCount = static_cast<std::uint16_t>(m_recordCount - kFirstPageRecord);
  m_pages.assign(m_pageCount, DictPage{});
  m_pageFailed.assign(m_pageCount, false);

  // Record 3 is the collation table when it holds 256 bytes or more (its
  // first 256 count). The NUL ends every key and word: a weight for it would
  // let the comparisons run past the end of a string.
  if (GetRecordSize(kCollationRecord) >= kCollationTableSize) {
    std::size_t read = 0;
    if (!ReadFileAt(m_file, m_records[kCollationRecord].dataOffset, m_collationTable.data(),
                    m_collationTable.size(), &read)) {
      m_lastSystemError = errno;
      return Fail(OpenError::CannotReadFile);
    }
    // Shrunk since the size was asked: the rest reads as zero weights.
    std::fill(m_collationTable.begin() + static_cast<std::ptrdiff_t>(read), m_collationTable.end(), 0);
    m_collation = m_collationTable.data();
  }
  if (m_collation != nullptr && m_collation[0] != 0) return Fail(OpenError::CollationEntryZeroNotZero);

  if (!m_pageIndex.empty() && m_pageIndex[0] == '#') return Fail(OpenError::RecordZeroBeginsWithHash);

  std::size_t m = 0;
  if (const OpenError error = ReadFirstWords(&m); error != OpenError::None) return Fail(error);
  if (GetRecordSize(0) >= m + 3) {
    if (const OpenError error = ReadCounts(m); error != OpenError::None) return Fail(error);
    if (checks == PageChecks::Deferred) {
      m_pageChecksPending = true;
      m_pageFits.assign(m_pageCount, 0);
    } else if (!CountsFitPages()) {
      return Fail(OpenError::CountBeyondPage);
    }
    m_hasCountTable = true;
  } else {
    if (const OpenError error = CountByDecompression(); error != OpenError::None) return Fail(error);
  }
  if (!SetCumulative()) {
    // A full open finds a count that does not fit before it adds them up.
    if (m_pageChecksPending && !CountsFitPages()) return Fail(OpenError::CountBeyondPage);
    return Fail(OpenError::TooManyHeadwords);
  }

  m_name = DisplayName(header, m_codePage);
  m_path = path;
  LoadHistory();
  return true;
}

OpenError CDictionary::CheckRecords(std::uint64_t fileSize) const {
  if (m_recordCount < kFirstPageRecord) return OpenError::TooFewRecords;
  for (std::size_t i = 0; i < m_recordCount; ++i) {
    if (m_records[i].dataOffset > fileSize) return OpenError::OffsetBeyondEnd;
    if (i > 0 && m_records[i].dataOffset < m_records[i - 1].dataOffset) return OpenError::OffsetsOutOfOrder;
  }
  return OpenError::None;
}

OpenError CDictionary::ReadFirstWords(std::size_t* m) {
  const char* record0 = reinterpret_cast<const char*>(m_pageIndex.data());
  // What was read of record 0: all of it, or its first kMaxPageIndexRead bytes.
  const std::size_t size = m_pageIndex.size();
  std::size_t pos = 0;
  for (DictPage& page : m_pages) {
    const void* nul = pos < size ? std::memchr(record0 + pos, 0, size - pos) : nullptr;
    if (nul == nullptr)
      return size < GetRecordSize(0) && size == kMaxPageIndexRead ? OpenError::PageIndexTooLarge
                                                                  : OpenError::FirstWordsCutShort;
    // The first words must end inside the first 16 MiB, so that the count
    // table after them lies inside what was read.
    if (static_cast<const char*>(nul) - record0 >= static_cast<std::ptrdiff_t>(kMaxFirstWordsSize))
      return OpenError::PageIndexTooLarge;
    page.firstWord = record0 + pos;
    pos = static_cast<std::size_t>(static_cast<const char*>(nul) - record0) + 1;
  }
  *m = pos;
  return OpenError::None;
}

OpenError CDictionary::ReadCounts(std::size_t m) {
  const std::uint8_t* record0 = m_pageIndex.data();
  // With no pages there is nothing to read, whatever follows the first words.
  if (m_pageCount == 0) return OpenError::None;
  const std::size_t offset = CountTableOffset(m);
  // m_pageIndex holds the whole table when record 0 does (see
  // kMaxPageIndexRead); it is shorter than the record only when the file
  // shrank while it was read.
  if (offset + 2 * std::size_t{m_pageCount} > std::min<std::size_t>(GetRecordSize(0), m_pageIndex.size()))
    return OpenError::CountTableOutsideRecord;
  for (std::size_t k = 0; k < m_pageCount; ++k) m_pages[k].count = ReadBigEndian16(record0 + offset + 2 * k);
  return OpenError::None;
}

// Every entry takes at least 3 bytes (a headword byte and two NULs), so a
// page holds at most a third of its content in entries, and its content is
// no larger than its header claims nor than its compressed data can decode
// to. An empty record holds nothing. A record that holds bytes but no ARJ
// entry is a damaged page whose content cannot be known: it reads as
// missing, and its count stands.
bool CDictionary::CountFits(std::size_t k, const RecordCheck& check) const {
  const std::uint64_t count = static_cast<std::uint64_t>(m_pages[k].count);
  if (count == 0) return true;
  std::uint64_t capacity = 0;
  if (GetRecordSize(static_cast<std::int32_t>(k + m_firstPageRecord)) > 0) {
    if (check.fault == RecordFault::NoEntry) return true;
    capacity = std::min<std::uint64_t>(check.claimedSize, check.mostDecodable);
  }
  return 3 * count <= capacity;
}

bool CDictionary::CountsFitPages() const {
  // After a deferred open the pages a walk has checked are not read again.
  const bool noted = m_pageFits.size() == m_pages.size();
  const auto fit = [&](std::size_t first, std::size_t end) {
    for (std::size_t k = first; k < end; ++k) {
      if (noted && m_pageFits[k] != 0) {
        if (m_pageFits[k] != 1) return false;
        continue;
      }
      if (m_pages[k].count == 0) continue;
      const auto r = static_cast<std::int32_t>(k + m_firstPageRecord);
      if (!CountFits(k, GetRecordSize(r) > 0 ? CheckRecord(r) : RecordCheck{})) return false;
    }
    return true;
  };
  // A read of each page's headers: on a large dictionary thousands of small
  // reads, which take milliseconds one after another, so they are shared
  // among threads, each a run of the pages of its own.
  constexpr std::size_t kPagesPerThread = 256;
  const std::size_t pages = m_pages.size();
  const unsigned threads = PageWalkThreads(0, pages / kPagesPerThread);
  if (threads <= 1) return fit(0, pages);
  const auto first = [&](unsigned t) { return pages * t / threads; };
  std::vector<char> fits(threads, 1);
  std::vector<std::exception_ptr> errors(threads);
  const auto check = [&](unsigned t) {
    try {
      fits[t] = fit(first(t), first(t + 1)) ? 1 : 0;
    } catch (...) {
      errors[t] = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> pool;
    for (unsigned t = 1; t < threads; ++t) {
      try {
        pool.emplace_back(check, t);
      } catch (const std::system_error&) {
        check(t);  // no thread to be had: this one reads that run too
      }
    }
    check(0);
  }
  for (const std::exception_ptr& error : errors)
    if (error) std::rethrow_exception(error);
  return std::all_of(fits.begin(), fits.end(), [](char f) { return f != 0; });
}

OpenError CDictionary::CountByDecompression() {
  // Every page is decoded once, over all cores; a page that fails counts as
  // empty (its rows would have no text anyway) and is known to fail from
  // then on. Only the pages the store decodes count: the others are
  // missing, and their claimed sizes, however large, are never allocated.
  const PageWalkSetup setup{0, m_pages.size(), PageWalkThreads(0, m_pages.size())};
  try {
    WalkPages<std::int32_t>(
        *this, setup,
        [](const PageWorker&, const PageContent& content, std::int32_t& count) {
          count = content.present ? CompleteEntries(content.data, content.size) : 0;
        },
        [this](std::int32_t k, const std::int32_t& count) {
          m_pages[static_cast<std::size_t>(k)].count = count;
          return true;
        });
  } catch (const std::bad_alloc&) {
    return OpenError::OutOfMemory;
  }
  return OpenError::None;
}

bool CDictionary::SetCumulative() {
  std::int64_t total = 0;
  for (DictPage& page : m_pages) {
    total += page.count;
    if (total > std::numeric_limits<std::int32_t>::max()) return false;
    page.cumulative = static_cast<std::int32_t>(total);
  }
  return true;
}

void CDictionary::Close() {
  if (!m_isOpen) return;
  SaveHistory();
  Reset();
}

// Back to the state of a dictionary never opened, but for the last error.
void CDictionary::Reset() {
  m_cache.clear();
  m_pageIndex.clear();
  m_pageIndex.shrink_to_fit();
  m_recordBytes.clear();
  m_recordBytes.shrink_to_fit();
  m_fileSize = 0;
  m_collation = nullptr;
  m_firstPageRecord = 0;
  m_pageCount = 0;
  m_pages.clear();
  m_pageFailed.clear();
  m_pageChecksPending = false;
  m_pageFits.clear();
  m_lastPage = 0;
  m_records.clear();
  m_recordCount = 0;
  m_hasCountTable = false;
  m_file.Close();
  m_isOpen = false;
  m_name.clear();
  m_path.clear();
}

std::uint32_t CDictionary::GetRecordSize(std::int32_t i) const {
  if (i < 0 || i >= m_recordCount || m_records.size() != m_recordCount) return 0;
  const std::uint64_t end =
      i + 1 < m_recordCount ? m_records[static_cast<std::size_t>(i) + 1].dataOffset : m_fileSize;
  const std::uint64_t start = m_records[static_cast<std::size_t>(i)].dataOffset;
  return end > start ? static_cast<std::uint32_t>(std::min<std::uint64_t>(end - start, UINT32_MAX)) : 0;
}

bool CDictionary::ReadRecord(std::int32_t i, std::size_t limit, std::vector<std::uint8_t>& bytes) const {
  bytes.clear();
  if (!m_file.IsValid() || i < 0 || i >= m_recordCount) return false;
  const std::size_t size = std::min<std::size_t>(GetRecordSize(i), limit);
  bytes.resize(size);
  std::size_t got = 0;
  const bool ok =
      ReadFileAt(m_file, m_records[static_cast<std::size_t>(i)].dataOffset, bytes.data(), size, &got);
  // Short where the file has shrunk since the open: the entry is cut there,
  // and its decoding fails as for any record cut short.
  bytes.resize(got);
  return ok;
}

std::uint32_t CDictionary::GetRecordUncompressedSize(std::int32_t i) const {
  return CheckRecord(i).claimedSize;
}

namespace {

// What a record's headers claim, judged against what the record holds:
// `recordSize` bytes, of which `bytes` are the first `size`.
// `read`, when given, receives the sizes as ReadEntrySizes gives them.
RecordCheck CheckEntry(const std::uint8_t* bytes, std::size_t size, std::uint32_t recordSize,
                       EntrySizes* read = nullptr) {
  RecordCheck check;
  const EntrySizes sizes = ReadEntrySizes(bytes, size);
  if (read) *read = sizes;
  if (!sizes.isEntry) return check;
  check.method = sizes.method;
  check.claimedSize = sizes.uncompressedSize;
  // What the record holds after the headers, not what was read of it.
  check.compressedBytes =
      sizes.headerBytes <= recordSize
          ? std::min<std::uint32_t>(sizes.storedCompressedSize,
                                    static_cast<std::uint32_t>(recordSize - sizes.headerBytes))
          : 0;
  check.mostDecodable = MostDecodedBytes(sizes.method, check.compressedBytes);
  check.fault = check.claimedSize > kMaxReadPageSize      ? RecordFault::OverCeiling
                : check.claimedSize > check.mostDecodable ? RecordFault::BeyondCompressed
                                                          : RecordFault::None;
  return check;
}

}  // namespace

RecordCheck CDictionary::CheckRecord(std::int32_t i) const {
  if (!m_file.IsValid() || i < 0 || i >= m_recordCount) return RecordCheck{};
  // The headers are read alone first: the open checks every page this way,
  // and a page's headers take a few dozen bytes of it. Headers longer than
  // the first read (extended headers) are read again in full.
  const std::uint32_t recordSize = GetRecordSize(i);
  std::uint8_t head[kRecordHeadRead];
  std::size_t got = 0;
  if (!ReadFileAt(m_file, m_records[static_cast<std::size_t>(i)].dataOffset, head,
                  std::min<std::size_t>(recordSize, sizeof head), &got))
    return RecordCheck{};
  RecordCheck check = CheckEntry(head, got, recordSize);
  if (check.fault == RecordFault::NoEntry && got == sizeof head && recordSize > sizeof head) {
    std::vector<std::uint8_t> whole;
    if (!ReadRecord(i, kMaxRecordRead, whole)) return RecordCheck{};
    check = CheckEntry(whole.data(), whole.size(), recordSize);
  }
  return check;
}

// Reads record i into `bytes` when its headers claim what the store
// decodes (see CheckRecord); `sizes`, when given, receives what they say.
bool CDictionary::ReadDecodableRecord(std::int32_t i, std::vector<std::uint8_t>& bytes,
                                      EntrySizes* sizes) const {
  if (!m_file.IsValid() || i < 0 || i >= m_recordCount) return false;
  if (!ReadRecord(i, kMaxRecordRead, bytes)) return false;
  return CheckEntry(bytes.data(), bytes.size(), GetRecordSize(i), sizes).fault == RecordFault::None;
}

std::unique_ptr<std::uint8_t[]> CDictionary::DecompressRecord(std::int32_t i, std::uint32_t* size) const {
  if (size) *size = 0;
  if (!ReadDecodableRecord(i, m_recordBytes)) return nullptr;
  DecompressedEntry entry = DecompressEntry(m_recordBytes.data(), m_recordBytes.size());
  if (!entry) return nullptr;
  if (size) *size = entry.size;
  return std::move(entry.data);
}

std::uint8_t* CDictionary::DecompressPage(std::int32_t k, std::uint8_t* buffer,
                                          std::uint32_t capacity) const {
  // Wide enough for any k: INT32_MAX + 5 must not overflow.
  const std::int64_t r = std::int64_t{k} + kFirstPageRecord;
  if (!m_file.IsValid() || k < 0 || r >= m_recordCount) return nullptr;
  EntrySizes sizes;
  if (!ReadDecodableRecord(static_cast<std::int32_t>(r), m_recordBytes, &sizes)) return nullptr;
  const bool ok = DecompressEntryInto(buffer, capacity, m_recordBytes.data(), m_recordBytes.size(), sizes);
  return ok ? buffer : nullptr;
}

bool CDictionary::DecodePage(std::int32_t k, std::vector<std::uint8_t>& content,
                             std::vector<std::uint8_t>& record) const {
  const std::int64_t r = std::int64_t{k} + kFirstPageRecord;
  EntrySizes sizes;
  if (!m_file.IsValid() || k < 0 || r >= m_recordCount ||
      !ReadDecodableRecord(static_cast<std::int32_t>(r), record, &sizes)) {
    content.clear();
    return false;
  }
  // The claimed size, checked against the ceiling above. Methods 1 to 4
  // write every byte up to it, so the vector keeps what the last page left
  // instead of being cleared first. An entry that decodes nothing (stored,
  // CRC 0) succeeds without writing: it reads as zeros, as it does through
  // DecompressRecord. The headers are read once, by the check above.
  if (sizes.method >= 1 && sizes.method <= 4)
    content.resize(sizes.uncompressedSize);
  else
    content.assign(sizes.uncompressedSize, 0);
  if (DecompressEntryInto(content.data(), content.size(), record.data(), record.size(), sizes)) return true;
  content.clear();
  return false;
}

bool CDictionary::FinishPageChecks() {
  if (!m_pageChecksPending) return true;
  // Usually a walk has checked every page, and no header is read again.
  bool fits = true;
  bool unchecked = false;
  for (std::size_t k = 0; k < m_pageFits.size(); ++k) {
    if (m_pageFits[k] == 2) fits = false;
    if (m_pageFits[k] == 0 && m_pages[k].count != 0) unchecked = true;
  }
  if (fits && unchecked) fits = CountsFitPages();
  m_pageChecksPending = false;
  m_pageFits.clear();
  if (fits) return true;
  m_lastError = OpenError::CountBeyondPage;
  m_lastSystemError = 0;
  Reset();
  return false;
}

void CDictionary::NotePageRecord(std::int32_t k, const std::vector<std::uint8_t>& record) const {
  if (!m_pageChecksPending || k < 0 || static_cast<std::size_t>(k) >= m_pageFits.size()) return;
  const auto r = static_cast<std::int32_t>(k + m_firstPageRecord);
  const std::uint32_t recordSize = GetRecordSize(r);
  // A read cut short (the file shrank) is left to FinishPageChecks, which
  // reads the headers as the open does. A whole read holds every byte the
  // open's check reads, and they are judged as CheckRecord judges them: the
  // first kRecordHeadRead, then all when the headers run on past them.
  if (record.size() != std::min<std::size_t>(recordSize, kMaxRecordRead)) return;
  RecordCheck check;
  if (recordSize > 0) {
    const std::size_t head = std::min<std::size_t>(record.size(), kRecordHeadRead);
    check = CheckEntry(record.data(), head, recordSize);
    if (check.fault == RecordFault::NoEntry && head == kRecordHeadRead && recordSize > kRecordHeadRead)
      check = CheckEntry(record.data(), record.size(), recordSize);
  }
  m_pageFits[static_cast<std::size_t>(k)] = CountFits(static_cast<std::size_t>(k), check) ? 1 : 2;
}

bool CDictionary::PageKnownToFail(std::int32_t k) const {
  return k >= 0 && static_cast<std::size_t>(k) < m_pageFailed.size() &&
         m_pageFailed[static_cast<std::size_t>(k)];
}

void CDictionary::NotePageFailed(std::int32_t k) {
  if (k >= 0 && static_cast<std::size_t>(k) < m_pageFailed.size())
    m_pageFailed[static_cast<std::size_t>(k)] = true;
}

void CDictionary::LoadHistory() {
  m_history.clear();
  if (m_profile != nullptr) m_history = ReadHistory(*m_profile, m_name);
}

void CDictionary::SaveHistory() {
  if (!m_isOpen || m_profile == nullptr) return;
  ProfileWrites writes(*m_profile);
  WriteHistory(*m_profile, m_name, m_history);
}
