#include "security/recipient_group.h"

#include <algorithm>

#include "pdf/errors.h"

namespace vellumark {

bool EnvelopeRecipient::Matches(const CertificateId& recipient, const Certificate& certificate) {
  return certificate.HasPrivateKey() && certificate.X509() &&
         X509Codec::IsIssuerAndSerialOf(recipient.issuer_der, recipient.serial_number,
                                        *certificate.X509());
}

RecipientGroup::RecipientGroup(ConfigurableObject* owner, ObjectArray<Certificate> certificates,
                               PdfPermissions permissions, std::string_view cipher_name)
    : OwnedObject(owner),
      certificates_(std::move(certificates)),
      cipher_name_(cipher_name),
      permissions_(permissions) {}

Status RecipientGroup::BuildEnvelope(std::string_view seed, bool primitive_content,
                                     const KeyTransport& transport) {
  ByteString content = seed;
  StoreBe(content.Extend(sizeof(uint32_t)).data(),
          permissions_.Encode(kEightFlagRevision, PermissionForm::kRecipient));
  CmsEngine cms(owner());
  for (const Certificate& certificate : certificates_) cms.AddRecipient(certificate);
  if (!cms.Encrypt(content, {cipher_name_, transport, false, primitive_content}, envelope_).ok()) {
    return SetError(error::kCannotMakeEncryptionKey,
                    Concat("Failed to encrypt recipient key: ", LastErrorText()));
  }
  return Status::Ok();
}

Status RecipientGroup::ReadRecipients(EngineCallbacks* callbacks) {
  if (recipients_read_) return Status::Ok();
  callbacks_ = callbacks;
  CmsEngine cms(owner());
  cms.SetEventListener(this);
  VM_TRY(cms.ReadRecipients(envelope_));
  recipients_read_ = true;
  return Status::Ok();
}

bool RecipientGroup::FindMatch(const Certificate& certificate) const {
  return std::ranges::any_of(recipients_, [&](const EnvelopeRecipient& r) {
    return EnvelopeRecipient::Matches(
        {r.issuer, r.serial_number, r.subject_key_identifier, r.issuer_der}, certificate);
  });
}

bool RecipientGroup::DecryptSeed(const Certificate& certificate, int revision) {
  ByteString content;
  if (!CmsEngine(owner()).Decrypt(certificate, envelope_, content).ok()) return false;
  if (content.size() == kSeedSize) content.AppendRepeated(sizeof(uint32_t), '\xFF');
  if (content.size() != kSeedSize + sizeof(uint32_t)) return false;
  permissions_ = PdfPermissions::Decode(LoadBe<uint32_t>(content.data() + kSeedSize), revision,
                                        PermissionForm::kRecipient);
  seed_ = content.view().substr(0, kSeedSize);
  return true;
}

Status RecipientGroup::FireError(Status code, std::string_view text) {
  return callbacks_ ? callbacks_->OnError(code, text) : Status::Ok();
}

Status RecipientGroup::FireRecipientInfo(const CertificateId& recipient,
                                         std::string_view algorithm) {
  recipients_.push_back({recipient.issuer, recipient.serial_number,
                         recipient.subject_key_identifier, recipient.issuer_der});
  return callbacks_ ? callbacks_->OnRecipientLookup(recipient, algorithm) : Status::Ok();
}

}  // namespace vellumark
