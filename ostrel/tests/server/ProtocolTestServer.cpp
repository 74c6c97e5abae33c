// A table server for clients written elsewhere: starts on an ephemeral loopback port (its
// options from the environment, as a program's four-argument start takes them), prints the
// port on standard output, and runs until its standard input ends, or with
// --until-killed until it is killed.
//
// Its tree: demo/in (double, writable: a client's write sets demo/out to twice the value),
// demo/out (double), demo/flag (boolean), demo/name (string).
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

#include "ostrel/Entry.h"
#include "ostrel/HandleFunctions.h"

int main(int argc, char** argv) {
  using namespace ostrel;
  const InstanceHandle instance = CreateInstance();
  Entry in{GetEntry(instance, "demo/in")};
  Entry out{GetEntry(instance, "demo/out")};
  in.SetDouble(0.0);
  out.SetDouble(0.0);
  Entry{GetEntry(instance, "demo/flag")}.SetBoolean(false);
  Entry{GetEntry(instance, "demo/name")}.SetString("korvane");
  in.AddListener(
      [out](const EntryNotification& n) mutable {
        if (n.value && n.value->IsDouble()) out.SetDouble(2.0 * n.value->GetDouble());
      },
      kNotifyRemote);

  StartServer(instance, "", "", 0);
  const ServerStatus status = GetServerStatus(instance);
  if (!status.running) {
    std::fprintf(stderr, "protocol test server: %s\n", status.error.c_str());
    return 1;
  }
  std::cout << status.port << std::endl;

  if (argc == 2 && std::string_view{argv[1]} == "--until-killed") {
    for (;;) std::this_thread::sleep_for(std::chrono::hours{1});
  }
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  DestroyInstance(instance);
  return 0;
}
