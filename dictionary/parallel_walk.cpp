// The parallel page walk: a pool of threads that decode pages in order, a
// ring of result slots, and the calling thread taking the slots in page
// order.
//
// Page k's result lives in slot (k - first) % slots. A worker claims the
// next page only while it lies inside the window (less than `slots` pages
// past the page to be taken next), so the slot it fills has been taken and
// freed; it marks the slot ready under the lock, and the taker frees it
// under the lock once taken. The lock is held only to claim a page and to
// hand a slot over, never while a page is decoded or worked on.
#include "dictionary/parallel_walk.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "dictionary/dictionary.h"
#include "platform/process.h"

namespace {

// What a page of no bytes points to.
constexpr std::uint8_t kNoBytes[1] = {0};

struct WorkerBuffers {
  std::vector<std::uint8_t> content, record;
};

// Page k as a worker sees it. `failedNow` is set when the page was read and
// failed to decode, to be marked as known to fail once the walk is over.
PageContent DecodeForWalk(const CDictionary& dictionary, std::int32_t k, WorkerBuffers& buffers,
                          std::atomic<int>& pagesRead, bool& failedNow) {
  PageContent content;
  content.page = k;
  failedNow = false;
  if (dictionary.PageKnownToFail(k)) return content;
  pagesRead.fetch_add(1, std::memory_order_relaxed);
  const bool decoded = dictionary.DecodePage(k, buffers.content, buffers.record);
  // The check a deferred open left, from the bytes read here.
  if (dictionary.PageChecksPending()) dictionary.NotePageRecord(k, buffers.record);
  if (!decoded) {
    failedNow = true;
    return content;
  }
  content.present = true;
  content.size = static_cast<std::uint32_t>(buffers.content.size());
  content.data = buffers.content.empty() ? kNoBytes : buffers.content.data();
  return content;
}

bool IsSet(const std::atomic<bool>* flag) { return flag != nullptr && flag->load(std::memory_order_relaxed); }

using Work = std::function<void(const PageWorker&, const PageContent&, std::size_t)>;
using Take = std::function<bool(std::int32_t, std::size_t)>;

// One thread: decode, work and take each page in turn.
PageWalkEnd WalkInline(CDictionary& dictionary, const PageWalkSetup& setup, const Work& work,
                       const Take& take, std::atomic<int>& pagesRead, std::vector<std::int32_t>& failed) {
  WorkerBuffers buffers;
  const PageWorker worker{0, &dictionary.GetCodePage()};
  for (std::size_t k = setup.first; k < setup.end; ++k) {
    if (IsSet(setup.cancel)) return PageWalkEnd::Cancelled;
    const auto page = static_cast<std::int32_t>(k);
    bool failedNow = false;
    const PageContent content = DecodeForWalk(dictionary, page, buffers, pagesRead, failedNow);
    if (failedNow) failed.push_back(page);
    work(worker, content, 0);
    if (!take(page, 0)) return PageWalkEnd::Stopped;
  }
  return PageWalkEnd::Finished;
}

// The taker is one of the threads: while the page it is to take next is not
// ready it claims and works on pages too, and sleeps only when there is
// none it may claim. Taking every ready page in a run, then freeing their
// slots at once, keeps the lock out of the way of the workers.
class Pool {
 public:
  Pool(const CDictionary& dictionary, const PageWalkSetup& setup, std::size_t slots, const Work& work,
       std::atomic<int>& pagesRead)
      : m_dictionary(dictionary),
        m_setup(setup),
        m_slots(slots),
        m_work(work),
        m_pagesRead(pagesRead),
        m_next(setup.first),
        m_front(setup.first),
        m_ready(slots, 0),
        m_failed(slots, 0) {}

  ~Pool() {
    {
      std::lock_guard lock(m_mutex);
      m_stop = true;
    }
    m_workerWake.notify_all();
    for (std::thread& thread : m_threads) thread.join();
  }

