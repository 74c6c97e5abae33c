// The functions on handles: each resolves its handle to the instance and forwards to it.

#include "ostrel/HandleFunctions.h"

#include "handles/InstanceRegistry.h"
#include "ostrel/ServerOptions.h"

namespace ostrel {

using detail::FindInstance;
using detail::FindInstanceOf;

// Made on the first call. If every slot is taken the result is 0, and since 0 also marks "not made
// yet", the next call tries again.
InstanceHandle GetDefaultInstance() { return detail::DefaultInstance(); }

InstanceHandle CreateInstance() { return detail::NewInstance(); }

// The default instance, or one destroyed from its own listener, is only shut down and its handle
// still resolves. A handle that does not resolve is ignored.
void DestroyInstance(InstanceHandle instance) { detail::DeleteInstance(instance); }

// 0 can serve as the failure result because slot 0 is never used, so no valid handle is 0.
EntryHandle GetEntry(InstanceHandle instance, std::string_view path) {
  auto* store = FindInstance(instance);
  return store != nullptr ? store->GetEntry(path) : 0;
}

EntryHandle FindEntry(InstanceHandle instance, std::string_view path) {
  auto* store = FindInstance(instance);
  return store != nullptr ? store->FindEntry(path) : 0;
}

// An empty name is also the answer for a handle that does not resolve.
std::string GetEntryName(EntryHandle entry) {
  auto* store = FindInstanceOf(entry);
  return store != nullptr ? store->EntryName(entry) : std::string{};
}

OSTREL_Type GetEntryType(EntryHandle entry) {
  auto* store = FindInstanceOf(entry);
  return store != nullptr ? store->EntryType(entry) : OSTREL_UNASSIGNED;
}

std::shared_ptr<Value> GetEntryValue(EntryHandle entry) {
  auto* store = FindInstanceOf(entry);
  return store != nullptr ? store->EntryValue(entry) : nullptr;
}

// The final false marks a local set; ApplyRemoteValue makes the same call with true. False is also
// returned when no instance has the handle.
bool SetEntryValue(EntryHandle entry, std::shared_ptr<Value> value) {
  auto* store = FindInstanceOf(entry);
  return store != nullptr && store->Commit(entry, std::move(value), false);
}

bool ApplyRemoteValue(EntryHandle entry, std::shared_ptr<Value> value) {
  auto* store = FindInstanceOf(entry);
  return store != nullptr && store->Commit(entry, std::move(value), true);
}

bool SetEntryPersistent(EntryHandle entry, bool persistent) {
  auto* store = FindInstanceOf(entry);
  return store != nullptr && store->SetPersistent(entry, persistent);
}

bool GetEntryPersistent(EntryHandle entry) {
  auto* store = FindInstanceOf(entry);
  return store != nullptr && store->Persistent(entry);
}

// The callback is moved into the store only once the handle resolves; otherwise it is dropped and
// 0 is returned.
ListenerHandle AddEntryListener(EntryHandle entry, EntryListenerCallback callback,
                                unsigned int flags) {
  auto* store = FindInstanceOf(entry);
  return store != nullptr ? store->AddEntryListener(entry, std::move(callback), flags) : 0;
}

ListenerHandle AddPrefixListener(InstanceHandle instance, std::string_view prefix,
                                 EntryListenerCallback callback, unsigned int flags) {
  auto* store = FindInstance(instance);
  return store != nullptr ? store->AddPrefixListener(prefix, std::move(callback), flags) : 0;
}

// A listener handle holds its instance's slot just as an entry handle does, so the instance need
// not be passed.
void RemoveEntryListener(ListenerHandle listener) {
  if (auto* store = FindInstanceOf(listener); store != nullptr) store->RemoveListener(listener);
}

// False does not only mean that the wait failed: a handle that does not resolve gives it at once,
// without waiting.
bool WaitForNotifierQueue(InstanceHandle instance, double timeoutSeconds) {
  auto* store = FindInstance(instance);
  return store != nullptr && store->WaitForNotifier(timeoutSeconds);
}

std::vector<EntryInfo> GetEntryInfo(InstanceHandle instance, std::string_view prefix) {
  auto* store = FindInstance(instance);
  return store != nullptr ? store->EntryInfos(prefix) : std::vector<EntryInfo>{};
}

// A count of 0 may mean an empty instance or a handle that does not resolve.
std::size_t GetEntryCount(InstanceHandle instance) {
  auto* store = FindInstance(instance);
  return store != nullptr ? store->EntryCount() : 0;
}

// With a handle that does not resolve, nothing is started and the caller is not told. The same
// holds for the other server calls that return nothing.
void StartServer(InstanceHandle instance, std::string_view persistFilename,
                 const char* listenAddress, unsigned int port) {
  if (auto* store = FindInstance(instance); store != nullptr) {
    store->Server().Start(persistFilename, listenAddress, port);
  }
}

void StartServer(InstanceHandle instance, const ServerOptions& options) {
  if (auto* store = FindInstance(instance); store != nullptr) store->Server().Start(options);
}

void StopServer(InstanceHandle instance) {
  if (auto* store = FindInstance(instance); store != nullptr) store->Server().Stop();
}

void SetUpdateRate(InstanceHandle instance, double interval) {
  if (auto* store = FindInstance(instance); store != nullptr) {
    store->Server().SetUpdateRate(interval);
  }
}

// A default-made status stands in when the handle does not resolve, so the caller always gets a
// usable object.
ServerStatus GetServerStatus(InstanceHandle instance) {
  auto* store = FindInstance(instance);
  return store != nullptr ? store->Server().Status() : ServerStatus{};
}

RecordingStatus GetRecordingStatus(InstanceHandle instance) {
  auto* store = FindInstance(instance);
  return store != nullptr ? store->Server().RecordingStatus() : RecordingStatus{};
}

// The instance keeps its slot, so its handles still resolve afterwards; only DestroyInstance can
// free it.
void Shutdown(InstanceHandle instance) {
  if (auto* store = FindInstance(instance); store != nullptr) store->Shutdown();
}

}  // namespace ostrel
