/*
 * Runs MaskAuthorization over a table of texts and compares the whole result, so that changes
 * outside the credentials show up too.
 */
#include <gtest/gtest.h>

#include "net/authorization_mask.h"

namespace vellumark {
namespace {

TEST(MaskAuthorization, KeepsOnlyTheSchemeWordsItKnows) {
  // The value is what gets searched for, and the text is changed in place. Two rules go beyond the
  // schemes: a value that occurs twice is masked twice, as with Negotiate, and an empty value
  // leaves the text alone.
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

}  // namespace
}  // namespace vellumark
