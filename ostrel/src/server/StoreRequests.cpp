/*
 * Answers one client's set and get requests against the store, returning the encoded reply, so
 * every refusal comes back as an error message for the caller to send. A set looks the entry up,
 * makes it if there is room, checks its type and then applies the value.
 */
#include "StoreRequests.h"

namespace ostrel::detail::server {

std::string ApplySet(InstanceHandle instance, const Request& req, std::size_t maxEntries) {
  const OSTREL_Type given = req.value->type();
  EntryHandle entry = FindEntry(instance, req.path);
  if (entry == 0) {
    // The limit applies only to paths that have no entry yet. With maxEntries at 1000, a new path
    // is accepted at 999 entries and refused at 1000, while existing entries can still be set.
    if (GetEntryCount(instance) >= maxEntries) {
      return EncodeError(ErrorCode::kTooManyEntries, req.id,
                         "the tree already holds " + std::to_string(maxEntries) +
                             " entries, the most it may; " + req.path + " was not made");
    }
    entry = GetEntry(instance, req.path);
    if (entry == 0) {
      return EncodeError(ErrorCode::kBadPath, req.id, "cannot make an entry at " + req.path);
    }
  }
  const OSTREL_Type held = GetEntryType(entry);
  // An unassigned entry has no type to clash with, so its first value may be of any type.
  if (held != OSTREL_UNASSIGNED && held != given) {
    return EncodeError(ErrorCode::kTypeMismatch, req.id,
                       TypeMismatchMessage(req.path, held, given));
  }
  if (!ApplyRemoteValue(entry, req.value)) {
    // Another writer gave the entry its first value, of another type, in between.
    return EncodeError(ErrorCode::kTypeMismatch, req.id,
                       TypeMismatchMessage(req.path, GetEntryType(entry), given));
  }
  return EncodeAck(req.id);
}

std::string AnswerGet(InstanceHandle instance, const Request& req) {
  const EntryHandle entry = FindEntry(instance, req.path);
  // A missing entry and an entry without a value both end as null here and get the same
  // unknown-path error.
  const std::shared_ptr<Value> value = entry != 0 ? GetEntryValue(entry) : nullptr;
  if (!value) return EncodeError(ErrorCode::kUnknownPath, req.id, "no entry " + req.path);
  return EncodeValueReply(req.id, req.path, *value, IsWritable(instance, entry, req.path));
}

bool IsWritable(InstanceHandle instance, EntryHandle entry, const std::string& path) {
  // The lookup goes by path and may return several entries, so the handle picks the right one. No
  // match counts as not writable.
  for (const EntryInfo& info : GetEntryInfo(instance, path)) {
    if (info.entry == entry) return (info.listenerFlags & kNotifyRemote) != 0;
  }
  return false;
}

}  // namespace ostrel::detail::server