  // Starts a worker thread for each code page but the first, which is the
  // taker's; false when none could be started. The lock is held until all
  // are started, so that each waits for it before its first page: starting
  // a thread maps its stack, and while the threads started before it are
  // at work (faulting pages in, making their heaps) every change to the
  // mappings waits for them and interrupts them, which made starting 15
  // threads take 1 to 3 ms instead of 0.4.
  bool Start(const std::vector<CodePage>& codePages) {
    const std::lock_guard gate(m_mutex);
    for (unsigned i = 1; i < codePages.size(); ++i) {
      try {
        m_threads.emplace_back([this, i, &codePages] { Run(PageWorker{i, &codePages[i]}); });
      } catch (const std::system_error&) {
        break;
      }
    }
    return !m_threads.empty();
  }

  // Takes the pages in order until the end, a stop or a cancel; `taker` is
  // what the calling thread works with.
  PageWalkEnd TakeAll(const PageWorker& taker, const Take& take, std::vector<std::int32_t>& failed) {
    WorkerBuffers buffers;
    while (m_front < m_setup.end) {
      if (IsSet(m_setup.cancel)) return PageWalkEnd::Cancelled;
      std::size_t run = 0;  // ready pages from m_front on
      {
        std::unique_lock lock(m_mutex);
        for (;;) {
          if (m_ready[SlotOf(m_front)] != 0) break;
          // A page whose work threw ends the walk there: the pages before
          // it are claimed, so they come, and are taken first.
          if (m_front >= m_errorPage) std::rethrow_exception(m_error);
          if (m_stop && !m_error) return PageWalkEnd::Cancelled;  // a worker saw the cancel
          if (!m_stop && m_next < m_setup.end && m_next < m_front + m_slots) {
            if (IsSet(m_setup.cancel)) return PageWalkEnd::Cancelled;
            const std::size_t k = m_next++;
            lock.unlock();
            std::exception_ptr error;
            bool failedNow = false;
            WorkOn(taker, k, buffers, failedNow, error);
            lock.lock();
            if (error) {
              Record(k, error);
              m_workerWake.notify_all();
            } else {
              m_ready[SlotOf(k)] = 1;
              m_failed[SlotOf(k)] = failedNow ? 1 : 0;
            }
            continue;
          }
          m_takerWake.wait(lock);
        }
        while (m_front + run < m_setup.end && run < m_slots && m_ready[SlotOf(m_front + run)] != 0) ++run;
      }
      // The slots of the run are the taker's until it frees them.
      for (std::size_t i = 0; i < run; ++i) {
        const std::size_t slot = SlotOf(m_front + i);
        const auto page = static_cast<std::int32_t>(m_front + i);
        if (m_failed[slot] != 0) failed.push_back(page);
        if (!take(page, slot)) return PageWalkEnd::Stopped;
      }
      unsigned idle = 0;
      {
        std::lock_guard lock(m_mutex);
        for (std::size_t i = 0; i < run; ++i) m_ready[SlotOf(m_front + i)] = 0;
        m_front += run;
        idle = m_idle;
      }
      // As many pages may be claimed as slots were freed: waking more
      // workers would send them back to sleep.
      if (idle > run)
        for (std::size_t i = 0; i < run; ++i) m_workerWake.notify_one();
      else if (idle > 0)
        m_workerWake.notify_all();
    }
    return PageWalkEnd::Finished;
  }

 private:
  std::size_t SlotOf(std::size_t page) const { return (page - m_setup.first) % m_slots; }

  // Decodes page k and works on it into its slot; an exception from either
  // comes back in `error`.
  void WorkOn(const PageWorker& worker, std::size_t k, WorkerBuffers& buffers, bool& failedNow,
              std::exception_ptr& error) {
    try {
      const PageContent content =
          DecodeForWalk(m_dictionary, static_cast<std::int32_t>(k), buffers, m_pagesRead, failedNow);
      m_work(worker, content, SlotOf(k));
    } catch (...) {
      error = std::current_exception();
    }
  }

