/*
 * Collects the parts of the status and has EncodeStatus write them. Name, rate and clients come
 * from the server state, entry count and persistence from the instance it serves.
 */
#include "server/http/StatusReport.h"

#include "ostrel/HandleFunctions.h"
#include "server/ServerState.h"
#include "server/http/StatusJson.h"
#include "serverlink/PersistentEntries.h"

namespace ostrel::detail::server {

std::string StatusReport(const ServerState& state) {
  StatusInfo info;
  info.server = state.Settings().serverName;
  info.updateRate = state.Rate().Seconds();
  info.entries = GetEntryCount(state.Settings().instance);
  info.clients = state.Sessions().Statuses();
  info.persistence = GetPersistenceStatus(state.Settings().instance);
  return EncodeStatus(info);
}

}  // namespace ostrel::detail::server
