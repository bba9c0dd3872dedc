#pragma once

#include "certs/certificate.h"
#include "cms/oids.h"
#include "cms/smime/mic_stage.h"
#include "x509/signed_data.h"

namespace vellumark {

struct SmimeSigningOptions {
  DigestCode digest = DigestCode::kNone;
  /// The content type, the signing time and the digest.
  bool signed_attributes = true;
  bool include_certificates = true;
  bool include_chain = false;
  bool use_pss = false;
  /// Names the signers by their key identifiers, in place of issuer and serial number.
  bool by_key_identifier = false;
  ByteString content_type = oid::kData;
};

/// The content type, and the present as the signing time.
ObjectArray<AttributeRecord> BasicAttributes(std::string_view content_type);
/// As a DER SET OF.
Status EncodeAttributeSet(const ObjectArray<AttributeRecord>& attributes, ByteString& out);

/// Makes a SignedData without content. The certificates must outlive it.
struct SmimeSigner {
  /// kUnsupportedCipher, with its text, unless the options name a digest.
  Status CheckDigest(ConfigurableObject& owner) const;
  /// The version and the digest algorithms, with which the SignedData starts.
  Status AppendHead(DerBuffer& out) const;
  /// The certificates and the SignerInfos, with which it ends.
  Status AppendTail(std::string_view content_digest, DerBuffer& out) const;
  /// The whole ContentInfo.
  Status SignData(std::string_view content_digest, ConfigurableObject& owner,
                  ByteString& out) const;

  const ObjectArray<Certificate>& certificates;
  SmimeSigningOptions options = {};
  StageLogTarget* log = nullptr;
};

/// Delivers the body of a multipart/signed entity (RFC 8551 section 3.5.3). `digest_stage` must be
/// the upstream.
class CmsDetachedSigner : public StreamStage {
 public:
  CmsDetachedSigner(const AsyncMdnData& digest_stage, SmimeSigner signer, std::string_view boundary)
      : digest_stage_(digest_stage),
        signer_(std::move(signer)),
        boundary_line_(Concat("--", boundary)) {}

  /// DER in place of base64.
  bool binary_signature = false;
  /// Delivers nothing but the signature.
  bool signature_only = false;

 private:
  Status Fill() override;
  Status EmitSignature();

  const AsyncMdnData& digest_stage_;
  SmimeSigner signer_;
  ByteString boundary_line_;
  bool started_ = false;
};

/// Delivers a SignedData that holds the content. `digest_stage` must be the upstream.
class CmsOpaqueSigner : public StreamStage {
 public:
  CmsOpaqueSigner(const AsyncMdnData& digest_stage, SmimeSigner signer)
      : digest_stage_(digest_stage), signer_(std::move(signer)) {}

 private:
  Status Fill() override;
  Status EmitHeader();

  const AsyncMdnData& digest_stage_;
  SmimeSigner signer_;
  bool started_ = false;
};

}  // namespace vellumark
