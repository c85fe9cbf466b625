// The walk over a dictionary's pages that every whole-dictionary pass
// shares: the headword and full-text searches, counting the entries of a
// file without a count table, verify and export.
//
// Pages are handed out in order to a small pool of threads. Each thread
// decodes its page with buffers of its own (the file is read with pread,
// and the page cache is not touched) and turns it into a result of the
// pass's own type; the calling thread takes the results in page order, so
// a pass sees the pages exactly as a loop over them would, and may stop the
// walk at any page. Results are held only for a window of pages ahead of
// the one taken next, some per thread: a walk over a whole dictionary holds
// no more than that window of it, whatever its size. The calling thread
// works on pages too while the one it is to take next is not ready.
//
// With one thread there is no pool: the calling thread decodes, works and
// takes each page in turn.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/code_page.h"

class CDictionary;

// One decoded page, as a worker sees it: valid for the call only.
struct PageContent {
  std::int32_t page = 0;
  // False for a page that reads as missing: no ARJ entry, a claimed size the
  // store refuses, a failed CRC, or a page known to fail since the open.
  bool present = false;
  const std::uint8_t* data = nullptr;  // size bytes; never null when present
  std::uint32_t size = 0;
};

// What a worker thread has of its own.
struct PageWorker {
  unsigned index = 0;  // 0 .. threads - 1
  // The dictionary's code page with descriptors of this thread's own (the
  // dictionary's own with one thread).
  const CodePage* codePage = nullptr;
};

// Pages decoded ahead of the one to be taken next, a thread: enough that
// the threads keep working while the one on that page is slow, or is not
// running (another program has the processor), for a while. On 16 threads
// counting a dictionary's entries at the open took three times as long
// with 4 a thread as with 16; more gained nothing. Passes whose results are
// large (the text of whole pages) hold fewer.
inline constexpr std::size_t kPageWalkResultsPerThread = 16;

struct PageWalkSetup {
  std::size_t first = 0, end = 0;  // the pages [first, end)
  // From PageWalkThreads; the walk may use fewer when a thread's code page
  // cannot be had.
  unsigned threads = 1;
  // Checked before each page is taken (and by the workers before each page
  // they decode): once set, the walk ends soon with Cancelled.
  const std::atomic<bool>* cancel = nullptr;
  // Results held a thread (see PageWalkWindow).
  std::size_t resultsPerThread = kPageWalkResultsPerThread;
};

enum class PageWalkEnd {
  Finished,   // every page was taken
  Stopped,    // the pass stopped it
  Cancelled,  // through the cancel flag
};

struct PageWalkStats {
  PageWalkEnd end = PageWalkEnd::Finished;
  // Pages read from the file and decoded, each at most once; with several
  // threads, some past the page where the walk stopped. A page known to
  // fail is not read again.
  int pagesRead = 0;
};

// The threads for `jobs` (0: one per core this program may run on, see
// UsableProcessors) over `pages` pages: at least one, and never more than
// there are pages.
unsigned PageWalkThreads(unsigned jobs, std::size_t pages);

// The results the walk holds at once with `threads` threads: the page to
// be taken next and those decoded ahead of it.
std::size_t PageWalkWindow(unsigned threads, std::size_t perThread = kPageWalkResultsPerThread);

// The walk with the results kept in slots the walk hands out; see WalkPages.
PageWalkStats RunPageWalk(
    CDictionary& dictionary, const PageWalkSetup& setup, std::size_t slots,
    const std::function<void(const PageWorker&, const PageContent&, std::size_t slot)>& work,
    const std::function<bool(std::int32_t page, std::size_t slot)>& take);

// Walks the pages: `work(worker, content, result)` runs on a worker thread
// and fills a Result from the page (the Result holds what an earlier page
// left there, so work sets all of it; the content is gone after the call);
// `take(page, result)` runs on the calling thread in page order and returns
// false to stop the walk. Pages that fail to decode are marked as known to
// fail when the walk ends. An exception from work or take ends the walk and
// is thrown on from here, once every thread has ended.
template <typename Result, typename Work, typename Take>
PageWalkStats WalkPages(CDictionary& dictionary, const PageWalkSetup& setup, Work&& work, Take&& take) {
  std::vector<Result> results(PageWalkWindow(setup.threads, setup.resultsPerThread));
  return RunPageWalk(
      dictionary, setup, results.size(),
      [&](const PageWorker& worker, const PageContent& content, std::size_t slot) {
        work(worker, content, results[slot]);
      },
      [&](std::int32_t page, std::size_t slot) { return take(page, results[slot]); });
}
