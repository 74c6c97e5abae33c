// The options the four-argument start uses: the caller's address first, the environment
// only where the caller left a choice open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/ServerOptions.h"
#include "testkit/CaseNames.h"

namespace ostrel {
namespace {

using testkit::PrintTo;

// The two optionals tell an unset variable (nullopt) from one set to an empty string, and the
// table expects the same defaults from both.
struct EnvironmentCase {
  const char* name;
  const char* address;  // as passed to StartServer
  std::optional<std::string> listenEnv;
  std::optional<std::string> webRootEnv;
  std::string expectAddress;
  std::string expectWebRoot;
};

// The environment belongs to the whole process, so it is cleaned in TearDown, which also runs
// after a failed check.
class OptionsFromEnvironment : public ::testing::TestWithParam<EnvironmentCase> {
 protected:
  void TearDown() override {
    ::unsetenv("OSTREL_LISTEN_ADDRESS");
    ::unsetenv("OSTREL_WEB_ROOT");
  }
};

// Both variables are cleared first because the shell that runs the tests may have set them.
TEST_P(OptionsFromEnvironment, TakeTheEnvironmentOnlyWhereTheCallerLeftItOpen) {
  const EnvironmentCase& c = GetParam();
  ::unsetenv("OSTREL_LISTEN_ADDRESS");
  ::unsetenv("OSTREL_WEB_ROOT");
  if (c.listenEnv) ::setenv("OSTREL_LISTEN_ADDRESS", c.listenEnv->c_str(), 1);
  if (c.webRootEnv) ::setenv("OSTREL_WEB_ROOT", c.webRootEnv->c_str(), 1);
  // The file name and port have no variable in this table and must come through unchanged, and the
  // update rate must stay without a value.
  const ServerOptions options = ServerOptionsFromEnvironment("robot.ini", c.address, 5810);
  EXPECT_EQ(options.listenAddress, c.expectAddress);
  EXPECT_EQ(options.webRoot.string(), c.expectWebRoot);
  EXPECT_EQ(options.port, 5810u);
  EXPECT_EQ(options.persistFilename, "robot.ini");
  EXPECT_FALSE(options.updateRate);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OptionsFromEnvironment,
    ::testing::Values(
        EnvironmentCase{"NothingSetIsLoopback", nullptr, {}, {}, "127.0.0.1", ""},
        EnvironmentCase{"EmptyAddressTakesTheEnvironment", "", "0.0.0.0", {}, "0.0.0.0", ""},
        EnvironmentCase{"GivenAddressWins", "10.0.0.2", "0.0.0.0", {}, "10.0.0.2", ""},
        EnvironmentCase{"EmptyEnvironmentIsUnset", nullptr, "", "", "127.0.0.1", ""},
        EnvironmentCase{
            "WebRootFromTheEnvironment", "127.0.0.1", {}, "/srv/web", "127.0.0.1", "/srv/web"}),
    testkit::CaseName{});

// A plain TEST does not run the TearDown of the fixture with the same name, so it unsets its
// variable itself.
TEST(OptionsFromEnvironment, FoxgloveOriginsAreTheVariablesListUnsetMeansTheDesktopApps) {
  struct Case {
    const char* value;  // null: unset
    std::vector<std::string> origins;
  };
  for (const Case& c : {
           // Unset and empty differ here: unset gives the default origin, empty gives none at all.
           // The last row is split at its commas into four items: the spaces around the first are
           // trimmed, the empty third is dropped, and the slash at the end of the first stays.
           Case{nullptr, {"file://"}},
           Case{"", {}},
           Case{" https://app.foxglove.dev/ ,http://localhost:8080,,null",
                {"https://app.foxglove.dev/", "http://localhost:8080", "null"}},
       }) {
    if (c.value != nullptr) {
      ::setenv("OSTREL_FOXGLOVE_ORIGINS", c.value, 1);
    } else {
      ::unsetenv("OSTREL_FOXGLOVE_ORIGINS");
    }
    EXPECT_EQ(ServerOptionsFromEnvironment("", nullptr, 0).foxgloveOrigins, c.origins)
        << (c.value != nullptr ? c.value : "unset");
  }
  ::unsetenv("OSTREL_FOXGLOVE_ORIGINS");
}

// Zero is refused for the total but is a valid count per peer. Text is taken whole or not at all,
// so 12x does not become 12, and a number too large for the type falls back to the default instead
// of wrapping.
TEST(OptionsFromEnvironment, ClientLimitsAreCountsElseTheDefaultsStayWithOneLine) {
  struct Case {
    const char* name;
    const char* value;  // null: unset
    std::size_t expected;
    bool warned;
  };
  // Expected values come from a default ServerLimits, so changing a default does not break the
  // table.
  const ServerLimits defaults;
  for (const Case& c : {
           Case{"OSTREL_MAX_CLIENTS", nullptr, defaults.maxClients, false},
           Case{"OSTREL_MAX_CLIENTS", "5000", 5000, false},
           Case{"OSTREL_MAX_CLIENTS", "0", defaults.maxClients, true},
           Case{"OSTREL_MAX_CLIENTS", "-3", defaults.maxClients, true},
           Case{"OSTREL_MAX_CLIENTS", "12x", defaults.maxClients, true},
           Case{"OSTREL_MAX_CLIENTS", "99999999999999999999999", defaults.maxClients, true},
           Case{"OSTREL_MAX_CLIENTS_PER_PEER", nullptr, defaults.maxClientsPerPeer, false},
           Case{"OSTREL_MAX_CLIENTS_PER_PEER", "0", 0, false},
           Case{"OSTREL_MAX_CLIENTS_PER_PEER", "8", 8, false},
           Case{"OSTREL_MAX_CLIENTS_PER_PEER", "many", defaults.maxClientsPerPeer, true},
       }) {
    // Held as a string because comparing the raw pointer with a literal below would compare
    // addresses, not text.
    const std::string name = c.name;
    if (c.value != nullptr) {
      ::setenv(c.name, c.value, 1);
    } else {
      ::unsetenv(c.name);
    }
    ::testing::internal::CaptureStderr();
    const ServerLimits limits = ServerOptionsFromEnvironment("", nullptr, 0).limits;
    const std::string errors = ::testing::internal::GetCapturedStderr();
    ::unsetenv(c.name);
    const std::size_t got =
        name == "OSTREL_MAX_CLIENTS" ? limits.maxClients : limits.maxClientsPerPeer;
    const std::string row = name + "=" + (c.value != nullptr ? c.value : "(unset)");
    EXPECT_EQ(got, c.expected) << row;
    // Position 0 means the line starts with the variable's name. A silent row has no text to find,
    // and the newline count of 0 then confirms it.
    EXPECT_EQ(errors.find("ostrel: " + name + "='") == 0, c.warned) << row << ": " << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), c.warned ? 1 : 0) << row;
  }
}

}  // namespace
}  // namespace ostrel
