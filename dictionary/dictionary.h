// CDictionary: the open dictionary. It owns the file, the record table, the
// page index read into memory, the page directory, a cache of the three most
// recently used decompressed pages, and the lookup history. Pages are read
// from the file as they are needed (see m_fileSize below for why the file is
// not mapped).
//
// Headwords are addressed by their global index: pages in order, entries in
// order within a page. Text leaves the store as UTF-16 (headwords, articles
// with CR LF line breaks) or as bytes in the dictionary's code page (for the
// search), and search text comes in as UTF-16.
//
// The file is untrusted. Open refuses a file that breaks a limit of the
// format and says why (LastOpenError); after a successful open every read
// stays inside what was read of the file and inside each decompressed page,
// whatever the bytes say, and whatever becomes of the file. A page that fails its CRC reads as missing: its
// rows have no text. So does a page whose header claims more than kMaxReadPageSize bytes or more than its
// compressed data can decode to: it is not decoded at all, so no claimed size costs more memory or time than
// a real page.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dictionary/pdb_format.h"
#include "platform/code_page.h"
#include "platform/file_system.h"

struct EntrySizes;

class ProfileStore;

// Why an open failed.
enum class OpenError {
  None,
  CannotOpenFile,
  NotRegularFile,
  CannotReadFile,
  HeaderCutShort,
  NotVoca,
  RecordListCutShort,
  CannotMap,
  TooFewRecords,
  OffsetsOutOfOrder,
  OffsetBeyondEnd,
  RecordZeroBeginsWithHash,
  FirstWordsCutShort,
  CountTableOutsideRecord,
  CollationEntryZeroNotZero,
  TooManyHeadwords,
  PageIndexTooLarge,
  CountBeyondPage,
  OutOfMemory,
};

// A one-line reason, e.g. "not a dictionary: creator is not VOCA".
const char* OpenErrorMessage(OpenError error);
// The same with the system's reason where there is one, e.g.
// "cannot open the file: No such file or directory".
std::string OpenErrorText(OpenError error, int systemError);

// Why the store does not decode a record, known from its header alone.
enum class RecordFault {
  None,              // an ARJ entry the store decodes (its CRC may still fail)
  NoEntry,           // no ARJ entry: empty, cut short, another format, an end marker
  OverCeiling,       // claims more than kMaxReadPageSize bytes
  BeyondCompressed,  // claims more than its compressed data can decode to
};

// What a record's header claims, and whether the store believes it.
struct RecordCheck {
  RecordFault fault = RecordFault::NoEntry;
  int method = 0;
  std::uint32_t claimedSize = 0;      // the uncompressed size the header declares
  std::uint32_t compressedBytes = 0;  // compressed data the record holds
  std::uint64_t mostDecodable = 0;    // the most those bytes can decode to
};

struct DictPage {
  const char* firstWord = nullptr;  // inside the page index held in memory, NUL-terminated
  std::int32_t count = 0;
  std::int32_t cumulative = 0;  // entries in this page and all before it
};

struct PageCacheEntry {
  std::int32_t record = -1;
  std::unique_ptr<std::uint8_t[]> data;  // none when the page failed
  std::uint32_t size = 0;
  // Complete entries before the empty headword or the end of the content:
  // every walk stays below this, so no step can leave the page.
  std::int32_t entries = 0;
  std::int64_t stamp = 0;
  // Where the last entry located in this page lies, so that reading rows in
  // order steps from there instead of from the page's start each time.
  std::int32_t cursorIndex = 0;
  const char* cursor = nullptr;
};

// Full path of a dictionary file -> its display name. Iterates in path
// order, the same every time while it is unchanged.
using DictionaryCatalog = std::map<std::string, std::u16string>;

class CDictionary {
 public:
  // The code page of the dictionary text, and the profile that keeps the
  // lookup history (none: no history is read or written).
  explicit CDictionary(CodePage codePage = CodePage::FromEnvironment(), ProfileStore* profile = nullptr);
  virtual ~CDictionary();
  CDictionary(const CDictionary&) = delete;
  CDictionary& operator=(const CDictionary&) = delete;

