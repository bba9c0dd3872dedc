/*
 * Finds and checks the issuers of certificates, compares certificates and names, and reads the
 * properties that decide whether one may issue others. Both chain builders share the template
 * WalkIssuers, which links certificates by name and signature; dates and CA rights are left to
 * CheckValidityAt and MayIssueCertificates, which callers apply to the result. Certificate lists
 * are kept free of duplicates through IsSameCertificate. Chains are lists of pointers, so the leaf
 * and the pool must outlive them.
 */
#include "certs/chain_helper.h"

#include <algorithm>

#include "asn1/der/der_fields.h"
#include "asn1/der/oids.h"
#include "core/date_time.h"
#include "core/number_util.h"
#include "core/string_util.h"
#include "keys/pem.h"
#include "x509/distinguished_name.h"
#include "x509/signing.h"

namespace vellumark {
namespace {

// This pair of overloads lets WalkIssuers serve both types. The second may return null, for an
// entry that is only a key.
const X509Certificate* AsX509(const X509Certificate* certificate) { return certificate; }
const X509Certificate* AsX509(const Certificate* certificate) { return certificate->X509(); }

template <typename T>
PointerList<const T> WalkIssuers(const T& leaf, const PointerList<const T>& pool) {
  // Takes the first fitting candidate in pool order and never goes back on a choice. For L issued
  // by A, and A by a self-issued R, the chain grows from {L} to {L, A} to {L, A, R} and ends there
  // because R's names match.
  PointerList<const T> chain = {&leaf};
  // The size test gives the leaf one search for an issuer even if its own issuer and subject are
  // equal; later links with equal names end the walk. A leaf without X.509 data stays alone in the
  // chain.
  for (const X509Certificate* last = AsX509(&leaf);
       last && (chain.size() == 1 ||
                !X509Codec::NamesMatch(last->tbs.issuer_encoded, last->tbs.subject_encoded));
       last = AsX509(chain.back())) {
    const auto issuer = std::ranges::find_if(pool, [&](const T* candidate) {
      const X509Certificate* x509 = AsX509(candidate);
      // Certificates may certify each other in a circle.
      const auto is_same = [&](const T* link) { return AsX509(link)->encoded == x509->encoded; };
      // The cheap tests come first and the signature last. As a certificate already in the chain
      // is turned down, each step uses up a member of the pool and the loop must end.
      return x509 && X509Codec::NamesMatch(last->tbs.issuer_encoded, x509->tbs.subject_encoded) &&
             std::ranges::none_of(chain, is_same) &&
             CertChainHelper::VerifyCertificateSignature(*last, *x509).ok();
    });
    if (issuer == pool.end()) break;
    chain.push_back(*issuer);
  }
  return chain;
}

}  // namespace

namespace CertChainHelper {

bool NamesEqual(std::string_view a, std::string_view b) {
  // Identical texts need no normalizing, which is the costlier part.
  return a == b ||
         X509Codec::NormalizeDistinguishedName(a) == X509Codec::NormalizeDistinguishedName(b);
}

// Checks the signature over the encoded body and nothing else: names, dates and CA rights are up
// to the caller.
Status VerifyCertificateSignature(const X509Certificate& certificate,
                                  const X509Certificate& issuer) {
  if (issuer.public_key().kind == AsymmetricKey::Kind::kNone) return error::kUnsupportedIssuerKey;
  return X509Codec::VerifySignature(issuer.public_key(), certificate.signature,
                                    certificate.tbs_encoded, certificate.signature_algorithm);
}

bool ContainsCertificate(const ObjectArray<X509Certificate>& list,
                         const X509Certificate& certificate) {
  // Compares the complete encodings, so a renewed certificate with the same name and key counts as
  // a different one.
  return std::ranges::find(list, certificate.encoded, &X509Certificate::encoded) != list.end();
}

bool IsIssuerOf(const X509Certificate& issuer, const X509Certificate& certificate) {
  return X509Codec::NamesMatch(certificate.tbs.issuer_encoded, issuer.tbs.subject_encoded) &&
         VerifyCertificateSignature(certificate, issuer).ok();
}

PointerList<const X509Certificate> BuildIssuerChain(
    const X509Certificate& leaf, const PointerList<const X509Certificate>& pool) {
  return WalkIssuers(leaf, pool);
}

Validity CheckValidityAt(const X509Certificate& certificate, DateTime moment) {
  DateTime start;
  DateTime end;
  if (!DateTime::ParseAsn1Time(certificate.tbs.not_before, false, start).ok() ||
      !DateTime::ParseAsn1Time(certificate.tbs.not_after, false, end).ok()) {
    // Dates that cannot be read count as expired, so a malformed certificate does not pass as
    // valid. Below, both limits are inclusive: a moment equal to the start or the end is still
    // valid.
    return Validity::kExpired;
  }
  if (moment < start) return Validity::kNotYetValid;
  return moment > end ? Validity::kExpired : Validity::kValid;
}

BasicConstraints GetBasicConstraints(const X509Certificate& certificate) {
  ByteString der;
  DerFields fields;
  // A missing extension and one that cannot be opened both give the default constraints.
  if (!certificate.GetExtensionValue(oid::kBasicConstraints, der).ok() || !fields.Open(der).ok()) {
    return {};
  }
  BasicConstraints constraints;
  std::string_view content;
  // Both fields are optional in the encoding, so the tag is looked at before anything is read. Any
  // non-zero byte counts as true.
  if (fields.NextTag() == der_tag::kBoolean && fields.ReadContent(content).ok()) {
    constraints.ca = !StripLeadingZeros(content).empty();
  }
  if (fields.NextTag() == der_tag::kInteger && fields.ReadContent(content).ok()) {
    // The bytes 00 80 are stripped to 80 and give 128, and a single 00 is stripped to nothing and
    // gives 0. With 01 00 two bytes remain, and path_length keeps its default.
    content = StripLeadingZeros(content);
    // No real chain is as long as a limit of two bytes.
    if (content.size() <= 1) constraints.path_length = content.empty() ? 0 : ByteAt(content, 0);
  }
  return constraints;
}

bool MayIssueCertificates(const X509Certificate& certificate) {
  // Without a key usage extension the CA flag alone decides; if there is one, it must include
  // certificate signing.
  return GetBasicConstraints(certificate).ca &&
         (!certificate.FindExtension(oid::kKeyUsage) ||
          (certificate.GetKeyUsage() & key_usage::kCertificateSigning));
}

StringList SplitPemCertificates(std::string_view text) {
  StringList certificates;
  for (const PemEntry& block : CertKeyUtil::ReadPemBlocks(text)) {
    if (block.label != pem_label::kCertificate) continue;
    // Each block is encoded anew, so the results have uniform line lengths and carry nothing that
    // stood between the blocks. Keys and other labels are skipped.
    ByteString pem = "-----BEGIN CERTIFICATE-----\n";
    pem.AppendBase64(block.body, {.line_length = Base64Format::kPemLineLength});
    certificates.Append(Concat(pem, "\n-----END CERTIFICATE-----\n"));
  }
  return certificates;
}

}  // namespace CertChainHelper

namespace CertChainHelper {

bool IsSameCertificate(const Certificate& a, const Certificate& b) {
  // Encodings decide when both sides have one. Otherwise the subject and the SHA-1 thumbprint must
  // both agree, which also covers entries that are bare keys.
  if (a.X509() && b.X509()) return a.GetDer() == b.GetDer();
  return CertChainHelper::NamesEqual(a.GetSubject(), b.GetSubject()) &&
         a.GetThumbprintSha1() == b.GetThumbprintSha1();
}

PointerList<const Certificate> BuildChain(const Certificate& leaf,
                                          const PointerList<const Certificate>& pool) {
  return WalkIssuers(leaf, pool);
}

// Extends the chain from its last link and returns true only if something was added; otherwise the
// chain is unchanged.
bool CompleteChain(PointerList<const X509Certificate>& chain,
                   const PointerList<const X509Certificate>& pool) {
  if (chain.empty()) return false;
  const X509Certificate& last = *chain.back();
  const PointerList<const X509Certificate> path = CertChainHelper::BuildIssuerChain(last, pool);
  // The path begins with `last` itself, so a size of 1 means that no issuer was found. A
  // self-signed end is complete already, yet WalkIssuers would still look for an issuer of it,
  // hence the second test.
  if (path.size() == 1 || CertChainHelper::IsIssuerOf(last, last)) return false;
  chain.insert(chain.end(), path.begin() + 1, path.end());
  return true;
}

Validity CheckValidity(const Certificate& certificate, DateTime moment) {
  if (!certificate.X509()) return Validity::kExpired;
  // A moment of zero means the present.
  return CertChainHelper::CheckValidityAt(*certificate.X509(),
                                          moment.millis ? moment : DateTime::Now());
}

bool HasOcspNoCheck(const X509Certificate& certificate) {
  return certificate.FindExtension(oid::kOcspNoCheck) != nullptr;
}

bool SerialsEqual(std::string_view a, std::string_view b) {
  // 00 9F and 9F are the same number and compare equal. An empty serial and a zero would both be
  // stripped to nothing, so the first test keeps them apart.
  return a.empty() == b.empty() && StripLeadingZeros(a) == StripLeadingZeros(b);
}

std::string_view GetDnAttribute(std::string_view dn, std::string_view name) {
  // NextDnToken moves `dn` forward, so the order of the calls matters. With "CN=a,O=b" and the
  // name "O", the first round reads CN, = and a, the comma starts another, and b is returned. The
  // first match wins, and a missing "=" ends the search with an empty result.
  do {
    const std::string_view attribute = X509Codec::NextDnToken(dn);
    if (X509Codec::NextDnToken(dn) != "=") break;
    const std::string_view value = X509Codec::NextDnToken(dn);
    if (attribute == name) return value;
  } while (X509Codec::NextDnToken(dn) == ",");
  return {};
}

Status LoadPemCertificates(std::string_view text, ObjectArray<Certificate>& out) {
  for (const std::string_view pem : CertChainHelper::SplitPemCertificates(text)) {
    // Appends to what `out` already holds. If a block fails to load, its entry and those before it
    // remain, so the caller must not use the list after an error. A text without certificates is
    // an Ok status with nothing added.
    Certificate& certificate = out.emplace_back();
    certificate.SetStoreType(cstPEMKeyBlob);
    VM_TRY(certificate.SetEncoded(pem));
  }
  return Status::Ok();
}

}  // namespace CertChainHelper

namespace CertChainHelper {

// Returns the first match or -1, which AddUniqueCertificate takes as leave to append.
int IndexOfCertificate(const ObjectArray<Certificate>& list, const Certificate& certificate) {
  const auto found = std::ranges::find_if(list, [&](const Certificate& other) {
    return CertChainHelper::IsSameCertificate(other, certificate);
  });
  return found == list.end() ? -1 : static_cast<int>(found - list.begin());
}

void AddUniqueCertificate(ObjectArray<Certificate>& list, const Certificate& certificate) {
  if (IndexOfCertificate(list, certificate) < 0) list.push_back(certificate);
}

}  // namespace CertChainHelper
}  // namespace vellumark
