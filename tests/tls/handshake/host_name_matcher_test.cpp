/*
 * Checks how a host name is compared with the names in a certificate, from a single pattern up to
 * subject texts, alternative name texts and lists of raw names. The tests call static functions on
 * fixed strings, so they share no state. Names holding a zero byte recur, because a comparison
 * that stops there would take "bank.example\0.evil" for "bank.example".
 */
#include "tls/handshake/host_name_matcher.h"

#include <gtest/gtest.h>

#include <string>

namespace vellumark {
namespace {

using namespace std::string_literals;

TEST(HostNameMatcher, AppliesTheWildcardRuleOfRfc6125) {
  // The fields are std::string and the literals with a zero byte carry the s suffix; as plain C
  // strings they would end at that byte and the cases would test nothing. Such a pattern does not
  // match even the identical host.
  const struct {
    std::string pattern;
    std::string host;
    bool matches;
  } kCases[] = {
      {"*.Y.Example", "a.y.example", true},
      {"www.example.com", "WWW.EXAMPLE.COM", true},
      {"*.y.example", "x.a.y.example", false},  // one label only
      {"*.y.example", "y.example", false},
      {"*.y.example", ".y.example", false},  // not an empty label
      {"*", "anything", false},
      {"*.example", "a.example", false},  // too wide: a whole top-level domain
      {"a*.y.example", "ab.y.example", false},
      {"*.*.example", "a.b.example", false},
      {"?.y.example", "x.y.example", false},  // no globs: the rest is literal
      {"[xyz].y.example", "x.y.example", false},
      {"?.y.example", "?.y.example", true},
      {"*.0.0.1", "127.0.0.1", false},  // never an address
      {"127.0.0.1", "127.0.0.1", true},
      {"bank.example\0.evil"s, "bank.example", false},
      {"bank.example\0.evil"s, "bank.example\0.evil"s, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pattern + " " + c.host);
    // The host comes first here, while the functions for whole certificate texts take it last.
    EXPECT_EQ(HostNameMatcher::MatchPattern(c.host, c.pattern), c.matches);
  }
}

TEST(HostNameMatcher, TakesTheFirstCommonNameWithEscapesResolved) {
  // Only the first CN counts: the second one in the same subject is not tried, even when it is the
  // one that would match.
  EXPECT_TRUE(
      HostNameMatcher::MatchCommonName("C=DE, CN=a.y.example, CN=x.y.example", "a.y.example"));
  EXPECT_FALSE(HostNameMatcher::MatchCommonName("CN=a.y.example, CN=x.y.example", "x.y.example"));
  EXPECT_FALSE(HostNameMatcher::MatchCommonName("O=Example", "example"));
  // The texts of certificates write a zero byte as \00; it comes back and the name fails.
  EXPECT_FALSE(HostNameMatcher::MatchCommonName("CN=bank.example\\00.evil", "bank.example"));
  // The comma inside the quotes does not end the O item, and the blanks around the CN item are
  // trimmed.
  EXPECT_TRUE(
      HostNameMatcher::MatchCommonName("O=\"Example, Inc.\",  CN=host.example  ", "host.example"));

  ObjectArray<ByteString> items;
  // Quotes are removed, an escaped comma stays in its value, and a backslash with two hex digits
  // becomes that byte: \41 is "A".
  HostNameMatcher::SplitDistinguishedName("O=\"a, b\", OU=c\\,d,CN=e\\41", items);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0], "O=a, b");
  EXPECT_EQ(items[1], "OU=c,d");
  EXPECT_EQ(items[2], "CN=eA");
}

TEST(HostNameMatcher, MatchesDnsAndIpAlternativeNames) {
  // The text is a comma-separated list whose prefixes matter: an entry marked uri does not count
  // as a host name, even with equal text.
  EXPECT_TRUE(HostNameMatcher::MatchSubjectAltNames("email:a@b.example,ip:10.0.0.1", "10.0.0.1"));
  EXPECT_TRUE(HostNameMatcher::MatchSubjectAltNames("dns:*.y.example", "x.y.example"));
  EXPECT_FALSE(HostNameMatcher::MatchSubjectAltNames("uri:x.y.example", "x.y.example"));

  const StringArray dns = {"other.example", "bank.example\0.evil"s};
  // Addresses are raw octets, four for IPv4 and sixteen for IPv6, so the host's text has to be
  // converted before it is compared.
  const StringArray ips = {"\x7f\x00\x00\x01"s, std::string(16, '\0')};
  EXPECT_TRUE(HostNameMatcher::MatchNameLists(dns, ips, "127.0.0.1"));
  EXPECT_TRUE(HostNameMatcher::MatchNameLists(dns, ips, "OTHER.example"));
  EXPECT_FALSE(HostNameMatcher::MatchNameLists(dns, ips, "bank.example"));
  // IPv6 as its 16 octets (RFC 5280 4.2.1.6), in any spelling, bracketed or not.
  EXPECT_TRUE(HostNameMatcher::MatchNameLists(dns, ips, "::"));
  const StringArray loopback = {std::string(15, '\0') + "\x01"};
  // The brackets and the zone after the percent sign are not part of the address.
  for (const char* host : {"::1", "[::1]", "0:0:0:0:0:0:0:1", "::1%lo"}) {
    EXPECT_TRUE(HostNameMatcher::MatchNameLists({}, loopback, host)) << host;
  }
  for (const char* host : {"::2", "[::1", "127.0.0.1", "::ffff:127.0.0.1"}) {
    EXPECT_FALSE(HostNameMatcher::MatchNameLists({}, loopback, host)) << host;
  }
}

}  // namespace
}  // namespace vellumark
