// The replay into an instance on the recording make_fixture.mjs writes with @mcap/core's
// McapWriter: after a seek to each of the fixture's times, the instance holds the state the
// script expects there, entry by entry. REPLAY_FIXTURE_DIR names the folder it wrote.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <boost/json/value.hpp>

#include "FakeDriverClock.h"
#include "ostrel/HandleFunctions.h"
#include "replay/ReplayDriver.h"
#include "wire/ExactJson.h"
#include "wire/ValueJson.h"

namespace ostrel {
namespace {

namespace json = boost::json;

TEST(ReplayFixtureDriver, EachSeekSetsTheStateTheWriterRecorded) {
  const char* dir = std::getenv("REPLAY_FIXTURE_DIR");
  ASSERT_NE(dir, nullptr) << "REPLAY_FIXTURE_DIR is not set: run this test through ctest";
  std::ifstream file{std::string{dir} + "/replay-fixture.expected.json"};
  std::stringstream text;
  text << file.rdbuf();
  json::value expected;
  std::string error;
  ASSERT_TRUE(detail::wire::ParseJsonExact(text.str(), expected, error)) << error;

  const InstanceHandle instance = CreateInstance();
  {
    auto opened =
        ReplayDriver::Open(instance, std::string{dir} + "/replay-fixture.mcap", {.paused = true},
                           std::make_shared<detail::replay::testing::FakeDriverClock>());
    ASSERT_TRUE(opened) << opened.error().message;
    ReplayDriver& driver = **opened;
    // The protobuf channel is listed once and skipped.
    ASSERT_EQ(driver.Notes().size(), 1u);
    EXPECT_NE(driver.Notes()[0].find("/camera/image"), std::string::npos);

    const std::uint64_t start = std::stoull(std::string{expected.at("dataStart").as_string()});
    for (const json::value& at : expected.at("times").as_array()) {
      const std::uint64_t time = std::stoull(std::string{at.at("time").as_string()});
      const double seconds = static_cast<double>(time - start) / 1e9;
      SCOPED_TRACE("seek to " + std::to_string(seconds) + " s");
      driver.Seek(seconds);
      for (const auto& entry : at.at("entries").as_object()) {
        const std::string path{entry.key()};
        const OSTREL_Type type =
            TypeFromName(std::string_view{entry.value().at("type").as_string()});
        const auto want = detail::wire::ValueFromJson(type, entry.value().at("value"));
        ASSERT_TRUE(want) << path;
        const auto held = GetEntryValue(FindEntry(instance, path));
        ASSERT_TRUE(held) << path;
        EXPECT_EQ(*held, *want) << path;
      }
    }
  }
  DestroyInstance(instance);
}

}  // namespace
}  // namespace ostrel
