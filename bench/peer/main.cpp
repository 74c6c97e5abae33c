// korvane-peer-bench: our table server against mosquitto doing the same job. Both relay
// one change stream (ChangeStream.h: 1,000 changes a second over 20 entries) to the same
// 50 subscribers on loopback; the figure is each server process's CPU time per client
// while the stream runs. mosquitto runs twice: with a publisher that coalesces each entry
// to its latest value at our update interval (the like-for-like case), and relaying every
// change. Every subscriber must end holding every entry's last value. Our stream is made
// by a thread of the server's process, so its figure also counts that thread's sleeping
// until each change is due, which mosquitto's publisher does in a process of its own; a
// second line leaves that pacing out, for the like-for-like ratio. Takes about 30 s.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "ChangeStream.h"
#include "PeerResult.h"
#include "Summary.h"

namespace {

using namespace korvane::bench::peer;

// A server's CPU per client, in percent of one core.
double PerClientPercent(double cpuSeconds, double seconds) {
  return seconds > 0 ? 100.0 * cpuSeconds / seconds / static_cast<double>(kSubscribers) : 0.0;
}

bool Report(const char* server, const PeerResult& r) {
  if (!r.error.empty()) {
    std::fprintf(stderr, "korvane-peer-bench: %s: %s\n", server, r.error.c_str());
    return false;
  }
  std::printf("  %-34s %8.3f %8.3f %12.4f %12.4f %9s\n", server, r.cpuStatSeconds,
              r.cpuSchedSeconds, PerClientPercent(r.cpuStatSeconds, r.seconds),
              PerClientPercent(r.cpuSchedSeconds, r.seconds), r.allReceived ? "yes" : "NO");
  return r.allReceived;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], kServeArgument) == 0) return ServeOstrel();
  if (argc != 1) {
    std::fprintf(stderr, "usage: korvane-peer-bench (no arguments)\n");
    return 2;
  }
  std::error_code ec;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec) {
    std::fprintf(stderr, "korvane-peer-bench: cannot find its own program: %s\n",
                 ec.message().c_str());
    return 1;
  }
  std::printf(
      "peer comparison: %lld changes/s over %zu entries for %lld s, %zu subscribers,\n"
      "update interval %lld ms; server CPU while the stream runs (stat: utime+stime,\n"
      "sched: the threads' schedstat), per client in %% of a core\n",
      kRate, kEntries, static_cast<long long>(kLength.count()), kSubscribers,
      static_cast<long long>(kUpdateInterval.count()));
  std::printf("  %-34s %8s %8s %12s %12s %9s\n", "server", "stat s", "sched s", "stat %/cl",
              "sched %/cl", "all last");
  const PeerResult ours = RunOstrel(self);
  const PeerResult coalesced = RunMosquitto(MOSQUITTO_EXECUTABLE, true);
  const PeerResult relayed = RunMosquitto(MOSQUITTO_EXECUTABLE, false);
  PeerResult oursLessPacing = ours;
  oursLessPacing.cpuStatSeconds -= ours.pacingSeconds;
  oursLessPacing.cpuSchedSeconds -= ours.pacingSeconds;
  bool ok = Report("ostrel (store and server)", ours);
  ok = Report("ostrel, less the stream's pacing", oursLessPacing) && ok;
  ok = Report("mosquitto, coalescing publisher", coalesced) && ok;
  ok = Report("mosquitto, every change", relayed) && ok;
  if (!ok) return 1;

  using korvane::bench::PrintSummary;
  const double perClient = PerClientPercent(ours.cpuStatSeconds, ours.seconds);
  PrintSummary("server CPU per client, ostrel", perClient, "% of a core");
  PrintSummary("server CPU per client, mosquitto coalescing",
               PerClientPercent(coalesced.cpuStatSeconds, coalesced.seconds), "% of a core");
  const auto ratio = [](const PeerResult& a, const PeerResult& b, bool sched) {
    const double x = sched ? a.cpuSchedSeconds / a.seconds : a.cpuStatSeconds / a.seconds;
    const double y = sched ? b.cpuSchedSeconds / b.seconds : b.cpuStatSeconds / b.seconds;
    return y > 0 ? x / y : 0.0;
  };
  std::printf("  ostrel / mosquitto coalescing: %.3f (stat), %.3f (sched)\n",
              ratio(ours, coalesced, false), ratio(ours, coalesced, true));
  std::printf("  ostrel / mosquitto every change: %.3f (stat), %.3f (sched)\n",
              ratio(ours, relayed, false), ratio(ours, relayed, true));
  PrintSummary("server CPU ostrel / mosquitto coalescing", ratio(ours, coalesced, false), "x");
  PrintSummary("server CPU ostrel / mosquitto every change", ratio(ours, relayed, false), "x");
  // Like for like: neither figure counts the publisher's own pacing of the stream.
  std::printf(
      "  ostrel less the stream's pacing / mosquitto coalescing: %.3f (stat), %.3f (sched)\n",
      ratio(oursLessPacing, coalesced, false), ratio(oursLessPacing, coalesced, true));
  PrintSummary("server CPU ostrel less the stream's pacing / mosquitto coalescing",
               ratio(oursLessPacing, coalesced, false), "x");
  return 0;
}
