/*
 * Carries out the handshake steps whose result depends on the negotiated version, the suite and
 * the side that acts. SelectPrfHash turns version and suite into prf_hash, which the transcript
 * hash and the TLS PRFs then read, so it has to run once both are set. Copies go through Assign,
 * which builds on Update, and Reset uses the same path. RSA encryption takes the temporary key
 * when one is set, else a certificate's key. The shared export key lives outside the block, under
 * its own lock.
 */
#include "tls/handshake/handshake_secrets.h"

#include <bit>
#include <mutex>

#include "certs/public_key_ops.h"
#include "crypto/provider/crypto_provider.h"
#include "tls/cipher_suite.h"
#include "tls/errors.h"
#include "tls/handshake/tls_prf.h"

namespace vellumark {
namespace {

constexpr int kSsl3 = 0x0300;

/// The process-wide temporary RSA key of the export suites; engines of any thread share it.
struct TemporaryRsaKey {
  std::mutex lock;
  RsaKey key;
  bool generated = false;
};

// The static is constructed once, on the first call, even when threads race. The reference comes
// back unlocked, so a caller takes `lock` before it touches the other fields.
TemporaryRsaKey& SharedTemporaryKey() {
  static TemporaryRsaKey key;
  return key;
}

/// The bit length of the modulus, leading zeros aside.
int ModulusBits(const RsaKey& key) {
  const std::string_view n = key.n.view();
  const size_t first = n.find_first_not_of('\0');
  if (first == std::string_view::npos) return 0;
  // Bytes after the leading one count 8 bits each and the leading byte adds its own width: 00 01
  // FF has first = 1, so 8 * 1 + 1 = 9 bits. Without the cast through uint8_t, a top byte such as
  // 0x80 would be sign-extended where char is signed.
  return static_cast<int>(8 * (n.size() - first - 1)) +
         std::bit_width(static_cast<unsigned>(static_cast<uint8_t>(n[first])));
}

}  // namespace

void HandshakeSecrets::Reset() {
  {
    TemporaryRsaKey& shared = SharedTemporaryKey();
    const std::lock_guard guard(shared.lock);
    // Drops the key for the whole process, so the next GetTemporaryRsaKey from any thread
    // generates a new one.
    shared.generated = false;
    shared.key.Clear();
  }
  // Assigning a default block runs Assign, which overwrites these two values as well, so they are
  // set aside first. is_client goes back to true, and a server has to set it again.
  WipedByteString resumption;
  resumption.Assign(resumption_master_secret);
  const ByteString kept_cookie = cookie;
  *this = HandshakeSecrets();
  resumption_master_secret.Assign(resumption);
  cookie = kept_cookie;
}

// A field added to the struct must be copied here or in Update; otherwise copies lose it and Reset
// leaves its old value in place.
void HandshakeSecrets::Assign(const HandshakeSecrets& other) {
  Update(other);
  psk.Assign(other.psk);
  cipher_suite = other.cipher_suite;
  is_client = other.is_client;
  key_exchange = other.key_exchange;
  resumption_master_secret.Assign(other.resumption_master_secret);
  exporter_master_secret.Assign(other.exporter_master_secret);
  early_traffic_key.Assign(other.early_traffic_key);
  early_traffic_iv.Assign(other.early_traffic_iv);
  client_handshake_key.Assign(other.client_handshake_key);
  client_handshake_iv.Assign(other.client_handshake_iv);
  client_finished_key.Assign(other.client_finished_key);
  server_finished_key.Assign(other.server_finished_key);
  client_application_key.Assign(other.client_application_key);
  client_application_iv.Assign(other.client_application_iv);
  server_application_key.Assign(other.server_application_key);
  server_application_iv.Assign(other.server_application_iv);
  client_application_secret.Assign(other.client_application_secret);
  server_application_secret.Assign(other.server_application_secret);
  certificate_request_context = other.certificate_request_context;
  cookie = other.cookie;
  remote_signature_scheme = other.remote_signature_scheme;
  local_signature_scheme = other.local_signature_scheme;
  hello_retry_group = other.hello_retry_group;
  hello_retry_requested = other.hello_retry_requested;
}

// Leaves the target's is_client, PSK, key exchange and TLS 1.3 secrets alone. prf_hash travels
// with the version and suite, so the target needs no new SelectPrfHash.
void HandshakeSecrets::Update(const HandshakeSecrets& other) {
  client_random = other.client_random;
  server_random = other.server_random;
  master_secret.Assign(other.master_secret);
  session_id = other.session_id;
  temporary_rsa_key = other.temporary_rsa_key;
  client_hello_version = other.client_hello_version;
  certificate_requested = other.certificate_requested;
  version = other.version;
  prf_hash = other.prf_hash;
  use_temporary_rsa_key = other.use_temporary_rsa_key;
  own_certificate = other.own_certificate;
  peer_certificate = other.peer_certificate;
  cipher_suite = other.cipher_suite;
}

void HandshakeSecrets::SelectPrfHash() {
  const CipherSuite* suite = CipherSuite::FindById(cipher_suite);
  prf_hash = suite && version >= 0x0303 ? suite->PrfHashFor(version) : kPrfMd5Sha1;
}

DigestAlgorithm HandshakeSecrets::PrfDigest() const {
  return prf_hash == kPrfSha384   ? DigestAlgorithm::kSha384
         : prf_hash == kPrfSha256 ? DigestAlgorithm::kSha256
                                  : DigestAlgorithm::kMd5Sha1;
}

Status HandshakeSecrets::HashForPrf(std::string_view transcript, ByteString& out) const {
  // PrfDigest maps an out-of-range value to MD5 and SHA-1 without an error, so the range is
  // checked first.
  if (prf_hash < kPrfMd5Sha1 || prf_hash > kPrfSha384) return error::kTlsProtocol;
  out = Digest::Hash(PrfDigest(), transcript);
  return Status::Ok();
}

Status HandshakeSecrets::BuildCertificateVerifyContent(std::string_view transcript, bool own,
                                                       ByteString& out) const {
  ByteString hash;
  VM_TRY(HashForPrf(transcript, hash));
  // Equality covers both sides: a server that checks its peer has is_client false and own false,
  // so the client signs; with own true the server does.
  const bool client_signs = is_client == own;
  // With SHA-256 the content is 64 + 33 + 1 + 32 = 130 bytes.
  out.Clear();
  out.AppendRepeated(64, ' ');
  out.Append(client_signs ? "TLS 1.3, client CertificateVerify"
                          : "TLS 1.3, server CertificateVerify");
  out.AppendChar('\0');
  out.Append(hash);
  return Status::Ok();
}

std::string_view HandshakeSecrets::GetFinishedLabel(bool own) const {
  const bool client = is_client == own;
  if (version == kSsl3) return client ? "CLNT" : "SRVR";
  return client ? "client finished" : "server finished";
}

void HandshakeSecrets::Prf(std::string_view secret, std::string_view label, std::string_view seed,
                           size_t length, ByteString& out) const {
  // Label and seed are joined before the version is looked at, so in SSL 3.0 a label becomes
  // derivation input too.
  const ByteString full = Concat(label, seed);
  if (version == kSsl3) {
    TlsPrf::Ssl3KeyDerive(secret, full, length, out);
  } else if (prf_hash == kPrfSha384) {
    TlsPrf::PrfSha384(secret, full, length, out);
  } else if (prf_hash == kPrfSha256) {
    TlsPrf::PrfSha256(secret, full, length, out);
  } else {
    TlsPrf::PrfMd5Sha1(secret, full, length, out);
  }
}

Status HandshakeSecrets::Encrypt(std::string_view data, ByteString& out,
                                 ByteString& error_text) const {
  // The temporary key goes before the certificate. A provider failure shows only in the status;
  // error_text is written for the refusal below.
  if (use_temporary_rsa_key) {
    CryptoProvider provider;
    VM_TRY(provider.SetRsaKey(temporary_rsa_key));
    return provider.RsaEncrypt(data, out);
  }
  if (!peer_certificate.IsRsaKey()) {
    error_text.Assign("Public Key Encryption only supported with RSA certificates");
    return error::kTlsUnsupported;
  }
  return PublicKeyOps::Encrypt(peer_certificate, data, out);
}

Status HandshakeSecrets::Decrypt(std::string_view data, ByteString& out,
                                 ByteString& error_text) const {
  if (use_temporary_rsa_key) {
    CryptoProvider provider;
    VM_TRY(provider.SetRsaKey(temporary_rsa_key));
    return provider.RsaDecrypt(data, out);
  }
  if (!own_certificate.IsRsaKey()) {
    error_text.Assign("Public Key Encryption only supported with RSA certificates");
    return error::kTlsUnsupported;
  }
  return PublicKeyOps::Decrypt(own_certificate, data, out);
}

Status HandshakeSecrets::VerifyPeerSignature(std::string_view data, std::string_view signature,
                                             std::string_view hash_name, bool use_pss) const {
  bool valid = false;
  VM_TRY(PublicKeyOps::VerifyData(peer_certificate, signature, data,
                                  {.hash_name = hash_name, .use_pss = use_pss}, valid));
  return valid ? Status::Ok() : Status(1);
}

Status HandshakeSecrets::Sign(std::string_view data, std::string_view hash_name, bool use_pss,
                              ByteString& signature) const {
  return PublicKeyOps::SignData(own_certificate, data, {.hash_name = hash_name, .use_pss = use_pss},
                                signature);
}

bool HandshakeSecrets::IsPssScheme(int scheme) const {
  return version == 0x0304 && scheme >= 0x0804 && scheme <= 0x0806;
}

void HandshakeSecrets::StripLeadingZero(ByteString& value) {
  // Removes one zero byte at most: 00 00 05 becomes 00 05.
  if (!value.empty() && value[0] == 0) value.RemoveFirst(1);
}

void HandshakeSecrets::SetTemporaryRsaKey(const RsaKey& key) {
  temporary_rsa_key = key;
  use_temporary_rsa_key = true;
}

Status HandshakeSecrets::GetTemporaryRsaKey(RsaKey& out) {
  TemporaryRsaKey& shared = SharedTemporaryKey();
  // The lock is held through generation and the copy, so that threads arriving together get one
  // key and Reset cannot clear it halfway. `generated` is set only after success, so a failed
  // attempt is repeated by the next call.
  const std::lock_guard guard(shared.lock);
  if (!shared.generated) {
    VM_TRY(CryptoProvider::GenerateRsaKey(512, shared.key));
    shared.generated = true;
  }
  out = shared.key;
  return Status::Ok();
}

bool HandshakeSecrets::NeedsTemporaryRsaKey() const {
  const CipherSuite* suite = CipherSuite::FindById(cipher_suite);
  if (!suite || !suite->IsExport()) return false;
  // RFC 2246 section 7.4.3: an export server may use an RSA key of at most 512 bits as it is.
  if (!own_certificate.X509()) return true;
  const AsymmetricKey* key = own_certificate.GetKey();
  if (!key) return false;
  RsaKey rsa;
  if (key->kind != AsymmetricKey::Kind::kRsa || !key->GetRsaKey(rsa, true).ok()) return true;
  return ModulusBits(rsa) > 512;
}

int HandshakeSecrets::GetKeyExchangeStrength() const {
  // A key exchange that has set its size decides first; the server's RSA key counts only when
  // there is none. 0 means that no RSA key could be read.
  if (key_exchange.key_size != 0) return key_exchange.key_size;
  if (NeedsTemporaryRsaKey()) return 512;
  const Certificate& server = is_client ? peer_certificate : own_certificate;
  const AsymmetricKey* key = server.GetKey();
  RsaKey rsa;
  if (!key || !key->GetRsaKey(rsa, true).ok()) return 0;
  return ModulusBits(rsa);
}

}  // namespace vellumark
