// The protocol's words and the two functions that write a message with them, at both ends.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "wire/Vocabulary.h"

namespace ostrel::detail::wire {
namespace {

TEST(WireVocabulary, AFieldFollowsACommaUnlessItIsTheObjectsFirst) {
  // The rows cover an empty object, a finished value, a nested object just opened and a closed
  // array. The third shows that the innermost open object decides: after {"a":{ no comma is due,
  // although the outer object already has a field.
  const struct {
    std::string before;
    std::string after;
  } cases[] = {
      {"{", R"({"path":)"},
      {R"({"op":"get")", R"({"op":"get","path":)"},
      {R"({"a":{)", R"({"a":{"path":)"},
      {R"({"a":[1])", R"({"a":[1],"path":)"},
  };
  for (const auto& c : cases) {
    std::string out = c.before;
    AppendField(out, kFieldPath);
    EXPECT_EQ(out, c.after) << c.before;
  }
}

TEST(WireVocabulary, AMessageStartsWithItsOp) {
  std::string out;
  StartMessage(out, kOpPing);
  // StartMessage leaves the object open after "op", so this field gets a comma; the value and the
  // closing brace are the caller's to add.
  AppendField(out, kFieldId);
  out += "7}";
  EXPECT_EQ(out, R"({"op":"ping","id":7})");
}

TEST(WireVocabulary, EveryErrorCodeHasANameOfItsOwnAsTheProtocolSpellsIt) {
  // Names are spelled out as literals, so changing one on the wire fails here. A new code is
  // checked only once it has a row.
  const struct {
    ErrorCode code;
    std::string_view name;
  } cases[] = {
      {ErrorCode::kBadJson, "bad_json"},
      {ErrorCode::kBadMessage, "bad_message"},
      {ErrorCode::kUnknownOp, "unknown_op"},
      {ErrorCode::kBadValue, "bad_value"},
      {ErrorCode::kUnknownType, "unknown_type"},
      {ErrorCode::kTypeMismatch, "type_mismatch"},
      {ErrorCode::kUnknownPath, "unknown_path"},
      {ErrorCode::kPersistenceOff, "persistence_off"},
      {ErrorCode::kBadPath, "bad_path"},
      {ErrorCode::kTooManyEntries, "too_many_entries"},
      {ErrorCode::kTooManySubscriptions, "too_many_subscriptions"},
      {ErrorCode::kReadOnly, "read_only"},
  };
  std::set<std::string_view> seen;
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorCodeName(c.code), c.name);
    // Insertion fails on a repeated name, which catches two rows that expect the same spelling and
    // so both pass the comparison above.
    EXPECT_TRUE(seen.insert(ErrorCodeName(c.code)).second) << c.name << " twice";
  }
}

}  // namespace
}  // namespace ostrel::detail::wire
