/*
 * Turns a handshake's secrets into one readable line and a set of calls on the engine's owner. The
 * suite is looked up by its id first and gives the cipher, MAC and key size, while the secrets
 * give the version, key exchange strength and, for TLS 1.3, the group and signature schemes. The
 * line grows piece by piece, and the owner is then told from the same values.
 */
#include "tls/handshake/negotiated_parameters.h"

#include <cstdio>

#include "tls/cipher_suite.h"
#include "tls/errors.h"
#include "tls/handshake/handshake_secrets.h"
#include "tls/tls_engine.h"
#include "tls/tls_names.h"

namespace vellumark {
namespace {

constexpr int kTls13 = 0x0304;

// An unknown version gives an empty name, so the summary then shows nothing after "Protocol:".
std::string_view ShortVersionName(int version) {
  switch (version) {
    case 0x0300:
      return "SSL3";
    case 0x0301:
      return "TLS1";
    case 0x0302:
      return "TLS1.1";
    case 0x0303:
      return "TLS1.2";
    case 0x0304:
      return "TLS1.3";
    default:
      return "";
  }
}

std::string_view MacHashName(int mac) {
  switch (mac) {
    case kHmacSha1:
      return "SHA1";
    case kHmacMd5:
      return "MD5";
    case kHmacSha256:
      return "SHA256";
    case kHmacSha384:
      return "SHA384";
    case kHmacSha512:
      return "SHA512";
    default:
      return "";
  }
}

}  // namespace

Status DescribeNegotiated(TlsEngine& engine, const HandshakeSecrets& secrets,
                          std::string_view own_signature, std::string_view peer_signature,
                          ByteString& summary) {
  // An unknown suite ends the call here, before `summary` is changed or the owner is told
  // anything.
  const CipherSuite* suite = CipherSuite::FindById(secrets.cipher_suite);
  if (!suite) return error::kTlsUnsupported;
  // The suite counts bytes: a key length of 16 is reported as 128.
  const int key_bits = 8 * suite->key_length();
  summary = "Negotiated SSL parameters:";
  summary.Append(Concat(" Protocol: ", ShortVersionName(secrets.version),
                        " Cipher: ", suite->cipher_name(), " Cipher strength: ", key_bits));
  // An AEAD suite authenticates within the cipher itself, so there is no separate MAC to report.
  if (!suite->IsAead()) {
    char strength[16];
    // Written in hex, so a size of 32 reads "0x20".
    std::snprintf(strength, sizeof strength, "0x%x", static_cast<unsigned>(suite->MacSize()));
    summary.Append(
        Concat(" Hash: ", MacHashName(suite->mac_algorithm()), " Hash Strength: ", strength));
  }
  ByteString key_exchange;
  // A TLS 1.3 suite does not name a key exchange, so the group is reported in its place.
  if (secrets.version == kTls13) {
    GroupName(secrets.key_exchange.group, key_exchange);
  } else {
    key_exchange.Assign(suite->KeyExchangeName());
  }
  const int strength = secrets.GetKeyExchangeStrength();
  summary.Append(Concat(" Key exchange: ", key_exchange, " Key exchange strength: ", strength));
  if (secrets.version == kTls13) {
    own_signature = SignatureSchemeName(secrets.local_signature_scheme);
    peer_signature = SignatureSchemeName(secrets.remote_signature_scheme);
  }
  summary.Append(
      Concat(" Local Signature scheme: ", own_signature.empty() ? "None" : own_signature,
             " Remote Signature scheme: ", peer_signature.empty() ? "None" : peer_signature));
  // Without an owner the summary is still complete and the call still succeeds.
  if (TlsEngineOwner* owner = engine.owner()) {
    owner->SetNegotiatedVersion(ShortVersionName(secrets.version));
    owner->SetNegotiatedCipher(suite->cipher_name());
    owner->SetNegotiatedCipherSuite(suite->name());
    owner->SetNegotiatedKeyExchange(key_exchange);
    owner->SetNegotiatedKeySizes(key_bits, strength);
  }
  return Status::Ok();
}

}  // namespace vellumark
