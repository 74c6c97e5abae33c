// Placeholder server: records its configuration and serves nothing. Replaced by the
// WebSocket server.
#include "ChangeObserver.h"

namespace ostrel::detail {
namespace {
class RecordingServer final : public ServerHandle {
 public:
  explicit RecordingServer(const ServerConfig& config) : m_config{config} {}
  void SetUpdateRate(double interval) override { m_config.updateRate = interval; }
  void Stop() override { m_running = false; }
  ServerStatus Status() const override {
    ServerStatus s;
    s.running = m_running;
    s.address = m_config.listenAddress;
    s.port = m_config.port;
    s.updateRate = m_config.updateRate;
    return s;
  }

 private:
  ServerConfig m_config;
  bool m_running = true;
};
}  // namespace

std::unique_ptr<ServerHandle> StartNetworkServer(InstanceHandle, const ServerConfig& config,
                                                 std::string&) {
  return std::make_unique<RecordingServer>(config);
}
}  // namespace ostrel::detail
