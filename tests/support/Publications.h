#pragma once

// Test helpers that watch the table tree: a recorder of every local publication under a
// prefix, and readers of single entries.

#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <ostrel/HandleFunctions.h>
#include <ostrel/Value.h>

namespace ostrel {
// Lets GoogleTest print values in failure messages.
inline void PrintTo(const Value& value, std::ostream* os) {
  switch (value.type()) {
    case OSTREL_BOOLEAN:
      *os << (value.GetBoolean() ? "true" : "false");
      break;
    case OSTREL_DOUBLE:
      *os << value.GetDouble();
      break;
    case OSTREL_STRING:
      *os << '"' << value.GetString() << '"';
      break;
    default:
      *os << "(unassigned)";
      break;
  }
  *os << " [" << TypeName(value.type()) << ']';
}
inline void PrintTo(const std::shared_ptr<Value>& value, std::ostream* os) {
  if (value)
    PrintTo(*value, os);
  else
    *os << "(no value)";
}
}  // namespace ostrel

namespace testsupport {

/// How long a test waits for the notifier before it gives up.
inline constexpr double kNotifierTimeoutSeconds = 10.0;

/// One entry write as a listener saw it.
struct Publication {
  std::string path;
  std::shared_ptr<ostrel::Value> value;
};

/// Records every local set under a prefix of the default instance, in order.
class PublicationRecorder {
 public:
  explicit PublicationRecorder(std::string_view prefix = "sim") {
    m_listener = ostrel::AddPrefixListener(
        ostrel::GetDefaultInstance(), prefix,
        [this](const ostrel::EntryNotification& event) {
          std::lock_guard lock{m_mutex};
          m_seen.push_back({event.name, event.value});
        },
        ostrel::kNotifyLocal);
  }
  ~PublicationRecorder() {
    ostrel::RemoveEntryListener(m_listener);
    Drain();
  }
  PublicationRecorder(const PublicationRecorder&) = delete;
  PublicationRecorder& operator=(const PublicationRecorder&) = delete;

  /// Waits until everything published so far has reached the recorder, then hands it over.
  std::vector<Publication> Take() {
    Drain();
    std::lock_guard lock{m_mutex};
    return std::exchange(m_seen, {});
  }

  /// The paths of Take(), in order.
  std::vector<std::string> TakePaths() {
    std::vector<std::string> paths;
    for (auto& p : Take()) paths.push_back(std::move(p.path));
    return paths;
  }

 private:
  static void Drain() {
    ostrel::WaitForNotifierQueue(ostrel::GetDefaultInstance(), kNotifierTimeoutSeconds);
  }

  std::mutex m_mutex;
  std::vector<Publication> m_seen;
  ostrel::ListenerHandle m_listener = 0;
};

/// The value of the entry at `path` in the default instance, or null.
inline std::shared_ptr<ostrel::Value> ValueAt(std::string_view path) {
  return ostrel::GetEntryValue(ostrel::FindEntry(ostrel::GetDefaultInstance(), path));
}

/// Writes `value` into `path` as a remote client would, then waits until the listeners
/// have run. Returns whether the table library accepted the value.
inline bool WriteAsClient(std::string_view path, std::shared_ptr<ostrel::Value> value) {
  const auto instance = ostrel::GetDefaultInstance();
  const bool accepted =
      ostrel::ApplyRemoteValue(ostrel::GetEntry(instance, path), std::move(value));
  ostrel::WaitForNotifierQueue(instance, kNotifierTimeoutSeconds);
  return accepted;
}

}  // namespace testsupport
