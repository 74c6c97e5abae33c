// Start-up as the host performs it: loading the plug-in announces itself in two lines,
// injects the nine providers in their fixed order and fills the whole tree; a second call
// of the entry point changes nothing.

#include <dlfcn.h>

#include <algorithm>
#include <string>
#include <vector>

#include <halsim/Extensions.h>
#include <halsim/PWMData.h>

#include "KorvanePlugin.h"
#include <gtest/gtest.h>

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
  const std::vector<std::string> order = {"PWM", "dPWM",    "DIO",   "AI",     "AO",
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
