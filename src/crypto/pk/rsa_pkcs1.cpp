// The PKCS#1 v1.5 signatures and encryption of RFC 8017, sections 8.2 and 7.2.

#include "core/declassify.h"
#include "core/string_util.h"
#include "crypto/bignum/constant_time.h"
#include "crypto/errors.h"
#include "crypto/pk/rsa_engine.h"
#include "crypto/random/random_source.h"

namespace vellumark {
namespace {

using namespace std::string_view_literals;

constexpr size_t kMinPadding = 8;
/// The padding, the two bytes before it and the zero after it.
constexpr size_t kMinOverhead = kMinPadding + 3;
constexpr uint8_t kEncryptionBlock = 2;

struct SignatureHash {
  std::string_view name;
  /// The content of its OBJECT IDENTIFIER, or nothing for a hash that is signed bare.
  std::string_view oid;
  /// 0 for any.
  uint8_t size;
};

constexpr SignatureHash kSignatureHashes[] = {
    {"SHA256", "\x60\x86\x48\x01\x65\x03\x04\x02\x01", 32},
    {"SHA384", "\x60\x86\x48\x01\x65\x03\x04\x02\x02", 48},
    {"SHA512", "\x60\x86\x48\x01\x65\x03\x04\x02\x03", 64},
    {"SHA224", "\x60\x86\x48\x01\x65\x03\x04\x02\x04", 28},
    {"SHA1", "\x2B\x0E\x03\x02\x1A", 20},
    {"", "\x2B\x0E\x03\x02\x1A", 20},
    {"MD5", "\x2A\x86\x48\x86\xF7\x0D\x02\x05", 16},
    {"MD2", "\x2A\x86\x48\x86\xF7\x0D\x02\x02", 16},
    {"RIPEMD160", "\x2B\x24\x03\x02\x01", 20},
    {"RIPEMD-160", "\x2B\x24\x03\x02\x01", 20},
    {"MD5SHA1", "", 36},
    {"RAW", "", 0},
};

const SignatureHash* FindSignatureHash(std::string_view name) {
  for (const SignatureHash& row : kSignatureHashes) {
    if (EqualsNoCase(row.name, name)) return &row;
  }
  return nullptr;
}

/// The DigestInfo up to the digest. Some signers leave out the NULL parameters.
ByteString DigestInfoPrefix(const SignatureHash& algorithm, bool with_null) {
  if (algorithm.oid.empty()) return {};
  const ByteString identifier = Concat('\x06', static_cast<char>(algorithm.oid.size()),
                                       algorithm.oid, with_null ? "\x05\x00"sv : ""sv);
  return Concat('\x30', static_cast<char>(identifier.size() + 4 + algorithm.size), '\x30',
                static_cast<char>(identifier.size()), identifier, '\x04',
                static_cast<char>(algorithm.size));
}

/// EMSA-PKCS1-v1_5 for a modulus of `length` bytes.
Status EncodeSignatureBlock(std::string_view hash, const SignatureHash& algorithm, bool with_null,
                            size_t length, ByteString& block) {
  if (algorithm.size != 0 && algorithm.size != hash.size()) return error::kRsaWrongHashLength;
  if (length == 0) return error::kRsaNoPublicKey;
  const ByteString digest_info = Concat(DigestInfoPrefix(algorithm, with_null), hash);
  if (length < digest_info.size() + kMinOverhead) return error::kRsaModulusTooShort;
  block =
      Concat("\x00\x01"sv, ByteString(length - digest_info.size() - 3, '\xFF'), '\0', digest_info);
  return Status::Ok();
}

}  // namespace

Status RsaEngine::SignPkcs1(std::string_view hash, std::string_view hash_name,
                            ByteString& signature) const {
  const SignatureHash* algorithm = FindSignatureHash(hash_name);
  if (!algorithm) return error::kRsaUnknownHash;
  if (hash.empty()) return error::kRsaNoHash;
  ByteString block;
  VM_TRY(EncodeSignatureBlock(hash, *algorithm, true, key_.GetModulusLength(), block));
  return PrivateOperation(block, signature);
}

// The block is never parsed, only compared with what a signer would have made: the known forgeries
// all hide bytes where a parser does not look.
Status RsaEngine::VerifyPkcs1(std::string_view hash, std::string_view hash_name,
                              std::string_view signature, bool strict_digest_info,
                              bool& valid) const {
  const SignatureHash* algorithm = FindSignatureHash(hash_name);
  if (!algorithm) return error::kRsaUnknownHash;
  if (hash.empty()) return error::kRsaNoHash;
  if (signature.empty()) return error::kRsaNoSignature;
  ByteString expected, without_null;
  VM_TRY(EncodeSignatureBlock(hash, *algorithm, true, key_.GetModulusLength(), expected));
  VM_TRY(EncodeSignatureBlock(hash, *algorithm, false, key_.GetModulusLength(), without_null));

  ByteString block;
  const Status status = PublicOperation(signature, block);
  if (status == error::kRsaDecryptionFailed) return Status::Ok();
  VM_TRY(status);

  if (strict_digest_info) {
    valid = block == expected || block == without_null;
  } else {
    const std::string_view padding = expected.view().substr(0, expected.view().find('\0', 2));
    valid = block.StartsWith(padding) && block.EndsWith(hash);
  }
  return Status::Ok();
}

Status RsaEngine::EncryptPkcs1(std::string_view data, ByteString& out) const {
  const size_t length = key_.GetModulusLength();
  if (data.size() + kMinOverhead > length) return error::kRsaMessageTooLong;
  ByteString block = "\x00\x02"sv;
  VM_TRY(random_source().FillNonZero(block.Extend(length - data.size() - 3)));
  block.AppendChar('\0');
  block.Append(data);
  return PublicOperation(block, out);
}

Status RsaEngine::DecryptPkcs1(std::string_view data, ByteString& out) const {
  if (key_.GetModulusLength() < kMinOverhead) return error::kRsaModulusTooShort;
  ByteString block;
  VM_TRY(PrivateOperation(data, block));

  uint64_t separator = 0;
  for (size_t i = block.size() - 1; i >= 2; --i) {
    separator = SelectByMask(MaskIfZero(ByteAt(block, i)), i, separator);
  }
  // The codes tell which check failed, so their answers are no secret here; the separator also
  // gives the length of the message that is handed out.
  separator = Declassified(separator);
  if (Declassified(ByteAt(block, 0) | (ByteAt(block, 1) ^ kEncryptionBlock)) != 0) {
    return error::kRsaWrongBlockType;
  }
  if (separator == 0) return error::kRsaUnterminatedPadding;
  if (separator < 2 + kMinPadding) return error::kRsaPaddingTooShort;
  out.Append(block.view().substr(separator + 1));
  return Status::Ok();
}

}  // namespace vellumark
