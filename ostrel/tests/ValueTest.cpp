/*
 * Checks the value type on its own, without an instance or a server: what the Make functions
 * store, what the getters return for a value of another type, when two values are equal and how
 * types are named. The first and third tests run a table of cases through one loop, with
 * SCOPED_TRACE naming the case that failed. The equality rules matter beyond these tests, since ==
 * on doubles here tells apart values that the built-in comparison does not.
 */
#include "ostrel/Value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace ostrel {
namespace {

// One row: a value and what each getter should return for it. The getters that do not fit the type
// are expected to give false, 0.0 or an empty string, so a row for a string still has a boolean
// and a number.
struct ValueCase {
  const char* what;
  std::shared_ptr<Value> value;
  OSTREL_Type type;
  bool boolean;
  double number;
  std::string text;
};

TEST(ValueTest, MakeKeepsTypeAndContentAndOtherGettersGiveDefaults) {
  const ValueCase cases[] = {
      {"true", Value::MakeBoolean(true), OSTREL_BOOLEAN, true, 0.0, ""},
      {"false", Value::MakeBoolean(false), OSTREL_BOOLEAN, false, 0.0, ""},
      {"double", Value::MakeDouble(-2.5), OSTREL_DOUBLE, false, -2.5, ""},
      {"string", Value::MakeString("hello"), OSTREL_STRING, false, 0.0, "hello"},
      {"long string", Value::MakeString(std::string(100, 'x')), OSTREL_STRING, false, 0.0,
       std::string(100, 'x')},
      {"unassigned", std::make_shared<Value>(), OSTREL_UNASSIGNED, false, 0.0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.value);
    EXPECT_EQ(c.value->type(), c.type);
    // The type can be read from the wrapper and from the plain struct inside it, and the two must
    // agree.
    EXPECT_EQ(c.value->value().type, c.type);
    EXPECT_EQ(c.value->IsBoolean(), c.type == OSTREL_BOOLEAN);
    EXPECT_EQ(c.value->IsDouble(), c.type == OSTREL_DOUBLE);
    EXPECT_EQ(c.value->IsString(), c.type == OSTREL_STRING);
    EXPECT_EQ(c.value->GetBoolean(), c.boolean);
    EXPECT_EQ(c.value->GetDouble(), c.number);
    EXPECT_EQ(c.value->GetString(), c.text);
  }
}

TEST(ValueTest, MakeKeepsTheTime) {
  EXPECT_EQ(Value::MakeBoolean(true, 7)->time(), 7u);
  EXPECT_EQ(Value::MakeDouble(1.0, 8)->time(), 8u);
  // The time is read through the plain struct here, to show that time() and last_change give the
  // same kind of stamp.
  EXPECT_EQ(Value::MakeString("s", 9)->value().last_change, 9u);
}

TEST(ValueTest, EqualityComparesTypeAndContentButNotTime) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Two rows go against the built-in == on doubles, which says that NaN differs from itself and
  // that 0.0 equals -0.0. Here NaN equals NaN, and the two zeros differ. Values of different types
  // are unequal even when both hold their type's default, such as false and 0.0.
  struct Case {
    const char* what;
    std::shared_ptr<Value> a, b;
    bool equal;
  } const cases[] = {
      {"same double, other time", Value::MakeDouble(1.5, 1), Value::MakeDouble(1.5, 2), true},
      {"other double", Value::MakeDouble(1.5), Value::MakeDouble(1.25), false},
      {"NaN equals NaN", Value::MakeDouble(nan), Value::MakeDouble(nan), true},
      {"0.0 differs from -0.0", Value::MakeDouble(0.0), Value::MakeDouble(-0.0), false},
      {"same boolean", Value::MakeBoolean(true), Value::MakeBoolean(true), true},
      {"other boolean", Value::MakeBoolean(true), Value::MakeBoolean(false), false},
      {"same string", Value::MakeString("ab"), Value::MakeString("ab"), true},
      {"other string", Value::MakeString("ab"), Value::MakeString("abc"), false},
      {"false is not 0.0", Value::MakeBoolean(false), Value::MakeDouble(0.0), false},
      {"empty string is not false", Value::MakeString(""), Value::MakeBoolean(false), false},
      {"unassigned", std::make_shared<Value>(), std::make_shared<Value>(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(*c.a == *c.b, c.equal);
    // Comparing the other way round as well shows that the result does not depend on which side a
    // value stands.
    EXPECT_EQ(*c.b == *c.a, c.equal);
  }
}

TEST(ValueTest, TypeNameNamesEveryType) {
  EXPECT_EQ(TypeName(OSTREL_BOOLEAN), "boolean");
  EXPECT_EQ(TypeName(OSTREL_DOUBLE), "double");
  EXPECT_EQ(TypeName(OSTREL_STRING), "string");
  EXPECT_EQ(TypeName(OSTREL_UNASSIGNED), "unassigned");
  // A number cast to the enum still gets a readable name and not an empty text.
  EXPECT_EQ(TypeName(static_cast<OSTREL_Type>(0x40)), "unassigned");
}

}  // namespace
}  // namespace ostrel
