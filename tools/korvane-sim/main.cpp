// korvane-sim: the simulation host. Sets up the simulated clock, loads the extensions, says
// where the table server listens, starts the robot program (HostRobot.h), waits for SIGINT
// or SIGTERM or the clock's end (showing a recording's progress meanwhile), then stops in
// order (see HostShutdown.h).

#include <iostream>

#include "ExtensionLoading.h"
#include "HostOptions.h"
#include "HostRecording.h"
#include "HostRobot.h"
#include "HostShutdown.h"
#include "RunClock.h"
#include "ServerAnnouncement.h"
#include "SignalWait.h"

int main(int argc, char** argv) {
  // Before any thread exists, so that every thread the extensions start inherits it.
  korvane::sim::BlockTerminationSignals();

  const korvane::sim::ParsedOptions parsed = korvane::sim::ParseHostOptions(argc, argv);
  if (!parsed.options) return parsed.exitCode;
  // Before the extensions load: the table server an extension starts reads it then.
  korvane::sim::RequestRecording(*parsed.options);
  // Before the extensions load too: the server publishes the clock and records on it.
  const korvane::sim::RunClock clock{*parsed.options};

  if (!korvane::sim::LoadExtensions(korvane::sim::ChoosePlugins(*parsed.options), std::cerr)) {
    return 1;
  }
  // Only now is it known whether an extension started a table server, and where.
  korvane::sim::AnnounceServer(std::cerr);

  // The robot program starts once the extensions are in place, so that they see its very
  // first changes; ShutDownHost stops it before anything else.
  korvane::sim::HostRobot robot;
  if (const int failed = robot.Start(*parsed.options, std::cerr); failed != 0) {
    korvane::sim::ShutDownHost({});
    return failed;
  }
  // Without a robot, a loop that only waits on the clock keeps simulated time running.
  korvane::sim::IdleLoop idle;
  if (!parsed.options->runRobot) idle.Start();
  // With a recording, its progress is shown meanwhile; the stop completes the file.
  korvane::sim::WaitShowingRecording(std::cerr, [&robot, &idle] {
    korvane::sim::ShutDownHost([&robot, &idle] {
      robot.Stop();
      idle.Stop();
    });
  });
  return 0;
}
