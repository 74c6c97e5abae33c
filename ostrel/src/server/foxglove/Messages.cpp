/*
 * Builds the outgoing messages by appending straight to strings: fixed keys are literals, and
 * variable text goes through AppendString, which also supplies the quotes. Long channel and
 * parameter lists are split by size, where an empty current string means that no message is open.
 * A parameter encoded once by EncodeParameter can be passed to AddEncoded of several builders, and
 * a frame from EncodeMessageData can be given a new time by StampMessageData.
 */
#include "server/foxglove/Messages.h"

#include <cmath>

#include "wire/ValueJson.h"

namespace ostrel::detail::server::foxglove {

using wire::AppendString;
using wire::AppendValue;

std::string EncodeServerInfo(const ServerInfo& info) {
  std::string out = R"({"op":"serverInfo","name":)";
  AppendString(out, info.name);
  out += R"(,"capabilities":["parameters","parametersSubscribe"],"metadata":{"protocolVersion":)";
  // Both metadata numbers are turned into text first, so that they go out as JSON strings.
  AppendString(out, std::to_string(info.protocolVersion));
  out += R"(,"updateRate":)";
  std::string rate;
  wire::AppendDoubleText(rate, info.updateRate, wire::IntegralForm::kPlain);
  AppendString(out, rate);
  out += R"(},"sessionId":)";
  AppendString(out, info.sessionId);
  out += '}';
  return out;
}

std::vector<std::string> EncodeAdvertise(const std::vector<const Channel*>& channels) {
  std::vector<std::string> messages;
  std::string current;
  // Does nothing when no message is open, so an empty channel list gives no messages. The clear
  // after the move matters: a moved-from string has no guaranteed content, and the loop tests for
  // empty.
  const auto close = [&] {
    if (current.empty()) return;
    current += "]}";
    messages.push_back(std::move(current));
    current.clear();
  };
  for (const Channel* c : channels) {
    if (current.empty()) {
      current = R"({"op":"advertise","channels":[)";
    } else {
      current += ',';
    }
    current += R"({"id":)" + std::to_string(c->id) + R"(,"topic":)";
    AppendString(current, c->topic);
    current += R"(,"encoding":"json","schemaName":)";
    AppendString(current, c->schemaName);
    current += R"(,"schema":)";
    AppendString(current, c->schema);
    current += R"(,"schemaEncoding":"jsonschema"})";
    // Tested after a whole channel, so none is cut in two and a message can exceed kSplitBytes by
    // part of its last channel.
    if (current.size() >= kSplitBytes) close();
  }
  close();
  return messages;
}

std::string EncodeUnadvertise(const std::vector<std::uint32_t>& channelIds) {
  std::string out = R"({"op":"unadvertise","channelIds":[)";
  for (std::size_t i = 0; i < channelIds.size(); ++i) {
    if (i != 0) out += ',';
    out += std::to_string(channelIds[i]);
  }
  out += "]}";
  return out;
}

std::string EncodeStatus(StatusLevel level, std::string_view message,
                         std::optional<std::string_view> id) {
  std::string out =
      R"({"op":"status","level":)" + std::to_string(static_cast<int>(level)) + R"(,"message":)";
  AppendString(out, message);
  if (id) {
    out += R"(,"id":)";
    AppendString(out, *id);
  }
  out += '}';
  return out;
}

std::string EncodeRemoveStatus(std::string_view id) {
  std::string out = R"({"op":"removeStatus","statusIds":[)";
  AppendString(out, id);
  out += "]}";
  return out;
}

std::string EncodeMessageData(std::uint32_t subscriptionId, std::uint64_t timestampNs,
                              std::string_view payload) {
  std::string out;
  // 13 header bytes: 1 opcode, 4 id, 8 timestamp. Id 258 is written as 02 01 00 00.
  out.reserve(13 + payload.size());
  out.push_back('\x01');
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((subscriptionId >> (8 * i)) & 0xFF));
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((timestampNs >> (8 * i)) & 0xFF));
  out.append(payload);
  return out;
}

// The timestamp starts at byte 5, after the opcode and the id. The frame must already hold the 13
// header bytes, as the writes are not bounds-checked.
void StampMessageData(std::string& frame, std::uint64_t timestampNs) {
  for (std::size_t i = 0; i < 8; ++i) {
    frame[5 + i] = static_cast<char>((timestampNs >> (8 * i)) & 0xFF);
  }
}

void AppendParameter(std::string& out, std::string_view name, const Value& value) {
  out += R"({"name":)";
  AppendString(out, name);
  out += R"(,"value":)";
  AppendValue(out, value);
  if (value.IsDouble() && std::isfinite(value.GetDouble())) out += R"(,"type":"float64")";
  out += '}';
}

std::string EncodeParameter(std::string_view name, const Value& value) {
  std::string out;
  AppendParameter(out, name, value);
  return out;
}

void ParameterValuesBuilder::Add(std::string_view name, const Value& value) {
  Open();
  AppendParameter(m_current, name, value);
  if (m_current.size() >= kSplitBytes) Close();
}

// The text is inserted as it is, so it must be one complete JSON object.
void ParameterValuesBuilder::AddEncoded(std::string_view parameter) {
  Open();
  m_current += parameter;
  if (m_current.size() >= kSplitBytes) Close();
}

void ParameterValuesBuilder::Open() {
  if (m_current.empty()) {
    m_current = R"({"op":"parameterValues","parameters":[)";
  } else {
    m_current += ',';
  }
}

// Needs an open message. The id is written here, so every split part carries it.
void ParameterValuesBuilder::Close() {
  m_current += ']';
  if (m_id) {
    m_current += R"(,"id":)";
    AppendString(m_current, *m_id);
  }
  m_current += '}';
  m_done.push_back(std::move(m_current));
  m_current.clear();
}

// If the last addition has just closed a message, m_done is not empty and no extra empty answer
// follows. Without an id, nothing added gives no messages. The result is moved out, so this is the
// last call on a builder.
std::vector<std::string> ParameterValuesBuilder::Finish() {
  if (!m_current.empty()) {
    Close();
  } else if (m_done.empty() && m_id) {
    m_current = R"({"op":"parameterValues","parameters":[)";
    Close();
  }
  return std::move(m_done);
}

}  // namespace ostrel::detail::server::foxglove
