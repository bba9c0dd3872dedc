/*
 * Implements password security: checks passwords against the O and U entries, derives the file
 * key, and makes new entries when a document is encrypted. To open a document, V must be known
 * before LoadEncryptDictionary and the passwords set before ComputeFileKey. To encrypt,
 * PrepareEncryption fixes the revision, permissions and entries, and WriteEncryptDictionary then
 * copies them out. Both paths share entries_, and uses_aes256 parts the older algorithms from
 * those of AES-256.
 */
#include "security/standard_handler.h"

namespace vellumark {
namespace {

/// Of U, only this much depends on the password.
constexpr size_t kUserCheckSize = 16;
/// The ADBE extension level of the hardened hash of revision 6.
constexpr int kHardenedExtensionLevel = 8;

}  // namespace

void StandardSecurityHandler::Reset() {
  PdfSecurityHandler::Reset();
  SetPasswords("", "");
  entries_ = {};
  permissions_ = {};
  file_key_.Clear();
  // Below V 4 ReadEntries leaves this setting alone, so a false from an earlier document would
  // otherwise last.
  settings().encrypt_metadata = true;
}

void StandardSecurityHandler::SetPasswords(std::string_view user, std::string_view owner) {
  user_password_ = user;
  owner_password_ = owner;
}

int StandardSecurityHandler::GetExtensionLevel() const {
  const int level = PdfSecurityHandler::GetExtensionLevel();
  return level > 0 && entries_.revision == kRevisionHardened ? kHardenedExtensionLevel : level;
}

// The settings must already hold V, which decides whether EncryptMetadata is read.
// LoadEncryptDictionary replaces any error from here with BadInformation.
Status StandardSecurityHandler::ReadEntries(const PdfDictionary& encrypt) {
  VM_TRY(encrypt.RequireInteger("R", entries_.revision));
  VM_TRY(encrypt.RequireString("O", entries_.owner));
  VM_TRY(encrypt.RequireString("U", entries_.user));
  VM_TRY(encrypt.RequireInteger("P", entries_.permissions));
  if (settings().crypt_version >= kCryptVersionFilters) {
    VM_TRY(encrypt.GetBoolean("EncryptMetadata", settings().encrypt_metadata, true));
  }
  // With nothing to compare, every password would pass.
  if (entries_.owner.empty() || entries_.user.size() < kUserCheckSize) return error::kMissingEntry;
  if (!uses_aes256()) {
    const bool fits = KeySize() >= kShortestKeySize && KeySize() <= kLongestKeySize;
    return fits ? Status::Ok() : error::kOutOfRange;
  }
  VM_TRY(encrypt.RequireString("OE", entries_.owner_key));
  VM_TRY(encrypt.RequireString("UE", entries_.user_key));
  return encrypt.RequireString("Perms", entries_.perms);
}

Status StandardSecurityHandler::LoadEncryptDictionary(PdfDictionary& encrypt) {
  // ComputeFileKey reuses a key that it finds, so one from an earlier dictionary must go before
  // new entries come in.
  file_key_.Clear();
  if (!ReadEntries(encrypt).ok()) return BadInformation();
  permissions_ =
      PdfPermissions::Decode(entries_.permissions, entries_.revision, PermissionForm::kStandard);
  return Status::Ok();
}

Status StandardSecurityHandler::LoadCryptFilters(PdfDictionary&, std::string_view,
                                                 std::string_view) {
  if (settings().crypt_version >= kCryptVersionFilters) return Status::Ok();
  return SetError(error::kUnexpectedCipherInfo, "Unexpected cipher information.");
}

Status StandardSecurityHandler::AuthenticateUser(std::string_view password, bool& ok) const {
  // CheckPasswordHash leaves the flag untouched when an entry is too short, so it has to start as
  // false.
  ok = false;
  if (uses_aes256()) return CheckPasswordHash(password, entries_.user, "", ok);
  ByteString expected;
  VM_TRY(ComputeUserEntry(password, expected));
  ok = ConstantTimeEquals(expected.view().substr(0, kUserCheckSize),
                          entries_.user.view().substr(0, kUserCheckSize));
  return Status::Ok();
}

Status StandardSecurityHandler::AuthenticateOwner(std::string_view password, bool& ok) const {
  ok = false;
  // An empty owner password counts as not given while there is a user password, and is refused
  // unchecked.
  if ((password.empty() && !user_password_.empty()) || entries_.revision < kRevision40Bit) {
    return Status::Ok();
  }
  if (uses_aes256()) return CheckPasswordHash(password, entries_.owner, entries_.user, ok);
  ByteString user_password;
  // Before AES-256, O holds the user password encrypted under the owner's. A wrong owner password
  // recovers a wrong user password, which the check against U then rejects.
  VM_TRY(RecoverUserPassword(password, user_password));
  return AuthenticateUser(user_password, ok);
}

Status StandardSecurityHandler::ComputeFileKey(ByteString& key) {
  if (file_key_.empty()) {
    bool as_user = false, as_owner = false;
    VM_TRY(AuthenticateUser(user_password_, as_user));
    // The owner password is tried only if the user password fails, so the two flags are never both
    // true.
    if (!as_user) VM_TRY(AuthenticateOwner(owner_password_, as_owner));
    if (!as_user && !as_owner) return SetError(error::kInvalidPassword, "Invalid password.");

    ByteString derived, password = user_password_;
    if (uses_aes256()) {
      VM_TRY(DecryptFileKey(as_user, derived));
      VM_TRY(CheckPerms(derived));
    } else {
      if (as_owner) VM_TRY(RecoverUserPassword(owner_password_, password));
      VM_TRY(ComputeEncryptionKey(password, derived));
    }
    // Stored last, so that a failure on the way leaves no key behind and the next call tries
    // again.
    file_key_ = derived;
  }
  key = file_key_;
  return Status::Ok();
}

Status StandardSecurityHandler::PasswordsChanged(std::string_view user, std::string_view owner,
                                                 bool& changed) {
  changed = true;
  if (entries_.user.empty()) return Status::Ok();
  // A password that was not known before changes nothing if it is the document's.
  bool old_fits = false, new_fits = true;
  if (user != user_password_) {
    VM_TRY(AuthenticateUser(user_password_, old_fits));
    VM_TRY(AuthenticateUser(user, new_fits));
  }
  if (!old_fits && new_fits && owner != owner_password_) {
    VM_TRY(AuthenticateOwner(owner_password_, old_fits));
    VM_TRY(AuthenticateOwner(owner, new_fits));
  }
  // Suppose the owner password opened the document and the empty user password did not fit.
  // Supplying the real user password gives old_fits false and new_fits true, so nothing has
  // changed. A different password in place of one that fitted counts as a change.
  changed = old_fits || !new_fits;
  return Status::Ok();
}

Status StandardSecurityHandler::ChooseRevision() {
  const CryptSettings& s = settings();
  const auto refuse = [this](std::string_view text, CryptAlgorithm algorithm) {
    return SetError(error::kUnsupportedEncryptionAlgorithm,
                    Concat(text, static_cast<int>(algorithm)));
  };
  if (s.stream_algorithm == CryptAlgorithm::kNone) {
    return refuse("Unsupported key encryption algorithm: ", s.stream_algorithm);
  }
  // From V 4 on, strings must use AES-256 exactly when V is 5: V 4 with AES-256 strings is
  // refused, and so is V 5 with AES-128 strings.
  const bool strings_fit =
      s.string_algorithm != CryptAlgorithm::kNone &&
      (s.string_algorithm == CryptAlgorithm::kAes256) == (s.crypt_version == kCryptVersionAes256);
  if (s.crypt_version >= kCryptVersionFilters && !strings_fit)
    return refuse("Unsupported algorithm: ", s.string_algorithm);
  // R follows from V unless a caller asked for the hardened hash: V 1 and 2 give R 2 and 3.
  if (s.crypt_version != kCryptVersionAes256 || entries_.revision != kRevisionHardened) {
    entries_.revision =
        s.crypt_version < kCryptVersionFilters ? s.crypt_version + 1 : s.crypt_version;
  }
  return Status::Ok();
}

Status StandardSecurityHandler::PrepareEncryption() {
  if (!document()) return NotBound();
  // The order matters: the base chooses V, V decides the revision, the revision shapes the encoded
  // permissions, and the AES-256 entries seal those permissions in Perms.
  VM_TRY(PdfSecurityHandler::PrepareEncryption());
  VM_TRY(ChooseRevision());
  entries_.permissions =
      static_cast<int>(permissions_.Encode(entries_.revision, PermissionForm::kStandard));
  return uses_aes256() ? MakeAes256Entries() : MakeRc4Entries();
}

Status StandardSecurityHandler::WriteEncryptDictionary(PdfDictionary& encrypt) {
  // This empties the dictionary, so entries from other calls, such as WriteCryptFilters, must be
  // written after it.
  encrypt.RemoveAll();
  encrypt.SetInteger("R", entries_.revision);
  if (uses_aes256()) {
    encrypt.SetString("U", entries_.user);
    encrypt.SetString("UE", entries_.user_key);
    encrypt.SetString("O", entries_.owner);
    encrypt.SetString("OE", entries_.owner_key);
    encrypt.SetString("Perms", entries_.perms);
  } else {
    encrypt.SetString("O", entries_.owner);
    encrypt.SetString("U", entries_.user);
  }
  encrypt.SetInteger("P", entries_.permissions);
  encrypt.SetInteger("Length", settings().crypt_length);
  encrypt.SetInteger("V", settings().crypt_version);
  if (settings().crypt_version >= kCryptVersionFilters)
    encrypt.SetBoolean("EncryptMetadata", settings().encrypt_metadata);
  return Status::Ok();
}

}  // namespace vellumark
