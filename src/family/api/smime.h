#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vellumark::family {

/// What a host hears of an S/MIME component's work: the errors that reading a message meets, and
/// the recipients and signers of the message read. The texts are those of the message.
class SmimeEvents {
 public:
  virtual void Error(int /*code*/, std::string_view /*description*/) {}
  /// One RecipientInfo, and the content cipher of the message.
  virtual void RecipientDetails(std::string_view /*issuer*/, std::string_view /*serial_number*/,
                                std::string_view /*subject_key_identifier*/,
                                std::string_view /*encryption_algorithm*/) {}
  /// One SignerInfo, with the signer's certificate as PEM when the message carries it.
  virtual void SignerDetails(std::string_view /*issuer*/, std::string_view /*serial_number*/,
                             std::string_view /*subject_key_identifier*/,
                             std::string_view /*certificate*/) {}

 protected:
  ~SmimeEvents() = default;
};

/// Protects and opens MIME messages with S/MIME (RFC 8551): encrypts for recipients, signs as
/// multipart/signed or as signed-data, decrypts, verifies, decompresses, and reports recipients
/// and signers. The message is `input_message()` or, when it is set, the file `input_file()`; the
/// result goes to `output_message()` with its headers in `output_headers()`, or to the file
/// `output_file()` when that is set.
///
/// A verification proves that the message was signed with the key of the signer certificate (the
/// one given, or else the one the message carries); whether that certificate deserves trust is the
/// caller's to judge.
///
/// A certificate is given as its store: `store_type` is one of the certificate store types of
/// vellumark.h (cstPFXFile, cstPFXBlob, cstPEMKeyFile, cstPEMKeyBlob, ...), `store` the file's
/// path or the bytes, and `subject` selects the certificate in it ("*" takes the first).
///
/// Every operation that can fail returns 0 or an error code, and leaves its text in
/// `last_error()`; running out of memory throws std::bad_alloc. An object is for one thread at
/// a time.
class __attribute__((visibility("default"))) SmimeComponent {
 public:
  enum class Operation : int {
    /// Every setting, certificate and message back to its default.
    kReset = 1,
    kEncrypt = 2,
    kSign = 3,
    kSignAndEncrypt = 4,
    kDecrypt = 5,
    kVerifySignature = 6,
    kDecryptAndVerifySignature = 7,
    /// Reports each recipient through RecipientDetails, decrypting nothing.
    kGetRecipientInfo = 8,
    /// Reports each signer through SignerDetails, verifying nothing.
    kGetSignerCertInfo = 9,
    kDecompress = 10,
  };

  SmimeComponent();
  SmimeComponent(const SmimeComponent&) = delete;
  SmimeComponent& operator=(const SmimeComponent&) = delete;
  ~SmimeComponent();

  [[nodiscard]] int Do(Operation operation);

  /// Settings, as "Name=value" or, for a question, "Name" with the answer in `config_answer()`:
  /// IncludeHeaders, ApplyB64Encoding, IncludeInternalHeaders, ParseInternalHeaders, UsePSS,
  /// UseOAEP, OAEPRSAHashAlgorithm, InputContentType, InputMessageSigned, InputMessageEncrypted,
  /// SignatureScheme, EncryptionPaddingScheme and others.
  [[nodiscard]] int Config(std::string_view statement);
  std::string_view config_answer() const;
  std::string_view last_error() const;
  /// Borrowed; null hears nothing.
  void set_events(SmimeEvents* events);

  /// The component's own certificate with its private key, for signing and decrypting.
  [[nodiscard]] int SetCertificate(int store_type, std::string_view store,
                                   std::string_view password, std::string_view subject);
  /// A certificate to encrypt for; each call adds one.
  [[nodiscard]] int AddRecipientCert(int store_type, std::string_view store,
                                     std::string_view password, std::string_view subject);
  void ClearRecipientCerts();
  /// The certificate to verify a signature with, when the message does not carry it.
  [[nodiscard]] int SetSignerCert(int store_type, std::string_view store, std::string_view password,
                                  std::string_view subject);
  /// After a verification, the signer's certificate in DER.
  [[nodiscard]] int GetSignerCertEncoded(std::string& der);
  /// The certificates of the last verified message, in DER.
  int signer_cert_count() const;
  [[nodiscard]] int GetSignerCertEncoded(int index, std::string& der);

  /// The texts that these give stay valid until the next call that changes the component.
  void SetInputMessage(std::string_view message);
  std::string_view input_message() const;
  void SetInputFile(std::string_view path);
  std::string_view input_file() const;
  /// The MIME headers of the input: the caller's, for signing and encrypting; read from the
  /// message by the other operations.
  void SetInputHeaders(std::string_view headers);
  std::string_view input_headers() const;
  std::string_view output_message() const;
  void SetOutputFile(std::string_view path);
  std::string_view output_file() const;
  /// The MIME headers of the result, each line ended by CR LF.
  std::string_view output_headers() const;
  /// The MIME headers of the content inside the protection.
  void SetInternalHeaders(std::string_view headers);
  std::string_view internal_headers() const;

  /// A name such as "AESCBC256", "3DES" (the default) or "SHA256" (the default), or an OID; a
  /// known name is held as its OID.
  void SetEncryptionAlgorithm(std::string_view name);
  std::string_view encryption_algorithm() const;
  void SetSignatureHashAlgorithm(std::string_view name);
  std::string_view signature_hash_algorithm() const;
  /// multipart/signed, the default, or else signed-data that holds the content.
  void set_detached_signature(bool detached);
  bool detached_signature() const;
  /// Whether an existing output file may be replaced; true by default.
  void set_overwrite(bool overwrite);
  bool overwrite() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vellumark::family
