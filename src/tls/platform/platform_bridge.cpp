/*
 * Translates between the platform's vocabulary and the library's: cipher names to ids, protocol
 * and status numbers to text, and DER certificates to names, Base64 and a trust verdict. The
 * functions keep no state of their own; they read constant tables or parse the DER they are given
 * on each call. GetPeerCertificateInfo ties the certificate part together, as it uses
 * GetIssuerCommonName for the issuer and EvaluateTrust for the verdict.
 */
#include "tls/platform/platform_bridge.h"

#include <vector>

#include "asn1/pkix/name.h"
#include "certs/platform_security_bridge.h"
#include "tls/errors.h"
#include "tls/platform/platform_context.h"
#include "x509/certificate.h"

namespace vellumark::PlatformSecurityBridge {

namespace {

struct CipherRow {
  std::string_view name;
  uint16_t id;
};

// The order matters: a name is looked up by the first row that begins with it.
constexpr CipherRow kCiphers[] = {
#include "tls/platform/platform_cipher_names.inc"
};

struct StatusRow {
  int status;
  std::string_view text;
};

// Rows are found by equal status, so their order has no meaning. Two codes, -50 and -9810, share
// one text.
constexpr StatusRow kHandshakeTexts[] = {
    {-9824,
     "SSL Peer Handshake Failed [errSSLPeerHandshakeFail]. The server most likely requires "
     "a client certificate to connect"},
    {-9814,
     "SSL Certificate Validation Failed [errSSLCertExpired]: Certificate chain had an "
     "expired certificate"},
    {-9813, "SSL Certificate Validation Failed [errSSLNoRootCert]: No root certificate"},
    {-9812,
     "SSL Certificate Validation Failed [errSSLUnknownRootCert]: Untrusted root certificate"},
    {-9810,
     "SSL Handshake Error [errSSLInternal]: Internal SSL engine error encountered during the "
     "handshake"},
    {-50,
     "SSL Handshake Error [errSSLInternal]: Internal SSL engine error encountered during the "
     "handshake"},
    {-9808, "SSL Certificate Validation Failed [errSSLBadCert]: Invalid certificate format"},
    {-9807,
     "SSL Certificate Validation Failed [errSSLXCertChainInvalid]: Invalid certificate "
     "chain"},
    {-9806, "SSL Handshake Error [errSSLClosedAbort]: Server aborted the SSL handshake"},
    {-9802, "SSL Handshake Error [errSSLFatalAlert]: Fatal Alert during the SSL handshake"},
    {-9801,
     "SSL Handshake Error [errSSLNegotiation]: Could not negotiate a SSL cipher suite with "
     "the server"},
    {-9831,
     "SSL Client Authentication Failed [errSSLPeerUnknownCA]: SSL server rejected the client "
     "certificate due to the certificate being issued by an unknown certificate authority"},
    {-25293, "SSL Client Authentication Failed [errSecAuthFailed]"},
    {-9843,
     "SSL Certificate Validation Failed [errSSLHostNameMismatch]: Host name does not match "
     "certificate"},
    {-9844,
     "SSL Handshake Error [errSSLConnectionRefused]: Server refused the connection during "
     "the SSL handshake"},
};

}  // namespace

// The table name has to begin with the given name, not the reverse, so a shortened name finds the
// first row that continues it. Every string begins with the empty one, which is why an empty name
// is turned away first instead of yielding the first row.
uint16_t CipherIdByName(std::string_view name) {
  if (name.empty()) return 0xFFFF;
  for (const CipherRow& row : kCiphers) {
    if (row.name.starts_with(name)) return row.id;
  }
  return 0xFFFF;
}

// All names are resolved before the context is touched, so one unknown name leaves its list as it
// was. A trailing separator counts as an empty last name: "X;" gives "X" and then "", and the call
// fails. A null context or an empty list is a success that changes nothing.
Status SetEnabledCiphers(PlatformContext* context, std::string_view names) {
  if (!context || names.empty()) return Status::Ok();
  ByteString text(names);
  text.ToUpper();
  std::vector<uint16_t> ids;
  std::string_view rest = text;
  while (true) {
    // Blanks are part of a name here: a name with a trailing blank has no row.
    const size_t at = rest.find(';');
    const uint16_t id = CipherIdByName(rest.substr(0, at));
    if (id == 0xFFFF) return error::kTlsPlatform;
    ids.push_back(id);
    if (at == std::string_view::npos) break;
    rest.remove_prefix(at + 1);
  }
  return context->SetEnabledCiphers(ids) == 0 ? Status::Ok() : error::kTlsPlatform;
}

// The numbers are those of PlatformContext::NegotiatedProtocolVersion: its 10 becomes
// "TLSProtocol13", and its 0 before the handshake is done becomes "SSLProtocolUnknown".
std::string_view ProtocolName(int protocol) {
  switch (protocol) {
    case 0:
      return "SSLProtocolUnknown";
    case 1:
      return "SSLProtocol2";
    case 2:
      return "SSLProtocol3";
    case 3:
      return "SSLProtocol3Only";
    case 4:
      return "TLSProtocol1";
    case 5:
      return "TLSProtocol1Only";
    case 6:
      return "SSLProtocolAll";
    case 7:
      return "TLSProtocol11";
    case 8:
      return "TLSProtocol12";
    case 9:
      return "DTLSProtocol1";
    case 10:
      return "TLSProtocol13";
    case 999:
      return "TLSProtocolMaxSupported";
    default:
      return {};
  }
}

std::string_view HandshakeStatusText(int status) {
  for (const StatusRow& row : kHandshakeTexts) {
    if (row.status == status) return row.text;
  }
  return {};
}

// Unparsable DER and an issuer without a common name both give an empty string;
// GetPeerCertificateInfo answers either with its fallback.
ByteString GetIssuerCommonName(std::string_view der) {
  X509Certificate certificate;
  if (!X509Codec::ParseCertificate(der, certificate).ok()) return {};
  CAsnName issuer;
  if (!issuer.FromDer(certificate.tbs.issuer_encoded).ok()) return {};
  for (const CAsnRelativeDistinguishedName& rdn : issuer.rdns) {
    for (const CAsnAttributeTypeAndValue& attribute : rdn.attributes) {
      if (attribute.type == "2.5.4.3") {
        return ByteString(CAsnAttributeTypeAndValue::UnquoteValue(attribute.value));
      }
    }
  }
  return {};
}

// With no certificates the call succeeds and leaves all outputs, `trusted` included, as the caller
// set them. Otherwise only a leaf that cannot be parsed makes it fail; a second certificate that
// cannot be parsed just leaves the issuer empty.
Status GetPeerCertificateInfo(const StringArray& certificates, ByteString& subject,
                              ByteString& issuer, bool* trusted) {
  if (certificates.empty()) return Status::Ok();
  X509Certificate leaf;
  VM_TRY(X509Codec::ParseCertificate(certificates.GetItem(0), leaf));
  subject.Assign(leaf.tbs.subject_text);
  issuer = GetIssuerCommonName(certificates.GetItem(0));
  if (issuer.empty() && certificates.size() >= 2) {
    X509Certificate second;
    if (X509Codec::ParseCertificate(certificates.GetItem(1), second).ok()) {
      issuer.Assign(second.tbs.subject_text);
    }
  }
  if (trusted) *trusted = EvaluateTrust(certificates, nullptr);
  return Status::Ok();
}

void GetCertificateBase64(std::string_view der, ByteString& out) {
  out.Clear();
  out.AppendBase64(der, {.line_length = Base64Format::kPemLineLength});
}

// A single certificate that cannot be parsed makes the whole chain untrusted, and `chain` is then
// left as it was. The pointers refer into `parsed`, which has its full size from the start and
// must not be resized while they are in use.
bool EvaluateTrust(const StringArray& certificates, StringList* chain) {
  ObjectArray<X509Certificate> parsed(certificates.size());
  PointerList<const X509Certificate> pointers;
  for (size_t i = 0; i < certificates.size(); ++i) {
    if (!X509Codec::ParseCertificate(certificates.GetItem(static_cast<int64_t>(i)), parsed[i])
             .ok()) {
      return false;
    }
    pointers.push_back(&parsed[i]);
  }
  ObjectArray<X509Certificate> path;
  // The platform's TLS policy: a server certificate, for a server.
  const bool trusted = !pointers.empty() && EvaluateChain(pointers, chain ? &path : nullptr,
                                                          {certificate_purpose::kServerAuth, 0});
  // The chain is replaced whatever the verdict, so a filled `chain` does not by itself mean trust;
  // the return value does.
  if (chain) {
    chain->Clear();
    for (const X509Certificate& certificate : path) chain->Append(certificate.encoded);
  }
  return trusted;
}

}  // namespace vellumark::PlatformSecurityBridge
