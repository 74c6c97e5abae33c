// How the store starts, reconfigures and stops its network server, seen through a fake.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "FakeNetworkServer.h"
#include "InstanceFixture.h"
#include "ostrel/HandleFunctions.h"
#include "ostrel/Instance.h"
#include "serverlink/PersistentEntries.h"

namespace ostrel {
namespace {

using Events = std::vector<std::string>;

// The fake server's record of events and its failure switches are shared by all the tests, so they
// are reset before each one, ahead of the instance that will use them.
class ServerControlTest : public testing::InstanceFixture {
 protected:
  void SetUp() override {
    testing::ResetFakeServer();
    InstanceFixture::SetUp();
  }
};

// Both sides are checked: what the server was given, and what the status reports back. The file is
// opened as a separate step after the start, and 0.1 is the rate in force when none has been set.
TEST_F(ServerControlTest, StartHandsTheConfigurationToTheServer) {
  StartServer(handle(), "robot.ini", "127.0.0.1", 5810);
  EXPECT_EQ(testing::FakeServerEvents(),
            (Events{"start 127.0.0.1:5810 rate=0.1 persist=robot.ini", "open robot.ini"}));
  const ServerStatus status = GetServerStatus(handle());
  EXPECT_TRUE(status.running);
  EXPECT_EQ(status.address, "127.0.0.1");
  EXPECT_EQ(status.port, 5810u);
  EXPECT_EQ(status.clients, 3u);
  EXPECT_EQ(status.updateRate, 0.1);
  EXPECT_EQ(status.error, "");
}

TEST_F(ServerControlTest, NullAddressIsTheLoopbackAddress) {
  // The expected address holds only while this environment variable is unset, so the test stops
  // here if the surroundings define it.
  ASSERT_EQ(std::getenv("OSTREL_LISTEN_ADDRESS"), nullptr);
  instance().StartServer("", nullptr, 0);
  EXPECT_EQ(testing::FakeServerEvents(), (Events{"start 127.0.0.1:0 rate=0.1 persist="}));
}

// A failed start is reported twice: on stderr with the "ostrel: " prefix and a newline, and as
// bare text in the status, where it stays until a start succeeds.
TEST_F(ServerControlTest, FailedStartIsOneLineAndTheInstanceKeepsWorking) {
  {
    // The lock is held only for this write and released at the end of the block, before
    // StartServer runs the fake.
    std::lock_guard lock{testing::FakeServer().mutex};
    testing::FakeServer().failNextStart = "cannot listen on 127.0.0.1:1735: address in use";
  }
  ::testing::internal::CaptureStderr();
  StartServer(handle(), "", "127.0.0.1", 1735);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "ostrel: cannot listen on 127.0.0.1:1735: address in use\n");
  ServerStatus status = GetServerStatus(handle());
  EXPECT_FALSE(status.running);
  EXPECT_EQ(status.error, "cannot listen on 127.0.0.1:1735: address in use");
  EXPECT_TRUE(instance().GetEntry("still/works").SetDouble(1));

  // A later successful start clears the error.
  StartServer(handle(), "", "127.0.0.1", 1736);
  // The failure was set for one start only, so this one on another port succeeds, and the status
  // is read again to see the error gone.
  status = GetServerStatus(handle());
  EXPECT_TRUE(status.running);
  EXPECT_EQ(status.error, "");
}

// An exception from the server's start must not reach the caller of StartServer. It is caught, its
// text goes into one line on stderr, and no server is left running.
TEST_F(ServerControlTest, ThrowingStartIsReportedNotPropagated) {
  {
    std::lock_guard lock{testing::FakeServer().mutex};
    testing::FakeServer().throwNextStart = true;
  }
  ::testing::internal::CaptureStderr();
  EXPECT_NO_THROW(StartServer(handle(), "", "127.0.0.1", 1735));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "ostrel: server failed to start: fake server exploded\n");
  EXPECT_FALSE(GetServerStatus(handle()).running);
}

// The old server is stopped before the new one starts, so a restart may use the same port again
// without finding it taken.
TEST_F(ServerControlTest, SecondStartReplacesTheRunningServer) {
  StartServer(handle(), "", "127.0.0.1", 1000);
  StartServer(handle(), "", "127.0.0.1", 2000);
  EXPECT_EQ(testing::FakeServerEvents(),
            (Events{"start 127.0.0.1:1000 rate=0.1 persist=", "stop 1000",
                    "start 127.0.0.1:2000 rate=0.1 persist="}));
  EXPECT_EQ(GetServerStatus(handle()).port, 2000u);
}

// Without a server the rate is only stored, and it reaches the server as part of the next start:
// rate=0.05 appears there with no rate event of its own. With one running, a new rate is passed on
// at once.
TEST_F(ServerControlTest, UpdateRateIsKeptWithoutServerAndForwardedToOne) {
  EXPECT_EQ(GetServerStatus(handle()).updateRate, 0.1);
  SetUpdateRate(handle(), 0.05);
  EXPECT_EQ(GetServerStatus(handle()).updateRate, 0.05);
  StartServer(handle(), "", "127.0.0.1", 1000);
  SetUpdateRate(handle(), 0.25);
  EXPECT_EQ(testing::FakeServerEvents(),
            (Events{"start 127.0.0.1:1000 rate=0.05 persist=", "rate 0.25"}));
  EXPECT_EQ(GetServerStatus(handle()).updateRate, 0.25);
}

