#include "tls/handshake/certificate_check.h"

#include <ctime>

#include "certs/certificate.h"
#include "certs/path_checks.h"
#include "core/string_util.h"
#include "tls/cipher_suite.h"
#include "tls/handshake/handshake_codecs.h"
#include "tls/handshake/host_name_matcher.h"
#include "tls/tls_engine.h"
#include "x509/certificate.h"

namespace vellumark::PeerCertificateCheck {
namespace {

constexpr int kSecurityIgnoreValidity = 0x1;
constexpr int kSecurityNoHostCheck = static_cast<int>(0x80000000u);

/// The names under which certificates give their signature algorithm, with the hash and the
/// signature that TLS12SignatureAlgorithms lists them by.
constexpr struct {
  std::string_view name;
  std::string_view hash;
  std::string_view signature;
} kSignatureAlgorithms[] = {
    {"SHA1RSA", "sha1", "rsa"},
    {"RSA_SHA1", "sha1", "rsa"},
    {"RSA_SHA1RSA", "sha1", "rsa"},
    {"RSA_MD5", "md5", "rsa"},
    {"RSA_MD5RSA", "md5", "rsa"},
    {"RSA-SHA224", "sha224", "rsa"},
    {"RSA_SHA224RSA", "sha224", "rsa"},
    {"RSA-SHA256", "sha256", "rsa"},
    {"RSA_SHA256RSA", "sha256", "rsa"},
    {"RSA-SHA384", "sha384", "rsa"},
    {"RSA_SHA384RSA", "sha384", "rsa"},
    {"RSA-SHA512", "sha512", "rsa"},
    {"RSA_SHA512RSA", "sha512", "rsa"},
    {"DATA_STRUCTURE", "sha1", "dsa"},
    {"DSA-SHA1", "sha1", "dsa"},
    {"DSA-WITH-SHA256", "sha256", "dsa"},
    {"ECDSA_SHA1", "sha1", "ecdsa"},
    {"ECDSA_SHA224", "sha224", "ecdsa"},
    {"ECDSA-WITH-SHA224", "sha224", "ecdsa"},
    {"ECDSA_SHA256", "sha256", "ecdsa"},
    {"ECDSA-WITH-SHA256", "sha256", "ecdsa"},
    {"ECDSA_SHA384", "sha384", "ecdsa"},
    {"ECDSA-WITH-SHA384", "sha384", "ecdsa"},
    {"ECDSA_SHA512", "sha512", "ecdsa"},
    {"ECDSA-WITH-SHA512", "sha512", "ecdsa"},
    // The ECDSA algorithms of RFC 5758 section 3.2, which the certificate names by OID alone.
    {"1.2.840.10045.4.1", "sha1", "ecdsa"},
    {"1.2.840.10045.4.3.1", "sha224", "ecdsa"},
    {"1.2.840.10045.4.3.2", "sha256", "ecdsa"},
    {"1.2.840.10045.4.3.3", "sha384", "ecdsa"},
    {"1.2.840.10045.4.3.4", "sha512", "ecdsa"},
};

ByteString UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::snprintf(text, sizeof text, "%04i%02i%02i%02i%02i%02i", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}

bool MatchesHost(const Certificate& certificate, std::string_view host) {
  const X509Certificate* x509 = certificate.X509();
  if (!x509) return false;
  if (HostNameMatcher::MatchCommonName(x509->tbs.subject_text, host)) return true;
  return HostNameMatcher::MatchNameLists(
      x509->GetSubjectAltNamesOfKind(GeneralNameKind::kDns),
      x509->GetSubjectAltNamesOfKind(GeneralNameKind::kIpAddress), host);
}

bool IsAcceptedServerCertificate(const TlsEngine& engine, const Certificate& peer) {
  const std::string_view accepted = engine.settings().accepted_server_certificate;
  if (accepted.empty() || !peer.X509()) return false;
  ByteString der;
  if (accepted.find("BEGIN CERTIFICATE") != std::string_view::npos) {
    Certificate decoded;
    if (decoded.SetEncoded(accepted).ok() && decoded.X509()) der.Assign(decoded.GetDer());
  }
  if (der.empty()) der.Assign(accepted);
  return der == peer.GetDer();
}

/// What the peer's certificate must be good for: serverAuth or clientAuth (RFC 5280 section
/// 4.2.1.12), and a keyUsage that allows what the key does in this handshake (RFC 5280 section
/// 4.2.1.3, RFC 5246 section 7.4.2, RFC 8446 section 4.4.2.2): sign it, or, in the older suites
/// without ephemeral keys, decrypt the premaster secret or agree on it.
CertificatePurpose PeerPurpose(const TlsEngine& engine, const HandshakeSecrets& secrets) {
  using Kind = KeyExchangeKind;
  if (!engine.is_client()) {
    return {certificate_purpose::kClientAuth, key_usage::kDigitalSignature};
  }
  const CipherSuite* suite = CipherSuite::FindById(secrets.cipher_suite);
  const Kind kind = suite && secrets.version != 0x0304 ? suite->key_exchange() : Kind::kNone;
  int key_usages = key_usage::kDigitalSignature;
  if (kind == Kind::kRsa) key_usages = key_usage::kKeyEncipherment;
  // The export suites sign a temporary key when the certificate's is too long, and use the
  // certificate's own otherwise.
  if (kind == Kind::kRsaExport) key_usages |= key_usage::kKeyEncipherment;
  if (kind == Kind::kDhDss || kind == Kind::kDhRsa || kind == Kind::kEcdhEcdsa ||
      kind == Kind::kEcdhRsa) {
    key_usages = key_usage::kKeyAgreement;
  }
  // The host check takes a common name beside the alternative names, so constraints hold it too.
  return {certificate_purpose::kServerAuth, key_usages, /*common_name_is_host_name=*/true};
}

/// TLS 1.2: the certificate's own signature must use a pair that TLS12SignatureAlgorithms lists.
Status CheckSignatureAlgorithm(TlsEngine& engine, const HandshakeSecrets& secrets) {
  const std::string_view list = engine.tls().tls12_signature_algorithms;
  ByteString name(StringUtil::Trim(secrets.peer_certificate.GetSignatureAlgorithm(), " "));
  if (list.empty() || secrets.version != 0x0303 || name.empty()) return Status::Ok();
  name.ToUpper();
  for (const auto& row : kSignatureAlgorithms) {
    if (row.name != name.view()) continue;
    if (IsSignatureAlgorithmAllowed(list, row.hash, row.signature)) return Status::Ok();
    const ByteString text = Concat("Unsupported certificate signature algorithm (", name,
                                   "). Supported signature algorithms: ", list);
    VM_TRY(engine.ReportStatus(text));
    return engine.Fail(error::kTlsCertificateRefused, text);
  }
  const ByteString text =
      Concat("Unrecognized server certificate signature algorithm (", name, ").");
  VM_TRY(engine.ReportStatus(text));
  return engine.Fail(error::kTlsCertificateRefused, text);
}

}  // namespace

void FormatSignatureAlgorithm(const Certificate* certificate, std::string_view hash_name, bool pss,
                              ByteString& out) {
  out.Clear();
  if (!certificate || !certificate->X509()) return;
  ByteString key(certificate->GetPublicKeyAlgorithm());
  if (key.EqualsNoCase("RSA_RSA")) key = "RSA";
  if (key.EqualsNoCase("X957_DSA")) key = "DSA";
  out = Concat(key, "_", hash_name, pss ? "_PSS" : "");
}

bool VerifyPeerCertificate(TlsEngine& engine, HandshakeSecrets& secrets,
                           const ObjectArray<ByteString>& chain) {
  const bool client = engine.is_client();
  const std::string_view who = client ? "Server" : "Client";
  const Certificate& peer = secrets.peer_certificate;
  const int flags = engine.tls().security_flags;
  if (client && IsAcceptedServerCertificate(engine, peer)) return true;

  int code = 0;
  ByteString status_text("OK");
  const X509Certificate* x509 = peer.X509();
  if (!(flags & kSecurityIgnoreValidity)) {
    const ByteString now = UtcNow();
    if (now < x509->tbs.not_before || now > x509->tbs.not_after) {
      code = kNotTimeValid;
      status_text = "A required certificate is not within its validity period.";
    }
  }
  ByteString chain_text;
  for (const ByteString& der : chain) {
    Certificate one;
    if (!chain_text.empty()) chain_text.Append("\r\n");
    if (one.SetEncoded(der).ok()) chain_text.Append(one.GetPem());
  }
  if (code == 0) {
    Certificate candidate = peer;
    ObjectArray<Certificate> built;
    int chain_status = 0;
    const CertificatePurpose purpose = PeerPurpose(engine, secrets);
    StringArray findings;
    const Status chained =
        candidate.GetChain({.ca_store = chain_text,
                            .excluded_thumbprints = engine.tls().excluded_ca_certs,
                            .trusted_file_stores = engine.tls().server_ca_certs,
                            .more_file_stores = engine.ca_cert_file_paths(),
                            .flags = flags,
                            .purpose = &purpose,
                            .findings = &findings},
                           built, chain_status);
    for (const std::string_view finding : findings) {
      if (!engine.ReportStatus(finding).ok()) return false;
    }
    if (!chained.ok() || chain_status != 0) {
      code = kUntrustedRoot;
      status_text = kUntrustedRootText;
    } else if (client && !(flags & kSecurityNoHostCheck) &&
               !MatchesHost(peer, engine.host_name())) {
      code = kNameMismatch;
      status_text = "Server name does not match server certificate";
    }
  }
  if (client && !CheckSignatureAlgorithm(engine, secrets).ok()) return false;

  if (code != 0) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%4x", static_cast<unsigned>(code));
    const ByteString text =
        Concat("Error verifying ", who, " certificate: ", hex, " ", status_text);
    if (!engine.ReportStatus(text).ok()) return false;
    if (!engine.FireError(error::kTlsAborted, text).ok()) return false;
  }
  bool accept = code == 0;
  if (!engine.ReportServerCertificate(chain_text, peer, code, status_text, accept).ok()) {
    return false;
  }
  if (accept) return true;
  if (!client && engine.tls13()) engine.set_no_alerts(true);
  engine.SendAlertBeforeFailing(46);
  engine.ReportStatus(Concat(who, " certificate verification failed. Aborting connection..."))
      .Ignore();
  engine
      .Fail(error::kTlsAborted,
            Concat(who, " certificate verification failed. Connection aborted."))
      .Ignore();
  return false;
}

