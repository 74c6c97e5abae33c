#pragma once

// A few threads that put writes on their sockets for the I/O thread, so that one change
// reaching many clients is sent to them in parallel. The kernel's loopback and TCP send
// path (waking each receiving reader included) is most of a flush's cost; done in turn on
// the one I/O thread, the fiftieth client of a change would wait for forty-nine sends.
//
// The I/O thread hands an update's write over only while other clients' flushes are
// scheduled too (FlushScheduled / FlushStarted count them): a lone flush, and every reply
// to a request, is written at once, without waking a worker.
//
// A worker tries a write once, without blocking: what a full socket did not take is left
// to the write's owner, which goes on through its own reactor. Finished writes go back to
// the I/O thread in batches, one post per batch that a worker drains, so that a flush to
// fifty clients wakes the I/O thread a few times, not fifty.
//
// Threads. Submit, Help, FlushScheduled, FlushStarted, MoreFlushesDue and every Complete
// run on the I/O thread; the sends on the workers (and in Help); Stop on the thread that
// stops the server, after the I/O thread.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/system/error_code.hpp>

namespace ostrel::detail::server {

class SendWorkers {
 public:
  /// One write handed over. Its owner keeps `fd` open and `data` unchanged until Complete.
  class Write {
   public:
    Write(int fd, const char* data, std::size_t size) noexcept
        : m_fd{fd}, m_data{data}, m_size{size} {}
    virtual ~Write() = default;
    Write(const Write&) = delete;
    Write& operator=(const Write&) = delete;

    /// On the I/O thread, once tried: `sent` bytes went out, then the socket was full
    /// (fewer than all and no error) or the write failed (`ec`).
    virtual void Complete(boost::system::error_code ec, std::size_t sent) noexcept = 0;

   private:
    friend class SendWorkers;
    int m_fd;
    const char* m_data;
    std::size_t m_size;
    boost::system::error_code m_ec;
    std::size_t m_sent = 0;
  };

  /// Starts `threads` workers, which hand finished writes back through `ioc`; with none,
  /// Submit always declines.
  SendWorkers(boost::asio::io_context& ioc, std::size_t threads);
  ~SendWorkers();
  SendWorkers(const SendWorkers&) = delete;
  SendWorkers& operator=(const SendWorkers&) = delete;

  /// How many workers a server of this machine gets: one core is the I/O thread's.
  static std::size_t DefaultThreads() noexcept;

  /// Queues `write` for a worker and takes it; false (and `write` left as it was) when
  /// there is no worker or they have stopped: the caller writes itself.
  bool Submit(std::unique_ptr<Write>& write);
  /// Tries every queued write and posts it back, then joins the workers. Idempotent.
  void Stop();
  /// I/O thread, once a batch is handed over: sends what the workers have not taken yet
  /// itself, completing each write at once, so that no client of the batch waits for a
  /// worker to wake (a sleeping core takes tens of microseconds to).
  void Help();

  /// A flush is scheduled / has started (or was cancelled): while others are scheduled
  /// besides the one running, its write is worth handing over.
  void FlushScheduled(std::size_t count = 1) noexcept { m_flushesDue += count; }
  void FlushStarted() noexcept { FlushesCancelled(1); }
  /// `count` flushes scheduled will not start.
  void FlushesCancelled(std::size_t count) noexcept {
    m_flushesDue -= std::min(count, m_flushesDue);
  }
  bool MoreFlushesDue() const noexcept { return m_flushesDue > 0; }

 private:
  void Run();
  static void Send(Write& write) noexcept;
  void PostBack(std::vector<std::unique_ptr<Write>>& done) noexcept;

  boost::asio::io_context& m_ioc;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::unique_ptr<Write>> m_queue;
  bool m_stopping = false;
  std::vector<std::thread> m_threads;
  std::size_t m_flushesDue = 0;  // I/O thread only
};

}  // namespace ostrel::detail::server
