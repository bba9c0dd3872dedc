#pragma once

#include <string>

#include "support/pki.h"

namespace vellumark::test {

/// The extension lines that name the revocation sources of a certificate.
inline std::string CrlPoint(const std::string& url) {
  return "crlDistributionPoints=URI:" + url + "\n";
}
inline std::string OcspPoint(const std::string& url, const std::string& ca_issuers_url = "") {
  return "authorityInfoAccess=OCSP;URI:" + url +
         (ca_issuers_url.empty() ? "" : ",caIssuers;URI:" + ca_issuers_url) + "\n";
}

inline const std::string kResponderExtensions = "extendedKeyUsage=OCSPSigning\n";

/// A Pki whose authorities keep a database, from which openssl makes CRLs and OCSP answers.
class RevocationPki : public Pki {
 public:
  /// Enters a certificate as good, or as revoked at a UTCTime such as "240105120000Z". A responder
  /// answers "unknown" for one that was never entered.
  void SetStatus(const std::string& ca, const std::string& name,
                 const std::string& revoked_at = "") const;

  /// As DER, and good for 30 days unless `options` for `openssl ca -gencrl` say otherwise. A CRL
  /// that is not `numbered` lacks the CRLNumber that RFC 5280 requires.
  std::string Crl(const std::string& ca, const std::string& options = "",
                  const std::string& extensions = "", bool numbered = true) const;
  /// The DER answer to a DER request, signed by `signer` or else by the CA.
  std::string OcspReply(const std::string& ca, std::string_view request,
                        const std::string& signer = "",
                        const std::string& options = "-ndays 30") const;
  /// A DER request as openssl makes it. `options` stand before the certificate.
  std::string OcspRequest(const std::string& ca, const std::string& name,
                          const std::string& options = "") const;
};

}  // namespace vellumark::test
