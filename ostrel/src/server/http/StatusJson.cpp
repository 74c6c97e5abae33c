#include "server/http/StatusJson.h"

#include "wire/ProtocolLimits.h"
#include "wire/ValueJson.h"

namespace ostrel::detail::server {
using wire::AppendDouble;
using wire::AppendString;
using wire::kProtocolVersion;

std::string EncodeStatus(const StatusInfo& status) {
  std::string out = "{\"server\":";
  AppendString(out, status.server);
  out += ",\"protocol\":" + std::to_string(kProtocolVersion);
  out += ",\"update_rate\":";
  AppendDouble(out, status.updateRate);
  out += ",\"entries\":" + std::to_string(status.entries);
  out += ",\"clients\":[";
  bool first = true;
  for (const ClientStatus& c : status.clients) {
    if (!first) out += ',';
    first = false;
    out += "{\"id\":" + std::to_string(c.id) + ",\"peer\":";
    AppendString(out, c.peer);
    out += ",\"protocol\":";
    AppendString(out, c.protocol);
    out += ",\"subscriptions\":[";
    for (std::size_t i = 0; i < c.subscriptions.size(); ++i) {
      if (i != 0) out += ',';
      AppendString(out, c.subscriptions[i]);
    }
    out += "],\"sent\":" + std::to_string(c.sent);
    out += ",\"coalesced\":" + std::to_string(c.coalesced);
    out += ",\"pending\":" + std::to_string(c.pending);
    out += c.closing ? ",\"state\":\"closing\"}" : ",\"state\":\"open\"}";
  }
  out += "]}";
  return out;
}

}  // namespace ostrel::detail::server
