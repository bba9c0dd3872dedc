// A hostile client's bytes against a server engine: the ClientHello in both families with its
// negotiation, HelloRetryRequest and pre-shared keys, and the plaintext flight of TLS 1.0 to 1.2
// (Certificate, ClientKeyExchange, CertificateVerify, ChangeCipherSpec). The first byte chooses
// the server's settings, the second how the rest is cut into socket reads.

#include "certs/certificate.h"
#include "fuzzer.h"
#include "net/errors.h"
#include "tls/handshake/server_handshake.h"
#include "tls/tls_engine.h"
#include "tls_owner.h"

namespace vellumark {
namespace {

/// The certificate and key that signed the seeds, read once.
const Certificate& Identity() {
  static const Certificate identity = [] {
    Certificate certificate;
    certificate.Load(IdentityFile(), "", "*", cstAuto).Ignore();
    return certificate;
  }();
  return identity;
}

}  // namespace

void Fuzz(std::string_view input) {
  if (input.size() < 2) return;
  const auto scenario = static_cast<uint8_t>(input[0]);
  const size_t cut = 1 + static_cast<uint8_t>(input[1]) * 7;
  input.remove_prefix(2);

  AcceptingTlsOwner owner;
  TlsEngine engine;
  engine.LoadSettings(&owner, TlsRole::kServer);
  constexpr int kProtocols[] = {0xFFFF, 0x3000, 0x0C00, 0x0FC0};
  engine.own_settings().enabled_protocols = kProtocols[scenario & 3];
  engine.settings().request_client_certificate = (scenario & 0x04) != 0;
  engine.own_settings().use_extended_master_secret = (scenario & 0x08) == 0;
  if (scenario & 0x10) engine.own_settings().tls13_supported_groups = ByteString("ecdhe_secp256r1");
  engine.own_settings().log_packets = (scenario & 0x80) != 0;
  engine.own_settings().log_packets = engine.tls().log_packets;
  engine.own_certificate() = Identity();
  engine.SetHandshake(CreateServerHandshake(engine));
  if (!engine.StartHandshake().ok()) return;
  FeedInReads(engine, input, cut);
}

}  // namespace vellumark
