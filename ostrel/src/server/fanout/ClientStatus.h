#pragma once

// What /status lists of one client: who it is, what it hears of and how its queue stands.
// Made by its ClientQueue, whatever protocol the client speaks.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ostrel::detail::server {

struct ClientStatus {
  std::uint64_t id = 0;
  std::string peer;
  std::string protocol;  // the protocol the client speaks, as its session names it
  std::vector<std::string> subscriptions;
  std::uint64_t sent = 0;
  std::uint64_t coalesced = 0;
  std::uint64_t bytes = 0;  // of the messages written to it
  std::size_t pending = 0;
  bool closing = false;
};

}  // namespace ostrel::detail::server
