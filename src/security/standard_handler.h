#pragma once

#include "security/permissions.h"
#include "security/security_handler.h"

namespace vellumark {

/// The password handler, revisions 2 to 6 (ISO 32000-2, 7.6.4). Passwords are raw bytes.
class StandardSecurityHandler final : public PdfSecurityHandler {
 public:
  /// Values of R. Revision 2 has 40-bit keys, 3 and 4 stretch longer ones in rounds, 5 and 6
  /// wrap a 256-bit key, 6 with a hardened hash.
  static constexpr int kRevision40Bit = 2;
  static constexpr int kRevisionRounds = 3;
  static constexpr int kRevisionAes256 = 5;
  static constexpr int kRevisionHardened = 6;

  explicit StandardSecurityHandler(ConfigurableObject* owner)
      : PdfSecurityHandler(owner, HandlerKind::kStandard) {}

  void Reset() override;
  std::string_view GetFilterName() const override { return "Standard"; }
  std::string_view GetDescription() const override { return "Adobe password-based encryption"; }

  PdfPermissions& permissions() { return permissions_; }
  int revision() const { return entries_.revision; }
  /// Before PrepareEncryption: 6 chooses the hardened hash for AES-256, which is otherwise 5.
  void set_revision(int revision) { entries_.revision = revision; }

  void SetPasswords(std::string_view user, std::string_view owner) override;
  /// A password that does not match is no failure.
  Status AuthenticateUser(std::string_view password, bool& ok) const;
  Status AuthenticateOwner(std::string_view password, bool& ok) const;
  Status IsUserPasswordEmpty(bool& empty) override { return AuthenticateUser("", empty); }
  Status PasswordsChanged(std::string_view user, std::string_view owner, bool& changed) override;

  Status LoadEncryptDictionary(PdfDictionary& encrypt) override;
  Status LoadCryptFilters(PdfDictionary& filters, std::string_view stream_filter,
                          std::string_view string_filter) override;
  /// Tries the user password, then the owner password; kInvalidPassword when neither fits.
  Status ComputeFileKey(ByteString& key) override;

  /// Makes the key and all entries.
  Status PrepareEncryption() override;
  Status WriteEncryptDictionary(PdfDictionary& encrypt) override;

 private:
  /// R, P, O, U, OE, UE and Perms.
  struct Entries {
    int revision = kRevisionRounds;
    int permissions = 0;
    ByteString owner;
    ByteString user;
    ByteString owner_key;
    ByteString user_key;
    ByteString perms;
  };

  int GetExtensionLevel() const override;
  bool uses_aes256() const {
    return entries_.revision == kRevisionAes256 || entries_.revision == kRevisionHardened;
  }
  Status ReadEntries(const PdfDictionary& encrypt);
  Status ChooseRevision();

  // standard_rc4.cpp: revisions 2 to 4, whose RC4 keys have 40 to 128 bits

  static constexpr size_t kShortestKeySize = 5;
  static constexpr size_t kLongestKeySize = 16;
  size_t KeySize() const;
  ByteString StretchKey(std::string_view seed) const;
  Status RunRc4Rounds(std::string_view key, CipherDirection direction, ByteString& data) const;
  Status GetFirstDocumentId(ByteString& out) const;
  Status ComputeEncryptionKey(std::string_view password, ByteString& key) const;
  Status ComputeUserEntry(std::string_view password, ByteString& out) const;
  Status RecoverUserPassword(std::string_view owner_password, ByteString& out) const;
  Status MakeRc4Entries();

  // standard_aes256.cpp: revisions 5 and 6
  Status ComputeHash(std::string_view password, std::string_view salt, std::string_view extra,
                     ByteString& out) const;
  Status CheckPasswordHash(std::string_view password, std::string_view entry,
                           std::string_view extra, bool& match) const;
  Status DecryptFileKey(bool as_user, ByteString& key) const;
  Status CheckPerms(std::string_view key) const;
  Status ComputePasswordEntries(std::string_view password, std::string_view extra,
                                ByteString& key_entry, ByteString& hash_entry) const;
  Status MakeAes256Entries();

  ByteString user_password_;
  ByteString owner_password_;
  Entries entries_;
  PdfPermissions permissions_;
  ByteString file_key_;
};

}  // namespace vellumark
