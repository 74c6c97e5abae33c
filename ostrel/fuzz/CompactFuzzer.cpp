// Feeds one binary message to both decoders of the compact encoding: the server's decoder of
// requests and the client's decoder of server messages (one for the whole run, as a
// connection's is, so that its table of entry ids grows from input to input).
//
// A request the server accepts, written again by the client's encoder, must decode to the
// same request (its value the same bits for a double, the same bytes for a string) and be
// no longer than the input (only a path's normalising, a longer varint than needed or a
// tag bit that says nothing can make the input longer). A refusal,
// encoded as the server sends it, must decode on the client's side to an error with the
// same code and id. Any failure aborts, which libFuzzer reports with the input.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "client/CompactProtocol.h"
#include "server/compact/CompactCodec.h"

namespace {
using namespace ostrel;
using namespace ostrel::detail::server;

[[noreturn]] void Fail(std::string_view what, std::string_view bytes) {
  std::fprintf(stderr, "compact fuzzer: %.*s (%zu bytes)\n", static_cast<int>(what.size()),
               what.data(), bytes.size());
  std::abort();
}

bool SameValue(const Value& a, const Value& b) {
  if (a.type() != b.type()) return false;
  if (a.IsDouble()) {
    return std::bit_cast<std::uint64_t>(a.GetDouble()) ==
           std::bit_cast<std::uint64_t>(b.GetDouble());
  }
  if (a.IsBoolean()) return a.GetBoolean() == b.GetBoolean();
  return a.GetString() == b.GetString();
}

// The request as the client library writes it.
std::string ClientWrites(const Request& req) {
  namespace c = ostrel::client::detail;
  const std::uint64_t id = std::stoull(req.id);
  switch (req.op) {
    case Op::kSubscribe:
      return c::EncodeCompactSubscribe(id, req.prefix);
    case Op::kUnsubscribe:
      return c::EncodeCompactUnsubscribe(id, req.prefix);
    case Op::kSet:
      return c::EncodeCompactSet(id, req.path, *req.value, req.persistent);
    case Op::kGet:
      return c::EncodeCompactGet(id, req.path);
    case Op::kPersist:
      return c::EncodeCompactPersist(id, req.path, req.persistent.value_or(false));
    case Op::kPing:
      break;
  }
  return c::EncodeCompactPing(id);
}

ostrel::client::detail::CompactDecoder g_client;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes{reinterpret_cast<const char*>(data), size};

  // The client's side: anything the server might send is decoded or refused, never more.
  (void)g_client.Decode(bytes);

  // The server's side.
  auto decoded = compact::DecodeRequest(bytes);
  if (auto* refusal = std::get_if<RequestError>(&decoded)) {
    if (refusal->message.empty() || refusal->message.find('\n') != std::string::npos) {
      Fail("a refusal's message is not one line", bytes);
    }
    ostrel::client::detail::CompactDecoder fresh;
    auto reply = fresh.Decode(compact::EncodeError(*refusal));
    // Ids past a signed 64-bit number, which the client library never sends, are the
    // client's to refuse.
    const bool clientsId =
        refusal->id.empty() || std::stoull(refusal->id) <= static_cast<std::uint64_t>(INT64_MAX);
    if (!clientsId) {
      if (reply) Fail("an error's id beyond the client's ids was taken", bytes);
      return 0;
    }
    if (!reply || reply->kind != ostrel::client::detail::ServerMessage::Kind::kError) {
      Fail("an error reply does not decode as one", bytes);
    }
    if (reply->errorCode != ErrorCodeName(refusal->code)) Fail("an error's code changed", bytes);
    const std::string id = reply->id ? std::to_string(*reply->id) : std::string{};
    if (id != refusal->id) Fail("an error's id changed", bytes);
    return 0;
  }
  const Request& req = std::get<Request>(decoded);
  if (req.id.empty()) Fail("an accepted request without an id", bytes);
  const std::string again = ClientWrites(req);
  auto twice = compact::DecodeRequest(again);
  const Request* back = std::get_if<Request>(&twice);
  if (back == nullptr) Fail("a request written again is refused", bytes);
  if (back->op != req.op || back->id != req.id || back->prefix != req.prefix ||
      back->path != req.path || back->persistent != req.persistent) {
    Fail("a request written again decodes otherwise", bytes);
  }
  if ((req.value == nullptr) != (back->value == nullptr) ||
      (req.value && !SameValue(*req.value, *back->value))) {
    Fail("a set's value written again is another value", bytes);
  }
  if (again.size() > bytes.size()) Fail("a request written again is longer", bytes);
  return 0;
}
