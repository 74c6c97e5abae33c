#include "ReplayCommand.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <thread>

#include "ExitCodes.h"
#include "ServingUrl.h"
#include "Session.h"
#include "StopSignals.h"
#include "ostrel/HandleFunctions.h"
#include "ostrel/Replay.h"
#include "ostrel/ServerOptions.h"

namespace ostrel::cli {
namespace {

constexpr unsigned int kDefaultPort = 1735;
constexpr auto kStopPoll = std::chrono::milliseconds{50};

// The server korvane-sim's plug-in would start, resolved the same way, minus what would
// change the recorded tree or a file of the live robot: a replay neither restores nor saves
// persistent entries, and does not record itself.
ServerOptions ReplayServerOptions(const ReplayArguments& arguments) {
  ServerOptions options = ServerOptionsFromEnvironment("", nullptr, kDefaultPort);
  if (arguments.port) options.port = *arguments.port;
  options.persistFilename.clear();
  options.recordFile.clear();
  return options;
}

std::string DurationText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

std::string PlaybackHint(const ServerStatus& status) {
  std::string command = "ostrel";
  if (korvane::cli::UrlHost(status.address) != "localhost" && status.address != "127.0.0.1") {
    command += " --host " + status.address;
  }
  if (status.port != kDefaultPort) command += " --port " + std::to_string(status.port);
  return command + " playback pause";
}

// The instance, its replay and its server, stopped in order: no client reaches the replay
// once it is gone.
class ServedReplay {
 public:
  ServedReplay() : m_instance{CreateInstance()} {}
  ~ServedReplay() {
    StopServer(m_instance);
    replay.reset();
    DestroyInstance(m_instance);
  }
  ServedReplay(const ServedReplay&) = delete;
  ServedReplay& operator=(const ServedReplay&) = delete;

  InstanceHandle instance() const { return m_instance; }
  std::unique_ptr<Replay> replay;

 private:
  InstanceHandle m_instance;
};

}  // namespace

int RunReplay(const ReplayArguments& arguments) {
  InstallStopHandlers();
  ServedReplay served;
  ReplayOptions replayOptions;
  replayOptions.loop = arguments.loop;
  replayOptions.speed = arguments.speed;
  replayOptions.paused = arguments.paused;
  auto opened = Replay::Open(served.instance(), arguments.file, replayOptions);
  if (!opened) {
    for (const std::string& note : opened.error().notes) {
      std::cerr << ("ostrel: replay: " + note + "\n");
    }
    return Report("replay: " + opened.error().message, kExitCannotReplay);
  }
  served.replay = std::move(opened).value();
  for (const std::string& note : served.replay->Notes()) {
    std::cerr << ("ostrel: replay: " + note + "\n");
  }

  StartServer(served.instance(), ReplayServerOptions(arguments));
  const ServerStatus status = GetServerStatus(served.instance());
  if (!status.running) {
    // The server has said why, and what to do, in its one line on standard error.
    return kExitCannotServe;
  }
  const double duration = served.replay->Status().durationSeconds;
  // One write, so that a reader never meets half the line.
  std::cerr << ("ostrel replay: serving on " +
                korvane::cli::ServingUrl(status.address, status.port) + " (" + arguments.file +
                ", " + DurationText(duration) + "; open it for the dashboard, or run: " +
                PlaybackHint(status) + "; Ctrl-C stops)\n")
            << std::flush;
  served.replay->Start();
  while (!StopRequested()) std::this_thread::sleep_for(kStopPoll);
  return kExitOk;
}

}  // namespace ostrel::cli
