/*
 * Signs and verifies with EdDSA over edwards25519 and edwards448 through one set of templates. The
 * exported functions choose a scheme struct, which supplies hash, clamping and curve, and a
 * variant, then hand over to the templates. Signing and verifying first load a Message, because
 * the variant and context fix the prefix and body that go into the hashes. Signing then derives
 * secret scalar, nonce, commitment R and challenge in that order. Verifying recomputes the
 * challenge from R, the public key and the message, and compares encoded points.
 */
#include "crypto/ec/eddsa.h"

#include <initializer_list>

#include "core/declassify.h"
#include "crypto/ec/edwards_curve.h"
#include "crypto/ec/montgomery_curve.h"
#include "crypto/errors.h"
#include "crypto/hash/digest.h"
#include "crypto/wiped.h"

namespace vellumark::EdDsa {
namespace {

constexpr size_t kPrehashSize = 64;
// The domain prefix stores the context length in one byte, so 255 is the largest that fits.
constexpr size_t kMaxContextSize = 255;

using Pieces = std::initializer_list<std::string_view>;

// SHA-512 gives 64 bytes, twice the 32 of an encoded key: Sign takes the scalar from the hash of
// the private key and uses the bytes from 32 on as the nonce prefix.
struct Ed25519 {
  static constexpr std::string_view kDomain = "SigEd25519 no Ed25519 collisions";
  static constexpr auto Curve = EdwardsMath::Edwards25519;
  static constexpr auto Clamp = EdwardsMath::Clamp25519;

  static ByteString Hash(Pieces pieces) { return Digest::Hash(DigestAlgorithm::kSha512, pieces); }
  static ByteString Prehash(std::string_view data) { return Hash({data}); }
};

struct Ed448 {
  static constexpr std::string_view kDomain = "SigEd448";
  static constexpr auto Curve = EdwardsMath::Edwards448;
  static constexpr auto Clamp = EdwardsMath::Clamp448;

  // The default of 114 is twice the 57 bytes of an encoded key, which Sign relies on when it
  // splits the hash of the private key. The prehash asks for 64 instead.
  static ByteString Hash(Pieces pieces, size_t size = 114) {
    Shake shake;
    for (const std::string_view piece : pieces) shake.Update(piece);
    return shake.Final(size);
  }
  static ByteString Prehash(std::string_view data) { return Hash({data}, kPrehashSize); }
};

// The two hash variants differ in who computes the prehash and yield the same domain prefix, so a
// signature made with one verifies with the other.
enum class Variant { kPlainEd25519, kEd25519ctx, kPlainEd448, kHashData, kHashGiven };

Variant PrehashVariant(bool prehashed) {
  return prehashed ? Variant::kHashGiven : Variant::kHashData;
}

/// What a variant feeds to the hash before and after the keys and points.
template <typename Scheme>
class Message {
 public:
  // Must succeed before HashToScalar is called. It keeps a view of `data`, which therefore has to
  // outlive this object, while the context is copied into the prefix.
  Status Set(Variant variant, std::string_view data, std::string_view context) {
    if (context.size() > kMaxContextSize || (variant == Variant::kEd25519ctx && context.empty())) {
      return error::kEdDsaContext;
    }
    if (variant == Variant::kHashGiven && data.size() != kPrehashSize) return error::kEdDsaPrehash;
    if (variant == Variant::kHashData) prehash_ = Scheme::Prehash(data);
    data_ = data;
    // Plain Ed25519 hashes no prefix at all. The others get name, flag, length and context: a
    // prehashed message with context "ab" has the name, then the bytes 1 and 2, then "ab". Plain
    // Ed448 with no context still gets its name and two zero bytes.
    if (variant != Variant::kPlainEd25519) {
      const char flag = variant == Variant::kHashData || variant == Variant::kHashGiven;
      domain_ = Concat(Scheme::kDomain, flag, static_cast<char>(context.size()), context);
    }
    return Status::Ok();
  }

