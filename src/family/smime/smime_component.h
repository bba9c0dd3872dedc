#pragma once

#include <memory>
#include <string_view>

#include "certs/certificate.h"
#include "cms/cms_engine.h"
#include "cms/smime/smime_builder.h"
#include "cms/smime/smime_reader.h"
#include "cms/smime/stream_stage.h"
#include "core/containers.h"
#include "core/file_handle.h"
#include "core/string_util.h"
#include "family/family_events.h"
#include "family/mime/mime_component.h"
#include "net/socket_base.h"

namespace vellumark {

/// What a host hears of an S/MIME component's work: the reader's errors, and the recipients and
/// signers of the message read. The texts are those of the message.
class SmimeEventSink : public MessageEventSink {
 public:
  /// One RecipientInfo, and the content cipher of the message.
  virtual void RecipientDetails(std::string_view /*issuer*/, std::string_view /*serial_number*/,
                                std::string_view /*subject_key_identifier*/,
                                std::string_view /*encryption_algorithm*/) {}
  /// One SignerInfo, with the signer's certificate as PEM when the message carries it.
  virtual void SignerDetails(std::string_view /*issuer*/, std::string_view /*serial_number*/,
                             std::string_view /*subject_key_identifier*/,
                             std::string_view /*certificate*/) {}

 protected:
  ~SmimeEventSink() = default;
};

/// Feeds a file to the stages of a builder or a reader.
class SmimeFileSource : public StreamStage {
 public:
  /// "Could not find file '...'." or "Could not open file '...' for reading." as the last error.
  Status Open(std::string_view path);

 private:
  Status Fill() override;

