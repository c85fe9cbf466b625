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

// Pages decoded ahead per thread: enough that a thread finding a slow page
// ahead of it keeps working on the next ones, few enough that the results
// held stay a small part of any dictionary.
constexpr std::size_t kSlotsPerThread = 4;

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
  if (!dictionary.DecodePage(k, buffers.content, buffers.record)) {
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

  // Starts a thread for each code page; false when none could be started.
  bool Start(const std::vector<CodePage>& codePages) {
    for (unsigned i = 0; i < codePages.size(); ++i) {
      try {
        m_threads.emplace_back([this, i, &codePages] { Run(PageWorker{i, &codePages[i]}); });
      } catch (const std::system_error&) {
        break;
      }
    }
    return !m_threads.empty();
  }

  // Takes the pages in order until the end, a stop or a cancel.
  PageWalkEnd TakeAll(const Take& take, std::vector<std::int32_t>& failed) {
    while (m_front < m_setup.end) {
      if (IsSet(m_setup.cancel)) return PageWalkEnd::Cancelled;
      const std::size_t slot = SlotOf(m_front);
      {
        std::unique_lock lock(m_mutex);
        // A page whose work threw ends the walk there: the pages before it
        // are claimed, so they come, and are taken first.
        m_takerWake.wait(
            lock, [&] { return m_ready[slot] != 0 || m_front >= m_errorPage || (m_stop && !m_error); });
        if (m_ready[slot] == 0) {
          if (m_error) std::rethrow_exception(m_error);
          return PageWalkEnd::Cancelled;  // a worker saw the cancel
        }
      }
      const auto page = static_cast<std::int32_t>(m_front);
      if (m_failed[slot] != 0) failed.push_back(page);
      if (!take(page, slot)) return PageWalkEnd::Stopped;
      bool wake = false;
      {
        std::lock_guard lock(m_mutex);
        m_ready[slot] = 0;
        ++m_front;
        wake = m_idle > 0;
      }
      // One slot is free, so one more page may be claimed: waking every
      // waiting worker would send all but one back to sleep.
      if (wake) m_workerWake.notify_one();
    }
    return PageWalkEnd::Finished;
  }

 private:
  std::size_t SlotOf(std::size_t page) const { return (page - m_setup.first) % m_slots; }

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
      const std::size_t slot = SlotOf(k);
      bool failedNow = false;
      try {
        const PageContent content =
            DecodeForWalk(m_dictionary, static_cast<std::int32_t>(k), buffers, m_pagesRead, failedNow);
        m_work(worker, content, slot);
      } catch (...) {
        return Fail(k, std::current_exception());
      }
      bool wake = false;
      {
        std::lock_guard lock(m_mutex);
        m_ready[slot] = 1;
        m_failed[slot] = failedNow ? 1 : 0;
        wake = k == m_front;
      }
      if (wake) m_takerWake.notify_one();
    }
  }

  // Stops the walk at page k, whose work threw `error`.
  void Fail(std::size_t k, std::exception_ptr error) {
    {
      std::lock_guard lock(m_mutex);
      if (k < m_errorPage) {
        m_error = error;
        m_errorPage = k;
      }
      m_stop = true;
    }
    m_workerWake.notify_all();
    m_takerWake.notify_one();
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

std::size_t PageWalkWindow(unsigned threads) {
  return threads <= 1 ? 1 : kSlotsPerThread * std::size_t{threads};
}

PageWalkStats RunPageWalk(
    CDictionary& dictionary, const PageWalkSetup& setup, std::size_t slots,
    const std::function<void(const PageWorker&, const PageContent&, std::size_t slot)>& work,
    const std::function<bool(std::int32_t page, std::size_t slot)>& take) {
  PageWalkStats stats;
  std::atomic<int> pagesRead{0};
  std::vector<std::int32_t> failed;
  const std::size_t end = std::min(setup.end, dictionary.Pages().size());
  const PageWalkSetup bounded{setup.first, std::max(setup.first, end), setup.threads, setup.cancel};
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
      stats.end = pool.TakeAll(take, failed);
    }
  }
  if (!pooled) stats.end = WalkInline(dictionary, bounded, work, take, pagesRead, failed);
  for (const std::int32_t page : failed) dictionary.NotePageFailed(page);
  stats.pagesRead = pagesRead.load();
  return stats;
}
