// Ends the process while listeners are attached and notifications are still queued, on the
// default instance and on a created one that is never destroyed. The library shuts both down
// at exit; run under the sanitizers, a race, a use after free or a leak there fails this
// program's exit status.

#include <atomic>
#include <cstdio>

#include "ostrel/HandleFunctions.h"
#include "ostrel/Instance.h"

namespace {

// Trivially destructible, so still usable by a listener running during exit.
std::atomic<int> g_calls{0};

void Load(ostrel::Instance instance) {
  ostrel::Entry echo = instance.GetEntry("exit/echo");
  instance.AddListener(
      "exit",
      [echo](const ostrel::EntryNotification& n) mutable {
        ++g_calls;
        if (n.entry != echo.GetHandle()) echo.SetDouble(n.value->GetDouble());
      },
      ostrel::kNotifyLocal);
  ostrel::Entry source = instance.GetEntry("exit/source");
  for (int i = 0; i < 2000; ++i) source.SetDouble(i);
}

}  // namespace

int main() {
  const ostrel::InstanceHandle created = ostrel::CreateInstance();
  if (created == 0) {
    std::fputs("could not create an instance\n", stderr);
    return 1;
  }
  Load(ostrel::Instance::GetDefault());
  Load(ostrel::Instance{created});
  return 0;
}
