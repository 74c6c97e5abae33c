#pragma once

// What every JSON session of one server shares: each entry's update member, encoded once
// per value for every client it goes to. Made with the server's listener; I/O thread only.

#include "server/fanout/FragmentCache.h"
#include "server/json/Protocol.h"

namespace ostrel::detail::server {

struct JsonShared {
  FragmentCache fragments{EncodeEntryStart};
};

}  // namespace ostrel::detail::server
