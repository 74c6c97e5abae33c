#include "server/table/StoreRequests.h"

#include "server/Writable.h"
#include "serverlink/RemoteSet.h"
#include "serverlink/RemoteWrites.h"

namespace ostrel::detail::server {

std::optional<RequestError> ApplySet(InstanceHandle instance, const Request& req,
                                     std::size_t maxEntries) {
  const RemoteSetResult result =
      ApplyRemoteSet(instance, req.path, req.value, maxEntries, req.persistent);
  switch (result.outcome) {
    case RemoteSetOutcome::kAccepted:
      return std::nullopt;
    case RemoteSetOutcome::kTooManyEntries:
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
    case RemoteSetOutcome::kBadPath:
      break;
  }
  return RequestError{ErrorCode::kBadPath, req.id, "cannot make an entry at " + req.path};
}

std::variant<FoundEntry, RequestError> AnswerGet(InstanceHandle instance, const Request& req) {
  const EntryHandle entry = FindEntry(instance, req.path);
  std::shared_ptr<Value> value = entry != 0 ? GetEntryValue(entry) : nullptr;
  if (!value) return RequestError{ErrorCode::kUnknownPath, req.id, "no entry " + req.path};
  return FoundEntry{entry, std::move(value), IsWritable(instance, entry, req.path),
                    GetEntryPersistent(entry)};
}

std::optional<RequestError> ApplyPersist(InstanceHandle instance, const Request& req) {
  // Entries without a value are invisible to clients, as for get.
  const EntryHandle entry = FindEntry(instance, req.path);
  if (entry == 0 || !GetEntryValue(entry)) {
    return RequestError{ErrorCode::kUnknownPath, req.id, "no entry " + req.path};
  }
  if (!RemoteWriteAllowed(instance, req.path)) {
    return RequestError{ErrorCode::kReadOnly, req.id, RemoteWriteRefusal(instance, req.path)};
  }
  SetEntryPersistent(entry, req.persistent.value_or(false));
  return std::nullopt;
}

}  // namespace ostrel::detail::server
