// The two encodings of RFC 8017 that mask their blocks: PSS (section 9.1) and OAEP (section 7.1).

#include <initializer_list>

#include "core/declassify.h"
#include "crypto/bignum/big_integer.h"
#include "crypto/bignum/constant_time.h"
#include "crypto/errors.h"
#include "crypto/hash/digest.h"
#include "crypto/pk/rsa_engine.h"

namespace vellumark {
namespace {

constexpr char kPssTrailer = '\xBC';
/// Ends the zero padding of a data block.
constexpr char kSeparator = '\x01';

Status HashParts(std::string_view hash_name, std::initializer_list<std::string_view> parts,
                 ByteString& hash) {
  const auto algorithm = Digest::FindByName(hash_name);
  if (!algorithm) return error::kUnknownAlgorithm;
  hash = Digest::Hash(*algorithm, parts);
  return Status::Ok();
}

// XOR with the same mask undoes itself, so the encoders mask with this and the decoders unmask
// with it.
Status XorMask(std::string_view seed, std::string_view hash_name, ByteString& data) {
  ByteString mask;
  VM_TRY(RsaEngine::Mgf1(seed, hash_name, data.size(), mask));
  for (size_t i = 0; i < data.size(); ++i) data[i] ^= mask[i];
  return Status::Ok();
}

/// The H of a PSS block.
Status HashWithSalt(std::string_view hash, std::string_view salt, std::string_view hash_name,
                    ByteString& salted) {
  VM_TRY(HashParts(hash_name, {ByteString(8, '\0'), hash, salt}, salted));
  // The layout is computed from hash.size(), so a hash of another length than the output of
  // hash_name has to fail: 20 bytes given with SHA256 meet 32 here.
  return salted.size() == hash.size() ? Status::Ok() : error::kRsaWrongHashLength;
}

/// The lengths in a PSS block of `bits` bits.
struct PssLayout {
  // For a 2048-bit modulus `bits` is 2047, so size is 256 and the mask 0xFF >> 1 = 0x7F. A 32-byte
  // hash with an equal salt takes 66 bytes and leaves 190 zeros. A negative salt_length asks for a
  // salt as long as the hash.
  PssLayout(size_t bits, size_t hash_size, int salt_length)
      : size((bits + 7) / 8),
        salt_size(salt_length < 0 ? hash_size : static_cast<size_t>(salt_length)),
        fits(size >= hash_size + salt_size + 2),
        zeros(size - hash_size - salt_size - 2),
        first_byte_mask(static_cast<uint8_t>(0xFF >> (8 * size - bits))) {}

