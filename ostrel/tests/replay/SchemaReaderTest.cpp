// Channel schemas read as the tree's typed fields, and every form the tree cannot hold
// refused with a reason that names the field.
#include "replay/SchemaReader.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "FieldTreeText.h"
#include "testkit/CaseNames.h"

namespace ostrel::detail::replay {
namespace {

using testkit::PrintTo;

// One schema text and what reading it must give. The expected text has two meanings and the row
// does not say which: ReadSchema's own result picks between field tree and reason. A schema that
// wrongly starts to be read is still caught, because its field text cannot equal a refusal
// sentence.
struct Case {
  const char* name;
  const char* schema;
  // The fields as FieldTreeText writes them, or the reason for refusing the schema.
  const char* expected;
};

// Holds no state of its own. It ties the one test body below to both tables of rows, the schemas
// that are read and those that are refused.
class ReadsSchema : public ::testing::TestWithParam<Case> {};

TEST_P(ReadsSchema, AsFieldsOrWithAReason) {
  const Case& c = GetParam();
  SCOPED_TRACE(c.schema);
  const auto read = ReadSchema(c.schema);
  if (read) {
    // Field order here need not follow the schema: "n", "b", "s" come back as b, n, s. Both
    // "number" and "integer" print as double.
    EXPECT_EQ(FieldTreeText(*read), c.expected);
  } else {
    // The whole reason is compared, not a part of it, so rewording a message in the reader means
    // changing the rows below too.
    EXPECT_EQ(read.error().reason, c.expected);
  }
}

// A key's trailing '/' survives in the text only where the schema wrote it. The table "alliance"
// prints bare, while "joystick/" keeps its slash and so stays apart from the number "joystick"
// beside it.
INSTANTIATE_TEST_SUITE_P(
    Supported, ReadsSchema,
    ::testing::Values(
        Case{"NoProperties", R"({"type":"object","properties":{}})", ""},
        Case{"OneNumber", R"({"type":"object","properties":{"speed":{"type":"number"}}})",
             "speed:double"},
        Case{"IntegerBooleanAndString",
             R"({"type":"object","properties":{"n":{"type":"integer"},"b":{"type":"boolean"},
             "s":{"type":"string","description":"writable: setParameters s"}}})",
             "b:boolean,n:double,s:string"},
        // Nested tables, and a table beside an entry of its name (its key ends in '/').
        Case{"NestedTablesBesideAnEntry",
             R"({"type":"object","properties":{"joystick":{"type":"number"},
             "joystick/":{"type":"object","properties":{"axis0":{"type":"number"}}},
             "alliance":{"type":"object","properties":{"deep":{"type":"object",
             "properties":{"x":{"type":"string"}}}}}}})",
             "alliance{deep{x:string}},joystick:double,joystick/{axis0:double}"},
        // Keywords the tree has no use for are ignored.
        Case{"UnusedKeywordsIgnored",
             R"({"$schema":"x","title":"t","type":"object","required":["a"],
             "properties":{"a":{"type":"number","minimum":0}}})",
             "a:double"}),
    testkit::CaseName{});

