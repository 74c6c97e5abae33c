#include "server/AfterWriteBacks.h"

#include <utility>

#include <boost/asio/post.hpp>

#include "serverlink/AfterNotifications.h"

namespace ostrel::detail::server {

AfterWriteBacks::AfterWriteBacks(InstanceHandle instance, boost::asio::any_io_executor executor)
    : m_instance{instance}, m_executor{std::move(executor)} {}

void AfterWriteBacks::Then(std::function<void()> work) {
  // The marker holds `work` through a shared copy, so that a refused one can still post it.
  auto shared = std::make_shared<std::function<void()>>(std::move(work));
  const bool queued = AfterQueuedNotifications(
      m_instance, [self = shared_from_this(), shared] { self->Post(std::move(*shared)); });
  // An instance shut down hears nothing more: the tree is what it will be.
  if (!queued) Post(std::move(*shared));
}

void AfterWriteBacks::Close() {
  std::lock_guard lock{m_mutex};
  m_open = false;
}

void AfterWriteBacks::Post(std::function<void()> work) {
  std::lock_guard lock{m_mutex};
  if (m_open) boost::asio::post(m_executor, std::move(work));
}

}  // namespace ostrel::detail::server
