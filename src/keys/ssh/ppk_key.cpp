// PuTTY's private key files, versions 2 and 3.

#include <algorithm>

#include "core/number_util.h"
#include "core/string_util.h"
#include "crypto/errors.h"
#include "crypto/hash/argon2.h"
#include "crypto/hash/hmac.h"
#include "crypto/provider/crypto_provider.h"
#include "keys/der_keys.h"
#include "keys/ssh/wire.h"
#include "x509/time_text.h"

namespace vellumark::CertKeyUtil {
namespace {

using Kind = AsymmetricKey::Kind;
using namespace SshWire;

// The version line works like the other fields: this text is its name, and the value after the
// colon is the key type.
constexpr std::string_view kVersion2 = "PuTTY-User-Key-File-2";
constexpr std::string_view kVersion3 = "PuTTY-User-Key-File-3";
constexpr std::string_view kCipherName = "aes256-cbc";
constexpr size_t kKeySize = 32;
constexpr size_t kBlockSize = 16;
// 48 bytes make one line of 64 base64 characters.
constexpr size_t kBytesPerLine = 48;

// The defaults are what an unencrypted version 3 file uses. Version 2 replaces the digest and
// keeps the IV; an encrypted version 3 file replaces the IV and keeps the digest.
struct KeyMaterial {
  ByteString cipher_key;
  ByteString iv = ByteString(kBlockSize, '\0');
  ByteString mac_key;
  DigestAlgorithm mac_digest = DigestAlgorithm::kSha256;
};

/// What the MAC covers.
struct PpkContent {
  // WritePpkKey fills these fields by position, and Mac feeds them in the same order, so they must
  // not be rearranged.
  ByteString key_type;
  ByteString encryption;
  ByteString comment;
  ByteString public_blob;
  ByteString private_blob;

  bool encrypted() const { return encryption == kCipherName; }

  // Expects the private blob decrypted and with its padding still on: readers call this after
  // decryption, the writer before encryption.
  ByteString Mac(const KeyMaterial& material) const {
    ByteCursor input;
    WriteStrings(input, {key_type, encryption, comment, public_blob, private_blob});
    ByteString hex;
    hex.AppendHex(Hmac(material.mac_digest, material.mac_key).Compute(input.data()));
    return hex;
  }
};

// Two SHA-1 digests, over a four-byte counter of 0 or 1 and the password, give 40 bytes, of which
// the first 32 are the cipher key. The MAC key is a separate digest, with a fixed text before the
// password.
KeyMaterial DeriveVersion2(std::string_view password) {
  KeyMaterial material;
  for (const char counter : {'\0', '\1'}) {
    material.cipher_key.Append(
        Digest::Hash(DigestAlgorithm::kSha1, Concat(ShortString(3, '\0'), counter, password)));
  }
  material.cipher_key.Resize(kKeySize);
  material.mac_key =
      Digest::Hash(DigestAlgorithm::kSha1, {"putty-private-key-file-mac-key", password});
  material.mac_digest = DigestAlgorithm::kSha1;
  return material;
}

// Hands out the fields in file order. A line is used up even if its name does not match, so a
// caller that has a choice must ask NextIs first. The text has to outlive this object.
class PpkLines {
 public:
  explicit PpkLines(std::string_view text) : rest_(StringUtil::Trim(text)) {}

  bool NextIs(std::string_view name) const { return rest_.starts_with(name); }

  /// The MAC covers the blanks around a comment.
  Status ReadVerbatim(std::string_view name, ByteString& value) {
    // For "Comment:  my key" with CR LF, the cut at the colon leaves two blanks, the text and the
    // CR. One blank and the CR are dropped, so the value keeps its own leading blank.
    std::string_view line = CutAtChar(rest_, '\n');
    if (!StringUtil::Trim(CutAtChar(line, ':')).starts_with(name)) return error::kBadKeyFile;
    if (line.starts_with(' ')) line.remove_prefix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    value = line;
    return Status::Ok();
  }

