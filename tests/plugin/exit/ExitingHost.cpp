// A host without an orderly stop. It loads the plug-in by file through the HAL's loader, as
// korvane-sim does, keeps threads setting values of PWM 0, encoder 0 and DIO 1, a client
// writing over loopback and a thread writing and reading the table in-process, and then ends
// the process while they all still run: with exit(0) ("exit") or by returning from main
// ("return"). Nothing is stopped or cancelled first, so the calls go on while the plug-in's
// and the libraries' static objects are destroyed.
//
// Exit status 0 means the process ended cleanly; under the sanitizers any use of freed
// memory, race or leak at exit ends it otherwise. 2 means a bad argument or a failed load,
// 3 that nothing ran before the deadline.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <halsim/DIOData.h>
#include <halsim/EncoderData.h>
#include <halsim/Extensions.h>
#include <halsim/PWMData.h>
#include <ostrel/HandleFunctions.h>
#include <ostrel/Value.h>
#include <ostrel/client/Client.h>
#include "testkit/WaitUntil.h"

namespace {

using namespace std::chrono_literals;

// Trivially destructible, so that the threads still running at exit never touch a
// destroyed object of this program.
constinit std::atomic<uint64_t> g_sets{0};
constinit std::atomic<uint64_t> g_clientWrites{0};
// The port the plug-in's server took (OSTREL_PORT=0 in the tests' environment).
constinit std::atomic<uint16_t> g_port{0};

void SetPwmFields() {
  for (uint64_t i = 0;; ++i) {
    HALSIM_SetPWMSpeed(0, static_cast<double>(i % 200) / 100.0 - 1.0);
    HALSIM_SetPWMPosition(0, static_cast<double>(i % 100) / 100.0);
    g_sets.fetch_add(1, std::memory_order_relaxed);
  }
}

void SetOtherFields() {
  for (int32_t i = 0;; ++i) {
    HALSIM_SetPWMRawValue(0, i % 4096);
    HALSIM_SetEncoderCount(0, i);
    HALSIM_SetDIOValue(1, i & 1);
    g_sets.fetch_add(1, std::memory_order_relaxed);
  }
}

// Writes into the entries that carry a listener, so that write-backs keep arriving on the
// table library's notifier thread; reconnects whenever the connection is lost.
void WriteAsClient() {
  ostrel::client::Client client;
  for (int i = 0;; ++i) {
    if (!client.IsConnected() && !client.Connect("127.0.0.1", g_port.load(), 2s)) {
      std::this_thread::sleep_for(10ms);
      continue;
    }
    const bool countWritten = static_cast<bool>(
        client.Set("sim/Encoder/Encoder0/count", *ostrel::Value::MakeDouble(i), 2s));
    const bool levelWritten = static_cast<bool>(
        client.Set("sim/DIO/DIO1/value", *ostrel::Value::MakeBoolean(i % 2 == 0), 2s));
    if (countWritten && levelWritten) g_clientWrites.fetch_add(1, std::memory_order_relaxed);
  }
}

// Calls the table library directly, as the process's own code might during exit: a remote
// write that reaches a write-back listener, and a read of the tree.
void UseTheTable() {
  const ostrel::InstanceHandle instance = ostrel::GetDefaultInstance();
  const ostrel::EntryHandle count = ostrel::GetEntry(instance, "sim/Encoder/Encoder0/count");
  for (int i = 0;; ++i) {
    ostrel::ApplyRemoteValue(count, ostrel::Value::MakeDouble(i));
    ostrel::GetEntryInfo(instance, "sim/PWM/PWM0");
    g_sets.fetch_add(1, std::memory_order_relaxed);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool useExit = argc == 2 && std::strcmp(argv[1], "exit") == 0;
  const bool useReturn = argc == 2 && std::strcmp(argv[1], "return") == 0;
  if (!useExit && !useReturn) {
    std::fputs("usage: korvane_exiting_host exit|return\n", stderr);
    return 2;
  }
  char error[512] = {};
  if (HALSIM_LoadExtension(KORVANE_PLUGIN_PATH, error, sizeof error) != HALSIM_LOAD_OK) {
    std::fprintf(stderr, "%s\n", error);
    return 2;
  }
  const ostrel::ServerStatus server = ostrel::GetServerStatus(ostrel::GetDefaultInstance());
  if (!server.running) {
    std::fprintf(stderr, "korvane_exiting_host: the plug-in's server is not running: %s\n",
                 server.error.c_str());
    return 2;
  }
  g_port.store(static_cast<uint16_t>(server.port));
  // DIO 1 is an input, so that the client's level reaches the simulation.
  HALSIM_SetDIOIsInput(1, 1);

  std::thread{SetPwmFields}.detach();
  std::thread{SetOtherFields}.detach();
  std::thread{WriteAsClient}.detach();
  std::thread{UseTheTable}.detach();

  // Ends the process once every party has been at work for a while.
  const bool busy = testkit::WaitUntil(
      30s, [] { return g_sets.load() >= 2000 && g_clientWrites.load() >= 20; }, 1ms);
  if (!busy) {
    std::fprintf(stderr, "korvane_exiting_host: only %llu sets and %llu client writes in 30 s\n",
                 static_cast<unsigned long long>(g_sets.load()),
                 static_cast<unsigned long long>(g_clientWrites.load()));
    return 3;
  }
  if (useExit) std::exit(0);
  return 0;
}
