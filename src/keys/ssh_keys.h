#pragma once

#include <cstdint>
#include <string_view>

#include "keys/errors.h"
#include "x509/asymmetric_key.h"

/// The key files of SSH programs. Readers give kBadKeyFile for damage, an unknown key type and a
/// wrong password, and may leave `key` partly filled. Writers give kUnsupportedKeyFormat for a
/// curve that the format has no name for, and turn line breaks in a comment into blanks. An empty
/// password means no encryption.
namespace vellumark {

/// The key attribute that holds the comment of a key file.
inline constexpr std::string_view kCommentAttribute = "Comment";

inline constexpr std::string_view kPpkWrongPasswordText =
    "Error decoding key: The specified password is not correct.";

// The work that a key file may ask of its reader for each password tried. ssh-keygen writes 16
// bcrypt rounds unless told otherwise, and puttygen 8 MiB of Argon2 memory with the passes that
// take a tenth of a second (about 20); the bounds leave room for keys made to cost much more, and
// refuse the files that would stall or exhaust the reader, before any of the work.
inline constexpr uint32_t kMaxOpenSshRounds = 512;
inline constexpr int kMaxArgon2MemoryKib = 128 * 1024;
/// Memory times passes: 8 MiB for 512 passes, 128 MiB for 32.
inline constexpr int64_t kMaxArgon2Work = int64_t{8 * 1024} * 512;
inline constexpr int kMaxArgon2Lanes = 16;
/// What the store loader says when ReadOpenSshPrivateKey gives kCannotOpenStore.
inline constexpr std::string_view kCostlyOpenSshKeyText =
    "The OpenSSH key file asks for more than 512 bcrypt rounds, which is more work than a key "
    "file is given.";

enum class SshPublicForm { kOneLine, kRfc4716 };

namespace CertKeyUtil {

/// A public key blob (RFC 4253 section 6.6) or a line of an authorized_keys file.
Status ReadSshPublicKey(std::string_view data, AsymmetricKey& key);
Status WriteSshPublicKey(const AsymmetricKey& key, SshPublicForm form, int line_length,
                         std::string_view comment, ByteString& out);
/// The "MD5", "SHA1" or "SHA256" digest of the blob, as hexadecimal pairs joined by colons.
Status GetSshFingerprint(const AsymmetricKey& key, std::string_view algorithm, ByteString& out);

/// Reads the body of an "OPENSSH PRIVATE KEY" block. More rounds than kMaxOpenSshRounds give
/// kCannotOpenStore.
Status ReadOpenSshPrivateKey(std::string_view body, std::string_view password, AsymmetricKey& key);
Status WriteOpenSshPrivateKey(const AsymmetricKey& key, std::string_view password,
                              std::string_view comment, ByteString& out);

/// Reads the body of an "SSH2 ENCRYPTED PRIVATE KEY" block.
Status ReadSsh2PrivateKey(std::string_view body, std::string_view password, AsymmetricKey& key);
Status WriteSsh2PrivateKey(const AsymmetricKey& key, int line_length, std::string_view comment,
                           std::string_view password, ByteString& out);

/// Reads a PuTTY file of version 2 or 3. Some failures set `error_text`: Argon2 settings past the
/// bounds above give kCannotOpenStore.
Status ReadPpkKey(std::string_view text, std::string_view password, AsymmetricKey& key,
                  ByteString& error_text);
/// Writes version 2, with the key's comment or else one made of its type and the date.
Status WritePpkKey(const AsymmetricKey& key, std::string_view password, ByteString& out);

}  // namespace CertKeyUtil

namespace KeyEncryption {

/// OpenBSD's bcrypt_pbkdf, for a 32-byte key and a 16-byte IV.
Status BcryptPbkdf(std::string_view password, std::string_view salt, uint32_t rounds,
                   ByteString& key, ByteString& iv);

}  // namespace KeyEncryption
}  // namespace vellumark
