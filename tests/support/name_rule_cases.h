#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace vellumark::test {

/// A CA with name constraints and a leaf with alternative names, both in openssl's configuration
/// syntax. Every leaf carries DNS:localhost and every constraint allows it, so a TLS client that
/// connects to localhost judges the same chain.
struct NameRuleCase {
  const char* name;
  std::string constraints, alt_names;
  bool accepted;
  /// Why `openssl verify -x509_strict` judges otherwise, or null where it agrees.
  const char* openssl_differs = nullptr;
};

inline const char* const kOpensslMatchesText =
    "openssl matches the name against the constraint as text and does not check its syntax";

/// RFC 5280 section 4.2.1.10 with RFC 9525 section 6.3: wildcards and malformed names under name
/// constraints, and constraints of a form that the leaf does not have.
inline const std::vector<NameRuleCase>& NameRuleCases() {
  static const std::vector<NameRuleCase> cases = {
      {"a wildcard that can match an excluded name", "excluded;DNS:bar.example.com",
       "DNS:localhost,DNS:*.example.com", false,
       "openssl compares the wildcard as text, and *.example.com does not end in bar.example.com"},
      {"a wildcard that cannot match an excluded name", "excluded;DNS:a.bar.example.com",
       "DNS:localhost,DNS:*.example.com", true},
      {"a wildcard below an excluded domain", "excluded;DNS:.example.com",
       "DNS:localhost,DNS:*.www.example.com", false},
      {"a wildcard wider than the permitted name",
       "permitted;DNS:localhost,permitted;DNS:bar.example.com", "DNS:localhost,DNS:*.example.com",
       false},
      {"a wildcard within the permitted domain",
       "permitted;DNS:localhost,permitted;DNS:example.com", "DNS:localhost,DNS:*.example.com",
       true},
      {"a final dot past an excluded name", "excluded;DNS:bar.example.com",
       "DNS:localhost,DNS:bar.example.com.", false, kOpensslMatchesText},
      {"a name with a leading dot", "permitted;DNS:localhost,permitted;DNS:example.com",
       "DNS:localhost,DNS:.example.com", false, kOpensslMatchesText},
      {"a name with an empty label", "permitted;DNS:localhost,permitted;DNS:example.com",
       "DNS:localhost,DNS:a..example.com", false, kOpensslMatchesText},
      {"a mailbox without a local part", "permitted;email:example.com",
       "DNS:localhost,email:@example.com", false, kOpensslMatchesText},
      {"a mailbox past an excluded host by a final dot", "excluded;email:bar.example.com",
       "DNS:localhost,email:a@bar.example.com.", false, kOpensslMatchesText},
      {"a well-formed mailbox", "permitted;email:example.com",
       "DNS:localhost,email:a.b@example.com", true},
      {"a constraint with a leading dot", "permitted;DNS:localhost,permitted;DNS:.example.com",
       "DNS:localhost,DNS:www.example.com", true},
      {"an excluded form that the leaf lacks", "excluded;otherName:1.2.3.4;UTF8:x", "DNS:localhost",
       true},
      {"an excluded form that the leaf has", "excluded;otherName:1.2.3.4;UTF8:x",
       "DNS:localhost,otherName:1.2.3.4;UTF8:y", false},
  };
  return cases;
}

/// One line of the test's output: both verdicts, and why they differ where they do.
inline void PrintNameRuleVerdicts(const char* judge, const NameRuleCase& c, bool ours,
                                  bool openssl) {
  std::printf("  %-48s %s: %s, openssl -x509_strict: %s%s%s\n", c.name, judge,
              ours ? "accepted" : "refused", openssl ? "accepted" : "refused",
              c.openssl_differs ? "; differs: " : "", c.openssl_differs ? c.openssl_differs : "");
}

}  // namespace vellumark::test
