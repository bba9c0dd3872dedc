#include <gtest/gtest.h>

#include "core/credential_mask.h"

namespace vellumark {
namespace {

TEST(MaskAuthorization, KeepsOnlyTheSchemeWordsItKnows) {
  const struct {
    const char* value;
    const char* text;
    const char* masked;
  } kCases[] = {
      {"Basic YWxpY2U6c2VzYW1l", "Authorization: Basic YWxpY2U6c2VzYW1l\r\n",
       "Authorization: Basic ******\r\n"},
      {"Digest username=\"a\", response=\"9f\"", "X: Digest username=\"a\", response=\"9f\"",
       "X: Digest ******"},
      {"NTLM TlRMTVNTUAAB", "Proxy-Authorization: NTLM TlRMTVNTUAAB",
       "Proxy-Authorization: NTLM ******"},
      {"Negotiate YIIB", "a Negotiate YIIB b Negotiate YIIB",
       "a Negotiate ****** b Negotiate ******"},
      // A scheme outside the four, or a bare token, is hidden whole.
      {"Bearer eyJhbGci", "Authorization: Bearer eyJhbGci", "Authorization: ******"},
      {"c2VjcmV0", "authorization: c2VjcmV0", "authorization: ******"},
      {"", "Authorization: \r\n", "Authorization: \r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    ByteString text(c.text);
    MaskAuthorization(c.value, text);
    EXPECT_EQ(text, c.masked);
  }
}

TEST(MaskCredentials, HidesUrlUserInformationAndCredentialHeadersInAnyText) {
  const struct {
    const char* text;
    const char* masked;
  } kCases[] = {
      {"URL: http://alice:Open%20sesame@127.0.0.1:8080/tsa\r\n",
       "URL: http://******@127.0.0.1:8080/tsa\r\n"},
      // A password may hold ':' and '@' (RFC 3986 3.2.1 allows the first, users type the second).
      {"Downloading from https://a:b:c@d@host?x=1 and ldap://u:p@dir/",
       "Downloading from https://******@host?x=1 and ldap://******@dir/"},
      // A token handed out as the user name, alone or before a fixed word; an '@' past the host
      // is no user information.
      {"http://c2VjcmV0@tsa.example/ https://TOKEN:x-oauth-basic@host/ http://host/a@b",
       "http://******@tsa.example/ https://******@host/ http://host/a@b"},
      {"http://@host/ http://******@host/", "http://@host/ http://******@host/"},
      {"[RequestHeaders] GET / HTTP/1.1\r\nAuthorization: Basic YWxpY2U6c2VzYW1l\r\nHost: h",
       "[RequestHeaders] GET / HTTP/1.1\r\nAuthorization: Basic ******\r\nHost: h"},
      {"proxy-authorization: NTLM TlRMTVNT\nthen NTLM TlRMTVNT again",
       "proxy-authorization: NTLM ******\nthen NTLM ****** again"},
      {"GET / HTTP/1.1\r\nCookie: session=c2VjcmV0\r\n\r\nSet-Cookie: id=a1b2c3; Secure\n",
       "GET / HTTP/1.1\r\nCookie: ******\r\n\r\nSet-Cookie: ******\n"},
      // What a writer has masked already stays as it is.
      {"Authorization: Basic ******\r\n", "Authorization: Basic ******\r\n"},
      {"no credentials: http://host:443/", "no credentials: http://host:443/"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    ByteString text(c.text);
    MaskCredentials(text);
    EXPECT_EQ(text, c.masked);
  }
}

}  // namespace
}  // namespace vellumark
