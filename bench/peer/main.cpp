// korvane-peer-bench: our table server against mosquitto doing the same job. Both relay
// one change stream (ChangeStream.h: 1,000 changes a second over 20 entries) to the same
// subscribers on loopback; the figure is each server process's CPU time per client while
// the stream runs, beside how old the values are when they arrive.
//
// With 50 subscribers: ours in the compact encoding (what the client library and the
// dashboard speak) and in JSON, and mosquitto twice: with a publisher that coalesces each
// entry to its latest value at our update interval (the like-for-like case), and relaying
// every change. With 1,000 subscribers: ours in the compact encoding, beside mosquitto with
// the coalescing publisher at the most subscribers one process of libmosquitto can hold
// (300), where it already falls behind. Among our thousand, one more client subscribes and
// never reads: the others must not notice. Every subscriber must end holding every entry's last
// value. Our stream is made by a thread of the server's process, so its figure also counts that
// thread's sleeping until each change is due, which mosquitto's publisher does in a process
// of its own; a second line leaves that pacing out, for the like-for-like ratio. Takes
// about two minutes.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "ChangeStream.h"
#include "PeerResult.h"
#include "Summary.h"

namespace {

using namespace korvane::bench::peer;
using korvane::bench::PrintSummary;

// A server's CPU per client, in percent of one core.
double PerClientPercent(const PeerResult& r, bool sched = false) {
  const double cpu = sched ? r.cpuSchedSeconds : r.cpuStatSeconds;
  return r.seconds > 0 && r.subscribers > 0
             ? 100.0 * cpu / r.seconds / static_cast<double>(r.subscribers)
             : 0.0;
}

// Ours against theirs, as CPU per client (stat), so that runs of other sizes compare too.
double Ratio(const PeerResult& a, const PeerResult& b) {
  const double y = PerClientPercent(b);
  return y > 0 ? PerClientPercent(a) / y : 0.0;
}

bool Report(const char* server, const PeerResult& r) {
  if (!r.error.empty()) {
    std::printf("  %-34s %6zu  failed: %s\n", server, r.subscribers, r.error.c_str());
    return false;
  }
  std::printf("  %-34s %6zu %8.3f %8.3f %10.4f %10.4f %8.1f %8.1f %6s", server, r.subscribers,
              r.cpuStatSeconds, r.cpuSchedSeconds, PerClientPercent(r), PerClientPercent(r, true),
              r.staleness.p50, r.staleness.p99, r.allReceived ? "yes" : "NO");
  if (r.bytesPerValue > 0) std::printf(" %8.1f", r.bytesPerValue);
  if (r.idleKilobytesPerClient != 0) std::printf(" %8.1f", r.idleKilobytesPerClient);
  std::printf("\n");
  return r.allReceived;
}

PeerResult LessPacing(PeerResult r) {
  r.cpuStatSeconds -= r.pacingSeconds;
  r.cpuSchedSeconds -= r.pacingSeconds;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], kServeArgument) == 0) {
    return ServeOstrel(std::stoul(argv[2]));
  }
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
      "peer comparison: %lld changes/s over %zu entries for %lld s, update interval %lld ms;\n"
      "server CPU while the stream runs (stat: utime+stime, sched: the threads' schedstat),\n"
      "per client in %% of a core; stale: how old a value is when it arrives (ms); bytes:\n"
      "written per value sent; idle: resident kB per client connected and subscribed\n",
      kRate, kEntries, static_cast<long long>(kLength.count()),
      static_cast<long long>(kUpdateInterval.count()));
  std::printf("  %-34s %6s %8s %8s %10s %10s %8s %8s %6s %8s %8s\n", "server", "subs", "stat s",
              "sched s", "stat %/cl", "sched %/cl", "stale 50", "stale 99", "all", "bytes",
              "idle kB");
  const PeerResult compact = RunOstrel(self, kSubscribers, true);
  const PeerResult json = RunOstrel(self, kSubscribers, false);
  const PeerResult coalesced = RunMosquitto(MOSQUITTO_EXECUTABLE, true, kSubscribers);
  const PeerResult relayed = RunMosquitto(MOSQUITTO_EXECUTABLE, false, kSubscribers);
  bool ok = Report("ostrel, compact (store and server)", compact);
  ok = Report("ostrel, compact, less stream pacing", LessPacing(compact)) && ok;
  ok = Report("ostrel, JSON", json) && ok;
  ok = Report("mosquitto, coalescing publisher", coalesced) && ok;
  ok = Report("mosquitto, every change", relayed) && ok;
  const PeerResult many = RunOstrel(self, kManySubscribers, true, true);
  const PeerResult manyMosquitto = RunMosquitto(MOSQUITTO_EXECUTABLE, true, kMostMqttSubscribers);
  ok = Report("ostrel, compact, one more stalled", many) && ok;
  ok = Report("ostrel, compact, less stream pacing", LessPacing(many)) && ok;
  // mosquitto falls behind at this size: its row shows how far, and fails nothing.
  Report("mosquitto, coalescing publisher", manyMosquitto);

  PrintSummary("server CPU per client, ostrel compact, 50 clients", PerClientPercent(compact),
               "% of a core");
  PrintSummary("server CPU per client, mosquitto coalescing, 50 clients",
               PerClientPercent(coalesced), "% of a core");
  std::printf("  ostrel / mosquitto coalescing: %.3f (stat); less the stream's pacing: %.3f\n",
              Ratio(compact, coalesced), Ratio(LessPacing(compact), coalesced));
  PrintSummary("server CPU ostrel / mosquitto coalescing, 50 clients (goal 0.05)",
               Ratio(compact, coalesced), "x");
  PrintSummary("server CPU ostrel less the stream's pacing / mosquitto coalescing",
               Ratio(LessPacing(compact), coalesced), "x");
  PrintSummary("server CPU ostrel / mosquitto every change, 50 clients", Ratio(compact, relayed),
               "x");
  PrintSummary("server CPU per client, compact / JSON, 50 clients", Ratio(compact, json), "x");
  PrintSummary("bytes written per value sent, compact", compact.bytesPerValue, "B");
  PrintSummary("bytes written per value sent, JSON", json.bytesPerValue, "B");
  PrintSummary("1000 clients: every client kept up, ostrel", many.allReceived ? 1 : 0, "yes=1");
  PrintSummary("1000 clients: staleness p99, ostrel (goal 100)", many.staleness.p99, "ms");
  PrintSummary("300 clients: staleness p99, mosquitto coalescing", manyMosquitto.staleness.p99,
               "ms");
  PrintSummary("300 clients: server CPU, mosquitto coalescing",
               100.0 * manyMosquitto.cpuStatSeconds / std::max(manyMosquitto.seconds, 1e-9),
               "% of a core");
  PrintSummary("1000 clients: server CPU, ostrel",
               100.0 * many.cpuStatSeconds / std::max(many.seconds, 1e-9), "% of a core");
  PrintSummary("server CPU per client at 1000 / at 50 clients, ostrel (goal 1)",
               Ratio(many, compact), "x");
  PrintSummary("resident memory per idle client, 1000 clients (goal 64)",
               many.idleKilobytesPerClient, "kB");
  return ok ? 0 : 1;
}
