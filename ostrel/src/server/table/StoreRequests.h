#pragma once

// The table protocol's requests that read or write the tree, set, get and persist, carried
// out against the store, whatever encoding they came in. Run on the I/O thread; the store's
// own lock makes each call consistent (a set is one step of the store).

#include <cstddef>
#include <memory>
#include <optional>
#include <variant>

#include "server/TableProtocol.h"

namespace ostrel::detail::server {

/// Applies a set as a remote change (creating the entry while the tree holds fewer than
/// `maxEntries`); nothing when it was stored (the reply is an ack), else the refusal.
std::optional<RequestError> ApplySet(InstanceHandle instance, const Request& req,
                                     std::size_t maxEntries);

/// The entry a get found, with what its reply tells.
struct FoundEntry {
  EntryHandle handle = 0;
  std::shared_ptr<Value> value;
  bool writable = false;
  bool persistent = false;
};
/// Answers a get: the entry, or an unknown_path refusal.
std::variant<FoundEntry, RequestError> AnswerGet(InstanceHandle instance, const Request& req);

/// Sets only the persistent flag of an entry with a value; nothing when done (an ack), else
/// an unknown_path or read_only refusal.
std::optional<RequestError> ApplyPersist(InstanceHandle instance, const Request& req);

}  // namespace ostrel::detail::server