Status OnCertificate(TlsEngine& engine, HandshakeSecrets& secrets, std::string_view body,
                     bool tls13, ByteString& signature_algorithm) {
  CertificateMessage message{.is_tls13 = tls13};
  size_t offset = 0;
  VM_TRY(message.Parse(body, offset));
  // Bytes behind the certificate list are no part of the message's syntax (RFC 8446 section 6).
  if (offset != body.size()) {
    engine.SendAlertBeforeFailing(kAlertDecodeError);
    return engine.Fail(error::kTlsProtocol,
                       "The peer's Certificate message holds more than its certificate list.");
  }
  secrets.peer_certificate.Reset();
  // A certificate that does not decode, the peer's own or one of its chain, is bad_certificate
  // (RFC 8446 section 6.2, RFC 5246 section 7.2.2): the message around it parsed.
  for (size_t index = 0; index < message.certificates.size(); ++index) {
    Certificate decoded;
    Certificate& target = index == 0 ? secrets.peer_certificate : decoded;
    Status status = target.SetEncoded(message.certificates[index]);
    if (status.ok() && !target.X509()) status = error::kTlsCertificateRefused;
    if (!status.ok()) {
      secrets.peer_certificate.Reset();
      engine.SendAlertBeforeFailing(kAlertBadCertificate);
      return engine.Fail(status, index == 0 ? "The peer's certificate does not decode."
                                            : "A certificate of the peer's chain does not decode.");
    }
  }
  if (!secrets.peer_certificate.X509()) {
    if (!engine.is_client()) {
      if (!engine.settings().request_client_certificate) return Status::Ok();
      // RFC 8446 section 4.4.2.4 names certificate_required; RFC 5246 section 7.4.6 leaves
      // TLS 1.2 the handshake_failure.
      engine.SendAlertBeforeFailing(tls13 ? kAlertCertificateRequired : kAlertHandshakeFailure);
      return engine.Fail(error::kTlsProtocol,
                         "Client did not send any certificates and SSLAuthenticateClients is true");
    }
    // A server must present a certificate (RFC 8446 section 4.4.2.4, RFC 5246 section 7.4.2):
    // there is nothing to verify without one.
    engine.SendAlertBeforeFailing(kAlertDecodeError);
    return engine.Fail(error::kTlsCertificateRefused, "The server sent no certificate.");
  }
  // No revocation check is made on TLS connections; the settings that would ask for one cannot
  // be set, so these two texts only stand for what such a check would report.
  const bool revocation = engine.settings().check_crl || engine.settings().check_ocsp;
  if (!VerifyPeerCertificate(engine, secrets, message.certificates)) {
    if (revocation) engine.ReportStatus("OCSP/CRL check failed.").Ignore();
    return error::kTlsCertificateRefused;
  }
  if (revocation) VM_TRY(engine.ReportStatus("OCSP/CRL check OK."));
  signature_algorithm.Assign(secrets.peer_certificate.GetSignatureAlgorithm());
  return Status::Ok();
}

}  // namespace vellumark::PeerCertificateCheck