TEST_F(ServerControlTest, NonsenseUpdateRateIsRefusedWithOneLine) {
  SetUpdateRate(handle(), 0.2);
  // NaN and infinity need cases of their own: NaN compares false with everything, so a test for
  // "not above zero" written as rate <= 0 would let it through, and infinity is above zero.
  for (const double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(bad);
    ::testing::internal::CaptureStderr();
    SetUpdateRate(handle(), bad);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // rfind with position 0 can match only at the start, so this checks the beginning of the line
    // and leaves the rest of the wording free.
    EXPECT_EQ(err.rfind("ostrel: update rate must be a positive number of seconds", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    // The refused rate leaves the 0.2 set before the loop in force; it does not fall back to the
    // default.
    EXPECT_EQ(GetServerStatus(handle()).updateRate, 0.2);
  }
}

// The stops before the start and after the first stop leave no event, so the server is stopped
// exactly once.
TEST_F(ServerControlTest, StopServerStopsItAndIsHarmlessWithoutOne) {
  StopServer(handle());
  StartServer(handle(), "", "127.0.0.1", 1000);
  StopServer(handle());
  StopServer(handle());
  EXPECT_EQ(testing::FakeServerEvents(),
            (Events{"start 127.0.0.1:1000 rate=0.1 persist=", "stop 1000"}));
  EXPECT_FALSE(GetServerStatus(handle()).running);
}

// Shutdown is final for the server too: the later start is refused before the fake is reached, so
// the events end with the stop.
TEST_F(ServerControlTest, ShutdownStopsTheServerAndRefusesAnother) {
  StartServer(handle(), "", "127.0.0.1", 1000);
  Shutdown(handle());
  ::testing::internal::CaptureStderr();
  StartServer(handle(), "", "127.0.0.1", 1001);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "ostrel: server not started: the instance has been shut down\n");
  EXPECT_EQ(testing::FakeServerEvents(),
            (Events{"start 127.0.0.1:1000 rate=0.1 persist=", "stop 1000"}));
  EXPECT_FALSE(GetServerStatus(handle()).running);
}

TEST_F(ServerControlTest, DestroyingTheInstanceStopsItsServer) {
  // A separate instance, because the fixture destroys its own in TearDown and the events have to
  // be read after the destruction.
  const InstanceHandle own = CreateInstance();
  StartServer(own, "", "127.0.0.1", 1000);
  DestroyInstance(own);
  EXPECT_EQ(testing::FakeServerEvents(),
            (Events{"start 127.0.0.1:1000 rate=0.1 persist=", "stop 1000"}));
}

// The file is opened once the port is bound and before clients are accepted, and stopped
// (its last save) once the server has stopped, so that the last clients' changes are in it.
TEST_F(ServerControlTest, PersistenceRunsInsideTheServersLife) {
  StartServer(handle(), "a.ini", "127.0.0.1", 1000);
  // Replacing the server also replaces the file: a.ini has been stopped before the second server
  // starts, so the two files are never open together.
  StartServer(handle(), "b.ini", "127.0.0.1", 2000);
  StopServer(handle());
  EXPECT_EQ(testing::FakeServerEvents(),
            (Events{"start 127.0.0.1:1000 rate=0.1 persist=a.ini", "open a.ini", "stop 1000",
                    "persistence stop a.ini", "start 127.0.0.1:2000 rate=0.1 persist=b.ini",
                    "open b.ini", "stop 2000", "persistence stop b.ini"}));
}

// A failed bind must not touch the file. The fake records no event for the failed start either, so
// the list is empty, and there is no persistence status.
TEST_F(ServerControlTest, AServerThatCannotListenOpensNoFile) {
  {
    std::lock_guard lock{testing::FakeServer().mutex};
    testing::FakeServer().failNextStart = "cannot listen on 127.0.0.1:1735: address in use";
  }
  ::testing::internal::CaptureStderr();
  // The error line is captured only to keep it out of the test output; its text is checked in the
  // failed start test above.
  StartServer(handle(), "robot.ini", "127.0.0.1", 1735);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::FakeServerEvents(), Events{});
  EXPECT_FALSE(detail::GetPersistenceStatus(handle()).has_value());
}

// Shutdown follows the same order as StopServer: first the server, then the persistence.
TEST_F(ServerControlTest, ShutdownStopsThePersistenceAfterTheServer) {
  StartServer(handle(), "robot.ini", "127.0.0.1", 1000);
  Shutdown(handle());
  EXPECT_EQ(testing::FakeServerEvents(),
            (Events{"start 127.0.0.1:1000 rate=0.1 persist=robot.ini", "open robot.ini",
                    "stop 1000", "persistence stop robot.ini"}));
}

// The status is an optional that holds a value only while a persistence file is in use. A running
// server is not enough: the first start names no file and leaves it empty.
TEST_F(ServerControlTest, PersistenceStatusIsThereWhileItRuns) {
  EXPECT_FALSE(detail::GetPersistenceStatus(handle()).has_value());
  StartServer(handle(), "", "127.0.0.1", 1000);
  EXPECT_FALSE(detail::GetPersistenceStatus(handle()).has_value()) << "no file, no persistence";
  StartServer(handle(), "robot.ini", "127.0.0.1", 1000);
  const auto status = detail::GetPersistenceStatus(handle());
  // An ASSERT, since the next line reads through the optional, which must not be empty.
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->file, "robot.ini");
  StopServer(handle());
  EXPECT_FALSE(detail::GetPersistenceStatus(handle()).has_value());
}

}  // namespace
}  // namespace ostrel
