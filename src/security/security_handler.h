#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_set>

#include "core/owned_object.h"
#include "crypto/cipher/cipher_types.h"
#include "pdf/document_services.h"
#include "pdf/objects/reference.h"
#include "security/secured_document.h"
#include "security/signature_reference.h"

namespace vellumark {

class Certificate;

/// Which family a handler belongs to: passwords, certificates, or the CMS signatures built on the
/// latter.
enum class HandlerKind { kStandard = 1, kPublicKey = 2, kSignature = 6 };

/// The CFM of a crypt filter (ISO 32000-1, table 25).
enum class CryptMethod { kNone = 0, kV2 = 1, kAesV2 = 2, kAesV3 = 3, kOther = 4 };

/// The cipher that a caller chooses for streams or for strings.
enum class CryptAlgorithm { kNone = 0, kRc4 = 1, kAes128 = 2, kAes256 = 3 };

/// The values of V in an Encrypt dictionary (ISO 32000-2, table 20) that the handlers tell apart.
/// V 3 is unpublished and not supported.
inline constexpr int kCryptVersion40BitRc4 = 1;
inline constexpr int kCryptVersionRc4 = 2;
/// The first with crypt filters, which name the method of streams and strings apart.
inline constexpr int kCryptVersionFilters = 4;
inline constexpr int kCryptVersionAes256 = 5;

/// How a document is encrypted, whoever holds the key. To encrypt, a caller chooses the first four;
/// PrepareEncryption derives the rest.
struct CryptSettings {
  CryptAlgorithm stream_algorithm = CryptAlgorithm::kRc4;
  CryptAlgorithm string_algorithm = CryptAlgorithm::kRc4;
  /// For RC4: 40, or anything else for 128.
  int key_bits = 128;
  bool encrypt_metadata = true;

  /// V and Length of the Encrypt dictionary.
  int crypt_version = kCryptVersionRc4;
  int crypt_length = 128;
  CryptMethod stream_method = CryptMethod::kOther;
  CryptMethod string_method = CryptMethod::kOther;

  friend bool operator==(const CryptSettings&, const CryptSettings&) = default;
};

/// What a signer outside the library supplies.
enum class DeferredMode { kNone = 0, kSignatureValue = 1, kWholeCms = 2 };

/// The texts of an automatic appearance.
struct SignerInfo {
  ByteString name;
  /// Up to four lines of the subject, separated by CR LF.
  ByteString details;
  ByteString key_description;
};

/// The base of the handlers that encrypt, decrypt, sign and verify for a document. The engine owns
/// a handler; it serves one document at a time. The operations stand in the order of their calls.
class PdfSecurityHandler : public OwnedObject {
 public:
  PdfSecurityHandler(ConfigurableObject* owner, HandlerKind kind)
      : OwnedObject(owner), kind_(kind) {}

  /// Forgets the document's objects.
  virtual void Reset();

  HandlerKind kind() const { return kind_; }
  bool IsPublicKeyHandler() const { return kind_ != HandlerKind::kStandard; }

  SecuredDocument* document() const { return document_; }
  void set_document(SecuredDocument* document) { document_ = document; }
  /// The key that signs or decrypts; borrowed.
  Certificate* certificate() const { return certificate_; }
  void set_certificate(Certificate* certificate) { certificate_ = certificate; }
  CryptSettings& settings() { return settings_; }
  const CryptSettings& settings() const { return settings_; }

  /// The Filter that is written unless SetFilterName gave another.
  virtual std::string_view GetFilterName() const { return {}; }
  /// What the handler is, in words for a person; empty where it has none.
  virtual std::string_view GetDescription() const { return {}; }
  void SetFilterName(std::string_view name) { filter_name_ = name; }
  void WriteFilterName(PdfDictionary& dictionary) const;

  // Opening an encrypted document. The key is not needed before ComputeFileKey.

