#pragma once

// Which entries clients may write, for an instance that serves something it must not
// change: a replay keeps its recording read only and its own controls writable. The store
// asks the policy on its remote set path (both protocols' sets, ApplyRemoteValue) and a
// client's persist asks it too, so that one rule refuses every client's write.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ostrel/Handles.h"
#include "ostrel/Value.h"

namespace ostrel::detail {

class RemoteWritePolicy {
 public:
  virtual ~RemoteWritePolicy() = default;
  /// Whether a client may write the entry at `path` (normalised). Called on the server's
  /// and the setters' threads, under the store's locks: it must be quick, must not block
  /// and must not call into the store.
  virtual bool AllowsRemoteWrite(std::string_view path) const noexcept = 0;
  /// The line a refused client is told: what is read only and what it may write instead.
  virtual std::string RefusalLine(std::string_view path) const = 0;
  /// Why a client's `value` for the writable entry at `path` is refused, in one line, or
  /// nullopt when it may be stored. Same rules as AllowsRemoteWrite.
  virtual std::optional<std::string> RefuseValue(std::string_view path,
                                                 const Value& value) const = 0;
  /// Whether the replay table (wire/Paths.h) is this policy's to rule, as a replay's is;
  /// otherwise the store keeps it read only for clients, whatever the policy allows.
  virtual bool RulesReplayTable() const noexcept { return false; }
};

/// Makes `policy` the instance's rule for clients' writes; null: every write is allowed (as
/// without a policy).
void SetRemoteWritePolicy(InstanceHandle instance, std::shared_ptr<const RemoteWritePolicy> policy);
/// Whether the instance's policy lets a client write the entry at `path`; true without one.
bool RemoteWriteAllowed(InstanceHandle instance, std::string_view path);
/// The policy's line for a refused write to `path` ("<path> is read only" without one).
std::string RemoteWriteRefusal(InstanceHandle instance, std::string_view path);

}  // namespace ostrel::detail
