// A server's token against the NTLM client: the Challenge is read and answered in both response
// versions, and described for the log first, which also walks SPNEGO and Kerberos tokens.

#include "auth/auth_token_generator.h"
#include "fuzzer.h"

namespace vellumark {

void Fuzz(std::string_view input) {
  if (input.empty()) return;  // That opens an exchange instead of answering one.
  for (const int v2 : {1, 0}) {
    AuthTokenGenerator generator;
    generator.set_use_ntlmv2(v2);
    generator.SetCredentials("NTLM", "DOMAIN\\user", "password");
    ByteString token;
    generator.GetToken(token, "NTLM", "server", "").Ignore();
    if (generator.GetToken(token, "NTLM", "server", input).ok()) {
      Require(token.StartsWith(std::string_view("NTLMSSP\0\3\0\0\0", 12)),
              "an answer is an Authenticate message");
    }
  }
}

}  // namespace vellumark
