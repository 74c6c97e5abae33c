// A table server replaying a recording, for clients written elsewhere: opens FILE with
// ostrel::Replay, starts the server on an ephemeral loopback port, prints the port on
// standard output, and runs until its standard input ends.
//
// ostrel_replay_test_server [--paused] [--loop] FILE
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "ostrel/HandleFunctions.h"
#include "ostrel/Replay.h"

int main(int argc, char** argv) {
  using namespace ostrel;
  ReplayOptions options;
  std::string file;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg{argv[i]};
    if (arg == "--paused") {
      options.paused = true;
    } else if (arg == "--loop") {
      options.loop = true;
    } else {
      file = arg;
    }
  }
  if (file.empty()) {
    std::fprintf(stderr, "usage: ostrel_replay_test_server [--paused] [--loop] FILE\n");
    return 2;
  }
  const InstanceHandle instance = CreateInstance();
  auto opened = Replay::Open(instance, file, options);
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().message.c_str());
    return 1;
  }
  auto& replay = **opened;
  for (const std::string& note : replay.Notes()) std::fprintf(stderr, "%s\n", note.c_str());

  StartServer(instance, "", "", 0);
  const ServerStatus status = GetServerStatus(instance);
  if (!status.running) {
    std::fprintf(stderr, "replay test server: %s\n", status.error.c_str());
    return 1;
  }
  replay.Start();
  std::cout << status.port << std::endl;

  std::string line;
  while (std::getline(std::cin, line)) {
  }
  StopServer(instance);
  opened->reset();
  DestroyInstance(instance);
  return 0;
}
