/*
 * Converts public keys to and from SSH text, and computes their fingerprints. Everything goes
 * through the binary blob of the SSH wire format: the reader unwraps it, the writer wraps it in a
 * single line or in RFC 4716 armour, and the fingerprint is a digest of it.
 */
#include "core/tokenizer.h"
#include "keys/pem.h"
#include "keys/ssh/wire.h"
#include "x509/signing.h"

namespace vellumark::CertKeyUtil {
namespace {

// The public half is extracted first, so a private key may be passed in.
Status MakeBlob(const AsymmetricKey& key, ByteCursor& blob) {
  if (key.kind == AsymmetricKey::Kind::kNone) return error::kBadKeyFile;
  AsymmetricKey public_key;
  VM_TRY(key.ExtractPublicKey(public_key));
  return SshWire::WritePublicBlob(public_key, blob);
}

}  // namespace

Status ReadSshPublicKey(std::string_view data, AsymmetricKey& key) {
  // A blob starts with the length of its key type, so with a zero byte.
  ByteString blob = data;
  if (!data.starts_with('\0')) {
    Tokenizer words(data, " ");
    // The first word is dropped, as the blob names the key type itself.
    words.Next();
    blob = words.Next();
    VM_TRY(blob.DecodeBase64());
  }
  ByteCursor cursor(std::move(blob));
  return SshWire::ReadPublicBlob(cursor, key);
}

Status WriteSshPublicKey(const AsymmetricKey& key, SshPublicForm form, int line_length,
                         std::string_view comment, ByteString& out) {
  ByteCursor blob;
  VM_TRY(MakeBlob(key, blob));
  if (form == SshPublicForm::kRfc4716) {
    out = SshWire::Armour(blob.data(), pem_label::kSsh2PublicKey, line_length, comment);
    return Status::Ok();
  }
  out = Concat(SshWire::KeyTypeName(key), ' ');
  out.AppendBase64(blob.data());
  out.Append(Concat(' ', SshWire::OneLine(comment)));
  return Status::Ok();
}

Status GetSshFingerprint(const AsymmetricKey& key, std::string_view algorithm, ByteString& out) {
  out.Clear();
  // No key is not an error here: the fingerprint is just empty.
  if (key.kind == AsymmetricKey::Kind::kNone) return Status::Ok();
  ByteCursor blob;
  if (!MakeBlob(key, blob).ok()) return error::kBadKeyFile;
  ByteString digest;
  VM_TRY(X509Codec::Digest(blob.data(), algorithm, digest));
  for (const char& byte : digest) {
    // The colon goes before each byte but the first, so 16 bytes give 32 digits and 15 colons.
    if (!out.empty()) out.AppendChar(':');
    out.AppendHex({&byte, 1});
  }
  return Status::Ok();
}

}  // namespace vellumark::CertKeyUtil
