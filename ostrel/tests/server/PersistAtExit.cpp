// Starts the default instance's server with the persistence file FILE, marks one entry
// persistent and returns from main: the library's own shutdown at process exit makes the
// last save.
//   ostrel_persist_at_exit FILE
#include <cstdio>

#include "ostrel/Entry.h"
#include "ostrel/HandleFunctions.h"
#include "ostrel/ServerOptions.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: ostrel_persist_at_exit FILE\n", stderr);
    return 2;
  }
  ostrel::ServerOptions options;
  options.port = 0;
  options.persistFilename = argv[1];
  const ostrel::InstanceHandle instance = ostrel::GetDefaultInstance();
  ostrel::StartServer(instance, options);
  if (!ostrel::GetServerStatus(instance).running) return 1;
  ostrel::Entry entry{ostrel::GetEntry(instance, "kept/at exit")};
  entry.SetDouble(42);
  entry.SetPersistent();
  return 0;
}
