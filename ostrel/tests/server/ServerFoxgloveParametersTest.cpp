// A Foxglove client's setParameters over loopback, against a process whose write-back puts
// its own value back, as the simulation does with a count it cannot hold: the answer to a
// set with an id tells what the table holds once the process has heard the set, and a
// refused value comes back as the process's value, never as the client's.
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <thread>

#include "ServerFixture.h"
#include "ostrel/Entry.h"
#include "testkit/CaseNames.h"

namespace ostrel::testing {
namespace {
namespace json = boost::json;

using testkit::PrintTo;

constexpr const char* kCount = "sim/count";
constexpr double kHeld = 5.0;

struct SetCase {
  const char* name;
  std::string value;              // the JSON text of the parameter's value
  double answered;                // what the answer must say the table holds
  const char* refusal = nullptr;  // part of the status of a refused set
};

class FoxgloveSetParameters : public ServerFixture, public ::testing::WithParamInterface<SetCase> {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    const EntryHandle count = GetEntry(instance(), kCount);
    ASSERT_TRUE(SetEntryValue(count, Value::MakeDouble(kHeld)));
    // Whole counts from 0 to 1000 are taken (rounded down); anything else leaves the count
    // as it was. Either way the process publishes what it holds, after a while: the
    // answer must wait for it.
    AddEntryListener(
        count,
        [count, held = kHeld](const EntryNotification& n) mutable {
          std::this_thread::sleep_for(std::chrono::milliseconds{50});
          const double v = n.value->GetDouble();
          if (v >= 0.0 && v <= 1000.0) held = std::floor(v);
          SetEntryValue(count, Value::MakeDouble(held));
        },
        kNotifyRemote);
  }

  static std::string SetRequest(const std::string& value, const char* id) {
    std::string text = R"({"op":"setParameters",)";
    if (id != nullptr) text += R"("id":")" + std::string{id} + "\",";
    return text + R"("parameters":[{"name":")" + kCount + R"(","value":)" + value + "}]}";
  }

  static std::optional<double> CountIn(const json::object& values) {
    for (const auto& p : values.at("parameters").as_array()) {
      if (p.at("name") == kCount) return p.at("value").to_number<double>();
    }
    return std::nullopt;
  }
};

TEST_P(FoxgloveSetParameters, AnswersWithWhatTheTableHoldsOnceSettled) {
  const SetCase& c = GetParam();
  auto client = ConnectFoxglove();
  ASSERT_TRUE(client->Send(SetRequest(c.value, "s1")));
  if (c.refusal != nullptr) {
    const auto status = client->ReadOp("status");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->at("id").as_string(), std::string{"setParameters:"} + kCount);
    EXPECT_NE(std::string{status->at("message").as_string()}.find(c.refusal), std::string::npos)
        << json::serialize(*status);
  }
  const auto answer = client->ReadOp("parameterValues");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->at("id"), "s1");
  EXPECT_EQ(CountIn(*answer), c.answered) << json::serialize(*answer);
  EXPECT_EQ(GetEntryValue(FindEntry(instance(), kCount))->GetDouble(), c.answered);
}

TEST_P(FoxgloveSetParameters, WithoutAnIdOnlyARefusalIsAnsweredWithTheHeldValue) {
  const SetCase& c = GetParam();
  auto client = ConnectFoxglove();
  ASSERT_TRUE(client->Send(SetRequest(c.value, nullptr)));
  // A set with an id after it: its answer comes once everything before it was answered.
  ASSERT_TRUE(client->Send(R"({"op":"getParameters","id":"after","parameterNames":[]})"));
  const auto first = client->ReadOp("parameterValues");
  ASSERT_TRUE(first);
  if (c.refusal != nullptr) {
    EXPECT_FALSE(first->contains("id")) << json::serialize(*first);
    EXPECT_EQ(CountIn(*first), kHeld) << json::serialize(*first);
  } else {
    EXPECT_EQ(first->at("id"), "after") << json::serialize(*first);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FoxgloveSetParameters,
    ::testing::Values(SetCase{"TakenAsIs", "12", 12.0}, SetCase{"TakenRoundedDown", "7.9", 7.0},
                      SetCase{"KeptByTheProcess", "4294967296", kHeld},
                      SetCase{"BeyondTheLargestDouble", "1e400", kHeld,
                              "sim/count is not set: 1e400 is beyond the largest double"},
                      SetCase{"NearerZeroThanAnyDouble", "-1e-400", kHeld,
                              "sim/count is not set: -1e-400 is not zero"},
                      SetCase{"OfAnotherType", "true", kHeld, "holds a number, not a boolean"}),
    testkit::CaseName{});

}  // namespace
}  // namespace ostrel::testing