  /// V, Filter and Length.
  Status ReadEncryptDictionary(const PdfDictionary& encrypt);
  virtual Status LoadEncryptDictionary(PdfDictionary& /*encrypt*/) { return Status::Ok(); }
  /// Finds the metadata stream and the ID. Called again once object streams can be read, and
  /// whenever the document has reloaded itself; the key must outlast that.
  Status PrepareDecryption();
  Status ReadCryptFilterMethods(const PdfDictionary& filters, std::string_view stream_filter,
                                std::string_view string_filter);
  virtual Status LoadCryptFilters(PdfDictionary& /*filters*/, std::string_view /*stream_filter*/,
                                  std::string_view /*string_filter*/) {
    return Status::Ok();
  }
  /// Fails when the password or the certificate does not open the document.
  virtual Status ComputeFileKey(ByteString& /*key*/) { return Status::Ok(); }
  virtual Status IsUserPasswordEmpty(bool& empty);

  /// These two transform a string or a stream in place. The document never passes what the Encrypt
  /// dictionary holds or refers to, nor the Contents and DigestValue of a signature.
  ///
  /// A stream may be transforming (see PdfStream): its data can then be read and set once, and its
  /// dictionary must stay as it is. That is never so for a stream with a Crypt filter,
  /// nor for the metadata or a stream due for compression that is being encrypted.
  Status DecryptObject(PdfObject& object);
  Status EncryptObject(PdfObject& object);
  /// Whether EncryptObject would do no more to the stream than encrypt its stored bytes under the
  /// document's one AES-256 key, so that EncryptStoredStreams can take it with others.
  bool EncryptsStoredBytesWithAes256(const PdfStream& stream) const;
  /// What EncryptObject would make of such streams, in a buffer each, which keeps its memory from
  /// one call to the next. Their chains run side by side, as the blocks of one stream cannot. A
  /// failure may leave no text: EncryptObject then tells the cause, stream by stream.
  Status EncryptStoredStreams(std::span<PdfStream* const> streams, std::span<ByteString> out);
  /// What EncryptObject or DecryptObject would make of a stream whose stored bytes they only pass
  /// through RC4 or AES, made as it is written, a piece at a time; null for any other stream,
  /// which they then take whole. Writing stops with kInterrupted once `interrupted` is set.
  std::unique_ptr<StreamPieces> EncryptInPieces(PdfStream& stream, const bool& interrupted);
  std::unique_ptr<StreamPieces> DecryptInPieces(PdfStream& stream, const bool& interrupted);
  /// What DecryptObject would make of a stream whose stored bytes it only decrypts, with RC4 or
  /// AES, made a piece at a time as they are read (PdfDocumentServices::DecryptAsRead); null for
  /// any other stream, which it then takes whole: a cross-reference stream, one with a Crypt
  /// filter, the metadata.
  std::unique_ptr<PieceDecryption> DecryptAsRead(PdfStream& stream);
  /// What EncryptObject would do to the data of a stream that is written decoded or deflated
  /// (PdfStream::WriteDecoded and WriteDeflated), or as stored from data of its own (SetOwnData),
  /// done to each piece as it is written: the cipher
  /// of the object, none for a cross-reference stream (ISO 32000-1, 7.5.8.2), and the Identity
  /// crypt filter for metadata that stays in the clear. Such data is never compressed again. The
  /// error of EncryptObject where the stream cannot be encrypted.
  Status EncryptAsWritten(PdfStream& stream, std::unique_ptr<PieceEncryption>& out);
  /// The same for a stream of content that the save writes under `id` from data that no object of
  /// the file holds (ObjectsWrittenOnSave): the cipher and key of that object, of StmF where the
  /// file has crypt filters.
  Status EncryptAsWritten(ObjectId id, std::unique_ptr<PieceEncryption>& out);
  /// Whether EncryptObject compresses the stream before it encrypts it: where the document asks
  /// for compressed streams, one without filters that no uncompressed conversion left so.
  bool CompressesBeforeEncrypting(const PdfStream& stream) const;

  // Encrypting. The Encrypt dictionary is complete before the first object is encrypted.

  /// Whether these protect a decrypted document differently from the passwords that it came with.
  virtual Status PasswordsChanged(std::string_view user, std::string_view owner, bool& changed);
  virtual void SetPasswords(std::string_view /*user*/, std::string_view /*owner*/) {}
  /// Chooses V, Length and the methods, and raises the file's version. Overrides call this first.
  virtual Status PrepareEncryption();
  virtual Status WriteEncryptDictionary(PdfDictionary& /*encrypt*/) { return Status::Ok(); }
  /// Filter and, from V 4 on, StmF, StrF and CF.
  Status WriteCryptFilters(PdfDictionary& encrypt);
  PdfStream* metadata_stream() const { return metadata_stream_; }