// Several rows pin which check decides. An array is refused with or without "items", and an empty
// "anyOf" refuses a field even though it has a valid type. "a" and "a/" clash only when both are
// tables; a plain entry beside a table is accepted above. In the deep row the key "u/" adds no
// second slash, so the path reads "t/u/v".
INSTANTIATE_TEST_SUITE_P(
    Unsupported, ReadsSchema,
    ::testing::Values(
        Case{"InvalidJson", R"({"type":"object")", "the schema is not valid JSON: incomplete JSON"},
        Case{"RootIsAnArray", R"([])",
             R"(the schema's root is not {"type":"object"} with properties)"},
        Case{"RootOfTypeArray", R"({"type":"array","items":{"type":"number"}})",
             R"(the schema's root is not {"type":"object"} with properties)"},
        Case{"RootWithoutProperties", R"({"type":"object"})",
             R"(the schema's root is not {"type":"object"} with properties)"},
        Case{"NullField", R"({"type":"object","properties":{"a":{"type":"null"}}})",
             R"(field "a" has type "null"; the tree holds number, boolean and string)"},
        Case{"ArrayField",
             R"({"type":"object","properties":{"a":{"type":"array","items":{"type":"number"}}}})",
             R"(field "a" is an array; the tree has no arrays)"},
        Case{"ArrayFieldWithoutItems", R"({"type":"object","properties":{"a":{"type":"array"}}})",
             R"(field "a" is an array; the tree has no arrays)"},
        Case{"ListOfTypes", R"({"type":"object","properties":{"a":{"type":["number","string"]}}})",
             R"(field "a" has a list of types; the tree holds one type a field)"},
        Case{"OneOf", R"({"type":"object","properties":{"a":{"oneOf":[{"const":1},{"const":2}]}}})",
             R"(field "a" uses oneOf, which the tree cannot hold)"},
        Case{"AnyOf", R"({"type":"object","properties":{"a":{"type":"number","anyOf":[]}}})",
             R"(field "a" uses anyOf, which the tree cannot hold)"},
        Case{"FieldWithoutType", R"({"type":"object","properties":{"a":{}}})",
             R"(field "a" has no type)"},
        Case{"TypeNotAString", R"({"type":"object","properties":{"a":{"type":7}}})",
             R"(field "a" has a type that is not a string)"},
        Case{"FieldNotAnObject", R"({"type":"object","properties":{"a":"number"}})",
             R"(field "a" is not described by an object)"},
        Case{"TableKeyNotAnObject", R"({"type":"object","properties":{"a/":{"type":"number"}}})",
             R"(field "a/" ends in '/' but is not an object)"},
        Case{"SlashInsideAName", R"({"type":"object","properties":{"a/b":{"type":"number"}}})",
             R"(field "a/b" has '/' inside its name)"},
        Case{"EmptyName", R"({"type":"object","properties":{"":{"type":"number"}}})",
             R"(field "" has no name)"},
        Case{"ObjectWithoutProperties", R"({"type":"object","properties":{"a":{"type":"object"}}})",
             R"(field "a" is an object without properties)"},
        // A reason deep down names the whole way there.
        Case{"DeepReasonNamesThePath",
             R"({"type":"object","properties":{"t":{"type":"object","properties":
             {"u/":{"type":"object","properties":{"v":{"type":"null"}}}}}}})",
             R"(field "t/u/v" has type "null"; the tree holds number, boolean and string)"},
        Case{"TableDescribedTwice", R"({"type":"object","properties":{
             "a":{"type":"object","properties":{}},"a/":{"type":"object","properties":{}}}})",
             R"(field "a" is described twice as a table)"}),
    testkit::CaseName{});

// "b" is here both a number and a table. Only the payload key, with its '/' for the table, tells
// Find which of the two is meant.
TEST(SchemaReader, FindsFieldsByTheirPayloadKey) {
  const auto read = ReadSchema(R"({"type":"object","properties":{"b":{"type":"number"},
      "a":{"type":"string"},"b/":{"type":"object","properties":{}}}})");
  // Stops the test on a refused schema, since the tree below is taken straight out of the result.
  ASSERT_TRUE(read);
  const FieldTree& tree = *read;
  ASSERT_NE(tree.Find("b/"), nullptr);
  // The stored name drops the slash, so it is the same for the entry and the table. IsTable is
  // what separates them once a field is in hand.
  EXPECT_EQ(tree.Find("b/")->name, "b");
  EXPECT_TRUE(tree.Find("b/")->IsTable());
  ASSERT_NE(tree.Find("b"), nullptr);
  // The lookup without a slash must reach the number and not the table of the same name, whatever
  // their order in the schema.
  EXPECT_EQ(tree.Find("b")->type, OSTREL_DOUBLE);
  EXPECT_EQ(tree.Find("a")->type, OSTREL_STRING);
  // A missing key gives a null pointer, not an error, so callers have to check before using the
  // field.
  EXPECT_EQ(tree.Find("c"), nullptr);
  // The empty key is treated as one more missing name; it does not stand for the root.
  EXPECT_EQ(tree.Find(""), nullptr);
}

}  // namespace
}  // namespace ostrel::detail::replay
