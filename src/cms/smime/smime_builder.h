#pragma once

#include "cms/envelope.h"
#include "cms/smime/signers.h"

namespace vellumark {

/// What SmimeBuilder::BuildMessage is to do with an entity.
struct SmimeLayers {
  bool encrypt = false;
  bool compress = false;
  bool sign = false;
  /// For the outermost layer, unless that is multipart/signed.
  bool base64_output = false;
  bool digest_undoes_dot_stuffing = false;
};

/// Chains the stages that turn one MIME entity into an S/MIME message (RFC 8551). No data moves
/// until the caller reads from the chain, which the builder must outlive.
class SmimeBuilder : public ConfigurableObject {
 public:
  void Reset() { *this = {}; }
  /// A name such as "AESCBC256", "3des" or "rc2", or an OID. There is no default.
  void SetEncryptionAlgorithm(std::string_view name_or_oid);
  /// An OID. There is no default.
  void SetSignatureHashAlgorithm(std::string_view oid) { signing.digest = DigestCodeFromOid(oid); }
  static Status MakeBoundary(ByteString& out);

  /// `chain` comes in as the source of the body, whose header block is `headers`, and leaves as the
  /// source of the message's body, whose header block is `output_headers`. On failure it is null.
  Status BuildMessage(std::string_view headers, const SmimeLayers& layers,
                      std::unique_ptr<StreamStage>& chain);
  /// A detached signature in DER, never with PSS or a key identifier.
  Status SignBuffer(std::string_view data, ByteString& signature);

  /// Of the last chain that was built, and valid as long as that is.
  const AsyncMdnData* digest_stage() const { return digest_stage_; }

  ObjectArray<Certificate> signers;
  SmimeSigningOptions signing;
  /// multipart/signed, in place of signed-data that holds the content.
  bool detached_signature = true;
  bool binary_signature_part = false;
  bool signature_only = false;
  bool compress_before_signing = false;
  /// The body is raw, and is to be encoded as its headers declare.
  bool apply_input_transfer_encoding = false;

  ObjectArray<Certificate> recipients;
  EnvelopeOptions envelope = {.algorithm = {}, .transport = {.oaep_hash = "sha256"}};

  StageSink* log_target = nullptr;
  ByteString output_headers;

 private:
  using Chain = std::unique_ptr<StreamStage>;

  template <typename Stage, typename... Arguments>
  Stage& Add(Chain& chain, Arguments&&... arguments);
  Status AddLayers(Chain& chain, std::string_view headers, const SmimeLayers& layers);
  void AddSpool(Chain& chain, std::string_view context, std::string_view headers);
  void AddInputEncoding(Chain& chain, std::string_view headers);
  void AddCompression(Chain& chain, bool base64);
  Status AddSignature(Chain& chain, bool base64);
  Status AddEnvelope(Chain& chain, bool base64);
  void FinishPkcs7Layer(Chain& chain, std::string_view smime_type, bool base64);
  void Log(int level, std::string_view text) const;

  AsyncMdnData* digest_stage_ = nullptr;
};

}  // namespace vellumark
