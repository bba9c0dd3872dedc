#pragma once

#include <optional>
#include <string_view>

#include "certs/certificate.h"
#include "core/date_time.h"

/// Relations between certificates. The walks follow names and signatures and judge nothing else.
namespace vellumark {

enum class Validity { kNotYetValid = -1, kValid = 0, kExpired = 1 };

/// The basicConstraints extension (RFC 5280 section 4.2.1.9).
struct BasicConstraints {
  bool ca = false;
  std::optional<int> path_length = {};
};

namespace CertChainHelper {

/// Two name texts after NormalizeDistinguishedName, for matching what a message or a host names
/// by text. Names that decide trust are compared as DER by X509Codec::NamesMatch.
bool NamesEqual(std::string_view a, std::string_view b);

/// kUnsupportedIssuerKey for an issuer whose key cannot sign.
Status VerifyCertificateSignature(const X509Certificate& certificate,
                                  const X509Certificate& issuer);

/// By the encoding.
bool ContainsCertificate(const ObjectArray<X509Certificate>& list,
                         const X509Certificate& certificate);

/// By name and by signature.
bool IsIssuerOf(const X509Certificate& issuer, const X509Certificate& certificate);

/// The leaf, then for each certificate the first of the pool that issued it, up to a self-issued
/// one.
PointerList<const X509Certificate> BuildIssuerChain(const X509Certificate& leaf,
                                                    const PointerList<const X509Certificate>& pool);

/// A date that cannot be read counts as expired.
Validity CheckValidityAt(const X509Certificate& certificate, DateTime moment);

/// An absent or unreadable extension reads as no CA.
BasicConstraints GetBasicConstraints(const X509Certificate& certificate);

/// cA is set, and keyCertSign too if there is a keyUsage.
bool MayIssueCertificates(const X509Certificate& certificate);

/// Each CERTIFICATE block of the text as a PEM text of its own.
StringList SplitPemCertificates(std::string_view text);

}  // namespace CertChainHelper

namespace CertChainHelper {

bool IsSameCertificate(const Certificate& a, const Certificate& b);

/// As CertChainHelper::BuildIssuerChain.
PointerList<const Certificate> BuildChain(const Certificate& leaf,
                                          const PointerList<const Certificate>& pool);

/// Appends the issuers of the last certificate, and says whether there were any.
bool CompleteChain(PointerList<const X509Certificate>& chain,
                   const PointerList<const X509Certificate>& pool);

/// A moment of 0 is now. An object without a certificate counts as expired.
Validity CheckValidity(const Certificate& certificate, DateTime moment = {});

bool HasOcspNoCheck(const X509Certificate& certificate);

/// Compares big-endian bytes as unsigned numbers.
bool SerialsEqual(std::string_view a, std::string_view b);

/// The value of the first attribute of exactly this name, or "".
std::string_view GetDnAttribute(std::string_view dn, std::string_view name);

/// Appends a certificate for each CERTIFICATE block.
Status LoadPemCertificates(std::string_view text, ObjectArray<Certificate>& out);

}  // namespace CertChainHelper

namespace CertChainHelper {

/// By IsSameCertificate; -1 when absent.
int IndexOfCertificate(const ObjectArray<Certificate>& list, const Certificate& certificate);
void AddUniqueCertificate(ObjectArray<Certificate>& list, const Certificate& certificate);

}  // namespace CertChainHelper
}  // namespace vellumark
