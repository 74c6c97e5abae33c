/*
 * Parses a client's JSON text and picks a branch by its "op" string, which fills only the fields
 * of ClientMessage that belong to that op. The helpers check one field each and leave their
 * complaint in a shared error string, which the branch turns into a ClientProblem. The first bad
 * field ends the decoding, so FoxgloveSession acts on a whole request or on none of it. Whether
 * the named channels and parameters exist is left to the session; no state is kept between calls.
 */
#include "server/foxglove/ClientMessages.h"

#include <boost/json.hpp>

#include "wire/ExactJson.h"

namespace ostrel::detail::server::foxglove {
namespace json = boost::json;
namespace {

ClientProblem Problem(std::string message, StatusLevel level = StatusLevel::kError) {
  return ClientProblem{level, std::move(message)};
}

// The array field `key` of `obj`; null with `error` set when it is missing or no array.
const json::array* ArrayField(const json::object& obj, std::string_view key, std::string_view op,
                              std::string& error) {
  const json::value* v = obj.if_contains(key);
  // A missing field and one of another type get the same text, with the op in front: "unsubscribe:
  // field "subscriptionIds" must be an array".
  if (v == nullptr || !v->is_array()) {
    error = std::string{op} + ": field \"" + std::string{key} + "\" must be an array";
    return nullptr;
  }
  return &v->get_array();
}

// Reads an id from either integer kind, with the range checked before the cast: 4294967296 is
// refused, where a bare cast would wrap it to 0. Negative numbers and values held as a double are
// refused too.
std::optional<std::uint32_t> AsU32(const json::value* v) {
  if (v == nullptr) return std::nullopt;
  if (v->is_uint64() && v->get_uint64() <= UINT32_MAX) {
    return static_cast<std::uint32_t>(v->get_uint64());
  }
  if (v->is_int64() && v->get_int64() >= 0 && v->get_int64() <= INT64_C(4294967295)) {
    return static_cast<std::uint32_t>(v->get_int64());
  }
  return std::nullopt;
}

// Appends to `names`, so a failure part way leaves the earlier names there; the callers then drop
// the whole message. An empty array is accepted and leaves `names` empty, which the session takes
// as every parameter.
bool ReadNames(const json::object& obj, std::string_view op, std::vector<std::string>& names,
               std::string& error) {
  const json::array* list = ArrayField(obj, "parameterNames", op, error);
  if (list == nullptr) return false;
  for (const json::value& v : *list) {
    if (!v.is_string()) {
      error = std::string{op} + ": parameter names must be strings";
      return false;
    }
    names.emplace_back(v.get_string());
  }
  return true;
}

// An absent value stays kMissing, apart from an explicit null, which becomes kNull. Arrays and
// objects keep only their kind, not their contents.
GivenValue ReadValue(const json::value* v) {
  GivenValue out;
  if (v == nullptr) return out;
  switch (v->kind()) {
    case json::kind::int64:
      out.kind = GivenValue::Kind::kNumber;
      // Integers beyond 2^53 are rounded to a nearby double: 9007199254740993 becomes
      // 9007199254740992.
      out.number = static_cast<double>(v->get_int64());
      break;
    case json::kind::uint64:
      out.kind = GivenValue::Kind::kNumber;
      out.number = static_cast<double>(v->get_uint64());
      break;
    case json::kind::double_:
      out.kind = GivenValue::Kind::kNumber;
      out.number = v->get_double();
      break;
    case json::kind::bool_:
      out.kind = GivenValue::Kind::kBoolean;
      out.boolean = v->get_bool();
      break;
    case json::kind::string:
      out.kind = GivenValue::Kind::kString;
      out.text = v->get_string();
      break;
    case json::kind::array:
      out.kind = GivenValue::Kind::kArray;
      break;
    case json::kind::object:
      out.kind = GivenValue::Kind::kObject;
      break;
    case json::kind::null:
      out.kind = GivenValue::Kind::kNull;
      break;
  }
  return out;
}

// The optional request id: a string, or a number written as its decimal text.
bool ReadId(const json::object& obj, std::optional<std::string>& id, std::string_view op,
            std::string& error) {
  const json::value* v = obj.if_contains("id");
  // Absent and null both leave `id` empty, which for setParameters means that only refused values
  // are sent back.
  if (v == nullptr || v->is_null()) return true;
  if (v->is_string()) {
    id = std::string{v->get_string()};
  } else if (v->is_int64() || v->is_uint64()) {
    // The id 7 is kept as the text "7"; a fraction such as 7.5 falls through to the error.
    id = json::serialize(*v);
  } else {
    error = std::string{op} + ": field \"id\" must be a string";
    return false;
  }
  return true;
}

// The parameter's value at `index` of "parameters" when it is a number out of a double's
// range.
const wire::OutOfRangeNumber* OutOfRangeParameter(
    const std::vector<wire::OutOfRangeNumber>& numbers, std::size_t index) {
  for (const wire::OutOfRangeNumber& n : numbers) {
    // The whole pointer must match: for index 2 that is "/parameters/2/value", so a number nested
    // deeper inside the value does not count.
    if (n.pointer == "/parameters/" + std::to_string(index) + "/value") return &n;
  }
  return nullptr;
}

}  // namespace

// The strings are copied into the result, because `doc`, which holds the parsed text, ends with
// this call.
std::variant<ClientMessage, ClientProblem> DecodeClientMessage(std::string_view text) {
  json::value doc;
  std::string error;
  std::vector<wire::OutOfRangeNumber> outOfRange;
  // Numbers beyond a double's range are listed in `outOfRange` while the parse can still succeed;
  // only setParameters looks at the list.
  if (!wire::ParseJsonExact(text, doc, error, &outOfRange)) {
    return Problem("malformed JSON: " + error);
  }
  if (!doc.is_object()) return Problem("a message must be a JSON object");
  const json::object& obj = doc.get_object();
  const json::value* opValue = obj.if_contains("op");
  if (opValue == nullptr || !opValue->is_string()) {
    return Problem("a message needs a string field \"op\"");
  }
  const std::string op{opValue->get_string()};

  ClientMessage msg;
  if (op == "subscribe") {
    msg.op = ClientOp::kSubscribe;
    const json::array* list = ArrayField(obj, "subscriptions", op, error);
    if (list == nullptr) return Problem(error);
    for (const json::value& v : *list) {
      const json::object* s = v.if_object();
      // An element that is no object leaves both ids empty, so the one check below covers it as
      // well.
      const auto id = s != nullptr ? AsU32(s->if_contains("id")) : std::nullopt;
      const auto channel = s != nullptr ? AsU32(s->if_contains("channelId")) : std::nullopt;
      if (!id || !channel) {
        return Problem(
            "subscribe: each subscription needs an \"id\" and a \"channelId\", "
            "both whole numbers from 0 to 4294967295");
      }
      msg.subscriptions.push_back({*id, *channel});
    }
  } else if (op == "unsubscribe") {
    msg.op = ClientOp::kUnsubscribe;
    const json::array* list = ArrayField(obj, "subscriptionIds", op, error);
    if (list == nullptr) return Problem(error);
    for (const json::value& v : *list) {
      const auto id = AsU32(&v);
      if (!id) return Problem("unsubscribe: subscription ids must be whole numbers");
      msg.subscriptionIds.push_back(*id);
    }
  } else if (op == "getParameters") {
    msg.op = ClientOp::kGetParameters;
    if (!ReadNames(obj, op, msg.names, error) || !ReadId(obj, msg.id, op, error)) {
      return Problem(error);
    }
  } else if (op == "subscribeParameterUpdates" || op == "unsubscribeParameterUpdates") {
    msg.op = op == "subscribeParameterUpdates" ? ClientOp::kSubscribeParameterUpdates
                                               : ClientOp::kUnsubscribeParameterUpdates;
    if (!ReadNames(obj, op, msg.names, error)) return Problem(error);
  } else if (op == "setParameters") {
    msg.op = ClientOp::kSetParameters;
    if (!ReadId(obj, msg.id, op, error)) return Problem(error);
    const json::array* list = ArrayField(obj, "parameters", op, error);
    if (list == nullptr) return Problem(error);
    for (const json::value& v : *list) {
      const json::object* p = v.if_object();
      const json::value* name = p != nullptr ? p->if_contains("name") : nullptr;
      if (name == nullptr || !name->is_string()) {
        return Problem("setParameters: each parameter needs a string \"name\"");
      }
      ParameterSetting setting;
      setting.name = std::string{name->get_string()};
      setting.value = ReadValue(p->if_contains("value"));
      // Each earlier element has added exactly one setting or ended the call, so the size is this
      // element's index in the array. The kind set by ReadValue is replaced here, so that the
      // number is not taken for a usable one.
      if (const auto* beyond = OutOfRangeParameter(outOfRange, msg.settings.size())) {
        setting.value.kind = GivenValue::Kind::kOutOfRange;
        setting.value.text = wire::OutOfRangeReason(*beyond);
      }
      if (const json::value* type = p->if_contains("type"); type != nullptr && !type->is_null()) {
        // A hint that is no string is kept as its JSON text (5 becomes "5") instead of failing the
        // whole message.
        setting.type = type->is_string() ? std::string{type->get_string()} : json::serialize(*type);
      }
      msg.settings.push_back(std::move(setting));
    }
  } else {
    // An unknown op is answered as a warning, while the other problems here take Problem's
    // default, an error.
    return Problem("unsupported op \"" + op +
                       "\" (this server takes subscriptions and parameters; no clientPublish, "
                       "services, connection graph or assets)",
                   StatusLevel::kWarning);
  }
  return msg;
}

}  // namespace ostrel::detail::server::foxglove
