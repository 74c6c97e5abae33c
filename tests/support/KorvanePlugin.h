#pragma once

// Loads the built Korvane plug-in by file through the HAL simulation host's loader, as the
// host program does.

#include <string>

#include <gtest/gtest.h>
#include <halsim/Extensions.h>

namespace testsupport {

/// Loads the plug-in once per process; later calls do nothing.
inline void LoadKorvanePlugin() {
  char error[512] = {};
  ASSERT_EQ(HALSIM_LoadExtension(KORVANE_PLUGIN_PATH, error, sizeof error), HALSIM_LOAD_OK)
      << error;
}

/// Loads the plug-in before the first test of a binary runs (not when tests are only listed).
class KorvanePluginEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { LoadKorvanePlugin(); }
};

}  // namespace testsupport
