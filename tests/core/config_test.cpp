#include <optional>
#include <string>

#include "core/configurable_object.h"
#include "support/expect.h"

namespace vellumark {
namespace {

TEST(ConfigRequest, SplitsNameIndexAndValue) {
  const struct {
    const char* statement;
    const char* name;
    int index;
    const char* value;
    bool query;
  } kCases[] = {
      {"Name", "Name", -1, "", true},
      {"Name ", "Name ", -1, "", true},
      {"Name=", "Name", -1, "", false},
      {"  Name =  a=b ", "Name", -1, "a=b", false},
      {"Name= \" a \" ", "Name", -1, " a ", false},
      {"Name=a\"", "Name", -1, "a\"", false},
      {"Name=\"", "Name", -1, "", false},
      {"Name(3]Suffix=x", "NameSuffix", 3, "x", false},
      {"Name[-2]", "Name", -2, "", true},
      {"Name[ 3 ]", "Name", -1, "", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.statement);
    const ConfigRequest request = ConfigRequest::Parse(c.statement);
    EXPECT_EQ(request.name, c.name);
    EXPECT_EQ(request.index, c.index);
    EXPECT_EQ(request.value, c.value);
    EXPECT_EQ(request.query, c.query);
  }
}

TEST(ConfigRequest, ReadsABoundFromItsDigitsAloneWhereGetIntValueReadsAnyText) {
  const struct {
    const char* value;
    int plain;
    std::optional<int> checked;
  } kCases[] = {
      {"12abc", 12, std::nullopt},
      {"+7", 7, 7},
      {"-0", 0, 0},
      {"yes", 1, std::nullopt},
      {"FALSE", 0, std::nullopt},
      {"no", 0, std::nullopt},
      {"0x1F", 31, 31},
      {"+0x1F", 0, std::nullopt},
      {"-0x10", 0, std::nullopt},
      {"0x-10", -16, std::nullopt},
      {"7 ", 7, 7},
      {"-2147483648", INT32_MIN, INT32_MIN},
      {"2147483647", INT32_MAX, INT32_MAX},
      {"2147483648", INT32_MIN, std::nullopt},
      {"4294967301", 5, std::nullopt},
      {"0x100000005", 5, std::nullopt},
      {"abc", 0, std::nullopt},
      {"-", 0, std::nullopt},
      {"", 0, std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    const ConfigRequest request = ConfigRequest::Parse(std::string("Name=") + c.value);
    EXPECT_EQ(request.GetIntValue(), c.plain);
    EXPECT_EQ(request.GetCheckedIntValue(), c.checked);
  }
}

TEST(ConfigurableObject, AnswersItsSettingsAndRefusesOthers) {
  ConfigurableObject object;
  EXPECT_EQ(object.DoConfig("Colour=red"), error::kFailed);

  const struct {
    std::string name;
    std::string value;
    const char* answer;
  } kCases[] = {
      {"LastError", "ignored", "Unknown config setting."},
      {"loglevel", "0x1F", "31"},
      {"CodePage", "yes", "1"},
      {"CharsetMode", "200", "-56"},
      {"LogDebugOption", "-1", "4294967295"},
      {"LogDebugFile", "debug.log", "debug.log"},
      {"ZeroMemory", "YES", "True"},
      {"ZeroMemory", "on", "False"},
  };
  for (const auto& c : kCases) {
    EXPECT_OK(object.DoConfig(c.name + "=" + c.value));
    EXPECT_EQ(object.config_answer(), "");
    EXPECT_OK(object.DoConfig(c.name));
    EXPECT_EQ(object.config_answer(), c.answer);
  }
}

TEST(ConfigurableObject, TurnsTheDebugLogOnWithAPath) {
  ConfigurableObject object;
  EXPECT_FALSE(object.debug_log().active());
  object.SetLogDebugFile("/tmp/debug.log");
  EXPECT_TRUE(object.debug_log().active());
  EXPECT_OK(object.DoConfig("LogDebugFile"));
  EXPECT_EQ(object.config_answer(), "/tmp/debug.log");
  object.SetLogDebugFile("");
  EXPECT_FALSE(object.debug_log().active());
}

}  // namespace
}  // namespace vellumark
