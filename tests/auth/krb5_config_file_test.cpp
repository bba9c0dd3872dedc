/*
 * Checks how krb5.conf text becomes a default realm and a list of KDCs for a realm, by passing
 * small texts to Parse() and reading the result back.
 */
#include <gtest/gtest.h>

#include "auth/kerberos/krb5_config_file.h"
#include "core/errors.h"

namespace vellumark {
namespace {

TEST(Krb5ConfigFile, ReadsTheDefaultRealmAndTheKdcsOfEachRealm) {
  // The text must read the same with each line ending, a lone carriage return included.
  const char* kLineEnds[] = {"\n", "\r\n", "\r"};
  for (const char* end : kLineEnds) {
    SCOPED_TRACE(testing::PrintToString(end));
    std::string text;
    for (const char* line :
         {"# a comment", "[libdefaults]", "  default_realm = X.ORG ; the usual", "[realms]",
          "  X.ORG = {", "    kdc = kdc.x.org:750 # the first", "    kdc = backup.x.org",
          "    default_domain = x.org", "  }", "[Realms]", "  Y.ORG = {", "    kdc = y", "  }"}) {
      text += std::string(line) + end;
    }
    Krb5ConfigFile config;
    ASSERT_TRUE(config.Parse(text).ok());
    EXPECT_EQ(config.default_realm(), "X.ORG");
    const auto kdcs = config.FindRealmKdcs("x.org");
    ASSERT_EQ(kdcs.size(), 2u);
    EXPECT_EQ(kdcs[0], "kdc.x.org:750");
    EXPECT_EQ(kdcs[1], "backup.x.org");
    EXPECT_TRUE(config.FindRealmKdcs("Y.ORG").empty());  // Its header is not "[realms]".
  }
}

TEST(Krb5ConfigFile, RefusesASectionLineWithoutEquals) {
  Krb5ConfigFile config;
  EXPECT_TRUE(config.Parse("include /etc/other.conf\n[libdefaults]\ndefault_realm = A\n").ok());
  // The brace on its own line is inside a section and has no "=", whereas the include line above
  // stands before any section and is accepted.
  EXPECT_EQ(config.Parse("[libdefaults]\ndefault_realm = A\n[realms]\nA =\n{\n"),
            error::kInvalidParameter);
  EXPECT_EQ(config.last_error_text(), "Invalid Krb5 config file");
  EXPECT_EQ(config.default_realm(), "A");
}

}  // namespace
}  // namespace vellumark
