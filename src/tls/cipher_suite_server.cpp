// The server's choice of a cipher suite among those a client offers.

#include "certs/certificate.h"
#include "crypto/ec/ec_key.h"
#include "tls/cipher_suite.h"
#include "tls/errors.h"
#include "tls/handshake/key_exchange.h"

namespace vellumark {

namespace {

int ParseId(std::string_view text) {
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9' || value > 0xFFFFFF) return -1;
    value = value * 10 + (c - '0');
  }
  return text.empty() ? -1 : value;
}

/// The named group of the curve of an EC certificate (RFC 8422 section 5.1.1), or 0.
int CertificateGroup(const Certificate* certificate) {
  if (!certificate) return 0;
  const AsymmetricKey* key = certificate->GetKey();
  if (!key) return 0;
  const EcKey* ec = key->kind == AsymmetricKey::Kind::kEc        ? &key->ec_key
                    : key->kind == AsymmetricKey::Kind::kEdwards ? &key->ed_key
                                                                 : nullptr;
  if (!ec) return 0;
  const int group = KeyExchange::GroupForCurve(ec->curve_id);
  return group == 0xFFFF ? 0 : group;
}

bool IsEcGroupId(int id) { return id == 23 || id == 24 || id == 25 || id == 29 || id == 30; }

/// The names of a ";"-separated list, blanks around them trimmed, empty ones left out.
StringList SplitEnabledNames(std::string_view enabled) {
  StringList names;
  for (std::string_view rest = enabled;;) {
    const size_t at = rest.find(';');
    std::string_view name = rest.substr(0, at);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (!name.empty()) names.Append(name);
    if (at == std::string_view::npos) break;
    rest.remove_prefix(at + 1);
  }
  return names;
}

/// Whether the own key serves a key exchange of `kind`: it signs or decrypts what the kind asks,
/// and for the EC kinds the client has an EC group, and for fixed ECDH the certificate's own.
bool KeyServes(AsymmetricKey::Kind key_kind, KeyExchangeKind kind, bool client_has_ec_group,
               bool curve_offered) {
  using Kx = KeyExchangeKind;
  switch (key_kind) {
    case AsymmetricKey::Kind::kRsa:
      return kind == Kx::kRsa || kind == Kx::kRsaExport || kind == Kx::kDhRsa ||
             kind == Kx::kDheRsa || kind == Kx::kDheRsaExport || kind == Kx::kEcdheRsa;
    case AsymmetricKey::Kind::kDsa:
      return kind == Kx::kDhDss || kind == Kx::kDheDss || kind == Kx::kDheDssExport;
    case AsymmetricKey::Kind::kEc:
      // An EC key cannot sign the parameters of ECDHE_RSA (RFC 8422 section 2.1).
      return (kind == Kx::kEcdheEcdsa && client_has_ec_group) ||
             ((kind == Kx::kEcdhEcdsa || kind == Kx::kEcdhRsa || kind == Kx::kEcdhAnon) &&
              client_has_ec_group && curve_offered);
    default:
      return false;
  }
}

}  // namespace

Status CipherSuite::SelectForServer(const ServerSuiteTerms& terms, CipherSuite& chosen) {
  const StringArray& offered = terms.offered;
  const Certificate* own_certificate = terms.own_certificate;
  const std::string_view enabled = terms.enabled;
  const bool wildcard = enabled.find('*') != std::string_view::npos;
  const StringList enabled_names = wildcard ? StringList() : SplitEnabledNames(enabled);
  const int certificate_group = CertificateGroup(own_certificate);
  bool client_has_ec_group = false;
  bool curve_offered = false;
  if (terms.client_groups) {
    for (std::string_view id : *terms.client_groups) {
      const int group = ParseId(id);
      client_has_ec_group = client_has_ec_group || IsEcGroupId(group);
      curve_offered = curve_offered || (certificate_group != 0 && group == certificate_group);
    }
  }
  if (offered.empty()) return error::kTlsUnsupported;

  const AsymmetricKey::Kind key_kind =
      own_certificate ? own_certificate->GetKeyKind() : AsymmetricKey::Kind::kNone;
  const CipherSuite* taken = nullptr;
  for (std::string_view id : offered) {
    const CipherSuite* suite = FindById(ParseId(id));
    if (!suite || suite->KeyExchangeName() == "DH") continue;
    if (!terms.allow_export && suite->IsExport()) continue;
    if (wildcard ? !IsInDefaultList(suite->name()) : !suite->IsInList(enabled_names)) continue;
    if (suite->IsAnonymous()) {
      if (!terms.refuse_anonymous) {
        taken = suite;
        break;
      }
      continue;
    }
    if (!own_certificate || suite->min_version() > terms.max_version) continue;
    if (terms.tls13 && suite->IsTls13()) {
      taken = suite;
      break;
    }
    if (KeyServes(key_kind, suite->key_exchange(), client_has_ec_group, curve_offered)) {
      taken = suite;
      break;
    }
  }
  if (!taken) return error::kTlsUnsupported;
  if (terms.tls13 && !taken->IsTls13()) {
    for (std::string_view id : offered) {
      const CipherSuite* suite = FindById(ParseId(id));
      if (suite && suite->IsTls13()) {
        taken = suite;
        break;
      }
    }
  }
  return chosen.Assign(*taken);
}

}  // namespace vellumark
