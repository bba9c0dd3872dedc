// A server's Digest challenge: the parameters are taken in and answered.

#include "auth/digest_authenticator.h"
#include "fuzzer.h"

namespace vellumark {

void Fuzz(std::string_view input) {
  DigestAuthenticator digest;
  digest.SetCredentials("user", "password");
  digest.SetRequest("POST", "/index.html", input.substr(0, 16));
  if (!digest.ParseChallenge(input).ok()) return;
  ByteString value;
  for (const bool include_algorithm : {true, false}) {
    if (digest.FormatAuthorization(value, include_algorithm).ok() && !value.empty()) {
      Require(value.StartsWith("Digest username=\"user\""), "a value names the user first");
    }
  }
}

}  // namespace vellumark
