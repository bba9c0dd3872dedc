/*
 * Fills in the SignerInfo of one CMS signer and has it signed. BuildSignerInfo names the
 * certificate, picks the signature algorithm by the kind of key and by use_pss, and adds the
 * content type and the content's digest to the caller's attributes. The attributes are encoded
 * before signing, because the signature covers that encoding and not the content itself. The key
 * belongs either to a DataSigner or to the certificate.
 */
#include "cms/signed_data_builder.h"

#include "asn1/pkix/algorithm_identifier.h"
#include "certs/public_key_ops.h"
#include "cms/oids.h"

namespace vellumark {
namespace {

using namespace der_tag;

// RFC 4055 section 3.1, whose defaults are those of SHA-1.
Status EncodePssParameters(const AlgorithmIds::DigestIds& digest, ByteString& out) {
  CAsnRSASSAPSSParams parameters;
  // For SHA-1 the fields stay at their defaults. Another digest has to be named twice, as the hash
  // and inside MGF1, or a reader would assume SHA-1 where the name is absent.
  if (digest.oid != oid::kSha1) {
    parameters.hash_algorithm.algorithm = digest.oid;
    parameters.mask_gen_algorithm.algorithm = oid::kMgf1;
    // The parameters of MGF1 are the AlgorithmIdentifier of its digest, so hash_algorithm must be
    // filled in first.
    VM_TRY(parameters.hash_algorithm.ToDer(parameters.mask_gen_algorithm.parameters));
    parameters.salt_length = digest.size;
  }
  return parameters.ToDer(out);
}

Status ChooseSignatureAlgorithm(const CmsSignedDataBuilder& builder, CAsnAlgorithmIdentifier& out) {
  const Certificate& certificate = builder.certificate;
  if (certificate.IsRsaKey()) {
    out.algorithm = builder.use_pss ? oid::kRsaPss : builder.digest.rsa_oid;
    return builder.use_pss ? EncodePssParameters(builder.digest, out.parameters) : Status::Ok();
  }
  out.algorithm = SignatureOidForKey(certificate, builder.digest);
  return Status::Ok();
}

}  // namespace

// RFC 5753 2.1.1 and RFC 5754 3.3 name an ECDSA signature by ecdsa-with-SHAn, RFC 5754 3.2 a DSA
// one by dsa-with-SHAn, both without parameters; strict validators refuse id-ecPublicKey there.
// RFC 8419 3.1 names an EdDSA one by the key's own OID. MD5 has neither DSA nor ECDSA identifier.
std::string_view SignatureOidForKey(const Certificate& certificate,
                                    const AlgorithmIds::DigestIds& digest) {
  const AsymmetricKey::Kind kind = certificate.GetKeyKind();
  if (kind == AsymmetricKey::Kind::kDsa && !digest.dsa_oid.empty()) return digest.dsa_oid;
  if (kind == AsymmetricKey::Kind::kEc && !digest.ecdsa_oid.empty()) return digest.ecdsa_oid;
  return certificate.GetPublicKeyAlgorithmOid();
}

Status AppendDigestAlgorithm(std::string_view oid, DerBuffer& out) {
  return X509Codec::EncodeAlgorithmIdentifier({.oid = oid}, out, /*write_parameters=*/false);
}

Status AppendMgf1Algorithm(std::string_view digest_oid, DerBuffer& out) {
  DerBuffer digest;
  VM_TRY(AppendDigestAlgorithm(digest_oid, digest));
  return X509Codec::EncodeAlgorithmIdentifier({.oid = oid::kMgf1, .parameters = digest}, out,
                                              /*write_parameters=*/true);
}

// The builder refers to the certificate and the digest without owning them, so both must outlive
// it. content_digest is put in as raw bytes and must come from that same digest, since
// digest_algorithm names it to the reader.
Status CmsSignedDataBuilder::BuildSignerInfo(std::string_view content_digest,
                                             CAsnSignerInfo& out) const {
  if (!certificate.X509()) return error::kNoCertificate;
  // Version 1 belongs to a signer named by issuer and serial number, as the next step does.
  out.version = 1;
  VM_TRY(out.sid.FromDer(CmsIdentifier::EncodeIssuerAndSerial(*certificate.X509())));
  out.digest_algorithm.algorithm = digest.oid;
  VM_TRY(ChooseSignatureAlgorithm(*this, out.signature_algorithm));

  DerBuffer type;
  VM_TRY(type.AppendOid(content_type.empty() ? oid::kData : content_type));
  CAsnAttributes& attributes = out.signed_attrs.emplace();
  // Works on a copy, so the two additions below do not reach the builder's own attributes.
  attributes = this->attributes;
  attributes.Add(oid::kContentType, type);
  attributes.Add(oid::kMessageDigest, DerElement(kOctetString, content_digest));
  VM_TRY(EncodeAttributes(attributes, Context(0), out.signed_attrs_encoding));

  const ByteString signed_bytes = SignedBytes(out);
  if (signer)
    return signer->SignData(certificate, signed_bytes, digest.name, use_pss, out.signature);
  return PublicKeyOps::SignData(certificate, signed_bytes, {digest.name, use_pss}, out.signature);
}

}  // namespace vellumark
