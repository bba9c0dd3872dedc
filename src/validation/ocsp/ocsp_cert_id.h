#pragma once

#include <string_view>

#include "asn1/pkix/ocsp.h"
#include "x509/certificate.h"

/// How OCSP names a certificate (RFC 6960 section 4.1.1).
namespace vellumark::OcspCertId {

Status Build(std::string_view hash_name, const X509Certificate& issuer,
             const X509Certificate& subject, CAsnCertID& out);
/// The digest of the bits of the certificate's subjectPublicKey.
Status HashPublicKey(std::string_view hash_name, const X509Certificate& certificate,
                     ByteString& digest);
/// Whether `id`, in whichever hash algorithm it uses, is that of `subject`. The parameters of the
/// algorithm do not count, since responders differ in whether they write NULL.
bool Identifies(const CAsnCertID& id, const X509Certificate& subject,
                const X509Certificate& issuer);

}  // namespace vellumark::OcspCertId
