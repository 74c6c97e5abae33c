#pragma once

// Work for the I/O thread that must wait until the process has heard a client's writes:
// its write-back listeners run on the store's notifier thread and may put a value of their
// own back (the simulation keeps its count, say), so that the tree holds what a write came
// to only once they have run. A marker queued on the notifier behind the writes posts the
// work back to the I/O thread; the I/O thread never waits for it.
//
// The network server closes this before its io_context goes: a marker that runs later drops
// its work instead of posting to an io_context that is no more.

#include <functional>
#include <memory>
#include <mutex>

#include <boost/asio/any_io_executor.hpp>

#include "ostrel/Handles.h"

namespace ostrel::detail::server {

class AfterWriteBacks : public std::enable_shared_from_this<AfterWriteBacks> {
 public:
  AfterWriteBacks(InstanceHandle instance, boost::asio::any_io_executor executor);

  /// Runs `work` on the I/O thread once every write made so far has been heard by the
  /// process. `work` may be dropped on another thread unrun: it holds no session but by a
  /// weak reference. I/O thread.
  void Then(std::function<void()> work);
  /// Drops the work of every marker that runs from now on. Any thread.
  void Close();

 private:
  void Post(std::function<void()> work);

  const InstanceHandle m_instance;
  const boost::asio::any_io_executor m_executor;
  std::mutex m_mutex;
  bool m_open = true;
};

}  // namespace ostrel::detail::server
