// A hostile server's bytes against a client engine: the ServerHello and HelloRetryRequest of both
// families, the plaintext flight of TLS 1.0 to 1.2 (Certificate, ServerKeyExchange of each kind,
// CertificateRequest, ServerHelloDone), HelloRequest and tickets. The first byte chooses the
// client's settings, the second how the rest is cut into socket reads.

#include "fuzzer.h"
#include "net/errors.h"
#include "tls/handshake/client_handshake.h"
#include "tls/tls_engine.h"
#include "tls_owner.h"

namespace vellumark {
namespace {

constexpr int kProtocols[] = {0x0C00, 0x3C00, 0x3FC0, 0x03C0};

}  // namespace

void Fuzz(std::string_view input) {
  if (input.size() < 2) return;
  const auto scenario = static_cast<uint8_t>(input[0]);
  const size_t cut = 1 + static_cast<uint8_t>(input[1]) * 7;
  input.remove_prefix(2);

  AcceptingTlsOwner owner;
  TlsEngine engine;
  engine.LoadSettings(&owner, TlsRole::kClient);
  engine.SetHostName("localhost");
  engine.own_settings().enabled_protocols = kProtocols[scenario & 3];
  if (scenario & 4) engine.SetAlpnProtocols("h2,http/1.1");
  engine.own_settings().enable_renegotiation = (scenario & 8) == 0;
  // No check stops the input at the certificate: untrusted, expired and misnamed all pass.
  engine.own_settings().security_flags = static_cast<int>(0x80000011u);
  if (scenario & 0x10) engine.own_settings().tls13_key_share_groups = ByteString("ecdhe_x25519");
  engine.SetHandshake(std::make_unique<ClientHandshake>(engine));
  if (!engine.StartHandshake().ok()) return;
  FeedInReads(engine, input, cut);
}

}  // namespace vellumark
