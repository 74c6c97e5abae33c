// The state a seek sets: the latest message of each channel at or before the time, found
// by reading back from it window by window, through a source the test owns.
#include "replay/SeekState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeMessageSource.h"
#include "testkit/CaseNames.h"

namespace ostrel::detail::replay {
namespace {

using testkit::PrintTo;

constexpr std::uint64_t kStart = 1'700'000'000'000'000'000;
constexpr std::uint64_t kMs = 1'000'000;
constexpr std::uint64_t kWindow = 100 * kMs;

std::uint64_t Ms(std::uint64_t ms) { return kStart + ms * kMs; }

// What a seek found, as "channel@ms:payload" in order.
std::string Found(const SeekResult& r) {
  std::string out;
  for (const RecordedMessage& m : r.latest) {
    if (!out.empty()) out += ' ';
    out += std::to_string(m.channel) + "@" + std::to_string((m.logTime - kStart) / kMs) + ":" +
           m.payload;
  }
  return out;
}

// Channel 1 publishes every 20 ms, channel 2 twice, channel 3 only at the start; channel 4
// has a message at the very time of another's; channel 9 none.
std::vector<RecordedMessage> Recording() {
  std::vector<RecordedMessage> messages;
  for (std::uint64_t t = 0; t <= 1000; t += 20) messages.push_back({1, Ms(t), std::to_string(t)});
  messages.push_back({2, Ms(300), "a"});
  messages.push_back({2, Ms(700), "b"});
  messages.push_back({3, Ms(0), "first"});
  messages.push_back({4, Ms(500), "x"});
  messages.push_back({4, Ms(500), "y"});
  return messages;
}

struct Case {
  const char* name;
  std::uint64_t atMs;
  std::vector<ChannelId> channels;
  const char* found;
  std::vector<ChannelId> without;
};

class Seeks : public ::testing::TestWithParam<Case> {};

TEST_P(Seeks, FindTheLatestMessageOfEachChannel) {
  const Case& c = GetParam();
  FakeMessageSource source{Recording()};
  const SeekResult r = LatestAt(source, c.channels, kStart, Ms(c.atMs), kWindow);
  EXPECT_EQ(Found(r), c.found);
  EXPECT_EQ(r.without, c.without);
  EXPECT_EQ(r.error, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    SeekState, Seeks,
    ::testing::Values(
        Case{"AtAMessagesOwnTimeIncludesIt", 700, {1, 2}, "1@700:700 2@700:b", {}},
        Case{"BetweenMessages", 719, {1, 2}, "1@700:700 2@700:b", {}},
        Case{"FarBackFindsTheFirstMessage", 999, {1, 2, 3}, "3@0:first 2@700:b 1@980:980", {}},
        Case{"BackwardToTheStart", 0, {1, 2, 3}, "1@0:0 3@0:first", {2}},
        // Of two messages at one time, the one recorded last is the state.
        Case{"TiesGoToTheLastRecorded", 500, {4}, "4@500:y", {}},
        Case{"AChannelWithoutMessages", 1000, {9, 1}, "1@1000:1000", {9}},
        Case{"TheSameChannelAskedTwice", 40, {1, 1}, "1@40:40", {}},
        Case{"NoChannels", 500, {}, "", {}}),
    testkit::CaseName{});

TEST(SeekState, ReadsBackInDoublingWindowsOnlyAsFarAsNeeded) {
  FakeMessageSource source{Recording()};
  // Channel 1 is found in the first window, channel 2 in the third; channel 3, only at
  // the start, is not asked for, so nothing earlier is read.
  const std::vector<ChannelId> busy{1, 2};
  const SeekResult r = LatestAt(source, busy, kStart, Ms(1000), kWindow);
  EXPECT_EQ(Found(r), "2@700:b 1@1000:1000");
  using W = std::pair<std::uint64_t, std::uint64_t>;
  EXPECT_EQ(
      source.windows,
      (std::vector<W>{{Ms(900) + 1, Ms(1000)}, {Ms(700) + 1, Ms(900)}, {Ms(300) + 1, Ms(700)}}));
}

TEST(SeekState, NeverReadsBeforeTheDataStart) {
  FakeMessageSource source{Recording()};
  const std::vector<ChannelId> none{9};
  const SeekResult r = LatestAt(source, none, kStart, Ms(250), kWindow);
  EXPECT_EQ(r.without, std::vector<ChannelId>{9});
  ASSERT_FALSE(source.windows.empty());
  EXPECT_EQ(source.windows.back().first, kStart);
  for (const auto& [from, through] : source.windows) EXPECT_GE(from, kStart);

  // A time before the data's start has no state at all, and reads nothing.
  FakeMessageSource early{Recording()};
  const SeekResult before = LatestAt(early, none, kStart, kStart - 1, kWindow);
  EXPECT_TRUE(before.latest.empty());
  EXPECT_TRUE(early.windows.empty());
}

TEST(SeekState, ASourceThatStopsEarlyKeepsWhatWasFoundAndSaysWhy) {
  FakeMessageSource source{Recording()};
  source.damagedFrom = Ms(650);
  const std::vector<ChannelId> channels{1, 2, 3};
  const SeekResult r = LatestAt(source, channels, kStart, Ms(1000), kWindow);
  // The first window (900..1000] reads nothing: the damage comes first in it.
  EXPECT_EQ(r.error, std::optional<std::string>{"damaged record at offset 4096"});
  EXPECT_TRUE(r.latest.empty());
  EXPECT_EQ(r.without, channels);

  // Damage past the target is never met.
  FakeMessageSource later{Recording()};
  later.damagedFrom = Ms(950);
  const SeekResult fine = LatestAt(later, channels, kStart, Ms(900), kWindow);
  EXPECT_EQ(fine.error, std::nullopt);
  EXPECT_EQ(Found(fine), "3@0:first 2@700:b 1@900:900");
}

// A source that hands over more than was asked, out of order: only the asked channels and
// window count, and the latest log time wins.
class CarelessSource : public MessageSource {
 public:
  Result<void, ReadStopped> Read(std::span<const ChannelId>, std::uint64_t from,
                                 std::uint64_t through, const Visitor& visit) override {
    visit(1, through, "late");
    visit(1, from, "early");
    visit(7, through, "not asked");
    visit(1, through + 1, "after the window");
    if (from > 0) visit(1, from - 1, "before the window");
    return {};
  }
};

TEST(SeekState, OnlyTheAskedChannelsAndWindowCount) {
  CarelessSource source;
  const std::vector<ChannelId> one{1};
  const SeekResult r = LatestAt(source, one, kStart, Ms(500), kWindow);
  ASSERT_EQ(r.latest.size(), 1u);
  EXPECT_EQ(r.latest[0], (RecordedMessage{1, Ms(500), "late"}));
}

}  // namespace
}  // namespace ostrel::detail::replay
