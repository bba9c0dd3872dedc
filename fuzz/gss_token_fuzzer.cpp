// A peer's GSS-API token against the Kerberos context: the first byte chooses the reader (an
// AP-REP, an AP-REQ, a Wrap or a MIC token, whole or cut in two pieces) and the etype; the rest
// is the token.

#include "auth/kerberos/kerberos_client.h"
#include "fuzzer.h"

namespace vellumark {

void Fuzz(std::string_view input) {
  if (input.empty()) return;
  constexpr int kEtypes[] = {3, 17, 18, 19, 20, 23};
  const uint8_t choice = static_cast<uint8_t>(input[0]);
  const int etype = kEtypes[(choice >> 4) % std::size(kEtypes)];
  const std::string_view token = input.substr(1);
  KerberosClient client;
  client.set_current_etype(etype);
  client.set_session_key(std::string(etype == 18 || etype == 20 ? 32 : 16, 'k'));
  client.set_acceptor_subkey(std::string(etype == 18 || etype == 20 ? 32 : 16, 's'));
  ByteString out("kept");
  switch (choice % 8) {
    case 0:
      client.ParseApRepToken(token).Ignore();
      break;
    case 1:
      Require(!client.AcceptApReqToken(token, true, out).ok(), "no keytab accepts nothing");
      Require(out == "kept", "a refused AP-REQ leaves the reply alone");
      break;
    case 2:
      client.Unwrap(token, out).Ignore();
      break;
    case 3:
      client.VerifyMic(token, "message").Ignore();
      break;
    case 4:
    case 5: {
      const size_t cut = token.size() / (choice % 8 == 4 ? 2 : 3);
      client.UnwrapBlock(token.substr(0, cut), false, out).Ignore();
      client.UnwrapBlock(token.substr(cut), true, out).Ignore();
      break;
    }
    default: {
      const size_t cut = token.size() / 2;
      client.VerifyMicBlock(token, "mess", false).Ignore();
      client.VerifyMicBlock(token.substr(cut), "age", true).Ignore();
    }
  }
}

}  // namespace vellumark