  FileHandle file_;
  int64_t size_ = 0;
  int64_t read_ = 0;
};

/// Protects and opens MIME messages with S/MIME (RFC 8551): encrypts for recipients, signs as
/// multipart/signed or as signed-data, decrypts, verifies, decompresses, and reports recipients
/// and signers. SmimeBuilder and SmimeReader do the message work; this component chooses input
/// and output, prepares the MIME headers and hands its settings and certificates over.
///
/// A verification proves that the message was signed with the key of `signer_cert` (the one given,
/// or else the one the message carries); whether that certificate deserves trust is the caller's
/// to judge, with a chain check of its own.
class SmimeComponent : public SocketBase,
                       public FamilyEventSource<SmimeComponent, SmimeEventSink>,
                       private CmsEventListener {
 public:
  enum Operation : int {
    kReset = 1,
    kEncrypt = 2,
    kSign = 3,
    kSignAndEncrypt = 4,
    kDecrypt = 5,
    kVerifySignature = 6,
    kDecryptAndVerifySignature = 7,
    kGetRecipientInfo = 8,
    kGetSignerCertInfo = 9,
    kDecompress = 10,
  };

  SmimeComponent();

  /// Runs one Operation; a larger number runs none.
  Status Do(int operation);
  Status Config(const ConfigRequest& request) override;
  void Reset();

  void SetInputHeaders(std::string_view text);
  void SetOutputHeaders(std::string_view text);
  const ByteString& input_headers() const { return input_headers_; }
  const ByteString& output_headers() const { return output_headers_; }
  bool IsInputMessageSigned() const;

  /// A name of the algorithm table ("AESCBC256", "3DES", "SHA256") is held as its OID, any other
  /// text as it stands, up to 99 bytes. The builder is handed the name as it was given, so that
  /// "RC2CBC128" keeps its key size, which the one RC2 OID does not tell.
  void SetEncryptionAlgorithm(std::string_view name);
  void SetSignatureHashAlgorithm(std::string_view name);
  const ByteString& encryption_algorithm() const { return encryption_algorithm_; }
  const ByteString& signature_hash_algorithm() const { return signature_hash_algorithm_; }

  int GetSignerCertCount() const;
  /// kOutOfRange for a count outside 0 to the number of signer certificates.
  Status CheckSignerCertCount(int count);
  Status GetSignerCertEncoded(int index, ByteString& out);

  static bool IsSmimeHeaderBlock(std::string_view message);
  /// Cuts a header block, with one line break, from the front of `message`, when one stands there.
  static void SplitHeaders(std::string_view message, ByteString& body, ByteString& headers,
                           bool force);
  /// Decodes the body in place when its start is all base64 characters and blanks.
  static void DecodeBase64Body(ByteString& body);
  static void TrimTrailingLineBreaks(ByteString& text);

  // Settings.
  bool use_crypto_api = false;
  int signer_info_type = 0;
  int recipient_info_type = 0;
  bool include_certificates = true;
  bool include_chain = false;
  bool detached_signature = true;
  bool apply_b64_encoding = true;
  bool include_internal_headers = true;
  bool include_headers = false;
  bool generate_signature_timestamp = true;
  bool use_pss = false;
  bool use_oaep = false;
  bool use_random_filling = true;
  bool require_pss = false;
  bool require_oaep = false;
  bool overwrite = true;
  bool use_algorithm_oids = false;
  bool parse_internal_headers = true;
  bool normalize_mic = false;
  bool normalize_crlf = false;
  bool process_transfer_encoding_for_result = true;
  ByteString oaep_rsa_hash_algorithm = "SHA256";
  ByteString oaep_mgf1_hash_algorithm;
  ByteString oaep_params;
  ByteString input_content_type;
  ByteString input_content_transfer_encoding;
  ByteString csp;

  // Certificates.
  ObjectArray<Certificate> recipient_certs;
  /// The component's own, with its private key, for signing and decrypting.
  Certificate certificate;
  /// The signer to verify against; after a verification, the signer's certificate.
  Certificate signer_cert;
  /// The certificates of the last verified message.
  ObjectArray<Certificate> signer_certs;

  // Messages.
  ByteString input_message;
  ByteString output_message;
  ByteString input_file;
  ByteString output_file;
  ByteString internal_headers;
  ByteString signature_scheme;
  ByteString encryption_padding_scheme;

 private:
  /// The MIME base64 decoding of the bodies: every byte outside the alphabet is passed over.
  static constexpr Base64Syntax kLenientBase64 = {
      .url_safe = false, .strict = false, .skip_whitespace = false};
  static constexpr std::string_view kCannotOpenOutput = "Can't open output file.";
  /// The read buffer of the operations.
  static constexpr size_t kReadPiece = 65536;
  static bool Contains(std::string_view text, std::string_view pattern) {
    return FindNoCase(text, pattern) != std::string_view::npos;
  }

  Status Run(int operation, std::string_view input);
  Status PrepareInput();
  Status WriteOutput();
  bool RunsInEngine() const {
    return operation_ >= kEncrypt && operation_ <= kDecryptAndVerifySignature;
  }

  Status Produce(std::string_view input);
  Status ConfigureBuilder(SmimeBuilder& builder);
  /// Places the builder's headers and reads the chain into the result or the output file.
  Status ReadThrough(SmimeBuilder& builder, StreamStage& chain);
  void BuildContentHeaders(int mode, std::string_view headers);

  Status Read(std::string_view input);
  Status TakeInput(std::string_view input, CmsInputStage& stage, MemorySourceStage& memory,
                   SmimeFileSource& file, ByteString& body, ByteString& reader_headers);
  void ConfigureReader(SmimeReader& reader);
  void CopyResults(SmimeReader& reader);

  Status FireError(Status code, std::string_view text) override;
  Status FireRecipientInfo(const CertificateId& recipient, std::string_view algorithm) override;
  Status FireSignerInfo(const CertificateId& signer, std::string_view certificate) override;

  int operation_ = 0;
  ByteString encryption_algorithm_;
  ByteString encryption_algorithm_name_;
  ByteString signature_hash_algorithm_;
  ByteString input_headers_;
  ByteString output_headers_;
  ByteString file_contents_;
  ByteString result_;
  /// Set when the content headers name a transfer encoding that the builder is to apply.
  bool apply_transfer_encoding_ = false;
  /// The reader of the operation under way, for the signer callback.
  SmimeReader* reader_ = nullptr;
  /// Reset after every signing; the other two mirror InputHeaders and OutputHeaders.
  MimeComponent signing_mime_;
  MimeComponent input_mime_;
  MimeComponent output_mime_;
};

}  // namespace vellumark