  // Hashes prefix, `first`, `second` and body in that order. The nonce leaves `second` empty,
  // which adds nothing; the challenge passes R and the public key. A prehash computed in Set
  // replaces the data, whereas one given by the caller is already in `data_`.
  auto HashToScalar(std::string_view first, std::string_view second = {}) const {
    const std::string_view body = prehash_.empty() ? data_ : prehash_.view();
    return Scheme::Curve().ReduceScalar(Scheme::Hash({domain_, first, second, body}));
  }

 private:
  ByteString domain_;
  ByteString prehash_;
  std::string_view data_;
};

// The result is clamped but not reduced modulo the order, unlike the secret in Sign, so the bits
// that clamping sets are still there.
template <typename Scheme>
ByteString SecretScalar(std::string_view private_key) {
  return Scheme::Clamp(Scheme::Hash({private_key}));
}

template <typename Scheme>
Status PublicFromPrivate(std::string_view private_key, ByteString& public_key) {
  const auto& curve = Scheme::Curve();
  if (private_key.size() != curve.encoded_size()) return error::kEdDsaKeyLength;
  // Reducing does not change the product, since the base point has exactly this order.
  const auto secret = curve.ReduceScalar(SecretScalar<Scheme>(private_key));
  public_key = curve.EncodePoint(curve.MultiplyBase(secret));
  return Status::Ok();
}

// Gives R || S with R = nonce * B and S = nonce + challenge * secret. Every error returns before
// `signature` is written.
template <typename Scheme>
Status Sign(Variant variant, std::string_view data, std::string_view context,
            std::string_view public_key, std::string_view private_key, ByteString& signature) {
  const auto& curve = Scheme::Curve();
  const size_t size = curve.encoded_size();
  if (public_key.size() != size || private_key.size() != size) return error::kEdDsaKeyLength;
  Message<Scheme> message;
  VM_TRY(message.Set(variant, data, context));

  // Holds both the input to clamping and, from byte `size` on, the secret prefix of the nonce,
  // hence the wiped type.
  const WipedByteString expanded = Scheme::Hash({private_key}).view();
  const auto secret = curve.ReduceScalar(Scheme::Clamp(expanded));
  // The public key that the private one gives may be known, as may whether it is the one given.
  const ByteString derived = curve.EncodePoint(curve.MultiplyBase(secret));
  Declassify(derived.data(), derived.size());
  if (derived != public_key) return error::kEcInvalidKey;

  // The nonce comes from the secret prefix and the message, with no random source, so the same
  // input gives the same signature. A nonce shared by two different challenges would reveal the
  // secret.
  const auto nonce = message.HashToScalar(expanded.view().substr(size));
  const ByteString r = curve.EncodePoint(curve.MultiplyBase(nonce));
  const auto challenge = message.HashToScalar(r, public_key);
  const auto s = curve.scalars().Add(nonce, curve.scalars().Mul(challenge, secret));
  signature = Concat(r, curve.EncodeScalar(s));
  // An Ed448 scalar encodes to 56 bytes, so R and S make 57 + 56 = 113; this brings the signature
  // to the 114 that Verify expects. For Ed25519 it is 64 already.
  signature.Resize(2 * size);
  return Status::Ok();
}

// Checks S * B - challenge * A == R. It holds for a signature from Sign because S * B is nonce * B
// + challenge * A.
template <typename Scheme>
bool Verify(Variant variant, std::string_view data, std::string_view context,
            std::string_view public_key, std::string_view signature) {
  const auto& curve = Scheme::Curve();
  const size_t size = curve.encoded_size();
  Message<Scheme> message;
  if (signature.size() != 2 * size || !message.Set(variant, data, context).ok()) return false;
  const std::string_view r = signature.substr(0, size);
  // Refuses S at or above the order; otherwise S plus the order would pass as a second signature
  // of the same message.
  const auto s = curve.DecodeScalar(signature.substr(size));
  const auto a = curve.DecodePoint(public_key);
  if (!s || !a) return false;
  // A key with y = 0 has order 4, and would take 114 zero bytes as a signature of one message in
  // four.
  if (std::is_same_v<Scheme, Ed448> && curve.field().IsZero((*a)[1])) return false;

  // Comparing encodings also refuses every R that is not canonical.
  const auto challenge = message.HashToScalar(r, public_key);
  // R is compared as bytes and so needs no decoding of its own.
  return curve.EncodePoint(
             curve.Add(curve.MultiplyBase(*s), curve.Multiply(challenge, curve.Negate(*a)))) == r;
}

}  // namespace

Status SignEd25519(std::string_view data, std::string_view public_key, std::string_view private_key,
                   ByteString& signature) {
  return Sign<Ed25519>(Variant::kPlainEd25519, data, {}, public_key, private_key, signature);
}

// An empty context is an error here, since the variant without one is SignEd25519.
Status SignEd25519ctx(std::string_view data, std::string_view context, std::string_view public_key,
                      std::string_view private_key, ByteString& signature) {
  return Sign<Ed25519>(Variant::kEd25519ctx, data, context, public_key, private_key, signature);
}

// With `prehashed` false the message is hashed here; with true, `data` must be exactly 64 bytes.
Status SignEd25519ph(std::string_view data, bool prehashed, std::string_view context,
                     std::string_view public_key, std::string_view private_key,
                     ByteString& signature) {
  return Sign<Ed25519>(PrehashVariant(prehashed), data, context, public_key, private_key,
                       signature);
}

// The context may be empty, as the prefix records its length either way.
Status SignEd448(std::string_view data, std::string_view context, std::string_view public_key,
                 std::string_view private_key, ByteString& signature) {
  return Sign<Ed448>(Variant::kPlainEd448, data, context, public_key, private_key, signature);
}

Status SignEd448ph(std::string_view data, bool prehashed, std::string_view context,
                   std::string_view public_key, std::string_view private_key,
                   ByteString& signature) {
  return Sign<Ed448>(PrehashVariant(prehashed), data, context, public_key, private_key, signature);
}

bool VerifyEd25519(std::string_view data, std::string_view public_key, std::string_view signature) {
  return Verify<Ed25519>(Variant::kPlainEd25519, data, {}, public_key, signature);
}

bool VerifyEd25519ctx(std::string_view data, std::string_view context, std::string_view public_key,
                      std::string_view signature) {
  return Verify<Ed25519>(Variant::kEd25519ctx, data, context, public_key, signature);
}

bool VerifyEd25519ph(std::string_view data, bool prehashed, std::string_view context,
                     std::string_view public_key, std::string_view signature) {
  return Verify<Ed25519>(PrehashVariant(prehashed), data, context, public_key, signature);
}

bool VerifyEd448(std::string_view data, std::string_view context, std::string_view public_key,
                 std::string_view signature) {
  return Verify<Ed448>(Variant::kPlainEd448, data, context, public_key, signature);
}

bool VerifyEd448ph(std::string_view data, bool prehashed, std::string_view context,
                   std::string_view public_key, std::string_view signature) {
  return Verify<Ed448>(PrehashVariant(prehashed), data, context, public_key, signature);
}

Status Ed25519PublicFromPrivate(std::string_view private_key, ByteString& public_key) {
  return PublicFromPrivate<Ed25519>(private_key, public_key);
}

Status Ed448PublicFromPrivate(std::string_view private_key, ByteString& public_key) {
  return PublicFromPrivate<Ed448>(private_key, public_key);
}

ByteString Ed25519SecretScalar(std::string_view private_key) {
  return SecretScalar<Ed25519>(private_key);
}

ByteString Ed448SecretScalar(std::string_view private_key) {
  return SecretScalar<Ed448>(private_key);
}

}  // namespace vellumark::EdDsa
