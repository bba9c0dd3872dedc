// A KDC's answer against the Kerberos client: AS-REP and TGS-REP with their pre-authentication
// data and encrypted parts, and KRB-ERROR with its e-data. The first byte chooses which request
// the answer is taken to answer.

#include "auth/kerberos/kerberos_client.h"
#include "fuzzer.h"

namespace vellumark {
namespace {

class Client final : public KerberosClient {
 public:
  using KerberosClient::AwaitReply;
};

}  // namespace

void Fuzz(std::string_view input) {
  if (input.empty()) return;
  Client client;
  client.SetUserPrincipal("alice@EXAMPLE.COM");
  client.SetPassword("password");
  client.AwaitReply(input[0] & 1);
  const Status status = client.ProcessKdcReply(input.substr(1));
  Require(status.ok() || !client.last_error_text().empty() || status.code() >= 400,
          "a refusal is explained or is a reader's code");
}

}  // namespace vellumark
