#pragma once

// What an instance's network server is started with: where it listens, what it serves and
// the limits it holds every client to.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/Export.h"
#include "ostrel/Handles.h"

namespace ostrel {

/// The limits the server holds clients to. The first three are announced in every hello.
struct ServerLimits {
  /// Entries in the tree beyond which a client's set may not create another.
  std::size_t maxEntries = 10000;
  /// Prefixes one client may be subscribed to at once.
  std::size_t maxSubscriptions = 32;
  /// WebSocket clients at once; one more is answered 503. The server raises the process's
  /// open-file limit at start as far as it may for this many (two descriptors each), and
  /// says in one line when it cannot.
  std::size_t maxClients = 1024;
  /// WebSocket clients from one peer address at once, so that one machine cannot take
  /// every place; one more from there is answered 503. 0: no limit of its own.
  std::size_t maxClientsPerPeer = 64;
  /// Bytes queued for one client (replies and updates not yet written) above which it
  /// counts as behind (as it does while an update of its is held back by unsent data), and
  /// no further request of its is read until the queue drains below it.
  std::size_t maxQueuedBytes = std::size_t{4} << 20;
  /// How long a client may stay behind before it is closed with 1008.
  std::chrono::milliseconds slowClientGrace{3000};
  /// How long a closing handshake may take before the connection is simply dropped.
  std::chrono::milliseconds closeDeadline{10000};
};

struct ServerOptions {
  /// An IP address or host name of this machine; "0.0.0.0" listens on every IPv4 address.
  std::string listenAddress = "127.0.0.1";
  /// 0 asks for any free port (GetServerStatus tells which).
  unsigned int port = 1735;
  /// The dashboard's files; empty: share/ostrel/web beside the installed library.
  std::filesystem::path webRoot;
  /// Shortest interval between two updates to one client, in seconds; unset: the rate
  /// given to SetUpdateRate (0.1 until set).
  std::optional<double> updateRate;
  ServerLimits limits;
  /// Origins besides the server's own that a Foxglove client may connect from (an upgrade
  /// without an Origin is always taken): exact origins, compared ignoring case and a
  /// trailing '/'; "file://" is what the desktop apps send. "null" is never allowed.
  std::vector<std::string> foxgloveOrigins{"file://"};
  /// The persistence file, where entries marked persistent are kept across restarts;
  /// empty: none. A relative name resolves against the working directory at start. Read
  /// before the first client is accepted, saved on changes, and saved last at StopServer
  /// and Shutdown (docs/persistence.md).
  std::string persistFilename;
  /// When set, every change of every entry is recorded to this MCAP file while the server
  /// runs (FILE.part until the server stops; see ostrel/Recording.h). An existing file is
  /// refused unless recordOverwrite.
  std::filesystem::path recordFile;
  bool recordOverwrite = false;
};

/// The options the four-argument StartServer uses, and the only place the server reads the
/// environment: an empty or null `listenAddress` takes OSTREL_LISTEN_ADDRESS if set (else
/// 127.0.0.1); OSTREL_PORT, if set, replaces `port` (0 to 65535; 0 picks a free port);
/// OSTREL_WEB_ROOT, if set, chooses the web root; and OSTREL_FOXGLOVE_ORIGINS, if set, is
/// the comma-separated foxgloveOrigins (set but empty: none); OSTREL_PERSIST_FILE, if set,
/// replaces `persistFilename` (set but empty: no persistence); OSTREL_RECORD, if set, is the
/// recordFile, and OSTREL_RECORD_OVERWRITE=1 lets it replace an existing file;
/// OSTREL_MAX_CLIENTS and OSTREL_MAX_CLIENTS_PER_PEER, if set, replace limits.maxClients
/// (1 or more) and limits.maxClientsPerPeer (0 for none). A value that cannot be used is
/// named in one line on standard error: an OSTREL_PORT that is no port number (`port`
/// stays), a web root that is no folder, entries of the origins that are no origin (they
/// can never match), a list of nothing but commas, an OSTREL_RECORD_OVERWRITE other than
/// 0 or 1 (no overwriting), or a client limit that is no count (the default stays).
OSTREL_API ServerOptions ServerOptionsFromEnvironment(std::string_view persistFilename,
                                                      const char* listenAddress, unsigned int port);

/// Starts the instance's network server with these options; otherwise as the four-argument
/// StartServer (a running server is stopped first; a failure is one line on standard error
/// and in GetServerStatus).
OSTREL_API void StartServer(InstanceHandle instance, const ServerOptions& options);

}  // namespace ostrel
