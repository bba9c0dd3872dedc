#pragma once

#include "asn1/algorithm_ids.h"
#include "certs/certificate.h"
#include "cms/smime/ber_stream.h"
#include "cms/smime/multipart_splitter.h"
#include "crypto/hash/digest.h"
#include "x509/signed_data.h"

namespace vellumark {

class CmsEventListener;

/// Delivers the content of a SignedData (binary, base64 or armoured) or of a multipart/signed
/// entity, and then judges its signature: the content is genuine only once a read has reported the
/// end. Whether the signer's certificate deserves trust is left to the caller.
class CmsSignatureVerifier : public CmsInputStage {
 public:
  CmsSignatureVerifier() { set_dump_context(".verify"); }

  /// Without `headers` they are looked for at the start of the input. Set the options first.
  Status Attach(std::string_view headers, StreamStage& upstream, bool ignore_micalg = false);

  bool normalize_line_endings = false;
  bool require_pss = false;
  /// Tells the listener of the signers and verifies nothing.
  bool signers_only = false;
  /// When there are any, the signer must be one of them. The listener may add to them.
  ObjectArray<Certificate> signer_certificates;
  CmsEventListener* listener = nullptr;

  /// What is known of the signer that verified.
  struct Result {
    Certificate signer_certificate;
    /// As PEM, the certificates that follow the signer's in the message.
    StringList chain_certificates;
    /// An OID.
    ByteString digest_algorithm;
    ByteString content_digest;
    ByteString signing_time;
    /// Names, joined by ",".
    ByteString capabilities;
    bool used_pss = false;
  };
  const Result& result() const { return result_; }

 private:
  struct RunningDigest {
    const AlgorithmIds::DigestIds* algorithm;
    Digest state;
  };

  Status Fill() override;
  Status ReadOwnHeaders(ByteString& headers);
  Status SelectDigests(std::string_view micalg, bool ignore_micalg);
  Status ReadContent();
  Status ReadHead(StreamStage& source);
  Status ReadTail();
  Status DescribeParseError(Status status);

  Status VerifySigners();
  Status VerifySigner(const SignerInfoRecord& signer, Result& result);
  Status CheckAlgorithms(const SignerInfoRecord& signer);
  Status FindSignerCertificate(const SignerInfoRecord& signer, Certificate& out);
  Status FindGivenCertificate(const SignerInfoRecord& signer, Certificate& out);
  Status FinishDigest(const AlgorithmIds::DigestIds*& algorithm, ByteString& out);
  Status CheckAttributes(const SignerInfoRecord& signer, Result& result);
  void Announce(const SignerInfoRecord& signer, const Certificate& certificate) const;
  Status Refuse(std::string_view text) { return SetError(error::kCmsVerificationFailed, text); }

  CmsInputStage input_;
  MultipartSplitter splitter_;
  MemorySourceStage signature_source_;
  BerStreamStage ber_;
  bool is_multipart_ = false;
  bool uses_micalg_ = false;
  enum class State { kStart, kContent, kSigners } state_ = State::kStart;

  std::vector<RunningDigest> digests_;
  SignedDataRecord signed_data_;
  ObjectArray<Certificate> message_certificates_;
  Result result_;
};

}  // namespace vellumark