  // ---- open and close ----
  // How the open checks that each page's count fits the page: AtOpen reads
  // every page's headers there and then. Deferred leaves each page to the
  // first walk over the pages that reads its record (WalkPages checks it
  // from the bytes it has read anyway) and the rest to FinishPageChecks, so
  // that a pass over the whole file reads each record once, not twice.
  enum class PageChecks { AtOpen, Deferred };
  bool Open(const std::string& path, PageChecks checks = PageChecks::AtOpen);
  // After a deferred open: checks the pages no walk has checked. False when
  // a page's count does not fit it, which a full open refuses: the
  // dictionary is then closed, with LastOpenError CountBeyondPage. True at
  // once when nothing is pending.
  bool FinishPageChecks();
  bool PageChecksPending() const { return m_pageChecksPending; }
  void Close();
  bool IsOpen() const { return m_isOpen; }
  std::u16string GetName() const { return m_name; }
  std::string GetPath() const { return m_path; }
  std::int32_t GetWordCount() const;
  OpenError LastOpenError() const { return m_lastError; }
  // The system's error number behind the last failed open, 0 when none.
  int LastOpenSystemError() const { return m_lastSystemError; }
  // The one-line reason of the last failed open, the system's reason
  // included: what the window and vocari-dict show.
  std::string LastOpenErrorText() const { return OpenErrorText(m_lastError, m_lastSystemError); }

  // The code page text is converted with; a new one applies from the next
  // conversion on.
  void SetCodePage(CodePage codePage) { m_codePage = std::move(codePage); }
  const CodePage& GetCodePage() const { return m_codePage; }
  void SetProfile(ProfileStore* profile) { m_profile = profile; }

  // ---- records ----
  std::uint32_t GetRecordSize(std::int32_t i) const;
  // The size the record's header declares, believed or not (see CheckRecord).
  std::uint32_t GetRecordUncompressedSize(std::int32_t i) const;
  // The record's header against what the store decodes; reads the header
  // only. Every decompression below refuses a record whose fault is not
  // None, so that its claimed size is never allocated or decoded.
  RecordCheck CheckRecord(std::int32_t i) const;
  // A new buffer with the record's decompressed content, or none.
  std::unique_ptr<std::uint8_t[]> DecompressRecord(std::int32_t i, std::uint32_t* size = nullptr) const;
  // Fills `buffer` (capacity bytes) with page k's content; the buffer, or none.
  std::uint8_t* DecompressPage(std::int32_t k, std::uint8_t* buffer, std::uint32_t capacity) const;
  // Page k's content in `content`, of the size its header claims, with
  // `record` holding the record's bytes on the way: false, `content` empty,
  // where DecompressRecord gives none. Both vectors are the caller's and
  // nothing else changes, so threads may decode pages at once, each with
  // vectors of its own. Pages known to fail are decoded all the same.
  bool DecodePage(std::int32_t k, std::vector<std::uint8_t>& content,
                  std::vector<std::uint8_t>& record) const;
  // Whether page k has failed to decompress since the open (it is then not
  // decoded again), and marking one that has.
  bool PageKnownToFail(std::int32_t k) const;
  void NotePageFailed(std::int32_t k);
  // After a deferred open: page k's count checked against `record`, the
  // record's bytes as DecodePage has just read them. Threads may note
  // different pages at once; FinishPageChecks reads what they noted once
  // they have ended.
  void NotePageRecord(std::int32_t k, const std::vector<std::uint8_t>& record) const;

  // ---- pages and entries ----
  // Page k's content through the cache, or none. `size`, when given,
  // receives the content's size.
  const std::uint8_t* GetPage(std::int32_t k, std::uint32_t* size = nullptr);
  // Entry n's headword inside its cached page (its article follows the NUL),
  // or none when n is no headword or its page or entry is missing.
  const char* LocateWord(std::int32_t n);
  // Headword n in UTF-16, at most capacity - 1 units and a NUL; 0 when n is
  // no headword (buffer untouched) or the headword does not fit (buffer
  // holds an empty string).
  int GetWordText(std::int32_t n, char16_t* buffer, int capacity);
  // Headword n's bytes as a bounded copy: NUL-padded when shorter than the
  // capacity, cut without a NUL when not. The headword's length, at most
  // capacity; 0 when n is no headword (buffer untouched).
  int GetWordBytes(std::int32_t n, char* buffer, int capacity);
  // Article n in UTF-16 with every LF not after a CR made CR LF; none when n
  // is no headword.
  std::optional<std::u16string> GetArticle(std::int32_t n);

  // ---- collation and search ----
  // The file's comparison (CompareUnderCollation) under its collation table,
  // or in byte order when it has none.
  int CompareWords(const char* key, const char* word) const;
  int CompareWordsN(const char* key, const char* word, std::size_t n) const;
  // The row for a typed text: start when its headword begins with the text;
  // otherwise the row where the text stands in the dictionary's order, or -1
  // (see the comments in the code for the cases).
  std::int32_t FindWord(const std::u16string& text, std::int32_t start, bool wrap);

