// The "openssh-key-v1" format, as OpenSSH's PROTOCOL.key describes it.

#include "crypto/cipher/blowfish.h"
#include "crypto/errors.h"
#include "crypto/hash/digest.h"
#include "crypto/provider/crypto_provider.h"
#include "keys/der_keys.h"
#include "keys/pem.h"
#include "keys/ssh/wire.h"
#include "x509/pkcs12_crypto.h"

namespace vellumark {
namespace {

using Kind = AsymmetricKey::Kind;
using namespace SshWire;

// The length is given because the zero byte at the end belongs to the magic, and a plain literal
// would lose it.
constexpr std::string_view kMagic("openssh-key-v1\0", 15);
constexpr uint32_t kWriterRounds = 16;
// Serves both as the unit of padding and as the length of a new salt.
constexpr size_t kBlockSize = 16;

// Decrypts in place. The options hold the salt and then the rounds, in the order EncryptSection
// writes them. The cipher name must already be in lower case.
Status DecryptSection(std::string_view cipher, ByteString options, std::string_view password,
                      ByteString& section) {
  ByteCursor cursor(std::move(options));
  ByteString salt, key, iv;
  uint32_t rounds = 0;
  VM_TRY(ReadStrings(cursor, {&salt}));
  const bool is_ctr = cipher == "aes256-ctr";
  if (!cursor.ReadUInt32(rounds).ok() || (!is_ctr && cipher != "aes256-cbc")) {
    return error::kBadKeyFile;
  }
  // The rounds come from the file and each one costs time, so the limit is checked before the
  // derivation starts.
  if (rounds > kMaxOpenSshRounds) return error::kCannotOpenStore;
  VM_TRY(KeyEncryption::BcryptPbkdf(password, salt, rounds, key, iv));
  const CipherMode mode = is_ctr ? CipherMode::kCtr : CipherMode::kCbc;
  return RunAes(key, iv, CipherDirection::kDecrypt, mode, section).ok() ? Status::Ok()
                                                                        : error::kBadKeyFile;
}

Status ReadPrivateFields(ByteCursor& section, AsymmetricKey& key) {
  // Only RSA orders its public values differently here than in the public blob.
  constexpr std::string_view kRsaType = "ssh-rsa";
  // Looks ahead without moving the cursor, as ReadPublicBlob has to read the type itself for other
  // keys. The 11 bytes seen are a four-byte length and the seven letters of the type.
  if (section.rest().substr(0, sizeof(uint32_t) + kRsaType.size()).ends_with(kRsaType)) {
    RsaKey& k = key.rsa_key;
    ByteString type;
    key.kind = Kind::kRsa;
    VM_TRY(ReadStrings(section, {&type, &k.n, &k.e, &k.d, &k.q_inv, &k.p, &k.q}));
    // The file holds d, p, q and q_inv; the remaining CRT values are computed here.
    return k.CompleteCrt().ok() ? Status::Ok() : error::kBadKeyFile;
  }
  // Sets key.kind, which the next lines choose by.
  VM_TRY(ReadPublicBlob(section, key));
  if (key.kind == Kind::kDsa) return ReadStrings(section, {&key.dsa_key.x});
  if (key.kind == Kind::kEc) return ReadStrings(section, {&key.ec_key.private_scalar});

  ByteString both_keys, comment;
  VM_TRY(ReadStrings(section, {&both_keys, &comment}));
  // The string holds the private key and then the public key, for Ed25519 32 + 32 bytes. Only the
  // first part is taken, as the public key was read above.
  const size_t size = key.ed_key.GetSize();
  if (both_keys.size() < size) return error::kBadKeyFile;
  key.ed_key.raw_private_key = both_keys.view().substr(0, size);
  key.AddAttribute(kCommentAttribute, comment);
  return Status::Ok();
}

// The counterpart of ReadPrivateFields, so the order of values must agree. Except for RSA, the
// public blob already starts with the type and the public values, and is written as it is.
void WritePrivateFields(const AsymmetricKey& key, std::string_view public_blob,
                        ByteCursor& section) {
  if (key.kind == Kind::kRsa) {
    const RsaKey& k = key.rsa_key;
    section.WriteLengthPrefixed(KeyTypeName(key));
    return WriteMpints(section, {k.n, k.e, k.d, k.q_inv, k.p, k.q});
  }
  section.WriteBytes(public_blob);
  if (key.kind == Kind::kDsa) return WriteMpints(section, {key.dsa_key.x});
  if (key.kind == Kind::kEc) return WriteMpints(section, {key.ec_key.private_scalar});
  section.WriteLengthPrefixed(Concat(key.ed_key.raw_private_key, key.ed_key.raw_public_key));
}

// Fills the options with what DecryptSection needs to derive the same key. The section must
// already be padded to whole blocks.
Status EncryptSection(std::string_view password, ByteCursor& options, ByteString& section) {
  ByteString salt, key, iv;
  VM_TRY(X509Codec::RandomBytes(kBlockSize, salt));
  options.WriteLengthPrefixed(salt);
  options.WriteUInt32(kWriterRounds);
  VM_TRY(KeyEncryption::BcryptPbkdf(password, salt, kWriterRounds, key, iv));
  return RunAes(key, iv, CipherDirection::kEncrypt, CipherMode::kCbc, section);
}

}  // namespace

Status KeyEncryption::BcryptPbkdf(std::string_view password, std::string_view salt, uint32_t rounds,
                                  ByteString& key, ByteString& iv) {
  if (FipsMode) return error::kFipsRefused;
  constexpr size_t kKeySize = 32, kOutputSize = 48, kBlocks = 2;
  const auto sha512 = [](std::string_view data) {
    return Digest::Hash(DigestAlgorithm::kSha512, data);
  };
  const ByteString hashed_password = sha512(password);
  ByteString output(kOutputSize, '\0');
  for (size_t block = 0; block < kBlocks; ++block) {
    // The salt is followed by the block number as four big-endian bytes, 1 for the first block and
    // 2 for the second.
    ByteString hash = Concat(salt, ShortString(3, '\0'), static_cast<char>(block + 1));
    // Zero rounds count as one. Each round hashes the result of the one before, and all results
    // are XORed into the output.
    for (uint32_t round = 0; round < std::max(rounds, 1u); ++round) {
      hash = BcryptHash(hashed_password, sha512(hash));
      // The blocks are interleaved, so that no part of the output is cheaper than the whole.
      for (size_t i = 0; i < kOutputSize / kBlocks; ++i) output[kBlocks * i + block] ^= hash[i];
    }
  }
  // Of the 48 bytes, 32 are the AES key and the last 16 the IV.
  key = output.view().substr(0, kKeySize);
  iv = output.view().substr(kKeySize);
  return Status::Ok();
}

Status CertKeyUtil::ReadOpenSshPrivateKey(std::string_view body, std::string_view password,
                                          AsymmetricKey& key) {
  if (!body.starts_with(kMagic)) return error::kBadKeyFile;
  ByteCursor cursor(body.substr(kMagic.size()));
  ByteString cipher, kdf, options, public_blob, section;
  VM_TRY(ReadStrings(cursor, {&cipher, &kdf, &options}));
  // Passes over the number of keys, for which WriteOpenSshPrivateKey writes 1.
  if (!cursor.Skip(sizeof(uint32_t)).ok()) return error::kBadKeyFile;
  VM_TRY(ReadStrings(cursor, {&public_blob, &section}));

  cipher.ToLower();
  if (kdf.EqualsNoCase("bcrypt")) {
    VM_TRY(DecryptSection(cipher, std::move(options), password, section));
  } else if (!kdf.EqualsNoCase("none")) {
    return error::kBadKeyFile;
  }

  // A wrong password shows in two check numbers that differ.
  const std::string_view plain = section;
  // The size is tested first, because substr throws when it starts beyond the end of a short
  // section.
  if (plain.size() < 8 || plain.substr(0, 4) != plain.substr(4, 4)) return error::kBadKeyFile;
  cursor.SetData(plain.substr(8));
  return ReadPrivateFields(cursor, key);
}

Status CertKeyUtil::WriteOpenSshPrivateKey(const AsymmetricKey& key, std::string_view password,
                                           std::string_view comment, ByteString& out) {
  if (KeyTypeName(key).empty()) return error::kUnsupportedKeyFormat;
  AsymmetricKey complete;
  // Works on a completed copy, so the caller's key is left alone.
  VM_TRY(CompletePrivateKey(key, complete));
  ByteCursor public_blob, fields, options;
  VM_TRY(WritePublicBlob(complete, public_blob));
  WritePrivateFields(complete, public_blob.data(), fields);
  fields.WriteLengthPrefixed(comment);

  ByteString check;
  // Four random bytes, written twice below, are the check numbers that the reader compares after
  // decryption.
  VM_TRY(X509Codec::RandomBytes(sizeof(uint32_t), check));
  ByteString section = Concat(check, check, fields.data());
  // Pads with the bytes 1, 2, 3 and so on, at least one: 120 bytes get 8 more to make 128, while
  // 128 bytes get a whole block of 16.
  for (char pad = 1; pad == 1 || section.size() % kBlockSize != 0; ++pad) section.AppendChar(pad);
  const bool encrypt = !password.empty();
  // Without a password the options stay empty, and the section is written in plain form.
  if (encrypt) VM_TRY(EncryptSection(password, options, section));

  ByteCursor body;
  body.WriteBytes(kMagic);
  WriteStrings(body,
               {encrypt ? "aes256-cbc" : "none", encrypt ? "bcrypt" : "none", options.data()});
  body.WriteUInt32(1);
  WriteStrings(body, {public_blob.data(), section});
  out = EncodePem(body.data(), pem_label::kOpenSshPrivateKey);
  // ssh-keygen refuses CR LF.
  out.ReplaceAll("\r\n", "\n");
  return Status::Ok();
}

}  // namespace vellumark
