// The plug-in tests share one loaded plug-in per process, as a host has.
#include <gtest/gtest.h>

#include "KorvanePlugin.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new testsupport::KorvanePluginEnvironment);
  return RUN_ALL_TESTS();
}