  // Signing. A save that is repeated makes these calls again.

  virtual Status PrepareSignature() { return Status::Ok(); }
  virtual Status GetSignerInfo(std::optional<SignerInfo>& out);
  virtual Status WriteSignatureDictionary(PdfDictionary& /*signature*/) { return Status::Ok(); }
  /// The bytes to reserve for the value.
  virtual Status GetSignatureSize(int& size);
  /// The digest of the objects that a DocMDP or FieldMDP reference covers; empty for other methods.
  virtual Status ComputeObjectDigest(const SignatureReference& reference, ByteString& digest);
  virtual Status BeginSigning() { return Status::Ok(); }
  virtual Status BeginDigest() { return Status::Ok(); }
  virtual Status UpdateDigest(std::string_view /*data*/) { return Status::Ok(); }
  virtual Status FinishDigest(ByteString& /*digest*/) { return Status::Ok(); }
  virtual Status SignDigest(std::string_view digest, ByteString& signature);
  virtual Status OnSignatureInserted(PdfDictionary& /*signature*/) { return Status::Ok(); }

  // Signing outside the library.

  DeferredMode deferred_mode() const { return deferred_mode_; }
  void set_deferred_mode(DeferredMode mode) { deferred_mode_ = mode; }
  /// Sets the mode if the loaded value is a placeholder; fails if it cannot be parsed.
  virtual Status DetectDeferredMode() { return Status::Ok(); }
  /// The final value of the loaded signature, given what the outside signer made.
  virtual Status CompleteDeferredSignature(std::string_view remote_value, ByteString& signature);

  // Verifying, with the three digest operations before VerifySignature, and extending.

  virtual Status LoadSignatureDictionary(PdfDictionary& /*signature*/, ReferenceKind /*kind*/) {
    return Status::Ok();
  }
  virtual Status BeginVerification() { return Status::Ok(); }
  virtual Status VerifySignature(std::string_view digest, bool& valid);
  virtual Status UpdateValidationData(bool& added);
  /// The loaded value with a time-stamp added.
  virtual Status AddTimestamp(ByteString& signature);

 protected:
  enum class FilterUse { kStream = 1, kString = 2 };

  /// May fill a crypt filter and give it a name other than StdCF.
  virtual Status WriteCryptFilterParams(PdfDictionary& /*filter*/, FilterUse /*use*/,
                                        ByteString& /*name*/) {
    return Status::Ok();
  }
  /// The ADBE extension level that the cipher needs, or -1.
  virtual int GetExtensionLevel() const;

  const ByteString& filter_name() const { return filter_name_; }
  /// Whether the object is one of the trailer's ID strings, which stay clear.
  bool IsExempt(const PdfObject& object) const { return exempt_objects_.contains(&object); }
  Status NotSupported() const { return SetError(error::kFailed, "not supported."); }
  Status BadInformation() const {
    return SetError(error::kBadSecurityHandlerInfo, "Invalid security handler information.");
  }
  Status NotBound() const {
    return SetError(error::kPdfInternal, "Security handler is not bound to PDF document.");
  }

 private:
  Status FindClearObjects();
  /// A failure names the object.
  Status TransformObject(PdfObject& object, CipherDirection direction);
  Status TransformString(PdfString& string, CipherDirection direction);
  Status DecryptStream(PdfStream& stream);
  Status EncryptStream(PdfStream& stream);
  Status WriteExtensionLevel();
  Status WriteCryptFilter(PdfDictionary& filter, CryptMethod method) const;

  HandlerKind kind_;
  SecuredDocument* document_ = nullptr;
  Certificate* certificate_ = nullptr;
  CryptSettings settings_;
  DeferredMode deferred_mode_ = DeferredMode::kNone;
  ByteString filter_name_;
  PdfStream* metadata_stream_ = nullptr;
  std::unordered_set<const PdfObject*> exempt_objects_;
};

}  // namespace vellumark
