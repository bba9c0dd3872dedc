#pragma once

#include "cms/cms_engine.h"
#include "security/permissions.h"

namespace vellumark {

/// Whom one RecipientInfo of an envelope is for.
struct EnvelopeRecipient {
  /// Whether the certificate has that issuer and serial number, the names compared as
  /// X509Codec::IsIssuerAndSerialOf compares them, and its private key.
  static bool Matches(const CertificateId& recipient, const Certificate& certificate);

  ByteString issuer;
  ByteString serial_number;
  ByteString subject_key_identifier;
  ByteString issuer_der;
};

/// One string of a Recipients array: an envelope that gives its recipients the seed of the file key
/// and a set of permissions (ISO 32000-1, 7.6.4.3).
class RecipientGroup : public OwnedObject, private CmsEventListener {
 public:
  static constexpr size_t kSeedSize = 20;

  /// For encrypting.
  RecipientGroup(ConfigurableObject* owner, ObjectArray<Certificate> certificates,
                 PdfPermissions permissions, std::string_view cipher_name);
  /// For opening.
  RecipientGroup(ConfigurableObject* owner, std::string_view envelope)
      : OwnedObject(owner), envelope_(envelope) {}

  const ByteString& envelope() const { return envelope_; }
  const PdfPermissions& permissions() const { return permissions_; }
  /// Empty until the group is opened.
  const ByteString& seed() const { return seed_; }
  bool HasRecipientCertificates() const { return !certificates_.empty(); }

  /// Readers of adbe.pkcs7.s5 want the encrypted content primitive, the older ones constructed.
  Status BuildEnvelope(std::string_view seed, bool primitive_content,
                       const KeyTransport& transport);

  /// Announces the recipients, the first time only.
  Status ReadRecipients(EngineCallbacks* callbacks);
  bool FindMatch(const Certificate& certificate) const;
  /// `revision` says how to read the permissions.
  bool DecryptSeed(const Certificate& certificate, int revision);

 private:
  Status FireError(Status code, std::string_view text) override;
  Status FireRecipientInfo(const CertificateId& recipient, std::string_view algorithm) override;

  ObjectArray<Certificate> certificates_;
  ByteString cipher_name_;
  ByteString envelope_;
  PdfPermissions permissions_;
  ByteString seed_;
  EngineCallbacks* callbacks_ = nullptr;
  ObjectArray<EnvelopeRecipient> recipients_;
  bool recipients_read_ = false;
};

}  // namespace vellumark
