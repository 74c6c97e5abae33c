#include "server/transport/SendWorkers.h"

#include <sched.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include <boost/asio/post.hpp>

namespace ostrel::detail::server {

SendWorkers::SendWorkers(boost::asio::io_context& ioc, std::size_t threads) : m_ioc{ioc} {
  for (std::size_t i = 0; i < threads; ++i) {
    try {
      m_threads.emplace_back([this] { Run(); });
    } catch (...) {
      // No more threads to be had: the server runs with those it got (or writes itself).
      break;
    }
  }
}

SendWorkers::~SendWorkers() { Stop(); }

std::size_t SendWorkers::DefaultThreads() noexcept {
  // The cores this process may run on (a container's or taskset's share), not the machine's.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    cores = static_cast<std::size_t>(std::max(1, CPU_COUNT(&allowed)));
  }
  return std::min<std::size_t>(cores - 1, 4);
}

bool SendWorkers::Submit(std::unique_ptr<Write>& write) {
  {
    std::lock_guard lock{m_mutex};
    if (m_stopping || m_threads.empty()) return false;
    m_queue.push_back(std::move(write));
  }
  m_wake.notify_one();
  return true;
}

void SendWorkers::Stop() {
  {
    std::lock_guard lock{m_mutex};
    m_stopping = true;
  }
  m_wake.notify_all();
  for (std::thread& t : m_threads) {
    if (t.joinable()) t.join();
  }
}

void SendWorkers::Help() {
  for (;;) {
    std::unique_ptr<Write> write;
    {
      std::lock_guard lock{m_mutex};
      if (m_queue.empty()) return;
      write = std::move(m_queue.front());
      m_queue.pop_front();
    }
    Send(*write);
    write->Complete(write->m_ec, write->m_sent);
  }
}

void SendWorkers::Run() {
  std::vector<std::unique_ptr<Write>> done;
  std::unique_lock lock{m_mutex};
  for (;;) {
    if (m_queue.empty()) {
      // Drained: what was sent goes back in one post before this worker sleeps.
      if (!done.empty()) {
        lock.unlock();
        PostBack(done);
        lock.lock();
        continue;
      }
      // Stopping still drains the queue first: every write handed over is answered.
      if (m_stopping) return;
      m_wake.wait(lock);
      continue;
    }
    std::unique_ptr<Write> write = std::move(m_queue.front());
    m_queue.pop_front();
    lock.unlock();
    Send(*write);
    try {
      done.push_back(std::move(write));
    } catch (...) {
      // Out of memory for the batch: the write goes without completing, and lets go of
      // what waited for it.
    }
    lock.lock();
  }
}

void SendWorkers::Send(Write& write) noexcept {
  while (write.m_sent < write.m_size) {
    const ssize_t n = ::send(write.m_fd, write.m_data + write.m_sent, write.m_size - write.m_sent,
                             MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) {
      write.m_sent += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      write.m_ec.assign(errno, boost::system::system_category());
    }
    return;  // full: the rest is the owner's
  }
}

void SendWorkers::PostBack(std::vector<std::unique_ptr<Write>>& done) noexcept {
  try {
    boost::asio::post(m_ioc, [batch = std::move(done)]() mutable {
      for (const std::unique_ptr<Write>& write : batch) write->Complete(write->m_ec, write->m_sent);
    });
  } catch (...) {
    // Out of memory: the writes go without completing; each lets go of what waited for it.
  }
  done.clear();
}

}  // namespace ostrel::detail::server