  void Run(const PageWorker& worker) {
    WorkerBuffers buffers;
    for (;;) {
      std::size_t k = 0;
      {
        std::unique_lock lock(m_mutex);
        ++m_idle;
        m_workerWake.wait(lock,
                          [&] { return m_stop || m_next >= m_setup.end || m_next < m_front + m_slots; });
        --m_idle;
        if (m_stop || m_next >= m_setup.end) return;
        // Checked before the page is claimed: every page claimed is worked
        // on, so the taker can wait for it.
        if (IsSet(m_setup.cancel)) {
          m_stop = true;
          lock.unlock();
          m_takerWake.notify_one();
          return;
        }
        k = m_next++;
      }
      std::exception_ptr error;
      bool failedNow = false;
      WorkOn(worker, k, buffers, failedNow, error);
      bool wake = false;
      {
        std::lock_guard lock(m_mutex);
        if (error) {
          Record(k, error);
        } else {
          m_ready[SlotOf(k)] = 1;
          m_failed[SlotOf(k)] = failedNow ? 1 : 0;
        }
        wake = k == m_front || error;
      }
      if (error) m_workerWake.notify_all();
      if (wake) m_takerWake.notify_one();
      if (error) return;
    }
  }

  // Under the lock: the walk stops at page k, whose work threw `error`.
  void Record(std::size_t k, std::exception_ptr error) {
    if (k < m_errorPage) {
      m_error = error;
      m_errorPage = k;
    }
    m_stop = true;
  }

  const CDictionary& m_dictionary;
  const PageWalkSetup& m_setup;
  const std::size_t m_slots;
  const Work& m_work;
  std::atomic<int>& m_pagesRead;

  std::mutex m_mutex;
  std::condition_variable m_workerWake;  // room in the window, or the end
  std::condition_variable m_takerWake;   // the page to take next is ready, or the walk stopped
  std::size_t m_next;                    // the next page to hand out
  std::size_t m_front;                   // the next page to take; written by the taker under the lock
  std::vector<char> m_ready;             // per slot: holds its page's result
  std::vector<char> m_failed;            // per slot: its page was read and failed to decode
  unsigned m_idle = 0;                   // workers waiting for room
  bool m_stop = false;
  std::exception_ptr m_error;          // from the work on m_errorPage
  std::size_t m_errorPage = SIZE_MAX;  // the first page whose work threw
  std::vector<std::thread> m_threads;  // last: they end before the rest goes
};

}  // namespace

unsigned PageWalkThreads(unsigned jobs, std::size_t pages) {
  unsigned threads = jobs != 0 ? jobs : UsableProcessors();
  if (pages < threads) threads = static_cast<unsigned>(std::max<std::size_t>(pages, 1));
  return threads;
}

std::size_t PageWalkWindow(unsigned threads, std::size_t perThread) {
  return threads <= 1 ? 1 : std::max<std::size_t>(perThread, 1) * std::size_t{threads};
}

PageWalkStats RunPageWalk(
    CDictionary& dictionary, const PageWalkSetup& setup, std::size_t slots,
    const std::function<void(const PageWorker&, const PageContent&, std::size_t slot)>& work,
    const std::function<bool(std::int32_t page, std::size_t slot)>& take) {
  PageWalkStats stats;
  std::atomic<int> pagesRead{0};
  std::vector<std::int32_t> failed;
  const std::size_t end = std::min(setup.end, dictionary.Pages().size());
  PageWalkSetup bounded = setup;
  bounded.end = std::max(setup.first, end);
  const std::size_t pages = bounded.end - bounded.first;

  // Each thread converts text in a code page of its own; a thread whose
  // code page cannot be had is not started.
  std::vector<CodePage> codePages;
  const unsigned wanted =
      std::min<unsigned>(PageWalkThreads(setup.threads, pages), static_cast<unsigned>(slots));
  const CodePage& own = dictionary.GetCodePage();
  if (wanted > 1) {
    for (unsigned i = 0; i < wanted; ++i) {
      CodePage copy = own.ForAnotherThread();
      if (own.IsValid() && !copy.IsValid()) break;
      codePages.push_back(std::move(copy));
    }
  }
  bool pooled = false;
  if (codePages.size() > 1) {
    Pool pool(dictionary, bounded, slots, work, pagesRead);
    if (pool.Start(codePages)) {
      pooled = true;
      stats.end = pool.TakeAll(PageWorker{0, &codePages[0]}, take, failed);
    }
  }
  if (!pooled) stats.end = WalkInline(dictionary, bounded, work, take, pagesRead, failed);
  for (const std::int32_t page : failed) dictionary.NotePageFailed(page);
  stats.pagesRead = pagesRead.load();
  return stats;
}
