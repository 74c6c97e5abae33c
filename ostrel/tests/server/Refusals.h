#pragma once

// A table of requests the server must refuse, each with the error code and a part of the
// message it answers with, checked one after another over one connection.

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>

#include "TestClient.h"

namespace ostrel::testing {

struct Refusal {
  const char* name;
  const char* request;
  const char* code;
  const char* messageHas;
};

inline void ExpectRefusals(WsClient& client, std::span<const Refusal> refusals) {
  std::int64_t id = 0;
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    const auto reply = client.Call(r.request, ++id);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->at("op"), "error");
    EXPECT_EQ(reply->at("code"), r.code);
    EXPECT_NE(std::string{reply->at("message").as_string()}.find(r.messageHas), std::string::npos)
        << reply->at("message");
  }
}

}  // namespace ostrel::testing
