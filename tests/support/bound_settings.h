#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

/// The check that every setting which bounds a cost shares: a value that the plain reading of a
/// number would turn into "no bound", or into another bound than the one written, is refused.
namespace vellumark::test {

/// How a test reaches one object's settings: `set` carries out a statement and gives its code,
/// `query` answers the question "Name", and `error` is the last error text.
struct SettingsAccess {
  std::function<int(const std::string& statement)> set;
  std::function<std::string(const std::string& name)> query;
  std::function<std::string()> error;
};

/// Sets `name` to 5, and then to each value that would lift the bound by mistake: each fails
/// with 202 and a text that names the setting, and the 5 stays: a bound is read from its digits
/// alone. 0 and hexadecimal are taken.
inline void ExpectRefusesValuesThatLiftTheBound(const SettingsAccess& object,
                                                const std::string& name) {
  SCOPED_TRACE(name);
  ASSERT_EQ(object.set(name + "=5"), 0) << object.error();
  ASSERT_EQ(object.query(name), "5");
  const struct {
    const char* why;
    const char* value;
  } kRefused[] = {
      {"negative", "-1"},
      {"wraps to INT32_MIN", "2147483648"},
      {"wraps to 0", "4294967296"},
      {"wraps to 5", "4294967301"},
      {"2^63", "9223372036854775808"},
      {"below INT32_MIN", "-2147483649"},
      {"hexadecimal past an int", "0x100000000"},
      {"hexadecimal that wraps to -1", "0xFFFFFFFF"},
      {"no number at all", "abc"},
      {"no digits after the prefix", "0x"},
      {"empty", ""},
      {"a word read as 0", "no"},
      {"a boolean read as 0", "false"},
      {"a boolean read as 1", "yes"},
      {"a sign before the prefix, read as -0", "-0x10"},
      {"a unit after the digits", "16MB"},
  };
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(object.set(name + "=" + c.value), 202);
    EXPECT_EQ(object.error(), "Invalid value for " + name + ": '" + c.value +
                                  "' is not a whole number from 0 to 2147483647.");
    EXPECT_EQ(object.query(name), "5");
  }
  EXPECT_EQ(object.set(name + "=2147483647"), 0) << object.error();
  EXPECT_EQ(object.query(name), "2147483647");
  EXPECT_EQ(object.set(name + "=0x20"), 0) << object.error();
  EXPECT_EQ(object.query(name), "32");
  EXPECT_EQ(object.set(name + "=0"), 0) << object.error();
  EXPECT_EQ(object.query(name), "0");
}

/// The access to a ConfigurableObject of the library's own layers.
template <typename Object>
SettingsAccess SettingsOf(Object& object) {
  return {[&object](const std::string& statement) { return object.DoConfig(statement).code(); },
          [&object](const std::string& name) {
            EXPECT_EQ(object.DoConfig(name).code(), 0) << name;
            return std::string(object.config_answer().view());
          },
          [&object] { return std::string(object.last_error_text().view()); }};
}

}  // namespace vellumark::test
