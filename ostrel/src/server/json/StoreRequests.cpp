/*
 * Carries out decoded set, get and persist requests against the store and returns the reply text.
 * ApplySet and ApplyPersist each make one call for the change and turn its outcome into an ack or
 * an error; AnswerGet looks the entry up itself. PersistenceOff words the refusal that both
 * changing requests can meet. Nothing is kept here between requests.
 */
#include "server/json/StoreRequests.h"

#include <optional>
#include <string>

#include "server/Writable.h"
#include "serverlink/PersistentEntries.h"
#include "serverlink/RemoteSet.h"

namespace ostrel::detail::server {
namespace {

/// The refusal of a request to mark an entry persistent on a server that keeps nothing (it
/// was started without a persistence file, or its persistence is off).
std::string PersistenceOff(InstanceHandle instance, const Request& req) {
  const std::optional<PersistenceStatus> status = GetPersistenceStatus(instance);
  // A status means that there is a file, so its last error gives the reason; no status means the
  // server was given none.
  const std::string why = status ? "its persistence is off (" + status->lastError + ")"
                                 : "it was started without a persistence file";
  return EncodeError(ErrorCode::kPersistenceOff, req.id,
                     req.path + " is not kept: this server keeps nothing across restarts, as " +
                         why + "; nothing was changed");
}

}  // namespace

std::string ApplySet(InstanceHandle instance, const Request& req, std::size_t maxEntries) {
  const RemoteSetResult result =
      ApplyRemoteSet(instance, req.path, req.value, maxEntries, req.persistent);
  switch (result.outcome) {
    case RemoteSetOutcome::kAccepted:
      return EncodeAck(req.id);
    case RemoteSetOutcome::kTooManyEntries:
      return EncodeError(ErrorCode::kTooManyEntries, req.id,
                         "the tree already holds " + std::to_string(maxEntries) +
                             " entries, the most it may; " + req.path + " was not made");
    case RemoteSetOutcome::kTypeMismatch:
      // Names the type the tree holds and the type sent. The value can be dereferenced because the
      // decoder lets no set through without one.
      return EncodeError(ErrorCode::kTypeMismatch, req.id,
                         TypeMismatchMessage(req.path, result.held, req.value->type()));
    case RemoteSetOutcome::kReadOnly:
      return EncodeError(ErrorCode::kReadOnly, req.id, result.reason);
    case RemoteSetOutcome::kBadValue:
      return EncodeError(ErrorCode::kBadValue, req.id, result.reason);
    case RemoteSetOutcome::kPersistenceOff:
      return PersistenceOff(instance, req);
    // These two share the reply after the switch. Without a default, a compiler that warns about
    // enum switches can point out an outcome not handled.
    case RemoteSetOutcome::kBadPath:
    case RemoteSetOutcome::kUnknownPath:
      break;
  }
  return EncodeError(ErrorCode::kBadPath, req.id, "cannot make an entry at " + req.path);
}

std::string AnswerGet(InstanceHandle instance, const Request& req) {
  const EntryHandle entry = FindEntry(instance, req.path);
  // Handle 0 means that there is no entry. An entry without a value leads to the same null and so
  // to the same reply.
  const std::shared_ptr<Value> value = entry != 0 ? GetEntryValue(entry) : nullptr;
  if (!value) return EncodeError(ErrorCode::kUnknownPath, req.id, "no entry " + req.path);
  return EncodeValueReply(req.id, req.path, *value, IsWritable(instance, entry, req.path),
                          GetEntryPersistent(entry));
}

std::string ApplyPersist(InstanceHandle instance, const Request& req) {
  const RemoteSetResult result =
      ApplyRemotePersist(instance, req.path, req.persistent.value_or(false));
  switch (result.outcome) {
    case RemoteSetOutcome::kAccepted:
      return EncodeAck(req.id);
    case RemoteSetOutcome::kReadOnly:
      return EncodeError(ErrorCode::kReadOnly, req.id, result.reason);
    case RemoteSetOutcome::kPersistenceOff:
      return PersistenceOff(instance, req);
    default:
      // Entries without a value are invisible to clients, as for get.
      return EncodeError(ErrorCode::kUnknownPath, req.id, "no entry " + req.path);
  }
}

}  // namespace ostrel::detail::server
