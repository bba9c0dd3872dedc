#include "cms/smime/smime_builder.h"

#include <utility>

#include "asn1/algorithm_ids.h"
#include "cms/smime/compression.h"
#include "cms/smime/envelope_stages.h"
#include "core/string_util.h"
#include "x509/oid_names.h"
#include "x509/pkcs12_crypto.h"

namespace vellumark {

void SmimeBuilder::SetEncryptionAlgorithm(std::string_view name_or_oid) {
  const ContentCipher* cipher = ContentCipher::Find(name_or_oid);
  // The OID of RC2 tells no key size, and means the weakest.
  if (cipher && cipher->rc2_version && cipher->oid == name_or_oid)
    cipher = ContentCipher::Find("RC2CBC40");
  if (!cipher) cipher = ContentCipher::Find(X509Codec::HashOidFromName(name_or_oid));
  envelope.algorithm = cipher ? cipher->name : name_or_oid;
}

// Random, so that no content holds it, not even a message that the same builder made before.
Status SmimeBuilder::MakeBoundary(ByteString& out) {
  ByteString bytes;
  VM_TRY(X509Codec::RandomBytes(sizeof(uint64_t), bytes));
  out = Concat("boundary", LoadBe<uint64_t>(bytes.data()) >> 1);
  return Status::Ok();
}

template <typename Stage, typename... Arguments>
Stage& SmimeBuilder::Add(Chain& chain, Arguments&&... arguments) {
  auto stage = std::make_unique<Stage>(std::forward<Arguments>(arguments)...);
  Stage& added = *stage;
  stage->set_log_target(log_target);
  stage->Attach(std::move(chain));
  chain = std::move(stage);
  return added;
}

Status SmimeBuilder::BuildMessage(std::string_view headers, const SmimeLayers& layers,
                                  std::unique_ptr<StreamStage>& chain) {
  const Status status = AddLayers(chain, headers, layers);
  if (!status.ok()) {
    chain.reset();
    digest_stage_ = nullptr;
  }
  return status;
}

Status SmimeBuilder::AddLayers(Chain& chain, std::string_view headers, const SmimeLayers& layers) {
  if (!headers.empty()) Log(2, Concat("Input headers ", headers));
  AddSpool(chain, ".input", headers);
  if (apply_input_transfer_encoding) AddInputEncoding(chain, headers);
  digest_stage_ = &Add<AsyncMdnData>(chain, headers);
  digest_stage_->undo_dot_stuffing = layers.digest_undoes_dot_stuffing;
  // Only a signer needs the digest, and it reports a wrong one itself.
  digest_stage_->SelectDigest(signing.digest).Ignore();
  output_headers.Clear();

  const bool base64 = layers.base64_output && !layers.encrypt;
  const bool compress_last = layers.compress && !compress_before_signing;
  if (layers.compress && compress_before_signing) {
    AddCompression(chain, base64 && !layers.sign);
    if (layers.sign) {
      digest_stage_ = &Add<AsyncMdnData>(chain, output_headers);
      if (const Status status = digest_stage_->SelectDigest(signing.digest); !status.ok())
        return SetError(status, digest_stage_->last_error_text());
    }
  }
  if (layers.sign) VM_TRY(AddSignature(chain, base64 && !compress_last));
  if (compress_last) AddCompression(chain, base64);
  return layers.encrypt ? AddEnvelope(chain, layers.base64_output) : Status::Ok();
}

void SmimeBuilder::AddSpool(Chain& chain, std::string_view context, std::string_view headers) {
  if (log_target && log_target->IsCapturing())
    Add<SpoolStage>(chain, *log_target, context, headers);
}

void SmimeBuilder::AddInputEncoding(Chain& chain, std::string_view headers) {
  const TransferEncoding encoding = FindTransferEncoding(headers);
  if (encoding == TransferEncoding::kBase64) Add<Base64EncodeStage>(chain);
  if (encoding == TransferEncoding::kQuotedPrintable) Add<QpEncodeStage>(chain);
}

void SmimeBuilder::AddCompression(Chain& chain, bool base64) {
  Log(2, "Compression enabled");
  Log(1, compress_before_signing ? "Beginning compression" : "Beginning Compression");
  Add<CmsCompressStage>(chain, output_headers);
  output_headers = Concat(
      "Content-Type: application/pkcs7-mime; smime-type=compressed-data; name=\"smime.p7z\"\r\n"
      "Content-Disposition: attachment; filename=smime.p7z\r\n"
      "Content-Transfer-Encoding: ",
      base64 ? "base64" : "binary", kHeaderEnd);
  if (base64) Add<Base64EncodeStage>(chain);
  AddSpool(chain, ".compress", output_headers);
}

Status SmimeBuilder::AddSignature(Chain& chain, bool base64) {
  Log(1, "Beginning signing");
  Log(2, detached_signature ? "Signature detached" : "Signature non-detached");
  const SmimeSigner signer = {signers, signing, log_target};
  if (detached_signature) {
    ByteString boundary;
    VM_TRY(MakeBoundary(boundary));
    Log(2, Concat("Generated boundary: ", boundary));
    auto& stage = Add<CmsDetachedSigner>(chain, *digest_stage_, signer, boundary);
    stage.binary_signature = binary_signature_part;
    stage.signature_only = signature_only;
    const AlgorithmIds::DigestIds* digest = FindDigest(signing.digest);
    output_headers = Concat(
        "MIME-Version: 1.0\r\n"
        "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; micalg=",
        StringUtil::ToLower(digest ? digest->name : ""), "; boundary=\"", boundary, '"',
        kHeaderEnd);
  } else {
    Add<CmsOpaqueSigner>(chain, *digest_stage_, signer);
    FinishPkcs7Layer(chain, "signed-data", base64);
  }
  AddSpool(chain, ".sign", output_headers);
  return Status::Ok();
}

Status SmimeBuilder::AddEnvelope(Chain& chain, bool base64) {
  Log(1, "Beginning encryption");
  const ContentCipher* cipher = ContentCipher::Find(envelope.algorithm);
  if (!cipher) return SetError(error::kUnsupportedCipher, "Unknown cryptographic algorithm.");
  auto& encryptor = Add<CmsEnvelopeEncryptor>(chain);
  if (const Status status = encryptor.Open(output_headers, recipients, envelope); !status.ok())
    return SetError(status, encryptor.last_error_text());
  FinishPkcs7Layer(chain, cipher->is_aead() ? "authEnveloped-data" : "enveloped-data", base64);
  AddSpool(chain, ".encrypt", output_headers);
  return Status::Ok();
}

void SmimeBuilder::FinishPkcs7Layer(Chain& chain, std::string_view smime_type, bool base64) {
  output_headers =
      Concat("MIME-Version: 1.0\r\nContent-Type: application/pkcs7-mime; smime-type=", smime_type,
             "; name=\"smime.p7m\"\r\n", base64 ? "Content-Transfer-Encoding: base64\r\n" : "",
             "Content-Disposition: attachment; filename=\"smime.p7m\"\r\n\r\n");
  if (base64) Add<Base64EncodeStage>(chain);
}

Status SmimeBuilder::SignBuffer(std::string_view data, ByteString& signature) {
  SmimeSigner signer = {signers, signing, log_target};
  signer.options.use_pss = false;
  signer.options.by_key_identifier = false;
  ByteString digest;
  VM_TRY(signer.CheckDigest(*this));
  VM_TRY(CryptoProvider::HashDataByName(FindDigest(signing.digest)->name, data, digest));
  return signer.SignData(digest, *this, signature);
}

void SmimeBuilder::Log(int level, std::string_view text) const {
  if (log_target) log_target->Log(level, text, "INFO");
}

}  // namespace vellumark
