// The clients an open-file limit leaves room for, and the line that says when it is fewer
// than asked.
#include "server/FileLimit.h"

#include <gtest/gtest.h>

#include <optional>

namespace ostrel::detail::server {
namespace {

TEST(RoomForClients, IsEveryClientWhenTheFilesSufficeElseWhatFitsAndOneLine) {
  struct Case {
    std::size_t maxClients;
    std::optional<std::size_t> openFiles;
    std::size_t room;
    bool shortfall;
  };
  for (const Case& c : {
           Case{1024, std::nullopt, 1024, false},  // no limit at all
           Case{1024, 2112, 1024, false},          // exactly enough: two each and the reserve
           Case{1024, 2111, 1023, true},
           Case{1024, 1024, 480, true},  // the usual soft limit when the hard one is 1024
           Case{64, 192, 64, false},
           Case{10, 64, 1, true},  // no room at all still takes one client
           Case{10, 0, 1, true},
       }) {
    const ClientRoom room = RoomForClients(c.maxClients, c.openFiles);
    EXPECT_EQ(room.maxClients, c.room) << c.maxClients << " clients, " << c.openFiles.value_or(0);
    EXPECT_EQ(!room.shortfall.empty(), c.shortfall) << room.shortfall;
  }
  EXPECT_EQ(RoomForClients(1024, 1024).shortfall,
            "room for only 480 of the 1024 clients allowed: this process may open 1024 files and "
            "they need 2112; clients beyond that are refused (raise the limit with ulimit -n "
            "2112, or lower OSTREL_MAX_CLIENTS)");
}

}  // namespace
}  // namespace ostrel::detail::server
