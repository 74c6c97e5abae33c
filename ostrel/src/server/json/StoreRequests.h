#pragma once

// Our protocol's requests that read or write the tree, set, get and persist, answered with
// its replies. Run on the I/O thread; the store's own lock makes each call consistent (a set
// is one step of the store).

#include <string>

#include "server/json/Protocol.h"

namespace ostrel::detail::server {

/// Applies a set as a remote change (creating the entry while the tree holds fewer than
/// `maxEntries`); returns the ack or error reply.
std::string ApplySet(InstanceHandle instance, const Request& req, std::size_t maxEntries);
/// Answers a get with the value reply or an unknown_path error.
std::string AnswerGet(InstanceHandle instance, const Request& req);
/// Sets only the persistent flag of an entry with a value; the ack or an unknown_path error.
std::string ApplyPersist(InstanceHandle instance, const Request& req);

}  // namespace ostrel::detail::server