  // ---- discovery ----
  // The *.pdb files of `folder` (the program's folder when none), as full
  // paths in byte order of their names.
  static void ListDictionaryFiles(const std::string* folder, std::vector<std::string>& list);
  // Removes a dictionary file, read-only or not; true when it is gone, else
  // the system's error number in `systemError` when given.
  static bool DeleteDictionaryFile(const std::string& path, int* systemError = nullptr);
  // Path -> display name of every listed file whose header says VOCA.
  static void BuildDictionaryCatalog(DictionaryCatalog& catalog, const std::string* folder,
                                     const CodePage& codePage);
  // The same, each file's name in the code page chosen for that file.
  static void BuildDictionaryCatalog(DictionaryCatalog& catalog, const std::string* folder,
                                     const std::function<CodePage(const std::string& path)>& codePageFor);
  // The display name in a header's name field: up to its first NUL, at most
  // 32 bytes, converted from the code page; empty when it does not convert.
  static std::u16string DisplayName(const PdbHeader& header, const CodePage& codePage);

  // ---- state the tests look at ----
  const std::vector<DictPage>& Pages() const { return m_pages; }
  const std::vector<PageCacheEntry>& Cache() const { return m_cache; }
  std::int64_t UseCounter() const { return m_useCounter; }
  bool HasCollationTable() const { return m_collation != nullptr; }
  // The 256 weights, or none.
  const std::uint8_t* CollationTable() const { return m_collation; }
  bool HasCountTable() const { return m_hasCountTable; }
  std::uint16_t RecordCount() const { return m_recordCount; }

  // The lookup history, newest first: loaded at each open, stored at each
  // close.
  const std::vector<std::u16string>& History() const { return m_history; }
  void SetHistory(std::vector<std::u16string> history) { m_history = std::move(history); }
  std::vector<std::u16string> m_history;

 private:
  bool Fail(OpenError error);
  void Reset();
  OpenError CheckRecords(std::uint64_t fileSize) const;
  OpenError ReadFirstWords(std::size_t* m);
  OpenError ReadCounts(std::size_t m);
  bool CountsFitPages() const;
  // Whether page k's count fits what `check` says its record holds.
  bool CountFits(std::size_t k, const RecordCheck& check) const;
  // Record i's bytes as the file holds them now, at most `limit` of them, in
  // `bytes`; false when the file cannot be read.
  bool ReadRecord(std::int32_t i, std::size_t limit, std::vector<std::uint8_t>& bytes) const;
  bool ReadDecodableRecord(std::int32_t i, std::vector<std::uint8_t>& bytes,
                           EntrySizes* sizes = nullptr) const;
  OpenError CountByDecompression();
  bool SetCumulative();
  std::int32_t PageOfRow(std::int32_t n) const;
  PageCacheEntry* CachedPage(std::int32_t k);
  void LoadHistory();
  void SaveHistory();

  CodePage m_codePage;
  ProfileStore* m_profile;
  bool m_isOpen = false;
  FileHandle m_file;
  // The file is read with pread as pages are needed, never mapped: another
  // program may shrink or rewrite it while it is open, and a read past its
  // new end then comes back short (the page reads as missing) where a
  // mapping would raise SIGBUS. What the open reads (the page index of
  // record 0 and the collation table) is kept in memory.
  std::uint64_t m_fileSize = 0;
  std::vector<std::uint8_t> m_pageIndex;  // record 0, up to kMaxPageIndexRead bytes
  std::array<std::uint8_t, kCollationTableSize> m_collationTable{};
  mutable std::vector<std::uint8_t> m_recordBytes;  // the record being decoded
  std::uint16_t m_recordCount = 0;
  std::vector<PdbRecordEntry> m_records;
  std::uint16_t m_pageCount = 0;
  std::uint16_t m_firstPageRecord = 0;
  std::vector<DictPage> m_pages;
  // Pages that failed to decompress since the open: they are not decoded
  // again, however often the cache lets them go (a search passes over them,
  // the word list shows their rows).
  std::vector<bool> m_pageFailed;
  // After a deferred open, per page: 0 not yet checked, 1 its count fits, 2
  // it does not (see NotePageRecord).
  bool m_pageChecksPending = false;
  mutable std::vector<std::uint8_t> m_pageFits;
  mutable std::size_t m_lastPage = 0;  // where PageOfRow found the last row
  const std::uint8_t* m_collation = nullptr;
  bool m_hasCountTable = false;
  static constexpr std::size_t kCacheCapacity = 3;
  std::int64_t m_useCounter = 0;
  std::vector<PageCacheEntry> m_cache;
  std::u16string m_name;
  std::string m_path;
  OpenError m_lastError = OpenError::None;
  int m_lastSystemError = 0;
};
