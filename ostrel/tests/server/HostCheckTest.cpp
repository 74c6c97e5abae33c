// Which Host and Origin headers name the server, for the listen addresses a user may pick.
#include <gtest/gtest.h>

#include "server/HostCheck.h"

namespace ostrel::detail::server {
namespace {

// Runs a table of Host headers against a policy for port 1735 with the extra name robot-pc. A
// header that cannot be parsed is kMalformed, and one that parses but names something else is
// kForeign. Names match regardless of case and as a whole, so localhost.evil.example does not pass
// for localhost. A missing port is accepted, but a wrong one is not: localhost:1736 is foreign.
TEST(HostCheck, HostHeadersByListenAddress) {
  struct Case {
    const char* listen;
    const char* host;
    HostVerdict verdict;
  };
  for (const Case& c : {
           Case{"127.0.0.1", "localhost:1735", HostVerdict::kAccepted},
           Case{"127.0.0.1", "LOCALHOST", HostVerdict::kAccepted},
           Case{"127.0.0.1", "127.0.0.1:1735", HostVerdict::kAccepted},
           Case{"127.0.0.1", "[::1]:1735", HostVerdict::kAccepted},
           Case{"127.0.0.1", "robot-pc:1735", HostVerdict::kAccepted},
           Case{"127.0.0.1", "Robot-PC", HostVerdict::kAccepted},
           Case{"127.0.0.1", "localhost:1736", HostVerdict::kForeign},
           Case{"127.0.0.1", "192.168.1.20:1735", HostVerdict::kForeign},
           Case{"127.0.0.1", "evil.example", HostVerdict::kForeign},
           Case{"127.0.0.1", "localhost.evil.example", HostVerdict::kForeign},
           Case{"192.168.1.20", "192.168.1.20:1735", HostVerdict::kAccepted},
           Case{"192.168.1.20", "192.168.1.21:1735", HostVerdict::kForeign},
           // Listening everywhere, any address literal is the server; names still are not.
           Case{"0.0.0.0", "10.0.0.7:1735", HostVerdict::kAccepted},
           Case{"0.0.0.0", "[fe80::1]:1735", HostVerdict::kAccepted},
           Case{"0.0.0.0", "rebind.evil.example:1735", HostVerdict::kForeign},
           Case{"127.0.0.1", "", HostVerdict::kMalformed},
           Case{"127.0.0.1", ":1735", HostVerdict::kMalformed},
           Case{"127.0.0.1", "localhost:", HostVerdict::kMalformed},
           Case{"127.0.0.1", "localhost:17a5", HostVerdict::kMalformed},
           Case{"127.0.0.1", "[::1", HostVerdict::kMalformed},
           Case{"127.0.0.1", "user@localhost", HostVerdict::kMalformed},
       }) {
    const HostPolicy policy{1735, c.listen, "robot-pc"};
    EXPECT_EQ(CheckHost(policy, c.host, true), c.verdict) << c.listen << " / " << c.host;
  }
  // The table has the empty header with the last argument true; with false it is malformed too.
  EXPECT_EQ(CheckHost(HostPolicy{1735, "127.0.0.1", ""}, "", false), HostVerdict::kMalformed);
}

TEST(HostCheck, OriginMustBeTheServersOwn) {
  const HostPolicy policy{1735, "0.0.0.0", "robot-pc"};
  struct Case {
    const char* origin;
    const char* host;
    bool own;
  };
  for (const Case& c : {
           Case{"http://localhost:1735", "localhost:1735", true},
           Case{"http://127.0.0.1:1735", "10.0.0.7:1735", true},
           Case{"http://[::1]:1735", "localhost:1735", true},
           Case{"http://10.0.0.7:1735", "10.0.0.7:1735", true},
           Case{"http://robot-pc:1735", "robot-pc:1735", true},
           Case{"http://10.0.0.8:1735", "10.0.0.7:1735", false},
           Case{"http://evil.example:1735", "evil.example:1735", false},
           Case{"https://localhost:1735", "localhost:1735", false},
           Case{"http://localhost", "localhost:1735", false},
           Case{"null", "localhost:1735", false},
       }) {
    EXPECT_EQ(IsOwnOrigin(policy, c.origin, c.host), c.own) << c.origin << " / " << c.host;
  }
}

}  // namespace
}  // namespace ostrel::detail::server