  Status Read(std::string_view name, ByteString& value) {
    VM_TRY(ReadVerbatim(name, value));
    value.Trim();
    return Status::Ok();
  }

  Status Read(std::string_view name, int& value) {
    ByteString text;
    VM_TRY(Read(name, text));
    value = TextToInt(text);
    return Status::Ok();
  }

  Status ReadBlob(std::string_view name, ByteString& blob) {
    int count = 0;
    VM_TRY(Read(name, count));
    // The count comes from the file. One that is too large stops at the end of the text, and zero
    // or less reads nothing, which ends as an error below.
    for (; count > 0 && !rest_.empty(); --count) blob.Append(CutAtChar(rest_, '\n'));
    VM_TRY(blob.DecodeBase64());
    return blob.empty() ? error::kBadKeyFile : Status::Ok();
  }

 private:
  std::string_view rest_;
};

// The parameters come from the file, so they are checked before the hash spends memory and time on
// them. The product is taken in 64 bits: 1048576 KiB times 4096 passes is 2^32, too much for an
// int.
Status CheckArgon2Work(const Argon2& argon2, ByteString& error_text) {
  if (argon2.memory_kib <= kMaxArgon2MemoryKib && argon2.lanes <= kMaxArgon2Lanes &&
      int64_t{argon2.memory_kib} * argon2.passes <= kMaxArgon2Work) {
    return Status::Ok();
  }
  error_text = Concat("The PuTTY key file asks for Argon2 with ", argon2.memory_kib, " KiB, ",
                      argon2.passes, " passes and ", argon2.lanes,
                      " lanes, which is more work than a key file is given: at most ",
                      kMaxArgon2MemoryKib, " KiB, ", kMaxArgon2Lanes,
                      " lanes, and memory times passes up to ", kMaxArgon2Work, ".");
  return error::kCannotOpenStore;
}

Status DeriveVersion3(PpkLines& lines, std::string_view password, KeyMaterial& material,
                      ByteString& error_text) {
  // The index of the name is cast to Argon2Type, so the order here must be that of the enum.
  static constexpr std::string_view kTypes[] = {"Argon2d", "Argon2i", "Argon2id"};
  Argon2 argon2;
  ByteString name, salt, output;
  // These lines stand between the public and the private blob, and must be read in this order.
  VM_TRY(lines.Read("Key-Derivation", name));
  VM_TRY(lines.Read("Argon2-Memory", argon2.memory_kib));
  VM_TRY(lines.Read("Argon2-Passes", argon2.passes));
  VM_TRY(lines.Read("Argon2-Parallelism", argon2.lanes));
  VM_TRY(lines.Read("Argon2-Salt", salt));
  const auto* type = std::ranges::find(kTypes, name.view());
  if (type == std::end(kTypes)) return error::kBadKeyFile;
  VM_TRY(CheckArgon2Work(argon2, error_text));
  salt = StringUtil::HexDecode(salt);
  argon2.type = static_cast<Argon2Type>(type - kTypes);
  argon2.salt = salt;
  // 80 bytes in all: 0 to 31 are the cipher key, 32 to 47 the IV and 48 to 79 the MAC key.
  argon2.tag_length = 2 * kKeySize + kBlockSize;
  const Status status = argon2.Hash(password, output);
  // Parameters out of range are the fault of the file and are reported as such; other errors pass
  // through.
  if (!status.ok()) return status == error::kOutOfRange ? error::kBadKeyFile : status;
  material.cipher_key = output.view().substr(0, kKeySize);
  material.iv = output.view().substr(kKeySize, kBlockSize);
  material.mac_key = output.view().substr(kKeySize + kBlockSize);
  return Status::Ok();
}

// Needs key.kind, so ReadPublicBlob must have run on the same key. The blob holds the secret
// values alone.
Status ReadPrivateBlob(ByteCursor& blob, AsymmetricKey& key) {
  if (key.kind == Kind::kDsa) return ReadStrings(blob, {&key.dsa_key.x});
  if (key.kind == Kind::kEc) return ReadStrings(blob, {&key.ec_key.private_scalar});
  if (key.kind == Kind::kEdwards) {
    ByteString& secret = key.ed_key.raw_private_key;
    VM_TRY(ReadStrings(blob, {&secret}));
    // PuTTY takes the secret for a little-endian number, and drops its zero bytes.
    if (secret.size() < static_cast<size_t>(key.ed_key.GetSize()))
      secret.Resize(key.ed_key.GetSize());
    return key.ed_key.Validate(/*full=*/false) ? Status::Ok() : error::kBadKeyFile;
  }
  RsaKey& k = key.rsa_key;
  // Here q_inv comes last, whereas the OpenSSH format puts it before p.
  VM_TRY(ReadStrings(blob, {&k.d, &k.p, &k.q, &k.q_inv}));
  return k.CompleteCrt();
}

// Must keep the order in which ReadPrivateBlob reads.
void WritePrivateBlob(const AsymmetricKey& key, ByteCursor& blob) {
  if (key.kind == Kind::kDsa) return WriteMpints(blob, {key.dsa_key.x});
  if (key.kind == Kind::kEc) return WriteMpints(blob, {key.ec_key.private_scalar});
  if (key.kind == Kind::kEdwards) return WriteStrings(blob, {key.ed_key.raw_private_key});
  WriteMpints(blob, {key.rsa_key.d, key.rsa_key.p, key.rsa_key.q, key.rsa_key.q_inv});
}

ByteString DefaultComment(const AsymmetricKey& key) {
  const std::string_view prefix = key.kind == Kind::kRsa   ? "rsa-key-"
                                  : key.kind == Kind::kDsa ? "dsa-key-"
                                  : key.kind == Kind::kEc  ? "ecdsa-key-"
                                  : key.ed_key.IsEd25519() ? "ed25519-key-"
                                                           : "ed448-key-";
  return Concat(prefix, DateTimeText::FormatDaysFromNow(0, "yyyyMMdd"));
}

// The number of lines is rounded up, as ReadBlob takes exactly that many: 100 bytes give 147 / 48
// = 3 lines, of 48, 48 and 4 bytes.
void AppendBlob(std::string_view name, std::string_view blob, ByteString& out) {
  out.Append(Concat(name, (blob.size() + kBytesPerLine - 1) / kBytesPerLine, "\r\n"));
  out.AppendBase64(blob, {.line_length = kBytesPerLine / 3 * 4});
  out.Append("\r\n");
}

}  // namespace

// Reads the fields in file order, derives the keys, decrypts, and checks the MAC before it parses
// either blob into the key. The error text is set where there is more to say than the status does.
Status ReadPpkKey(std::string_view text, std::string_view password, AsymmetricKey& key,
                  ByteString& error_text) {
  const auto fail = [&error_text](Status status, std::string_view why) {
    error_text = why;
    return status;
  };
  PpkLines lines(text);
  PpkContent content;
  const bool is_version3 = lines.NextIs(kVersion3);
  // A file of neither version fails here, as its first line does not match the version 2 name.
  VM_TRY(lines.Read(is_version3 ? kVersion3 : kVersion2, content.key_type));
  VM_TRY(lines.Read("Encryption", content.encryption));
  if (!content.encrypted() && content.encryption != "none") return error::kBadKeyFile;
  VM_TRY(lines.ReadVerbatim("Comment", content.comment));
  VM_TRY(lines.ReadBlob("Public-Lines", content.public_blob));

  KeyMaterial material;
  // Only an encrypted version 3 file needs Argon2, and only that is refused in FIPS mode. An
  // unencrypted one falls through all three branches and keeps the defaults.
  if (!is_version3) {
    material = DeriveVersion2(content.encrypted() ? password : "");
  } else if (content.encrypted() && FipsMode) {
    return fail(
        error::kFipsRefused,
        "Cannot open certificate store: PPK version 3 is not supported in FIPS compliance mode.");
  } else if (content.encrypted()) {
    VM_TRY(DeriveVersion3(lines, password, material, error_text));
  }

  ByteString mac;
  VM_TRY(lines.ReadBlob("Private-Lines", content.private_blob));
  VM_TRY(lines.Read("Private-MAC", mac));
  // Decryption comes before the MAC check, because the MAC covers the plain blob.
  if (content.encrypted() && !RunAes(material.cipher_key, material.iv, CipherDirection::kDecrypt,
                                     CipherMode::kCbc, content.private_blob)
                                  .ok()) {
    return error::kBadKeyFile;
  }
  // A wrong password shows here, since it gives both a wrong MAC key and wrong plain data. In an
  // unencrypted file a mismatch can only mean a bad file, so no password is blamed.
  if (!ConstantTimeEquals(content.Mac(material), StringUtil::ToLower(mac))) {
    return content.encrypted() ? fail(error::kBadKeyFile, kPpkWrongPasswordText)
                               : error::kBadKeyFile;
  }

  ByteCursor blob(std::move(content.public_blob));
  VM_TRY(ReadPublicBlob(blob, key));
  // The kind of key is known only once the public blob has been read.
  if (key.kind == Kind::kEdwards && FipsMode) {
    return fail(error::kFipsRefused,
                "Cannot open certificate store: EdDSA is not supported in FIPS compliance mode.");
  }
  // The blob may still carry its padding, which is left unread after the last value.
  blob.SetData(content.private_blob);
  return ReadPrivateBlob(blob, key).ok() ? Status::Ok()
                                         : fail(error::kBadKeyFile, kPpkWrongPasswordText);
}

Status WritePpkKey(const AsymmetricKey& key, std::string_view password, ByteString& out) {
  if (KeyTypeName(key).empty()) return error::kUnsupportedKeyFormat;
  AsymmetricKey complete;
  VM_TRY(CompletePrivateKey(key, complete));
  ByteCursor public_blob, private_blob;
  VM_TRY(WritePublicBlob(complete, public_blob));
  WritePrivateBlob(complete, private_blob);
  const std::string_view comment = key.GetAttribute(kCommentAttribute);
  // The comment has to fit on one line, as ReadVerbatim ends it at the first line feed.
  PpkContent content = {KeyTypeName(key), password.empty() ? "none" : kCipherName,
                        comment.empty() ? DefaultComment(key) : OneLine(comment),
                        public_blob.data(), private_blob.data()};

  // A reference, so padding and encryption below change the content itself.
  ByteString& secret = content.private_blob;
  if (content.encrypted()) {
    // 100 bytes need 12 more, and 96 need none. At most 15 are needed, and the SHA-1 digest of the
    // unpadded blob supplies 20.
    const size_t padding = (kBlockSize - secret.size() % kBlockSize) % kBlockSize;
    secret.Append(Digest::Hash(DigestAlgorithm::kSha1, secret).view().substr(0, padding));
  }
  const KeyMaterial material = DeriveVersion2(password);
  // Must come after the padding and before the encryption, which overwrites the plain blob in
  // place.
  const ByteString mac = content.Mac(material);
  if (content.encrypted()) {
    VM_TRY(RunAes(material.cipher_key, material.iv, CipherDirection::kEncrypt, CipherMode::kCbc,
                  secret));
  }

  // ReadPpkKey accepts the fields in this order only.
  out = Concat(kVersion2, ": ", content.key_type, "\r\nEncryption: ", content.encryption,
               "\r\nComment: ", content.comment, "\r\n");
  AppendBlob("Public-Lines: ", content.public_blob, out);
  AppendBlob("Private-Lines: ", secret, out);
  out.Append(Concat("Private-MAC: ", mac, "\r\n"));
  return Status::Ok();
}

}  // namespace vellumark::CertKeyUtil
