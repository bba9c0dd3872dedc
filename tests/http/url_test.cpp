/*
 * Table-driven checks of how ParseUrl fills an HttpTarget, with no server or connection involved.
 * The second argument picks the mode: false reads the URL as complete in itself, true resolves it
 * against what the target already holds, so the redirect cases set a host and path first. The
 * third argument says which parts get percent-encoded, and an empty one leaves the bytes as they
 * came.
 */
#include <gtest/gtest.h>

#include "http/errors.h"
#include "http/url.h"
#include "support/expect.h"

namespace vellumark {
namespace {

// What the URL leaves out is filled in: the scheme becomes http, the port 80 or 443 by scheme, and
// the path "/", also before a bare query, so "?q=1" gives "/?q=1". In "localhost:8080/tsa" the
// colon starts a port, not a path after a scheme.
TEST(Url, ReadsTheTargetOfACallersUrl) {
  const struct {
    const char* url;
    const char* scheme;
    const char* host;
    int port;
    const char* path;
    const char* user;
    const char* password;
    // The host comes back without its brackets; this flag records that it was an IPv6 literal.
    bool ipv6;
  } kCases[] = {
      {"example.org/a/b?x=1", "http", "example.org", 80, "/a/b?x=1", "", "", false},
      {"https://example.org", "https", "example.org", 443, "/", "", "", false},
      {"http://u:p@example.org:8080/x", "http", "example.org", 8080, "/x", "u", "p", false},
      {"https://u:p@example.org/x", "https", "example.org", 443, "/x", "u", "p", false},
      {"http://[::1]:8080/", "http", "::1", 8080, "/", "", "", true},
      {"http://[fe80::1%25eth0]/", "http", "fe80::1%25eth0", 80, "/", "", "", true},
      {"localhost:8080/tsa", "http", "localhost", 8080, "/tsa", "", "", false},
      {"http://example.org?q=1", "http", "example.org", 80, "/?q=1", "", "", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.url);
    HttpTarget target;
    ASSERT_OK(ParseUrl(c.url, false, {}, target));
    EXPECT_EQ(target.scheme, c.scheme);
    EXPECT_EQ(target.host, c.host);
    EXPECT_EQ(target.port, c.port);
    EXPECT_EQ(target.path, c.path);
    EXPECT_EQ(target.user, c.user);
    EXPECT_EQ(target.password, c.password);
    EXPECT_EQ(target.ipv6, c.ipv6);
  }
}

// A relative location replaces what follows the last slash of the current path, with the query cut
// off first: "/dir/x?a=/b" and "y" give "/dir/y", not "/dir/x?a=/y".
TEST(Url, ResolvesARedirectAgainstTheCurrentTarget) {
  const struct {
    const char* current_path;
    const char* location;
    const char* host;
    const char* path;
  } kCases[] = {
      {"/dir/page1.html", "page2.html", "a.example", "/dir/page2.html"},
      {"/dir/page1.html", "./page2.html", "a.example", "/dir/page2.html"},
      {"/", "page2.html", "a.example", "/page2.html"},
      {"/dir/x?a=/b", "y", "a.example", "/dir/y"},
      {"/dir/x", "/other", "a.example", "/other"},
      {"/dir/x", "http://b.example:81/z", "b.example", "/z"},
      {"/dir/x", "//c.example/w", "c.example", "/w"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.location);
    HttpTarget target;
    target.host = "a.example";
    target.path = c.current_path;
    ASSERT_OK(ParseUrl(c.location, true, {}, target));
    EXPECT_EQ(target.host, c.host);
    EXPECT_EQ(target.path, c.path);
  }
}

// A slash stays in the path but becomes %2F in an encoded query. A percent sign is encoded too, so
// "%41" turns into "%2541": input that is already escaped gets escaped twice.
TEST(Url, PercentEncodesThePathAsAsked) {
  const struct {
    UrlEncoding encoding;
    const char* url;
    const char* path;
  } kCases[] = {
      {{.path = true, .query = false}, "h/a b~c?a=b/c", "/a%20b%7Ec?a=b/c"},
      {{.path = true, .query = true}, "h/a b~c?a=b/c", "/a%20b%7Ec?a=b%2Fc"},
      {{.path = true, .query = true}, "h/%41?", "/%2541"},
      {{.path = false}, "h/a b", "/a b"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.url);
    HttpTarget target;
    ASSERT_OK(ParseUrl(c.url, false, c.encoding, target));
    EXPECT_EQ(target.path, c.path);
  }
}

// Authority() drops the zone and the scheme's default port.
TEST(Url, BracketsAnIpv6HostInTheAuthority) {
  HttpTarget target;
  ASSERT_OK(ParseUrl("http://[fe80::1%25eth0]:8080/", false, {}, target));
  EXPECT_EQ(target.Authority(), "[fe80::1]:8080");
  ASSERT_OK(ParseUrl("https://[::1]/", false, {}, target));
  EXPECT_EQ(target.Authority(), "[::1]");
  ASSERT_OK(ParseUrl("http://example.org:80/", false, {}, target));
  EXPECT_EQ(target.Authority(), "example.org");
}

TEST(Url, RefusesAnIpv6LiteralThatIsNeverClosed) {
  for (const char* url : {"http://[::1/", "http://[", "[::1:80"}) {
    SCOPED_TRACE(url);
    HttpTarget target;
    EXPECT_EQ(ParseUrl(url, false, {}, target), error::kNoServer);
    EXPECT_EQ(ParseUrl(url, true, {}, target), url[0] == '[' ? Status::Ok() : error::kNoServer);
  }
}

TEST(Url, RefusesAControlByteThatWouldGoOutAsItIs) {
  for (const char* url : {"/a\rX-Injected: yes", "/a\nb", "http://h\r\n.example/", "/a\x7f"}) {
    SCOPED_TRACE(url);
    HttpTarget target;
    // Set beforehand to show that a refused URL leaves the host untouched.
    target.host.Assign("example.org");
    EXPECT_EQ(ParseUrl(url, true, {}, target), error::kHttpProtocol);
    EXPECT_EQ(target.host, "example.org");
  }
  // Percent-encoded, the same bytes are no harm.
  HttpTarget target;
  ASSERT_OK(ParseUrl("http://example.org/a\rb", false, {.path = true}, target));
  EXPECT_EQ(target.path, "/a%0Db");
}

}  // namespace
}  // namespace vellumark
