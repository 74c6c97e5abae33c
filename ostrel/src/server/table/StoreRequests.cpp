/*
 * Carries decoded set, get and persist requests to the store and turns each outcome into what the
 * session encodes as a reply. ApplySet and ApplyPersist return nothing on success, which
 * TableSession::Answer sends as an ack; a refusal carries the request's id so that the client can
 * match it. No state is kept here between calls.
 */
#include "server/table/StoreRequests.h"

#include <optional>
#include <string>

#include "server/Writable.h"
#include "serverlink/PersistentEntries.h"
#include "serverlink/RemoteSet.h"

namespace ostrel::detail::server {
namespace {

/// The refusal of a request to mark an entry persistent on a server that keeps nothing (it
/// was started without a persistence file, or its persistence is off).
RequestError PersistenceOff(InstanceHandle instance, const Request& req) {
  // An empty status is read as no persistence file; a present one supplies its last error for the
  // message.
  const std::optional<PersistenceStatus> status = GetPersistenceStatus(instance);
  const std::string why = status ? "its persistence is off (" + status->lastError + ")"
                                 : "it was started without a persistence file";
  return RequestError{ErrorCode::kPersistenceOff, req.id,
                      req.path + " is not kept: this server keeps nothing across restarts, as " +
                          why + "; nothing was changed"};
}

}  // namespace

std::optional<RequestError> ApplySet(InstanceHandle instance, const Request& req,
                                     std::size_t maxEntries) {
  // The optional flag is passed on as it came, so a set that leaves it out stays distinct from one
  // that sends false.
  const RemoteSetResult result =
      ApplyRemoteSet(instance, req.path, req.value, maxEntries, req.persistent);
  switch (result.outcome) {
    case RemoteSetOutcome::kAccepted:
      return std::nullopt;
    case RemoteSetOutcome::kTooManyEntries:
      // The number quoted is the limit, not a fresh count: with maxEntries at 1000 the text says
      // 1000.
      return RequestError{ErrorCode::kTooManyEntries, req.id,
                          "the tree already holds " + std::to_string(maxEntries) +
                              " entries, the most it may; " + req.path + " was not made"};
    case RemoteSetOutcome::kTypeMismatch:
      return RequestError{ErrorCode::kTypeMismatch, req.id,
                          TypeMismatchMessage(req.path, result.held, req.value->type())};
    case RemoteSetOutcome::kReadOnly:
      return RequestError{ErrorCode::kReadOnly, req.id, result.reason};
    case RemoteSetOutcome::kBadValue:
      return RequestError{ErrorCode::kBadValue, req.id, result.reason};
    case RemoteSetOutcome::kPersistenceOff:
      return PersistenceOff(instance, req);
    // Both share the refusal after the switch. With no default here, a compiler that warns about
    // unhandled enumerators can point out a new outcome.
    case RemoteSetOutcome::kBadPath:
    case RemoteSetOutcome::kUnknownPath:
      break;
  }
  return RequestError{ErrorCode::kBadPath, req.id, "cannot make an entry at " + req.path};
}

std::variant<FoundEntry, RequestError> AnswerGet(InstanceHandle instance, const Request& req) {
  const EntryHandle entry = FindEntry(instance, req.path);
  // Handle 0 means no entry. An entry that has no value yet ends in the same refusal as a missing
  // one.
  std::shared_ptr<Value> value = entry != 0 ? GetEntryValue(entry) : nullptr;
  if (!value) return RequestError{ErrorCode::kUnknownPath, req.id, "no entry " + req.path};
  return FoundEntry{entry, std::move(value), IsWritable(instance, entry, req.path),
                    GetEntryPersistent(entry)};
}

std::optional<RequestError> ApplyPersist(InstanceHandle instance, const Request& req) {
  // A request without the flag counts as false.
  const RemoteSetResult result =
      ApplyRemotePersist(instance, req.path, req.persistent.value_or(false));
  switch (result.outcome) {
    case RemoteSetOutcome::kAccepted:
      return std::nullopt;
    case RemoteSetOutcome::kReadOnly:
      return RequestError{ErrorCode::kReadOnly, req.id, result.reason};
    case RemoteSetOutcome::kPersistenceOff:
      return PersistenceOff(instance, req);
    // Unlike in ApplySet, an outcome added later lands here silently, as unknown_path.
    default:
      // Entries without a value are invisible to clients, as for get.
      return RequestError{ErrorCode::kUnknownPath, req.id, "no entry " + req.path};
  }
}

}  // namespace ostrel::detail::server
