/*
 * Decides how a document is decrypted when it opens and encrypted when it is saved.
 * PrepareDecryption settles the password or certificate, asking the host through events, then
 * decrypts and sets encrypt_on_save_. Encrypt itself only checks and sets flags; EncryptOnSave
 * does the work, either keeping the file's own encryption or replacing it through
 * CreateEncryptionHandler. HasEncryptionChanged makes that choice by comparing the settings with
 * the document's current handler, so it has to run before a new handler takes that one's place.
 */
#include <algorithm>

#include "components/pdf_engine/engine_base.h"
#include "core/string_util.h"

namespace vellumark {
namespace {

// Searched both ways: CreateEncryptionHandler goes from name to id, AlgorithmName from id to name.
// The envelope has its own spelling, so AES128 is paired with AESCBC128.
constexpr struct Algorithm {
  std::string_view name;
  CryptAlgorithm id;
  /// The cipher of the recipients' envelope.
  std::string_view envelope_cipher;
} kAlgorithms[] = {
    {"RC4", CryptAlgorithm::kRc4, "RC4"},
    {"AES128", CryptAlgorithm::kAes128, "AESCBC128"},
    {"AES256", CryptAlgorithm::kAes256, "AESCBC256"},
};

// Gives an empty name for a stream cipher without a row.
std::string_view AlgorithmName(const PdfSecurityHandler& handler) {
  const auto* row =
      std::ranges::find(kAlgorithms, handler.settings().stream_algorithm, &Algorithm::id);
  return row == std::end(kAlgorithms) ? "" : row->name;
}

}  // namespace

Status PdfEngineBase::OnRecipientLookup(const CertificateId& recipient, std::string_view) {
  // Reads the setting afresh at each call, because the host may assign another certificate during
  // the event.
  const auto matches = [&] {
    return EnvelopeRecipient::Matches(recipient, settings_.encryption.decryption_cert);
  };
  for (bool cancel = false; !cancel;) {
    const bool available = matches();
    // Preset so that a host that ignores the event ends the loop. To be asked again after a
    // certificate that does not fit, the host has to set cancel to false.
    cancel = !available;
    Fire(*this, Event::kRecipientInfo,
         {recipient.issuer, recipient.serial_number, recipient.subject_key_identifier,
          int{available}, &cancel});
    // A match ends the loop whatever the host wrote to cancel. Giving up also returns Ok, so the
    // result does not tell the two apart.
    if (available || matches()) break;
  }
  return Status::Ok();
}

Status PdfEngineBase::AskForPassword(StandardSecurityHandler& handler) {
  const EncryptionSettings& s = settings_.encryption;
  bool fits = false;
  // Takes the passwords from the settings each time, so one that the host sets during the event
  // counts at the next try. The owner password is tried only if the user password fails.
  const auto try_passwords = [&] {
    handler.SetPasswords(s.password, s.owner_password);
    VM_TRY(handler.AuthenticateUser(s.password, fits));
    return fits ? Status::Ok() : handler.AuthenticateOwner(s.owner_password, fits);
  };
  VM_TRY(try_passwords());
  // Only a fit at the first try is announced with 1, and cancel is ignored here. A password that
  // fits after a prompt raises no further event.
  if (bool cancel = false; fits) Fire(*this, Event::kPassword, {1, &cancel});
  while (!fits) {
    bool cancel = true;
    Fire(*this, Event::kPassword, {0, &cancel});
    VM_TRY(try_passwords());
    // The new password is tried before cancel is looked at, so a host that sets the right one and
    // leaves cancel at true still gets in.
    if (!fits && cancel) return SetError(error::kInvalidPassword, "Invalid password.");
  }
  return Status::Ok();
}

Status PdfEngineBase::PrepareDecryption() {
  PdfSecurityHandler& handler = *document_->GetSecurityHandler();
  EncryptionSettings& s = settings_.encryption;
  // HasEncryptionChanged relies on this: without it, the file's own cipher could look like a
  // change made by the host.
  s.algorithm = AlgorithmName(handler);
  if (auto* standard = dynamic_cast<StandardSecurityHandler*>(&handler)) {
    VM_TRY(AskForPassword(*standard));
  } else {
    VM_TRY(static_cast<PublicKeySecurityHandler&>(handler).ReadAllRecipients());
    // Passes the address of the setting, the same object that OnRecipientLookup tests and the host
    // can replace.
    handler.set_certificate(&s.decryption_cert);
  }
  // HasEncryptionChanged takes any other mode as a sign that the file's encryption has been given
  // up.
  VM_TRY(document_->SetDecryptionMode(DecryptionMode::kKeepEncryption));
  VM_TRY(document_->Decrypt());
  encrypt_on_save_ = true;
  return Status::Ok();
}

Status PdfEngineBase::IsEncrypted(bool& result) {
  result = false;
  if (document_->IsOpened()) {
    result = document_->IsEncrypted();
    // A decrypted document that is to be encrypted again counts as encrypted only if its user
    // password is not empty. Otherwise the document's own answer stands.
    if (!encrypt_on_save_ || !document_->IsDecrypted()) return Status::Ok();
    bool opens_freely = false;
    VM_TRY(document_->IsUserPasswordEmpty(opens_freely));
    result = !opens_freely;
    return Status::Ok();
  }

  // This asks for no password, and so raises no event.
  Status status = OpenInput();
  if (status.ok()) status = LoadDocument(/*decrypt_at_once=*/true);
  // Failing for want of a key proves that the input is encrypted, so these two errors become a
  // true result and Ok. Other failures are returned, after the close.
  const bool lacks_key =
      status == error::kInvalidPassword || status == error::kNoDecryptionCertificate;
  result = lacks_key || (status.ok() && (document_->IsEncrypted() || document_->IsDecrypted()));
  VM_TRY(CloseDocument());
  return lacks_key ? Status::Ok() : status;
}

int PdfEngineBase::GetPermissions() const {
  PdfSecurityHandler* handler = document_->GetSecurityHandler();
  if (!handler || !document_->IsOpened()) return settings_.encryption.permissions;
  if (auto* standard = dynamic_cast<StandardSecurityHandler*>(handler))
    return standard->permissions().ToMask();
  const RecipientGroup* group = static_cast<PublicKeySecurityHandler*>(handler)->GetOpenedGroup();
  // Without an opened recipient group there is no mask to read, so everything is reported as
  // allowed.
  return group ? group->permissions().ToMask() : PdfPermissions::kAllMask;
}

Status PdfEngineBase::SetPermissions(int mask) {
  if (document_->IsOpened() && mask != settings_.encryption.permissions) {
    return SetError(error::kPermissionsFixed, "Changing permissions is not supported.");
  }
  settings_.encryption.permissions = mask;
  return Status::Ok();
}

Status PdfEngineBase::Encrypt() {
  return WithDocument(Save::kOnSuccess, [this] {
    // Saving would keep the old encryption, and the host would believe in the new one.
    bool changed = false;
    // EncryptOnSave keeps the old encryption of a signed document without comparing, so a changed
    // option has to be refused here.
    if (document_->IsDecrypted() && document_->HasSignatures())
      VM_TRY(HasEncryptionChanged(changed));
    if (changed) return SetError(error::kCannotEncryptSigned, "Cannot encrypt signed document.");
    modified_ = encrypt_on_save_ = true;
    return Status::Ok();
  });
}

Status PdfEngineBase::Decrypt() {
  return WithDocument(Save::kOnSuccess, [this] {
    if (!document_->IsDecrypted())
      return SetError(error::kNotEncrypted, "The document is not encrypted.");
    modified_ = true;
    // Comes before the signatures are removed and encrypt_on_save_ is cleared; a failure here
    // leaves both as they were.
    VM_TRY(document_->FinishDecryption());
    while (document_->HasSignatures()) VM_TRY(document_->QueueUnsign(0, UnsignKind::kRemoveField));
    encrypt_on_save_ = false;
    return AfterOpen();
  });
}

Status PdfEngineBase::CreateEncryptionHandler() {
  EncryptionSettings& s = settings_.encryption;
  // The default is written back, so the host can read which cipher was used.
  if (s.algorithm.empty()) s.algorithm = EncryptionOptions().algorithm;
  const auto* algorithm = std::ranges::find_if(
      kAlgorithms, [&](const Algorithm& row) { return s.algorithm.EqualsNoCase(row.name); });
  if (algorithm == std::end(kAlgorithms)) {
    return SetError(error::kUnsupportedEncryptionAlgorithm,
                    Concat("Unsupported EncryptionAlgorithm: ", s.algorithm));
  }

  PdfSecurityHandler* handler = nullptr;
  const PdfPermissions permissions = PdfPermissions::FromMask(s.permissions);
  // A certificate with a key selects public-key encryption, and any passwords are then not
  // consulted here. Only an empty certificate store leads to the password handler.
  if (s.encryption_cert.GetKey()) {
    auto& recipients = CreateHandler<PublicKeySecurityHandler>();
    recipients.AddRecipientGroup({s.encryption_cert}, permissions, algorithm->envelope_cipher);
    recipients.key_transport() = {s.use_oaep, s.oaep_rsa_hash_algorithm, s.oaep_mgf1_hash_algorithm,
                                  s.oaep_params};
    handler = &recipients;
  } else if (!s.encryption_cert.GetStore().empty()) {
    // To go on with a password, perhaps an empty one, would leave the document open to anybody.
    return SetError(error::kNoEncryptionCertificate, "No proper certificate for encryption found.");
  } else {
    auto& standard = CreateHandler<StandardSecurityHandler>();
    standard.permissions() = permissions;
    if (s.hardened_key_generation)
      standard.set_revision(StandardSecurityHandler::kRevisionHardened);
    handler = &standard;
  }
  handler->settings() = {algorithm->id, algorithm->id, s.rc4_key_bits, s.encrypt_metadata};
  // The document only refers to the handler; handlers_ owns it.
  document_->SetSecurityHandler(*handler);
  return Status::Ok();
}

// Opening a document sets the algorithm, so every other option that is not at its default was set
// by the host.
Status PdfEngineBase::HasEncryptionChanged(bool& changed) {
  const EncryptionSettings& s = settings_.encryption;
  PdfSecurityHandler& handler = *document_->GetSecurityHandler();
  // Stands for untouched settings. The host's own spelling is kept if it differs only in case: for
  // a file in AES256, a setting of "aes256" is no change, while "AES128" is.
  EncryptionOptions as_loaded;
  as_loaded.algorithm = s.algorithm.EqualsNoCase(AlgorithmName(handler)) ? s.algorithm.view()
                                                                         : AlgorithmName(handler);
  // A save that failed may have given up the file's own encryption already.
  changed = as_loaded != s || s.encryption_cert.GetKey() ||
            document_->GetDecryptionMode() != DecryptionMode::kKeepEncryption;
  // A file encrypted for certificates cannot be encrypted anew without either a certificate or a
  // password.
  if (changed && handler.IsPublicKeyHandler() && !s.encryption_cert.GetKey() &&
      s.password.empty()) {
    return SetError(error::kNoEncryptionCertificate, "No proper certificate for encryption found.");
  }
  // Passwords are compared last, and only if nothing else has changed already.
  return changed ? Status::Ok() : handler.PasswordsChanged(s.password, s.owner_password, changed);
}

Status PdfEngineBase::EncryptOnSave() {
  if (document_->IsDecrypted()) {
    bool changed = false;
    // With signatures, changed stays false and the method returns before anything is rewritten.
    if (!document_->HasSignatures()) VM_TRY(HasEncryptionChanged(changed));
    if (!changed) return Status::Ok();
    // Has to precede CreateEncryptionHandler, while the document still has the handler it was
    // opened with.
    VM_TRY(document_->FinishDecryption());
  }
  VM_TRY(CreateEncryptionHandler());
  VM_TRY(document_->Encrypt(settings_.encryption.password, settings_.encryption.owner_password));
  encrypt_on_save_ = false;
  return Status::Ok();
}

}  // namespace vellumark