  // Members are initialized in the order of these declarations, and the later ones are computed
  // from size and salt_size, so those two stay in front.
  size_t size;
  size_t salt_size;
  bool fits;
  // Holds a length only where fits is true; otherwise the unsigned subtraction has wrapped around.
  size_t zeros;
  uint8_t first_byte_mask;
};

}  // namespace

// Appends to `mask`, so callers start with an empty one. For 40 bytes from SHA256 the round of
// counter 0 gives 32, and that of counter 1 is cut to 8.
Status RsaEngine::Mgf1(std::string_view seed, std::string_view hash_name, size_t length,
                       ByteString& mask) {
  for (uint32_t counter = 0; length > 0; ++counter) {
    char suffix[4];
    StoreBe(suffix, counter);
    ByteString block;
    VM_TRY(HashParts(hash_name, {seed, {suffix, sizeof suffix}}, block));
    const std::string_view used = block.view().substr(0, length);
    mask.Append(used);
    length -= used.size();
  }
  return Status::Ok();
}

// One bit less than the modulus has, so that an encoded block, taken as a number, stays below it.
// Leading zero bytes of n do not count.
size_t RsaEngine::PssBits() const {
  return words::BitLength(BigInteger::FromBytes(key_.n).words()) - 1;
}

Status RsaEngine::SignPss(std::string_view hash, std::string_view hash_name, int salt_length,
                          ByteString& signature) const {
  if (hash.empty()) return error::kRsaNoHash;
  if (key_.n.empty()) return error::kRsaNoPublicKey;
  const PssLayout layout(PssBits(), hash.size(), salt_length);
  if (!layout.fits) return error::kRsaModulusTooShort;

  ByteString salt, salted;
  VM_TRY(RandomBytes(salt.Extend(layout.salt_size)));
  VM_TRY(HashWithSalt(hash, salt, hash_name, salted));
  ByteString block = Concat(ByteString(layout.zeros, '\0'), kSeparator, salt);
  VM_TRY(XorMask(salted, hash_name, block));
  // The mask has also filled the bits above PssBits. Left set, they could lift the block past the
  // modulus.
  block.mutable_bytes()[0] &= layout.first_byte_mask;
  return PrivateOperation(Concat(block, salted, kPssTrailer), signature);
}

// Ok means that the signature is valid. The salt length has to be the signer's, because the
// separator is expected at the one place that the layout gives it.
Status RsaEngine::VerifyPss(std::string_view hash, std::string_view hash_name, int salt_length,
                            std::string_view signature) const {
  if (hash.empty()) return error::kRsaNoHash;
  if (signature.empty()) return error::kRsaNoSignature;
  if (key_.n.empty()) return error::kRsaNoPublicKey;
  if (signature.size() != key_.GetModulusLength()) return error::kRsaPssInvalid;

  ByteString encoded;
  const Status status = PublicOperation(signature, encoded);
  VM_TRY(status == error::kRsaDecryptionFailed ? error::kRsaPssInvalid : status);
  const PssLayout layout(PssBits(), hash.size(), salt_length);
  // The block can be a byte shorter than the modulus: 1025 bits make 129 bytes, but the 1024 of
  // PssBits only 128.
  KeyBase::FitInteger(layout.size, encoded);
  // The order matters: a layout that fits is at least two bytes long, so once the sizes agree
  // there is a last byte and a first one to look at.
  if (!layout.fits || encoded.size() != layout.size || encoded.view().back() != kPssTrailer ||
      ByteAt(encoded, 0) > layout.first_byte_mask) {
    return error::kRsaPssInvalid;
  }

  ByteString block = encoded.view().substr(0, layout.size - hash.size() - 1);
  const std::string_view claimed = encoded.view().substr(block.size(), hash.size());
  VM_TRY(XorMask(claimed, hash_name, block));
  // The signer cleared these bits after masking, so unmasking leaves bits of the mask in them,
  // which would spoil the comparison with the zeros.
  block.mutable_bytes()[0] &= layout.first_byte_mask;

  ByteString salted;
  VM_TRY(HashWithSalt(hash, block.view().substr(layout.zeros + 1), hash_name, salted));
  const bool padded = block.StartsWith(Concat(ByteString(layout.zeros, '\0'), kSeparator));
  return padded && salted == claimed ? Status::Ok() : error::kRsaPssInvalid;
}

Status RsaEngine::EncryptOaep(std::string_view data, const OaepParams& oaep,
                              ByteString& out) const {
  ByteString label_hash;
  VM_TRY(HashParts(oaep.hash_name, {oaep.label}, label_hash));
  // The fixed part is the label hash, a seed of equal length, the separator and the leading zero
  // byte. With SHA256 that is 66 bytes, which leaves 190 for data under a 256-byte modulus.
  const size_t used = data.size() + 2 * label_hash.size() + 2;
  if (used > key_.GetModulusLength()) return error::kRsaMessageTooLong;

  ByteString block =
      Concat(label_hash, ByteString(key_.GetModulusLength() - used, '\0'), kSeparator, data);
  ByteString seed;
  VM_TRY(RandomBytes(seed.Extend(label_hash.size())));
  const std::string_view mgf_hash_name = oaep.mgf_hash_name.empty() ? "SHA1" : oaep.mgf_hash_name;
  VM_TRY(XorMask(seed, mgf_hash_name, block));
  // The seed is masked with the block as already masked, so DecryptOaep has to recover the seed
  // first and the block after it.
  VM_TRY(XorMask(block, mgf_hash_name, seed));
  // The leading zero byte is left out, which does not change the number: 32 + 223 = 255 bytes for
  // a modulus of 256.
  return PublicOperation(Concat(seed, block), out);
}

Status RsaEngine::DecryptOaep(std::string_view data, const OaepParams& oaep,
                              ByteString& out) const {
  ByteString label_hash;
  VM_TRY(HashParts(oaep.hash_name, {oaep.label}, label_hash));
  const size_t hash_size = label_hash.size();
  // Leaves the block at least hash_size + 1 bytes, so the label hash and a separator have room in
  // it.
  if (key_.GetModulusLength() < 2 * hash_size + 2) return error::kRsaModulusTooShort;

  ByteString encoded;
  VM_TRY(PrivateOperation(data, encoded));
  ByteString seed = encoded.view().substr(1, hash_size);
  ByteString block = encoded.view().substr(1 + hash_size);
  VM_TRY(XorMask(block, oaep.mgf_hash_name, seed));
  VM_TRY(XorMask(seed, oaep.mgf_hash_name, block));

  // Neither the result nor the time may tell which check failed (Manger's attack).
  uint64_t start = 0;
  uint64_t separator = 0;
  // Runs from the end down to the label hash without stopping early, so the values that remain are
  // those of the first nonzero byte after the hash. If that byte is at 206, start is 207. With no
  // such byte separator stays 0, which counts as a fault below.
  for (size_t i = block.size(); i-- > hash_size;) {
    const uint64_t is_padding = MaskIfZero(ByteAt(block, i));
    start = SelectByMask(is_padding, start, i + 1);
    separator = SelectByMask(is_padding, separator, ByteAt(block, i));
  }
  // A wrong leading byte, separator or label hash leaves some bit set, and OR keeps it, so one
  // test at the end covers them all.
  uint64_t faults = ByteAt(encoded, 0) | (separator ^ kSeparator);
  for (size_t i = 0; i < hash_size; ++i) faults |= ByteAt(block, i) ^ ByteAt(label_hash, i);
  // Only the answer gets out, and with it the length of the message.
  if (Declassified(MaskIfZero(faults)) == 0) return error::kRsaDecryptionFailed;

  out.Append(block.view().substr(Declassified(start)));
  return Status::Ok();
}

}  // namespace vellumark
