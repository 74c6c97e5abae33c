// Start-up as the host performs it: loading the plug-in announces itself in two lines,
// injects the nine providers in their fixed order and fills the whole tree; a second call
// of the entry point changes nothing.

#include <dlfcn.h>

#include <algorithm>
#include <string>
#include <vector>

#include <halsim/AnalogInData.h>
#include <halsim/DIOData.h>
#include <halsim/EncoderData.h>
#include <halsim/Extensions.h>
#include <halsim/PWMData.h>

#include <gtest/gtest.h>
#include "KorvanePlugin.h"

#include "Publications.h"

namespace {

// The n-th name of a path ("sim/PWM/PWM3/speed", 1 → "PWM").
std::string NameAt(const std::string& path, std::size_t n) {
  std::size_t begin = 0;
  for (std::size_t i = 0; i < n; ++i) begin = path.find('/', begin) + 1;
  return path.substr(begin, path.find('/', begin) - begin);
}

// The distinct values of `names`, in order of first appearance.
std::vector<std::string> FirstAppearances(const std::vector<std::string>& names) {
  std::vector<std::string> order;
  for (const auto& name : names) {
    if (std::find(order.begin(), order.end(), name) == order.end()) order.push_back(name);
  }
  return order;
}

}  // namespace

TEST(Startup, AnnouncesItselfAndFillsTheTreeProviderByProviderInOrder) {
  testsupport::PublicationRecorder recorder;
  ::testing::internal::CaptureStdout();
  testsupport::LoadKorvanePlugin();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Ostrel Korvane Simulator Initializing.\nOstrel Korvane Simulator Initialized!\n");

  const auto paths = recorder.TakePaths();
  std::vector<std::string> devices;
  std::vector<std::string> pwmChannels;
  for (const auto& path : paths) {
    devices.push_back(NameAt(path, 1));
    if (devices.back() == "PWM") pwmChannels.push_back(NameAt(path, 2));
  }
  // Each provider finishes before the next begins, so device names never interleave.
  const std::vector<std::string> order = {"PWM",           "dPWM",    "DIO",   "AI",     "AO",
                                          "DriverStation", "Encoder", "Relay", "RoboRIO"};
  EXPECT_EQ(FirstAppearances(devices), order);
  EXPECT_TRUE(std::is_sorted(devices.begin(), devices.end(), [&](auto& a, auto& b) {
    return std::find(order.begin(), order.end(), a) < std::find(order.begin(), order.end(), b);
  }));
  std::vector<std::string> expectedChannels;
  for (int i = 0; i < 20; ++i) expectedChannels.push_back("PWM" + std::to_string(i));
  EXPECT_EQ(FirstAppearances(pwmChannels), expectedChannels);
}

TEST(Startup, SecondCallOfTheEntryPointChangesNothing) {
  testsupport::LoadKorvanePlugin();
  void* plugin = dlopen(KORVANE_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(plugin, nullptr) << dlerror();
  auto init = reinterpret_cast<HALSIM_ExtensionInitFunc>(dlsym(plugin, "HALSIM_InitExtension"));
  ASSERT_NE(init, nullptr) << dlerror();

  testsupport::PublicationRecorder recorder;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(init(), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(recorder.TakePaths().empty());

  // Still one registration per channel: one change, one publication of six entries.
  HALSIM_SetPWMSpeed(0, HALSIM_GetPWMSpeed(0) + 0.5);
  EXPECT_EQ(recorder.TakePaths().size(), 6U);
  dlclose(plugin);  // drops only the reference taken above
}

TEST(Startup, ClientValuesOfAnotherTypeWrittenBeforeStartUpGiveWayToThePublication) {
  // The server listens before the providers publish: a client may write first.
  HALSIM_SetDIOIsInput(0, 1);
  HALSIM_SetDIOValue(0, 1);
  HALSIM_SetEncoderCount(0, 12);
  HALSIM_SetAnalogInVoltage(0, 2.5);
  const struct {
    const char* path;
    std::shared_ptr<ostrel::Value> early;
    std::shared_ptr<ostrel::Value> published;
  } cases[] = {
      {"sim/DIO/DIO0/value", ostrel::Value::MakeDouble(0), ostrel::Value::MakeBoolean(true)},
      {"sim/Encoder/Encoder0/count", ostrel::Value::MakeBoolean(false),
       ostrel::Value::MakeDouble(12)},
      {"sim/AI/AI0/voltage", ostrel::Value::MakeString("3.3"), ostrel::Value::MakeDouble(2.5)},
  };
  const auto instance = ostrel::GetDefaultInstance();
  for (const auto& c : cases) {
    ASSERT_TRUE(ostrel::ApplyRemoteValue(ostrel::GetEntry(instance, c.path), c.early)) << c.path;
  }
  testsupport::LoadKorvanePlugin();
  for (const auto& c : cases) {
    const auto value = testsupport::ValueAt(c.path);
    ASSERT_TRUE(value) << c.path;
    EXPECT_EQ(*value, *c.published) << c.path;
  }
  // The entries are the simulation's now: a client's write of their type reaches it.
  ASSERT_TRUE(testsupport::WriteAsClient("sim/DIO/DIO0/value", ostrel::Value::MakeBoolean(false)));
  EXPECT_EQ(HALSIM_GetDIOValue(0), 0);
  ASSERT_TRUE(
      testsupport::WriteAsClient("sim/Encoder/Encoder0/count", ostrel::Value::MakeDouble(40)));
  EXPECT_EQ(HALSIM_GetEncoderCount(0), 40);
}
