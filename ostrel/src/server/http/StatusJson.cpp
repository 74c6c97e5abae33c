/*
 * Writes the status body as one JSON object by appending to a single string, member by member in a
 * fixed order. EncodeStatus writes the server's own figures, then an object for each client, and
 * hands the same string to AppendPersistence for the last member. Text from the arguments goes
 * through AppendString, counts through std::to_string. Nothing is kept between calls.
 */
#include "server/http/StatusJson.h"

#include <time.h>

#include <chrono>
#include <cstdio>

#include "wire/ProtocolLimits.h"
#include "wire/ValueJson.h"

namespace ostrel::detail::server {
using wire::AppendDouble;
using wire::AppendString;
using wire::kProtocolVersion;

namespace {

// "2024-06-11T14:22:33.250Z": UTC, to the millisecond.
std::string UtcText(std::chrono::system_clock::time_point when) {
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
  // For the time in the example above, 1718115753250 ms gives 1718115753 whole seconds here, and
  // the remainder 250 is printed after the dot.
  const time_t seconds = static_cast<time_t>(millis / 1000);
  tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  // tm counts years from 1900 and months from 0, so 124 and 5 print as 2024 and 06.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(millis % 1000));
  return text;
}

// Starts with a comma, so it must follow another member of an open object. The key is written in
// either case, with null for a server without a file.
void AppendPersistence(std::string& out, const std::optional<PersistenceStatus>& persistence) {
  out += ",\"persistence\":";
  if (!persistence) {
    out += "null";
    return;
  }
  out += "{\"file\":";
  AppendString(out, persistence->file);
  out += persistence->enabled ? ",\"enabled\":true" : ",\"enabled\":false";
  out += ",\"entries\":" + std::to_string(persistence->entries);
  out += ",\"last_save\":";
  if (persistence->lastSave) {
    AppendString(out, UtcText(*persistence->lastSave));
  } else {
    out += "null";
  }
  out += ",\"saves\":" + std::to_string(persistence->saves);
  out += ",\"last_error\":";
  AppendString(out, persistence->lastError);
  out += '}';
}

}  // namespace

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
    out += ",\"bytes\":" + std::to_string(c.bytes);
    out += ",\"pending\":" + std::to_string(c.pending);
    // The state is the last member, so both texts also close the client's object.
    out += c.closing ? ",\"state\":\"closing\"}" : ",\"state\":\"open\"}";
  }
  out += ']';
  AppendPersistence(out, status.persistence);
  out += '}';
  return out;
}

}  // namespace ostrel::detail::server
