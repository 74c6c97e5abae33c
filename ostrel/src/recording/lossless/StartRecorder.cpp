// The seam's StartRecorder (serverlink/RecorderHandle.h): the lossless recorder of an
// instance, started with its server.
#include <memory>
#include <string>

#include "recording/RecordingMetadata.h"
#include "recording/lossless/LosslessRecorder.h"
#include "serverlink/RecorderHandle.h"

#ifndef OSTREL_SERVER_VERSION
#define OSTREL_SERVER_VERSION "0.0.0"
#endif

namespace ostrel::detail {

Result<std::unique_ptr<RecorderHandle>, std::string> StartRecorder(InstanceHandle instance,
                                                                   const ServerOptions& options) {
  using namespace recording;
  // Failures reach the caller as text in two ways: Open reports its own in the result, and a
  // std::exception from any step below becomes the same kind of line in the catch.
  try {
    // On the instance's simulated clock when it serves one, on the wall clock otherwise.
    const std::shared_ptr<SimulationClock> clock = FindSimulationClock(instance);
    LogClock logClock{clock};
    // Read once and used three times, in the metadata, in the simulated offset and as the time of
    // the tree state that Attach writes, so that the three agree.
    const std::uint64_t startNs = logClock.NowNs();
    const RecordingStart start{"ostrel/" OSTREL_SERVER_VERSION, startNs,
                               options.updateRate.value_or(0.1), "in-process",
                               "lossless: every change of every entry as the process made it, "
                               "not coalesced"};
    std::optional<SimulatedStart> simulated;
    if (clock) {
      // The middle value is the simulated time already run: with a run start of 1000 and startNs
      // 1500 it is 500.
      simulated =
          SimulatedStart{clock->StartWallNs(), startNs - clock->StartWallNs(), WallClockNs()};
    }
    mcap::WriterOptions writer;
    writer.library = "ostrel/" OSTREL_SERVER_VERSION;
    writer.overwrite = options.recordOverwrite;
    auto file =
        RecordingFile::Open(options.recordFile, std::move(writer), StartMetadata(start, simulated));
    if (!file) return "recording not started: " + file.error().message;
    auto recorder = std::make_unique<LosslessRecorder>(
        instance, std::move(file).value(), startNs, start.updateRate, LosslessRecorder::Settings{},
        std::move(logClock));
    // Attach works on the writer thread's members without a lock, so it has to finish before
    // StartWriter.
    recorder->Attach();
    recorder->StartWriter();
    return std::unique_ptr<RecorderHandle>{std::move(recorder)};
  } catch (const std::exception& e) {
    return std::string{"recording not started: "} + e.what();
  }
}

}  // namespace ostrel::detail
