// The network server of an instance: binds its port, runs its io_context on one thread it
// owns, and stops it again.
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>

#include "server/FileLimit.h"
#include "server/Limits.h"
#include "server/ServerState.h"
#include "server/http/Listener.h"
#include "serverlink/ChangeObserver.h"
#include "serverlink/Playback.h"
#include "serverlink/ServerHandle.h"

#ifndef OSTREL_SERVER_VERSION
#define OSTREL_SERVER_VERSION "0.0.0"
#endif

namespace ostrel::detail {
namespace {
namespace net = boost::asio;
using tcp = net::ip::tcp;
using server::ServerState;

std::string EndpointText(const std::string& address, unsigned int port) {
  const bool v6 = address.find(':') != std::string::npos;
  return (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

std::string ListenFailure(const boost::system::error_code& ec) {
  if (ec == net::error::address_in_use) {
    return "address already in use (is another server running? stop it, or set OSTREL_PORT "
           "to a free port, 0 for any)";
  }
  if (ec == net::error::access_denied) {
    return "permission denied (ports below 1024 need privileges; set a port above 1023)";
  }
  if (ec == boost::system::errc::address_not_available) {
    return "address not available (is it an address of this machine? leave it empty for "
           "127.0.0.1)";
  }
  std::string text = ec.message();
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

std::string MachineHostname() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

class NetworkServer final : public ServerHandle {
 public:
  NetworkServer(InstanceHandle instance, server::ServerSettings settings)
      : m_instance{instance}, m_settings{std::move(settings)} {}

  /// Binds and listens; on failure sets `error` to one line and returns false.
  bool Open(const tcp::endpoint& endpoint, std::string& error) {
    const std::string where = EndpointText(endpoint.address().to_string(), endpoint.port());
    boost::system::error_code ec;
    m_acceptor.open(endpoint.protocol(), ec);
    if (!ec) m_acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) m_acceptor.bind(endpoint, ec);
    if (!ec) m_acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
      error = "cannot listen on " + where + ": " + ListenFailure(ec);
      return false;
    }
    const tcp::endpoint local = m_acceptor.local_endpoint(ec);
    m_address = local.address().to_string();
    m_port = local.port();
    return true;
  }

  /// Starts accepting and hearing of changes, on the server's own thread.
  void Accept() override {
    m_settings.hosts.port = m_port;
    m_state = std::make_shared<ServerState>(m_ioc, m_settings);
    // A replay installed on the instance is served to the clients that play it.
    if (auto link = FindPlaybackLink(m_instance)) {
      m_playback = std::make_shared<server::PlaybackFanout>(m_ioc, std::move(link));
      m_state->SetPlayback(m_playback);
      m_playback->Start();
    }
    m_listener = std::make_shared<server::Listener>(m_ioc, std::move(m_acceptor), m_state);
    m_listener->Run();
    AddChangeObserver(m_instance, m_state.get());
    m_running.store(true);
    m_thread = std::thread{[this] {
      RunLoop();
      m_donePromise.set_value();
    }};
  }

  ~NetworkServer() override { Stop(); }

  void SetUpdateRate(double interval) override {
    if (m_state) m_state->Rate().Set(interval);
  }

  void Stop() override {
    if (!m_thread.joinable()) return;  // never started, or stopped already
    // First no more changes, so that nothing is posted to a stopping io_context.
    if (m_playback) m_playback->Stop();
    RemoveChangeObserver(m_instance, m_state.get());
    m_state->WriteBacks().Close();
    // Then no more connections, and the ones there are close.
    net::post(m_ioc, [listener = m_listener, state = m_state] {
      listener->Close();
      state->BeginStop();
    });
    // Connections get a little time to finish their closing handshakes.
    if (m_done.wait_for(server::kStopGrace) != std::future_status::ready) m_ioc.stop();
    m_thread.join();
    // The writes the send workers still hold are tried and posted back (to be dropped with
    // the io_context), before the io_context goes.
    m_state->Senders()->Stop();
    m_running.store(false);
  }

  ServerStatus Status() const override {
    ServerStatus s;
    s.running = m_running.load();
    s.address = m_address;
    s.port = m_port;
    if (!m_state) return s;  // listening, not accepting yet
    s.updateRate = m_state->Rate().Seconds();
    s.clients = s.running ? m_state->Sessions().SessionCount() : 0;
    return s;
  }

 private:
  void RunLoop() {
    for (;;) {
      try {
        m_ioc.run();
        return;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "ostrel: server: %s (the server goes on)\n", e.what());
      } catch (...) {
        std::fprintf(stderr, "ostrel: server: unknown error (the server goes on)\n");
      }
    }
  }

  // Declared first so that it is destroyed last: the sessions its handlers still hold
  // need it while they go.
  net::io_context m_ioc{1};
  tcp::acceptor m_acceptor{m_ioc};
  const InstanceHandle m_instance;
  server::ServerSettings m_settings;
  std::string m_address;
  unsigned int m_port = 0;
  std::shared_ptr<ServerState> m_state;
  std::shared_ptr<server::Listener> m_listener;
  std::shared_ptr<server::PlaybackFanout> m_playback;
  std::promise<void> m_donePromise;
  std::future<void> m_done = m_donePromise.get_future();
  std::atomic<bool> m_running{false};
  std::thread m_thread;
};

}  // namespace

std::unique_ptr<ServerHandle> StartNetworkServer(InstanceHandle instance,
                                                 const ServerOptions& options, std::string& error) {
  try {
    const std::string address = options.listenAddress.empty() ? "127.0.0.1" : options.listenAddress;
    if (options.port > 65535) {
      error = "cannot listen on port " + std::to_string(options.port) +
              ": out of range (use 1 to 65535, or 0 for any free port)";
      return nullptr;
    }
    const auto port = static_cast<unsigned short>(options.port);

    boost::system::error_code ec;
    tcp::endpoint endpoint;
    const net::ip::address ip = net::ip::make_address(address, ec);
    if (!ec) {
      endpoint = tcp::endpoint{ip, port};
    } else {
      net::io_context resolveContext;
      tcp::resolver resolver{resolveContext};
      const auto results = resolver.resolve(address, std::to_string(port), ec);
      if (ec || results.empty()) {
        error = "cannot listen on " + address +
                ": not an IP address or a known host name (set an address such as 127.0.0.1 "
                "or 0.0.0.0)";
        return nullptr;
      }
      endpoint = results.begin()->endpoint();
    }

    server::ServerSettings settings;
    settings.instance = instance;
    settings.serverName = "ostrel/" OSTREL_SERVER_VERSION;
    settings.hosts.listenAddress = address;
    settings.hosts.hostname = MachineHostname();
    settings.webRoot = options.webRoot;
    settings.updateRate = options.updateRate.value_or(settings.updateRate);
    settings.limits = options.limits;
    // Each client holds descriptors: the limit in force is what the process can serve.
    const server::ClientRoom room = server::RaiseOpenFileLimit(settings.limits.maxClients);
    settings.limits.maxClients = room.maxClients;
    if (!room.shortfall.empty())
      std::fprintf(stderr, "ostrel: server: %s\n", room.shortfall.c_str());
    settings.foxgloveOrigins = options.foxgloveOrigins;
    // Bound here, on the caller's thread, so that a failure is the caller's answer.
    auto server = std::make_unique<NetworkServer>(instance, std::move(settings));
    if (!server->Open(endpoint, error)) return nullptr;
    return server;
  } catch (const std::exception& e) {
    error = std::string{"cannot start the server: "} + e.what();
    return nullptr;
  }
}

}  // namespace ostrel::detail
