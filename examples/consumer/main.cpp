// Mirrors one simulated digital input into a table served on a free loopback port, then
// reads it, and an entry of its own, back over the network with the client.
// Prints one line per step; exits 0 when every step worked, 1 otherwise.

#include <chrono>
#include <cstdio>
#include <string>

#include "halsim/DIOData.h"
#include "ostrel/Instance.h"
#include "ostrel/client/Client.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 10s;

// A HAL change callback: copies the DIO line level into the table entry given as param.
void MirrorDio(const char* name, void* param, const HAL_Value* value) {
  if (std::string{name} == "Value" && value->type == HAL_BOOLEAN) {
    static_cast<ostrel::Entry*>(param)->SetBoolean(value->data.v_boolean != 0);
  }
}

bool Check(bool ok, const char* step, const std::string& detail = {}) {
  std::printf("%s: %s%s%s\n", step, ok ? "ok" : "FAILED", detail.empty() ? "" : ": ",
              detail.c_str());
  return ok;
}

int Run(ostrel::Instance& instance) {
  // Port 0: the server takes any free port, and reports it in its status.
  instance.StartServer("", "127.0.0.1", 0);
  const ostrel::ServerStatus status = ostrel::GetServerStatus(instance.GetHandle());
  if (!Check(status.running, "start the server", status.error)) return 1;

  ostrel::Entry line = instance.GetEntry("example/DIO0/value");
  HALSIM_RegisterDIOAllCallbacks(0, MirrorDio, &line, true);
  HALSIM_SetDIOValue(0, true);
  HALSIM_CancelDIOAllCallbacks(0, MirrorDio, &line);

  ostrel::client::Client client;
  auto hello = client.Connect("127.0.0.1", static_cast<std::uint16_t>(status.port), kWait);
  if (!Check(hello.ok(), "connect", hello ? hello->server : hello.error().message)) return 1;

  auto set = client.Set("example/greeting", *ostrel::Value::MakeString("hello"), kWait);
  if (!Check(set.ok(), "set example/greeting", set ? "" : set.error().message)) return 1;
  auto greeting = client.Get("example/greeting", kWait);
  if (!Check(
          greeting.ok() && greeting->value->IsString() && greeting->value->GetString() == "hello",
          "read example/greeting back", greeting ? "" : greeting.error().message)) {
    return 1;
  }
  auto mirrored = client.Get("example/DIO0/value", kWait);
  if (!Check(mirrored.ok() && mirrored->value->IsBoolean() && mirrored->value->GetBoolean(),
             "read the mirrored DIO line", mirrored ? "" : mirrored.error().message)) {
    return 1;
  }
  client.Close();
  return 0;
}

}  // namespace

int main() {
  ostrel::Instance instance{ostrel::CreateInstance()};
  const int result = Run(instance);
  ostrel::DestroyInstance(instance.GetHandle());
  return result;
}
