#pragma once

#include <string_view>

#include "core/inline_string.h"
#include "crypto/bignum/big_integer.h"
#include "crypto/ec/ec_key.h"

namespace vellumark {

/// One Diffie-Hellman agreement of a handshake: finite-field DH over a built-in or a received
/// group, or ECDH on secp256r1, secp384r1, secp521r1, X25519 or X448. It makes the own key pair,
/// takes the peer's public value and gives the shared secret: minimal-length for the premaster
/// secret of TLS 1.0 to 1.2 (RFC 5246 section 8.1.2), brought to the prime's length for TLS 1.3
/// (RFC 8446 section 7.4.1).
///
/// The own public value lives in `client_public` on a client and in `server_public` on a server,
/// the peer's in the other.
class KeyExchange {
 public:
  static constexpr int kServerRole = 0;
  static constexpr int kClientRole = 1;

  explicit KeyExchange(int role = kClientRole) : role(role) {}

  /// The curve of a NamedGroup: 23 to 25 the NIST curves, 29 X25519, 30 X448; else kUnknown.
  static CurveId CurveForGroup(int group);
  /// The reverse, which also maps Ed25519 and Ed448 to 29 and 30; 0xFFFF for other curves.
  static int GroupForCurve(CurveId curve);
  /// The bits of an RFC 7919 group, 256 ffdhe2048 to 260 ffdhe8192; 0 for any other id.
  static int FfdheGroupBits(int group);

  void Reset();

  /// Finite-field parameters with generator 2 and a key pair. The 512-bit prime for an export
  /// suite; else the RFC 7919 group `bits_or_group` when `is_named_group`, or the built-in prime of
  /// exactly `bits_or_group` bits, falling back to the 1024-bit Oakley group 2. With `is_ec` set
  /// this is GenerateEcKeys. A named group without a size fails with kFailed.
  Status GenerateKeys(bool export_grade, int bits_or_group, bool is_named_group);
  /// A key pair on the curve of `peer_key`.
  Status GenerateEcKeys();
  /// A key pair for the parameters in place: the prime and generator of a ServerKeyExchange, or
  /// the curve of `peer_key`.
  Status GenerateKeyPair();

  /// The prime as received; `key_size` counts every byte of it, a leading zero included.
  void SetPrime(std::string_view bytes);
  void SetGenerator(std::string_view bytes);
  /// Whether the prime of a peer's ServerKeyExchange makes a sound group: one of ours or of RFC
  /// 7919, or else an odd p that is a safe prime: (p - 1) / 2 by a probable-prime test and p by
  /// the power that proves it prime once that is (RFC 5246 F.1.1.3). Fails only when the random
  /// source does.
  Status CheckDhGroup(bool& sound) const;
  /// Whether the prime is that of one of our groups or of RFC 7919's, which need no test.
  bool IsKnownGroup() const;
  /// The peer's public value. A point must lie on the curve (kEcInvalidKey), an X25519 or X448 key
  /// must have its length, and a DH value must satisfy 1 < Y < p - 1 (RFC 7919 section 5.1); the
  /// last two fail with kFailed.
  Status SetPeerPublicKey(std::string_view bytes);
  /// A server's static ECDH key from its certificate.
  Status SetPeerEcKey(const EcKey& key);

  /// DH as BigInteger::ToBytes gives it (a leading zero byte when the top bit is set), a prime
  /// curve's point uncompressed, X25519 and X448 raw.
  Status GetOwnPublicValue(ByteString& out) const;
  /// The TLS 1.3 key_share: DH brought to the byte length of the prime.
  Status GetKeyShareBytes(ByteString& out) const;
  /// Z = peer ^ x mod p, once; nothing to do for EC.
  Status ComputeDhSharedValue();
  /// DH as BigInteger::ToBytes gives Z; EC the x-coordinate or the X25519 or X448 output. Curves
  /// that differ, and an all-zero X25519 or X448 output (RFC 8446 section 7.4.2), fail with
  /// kFailed.
  Status ComputeSharedSecret(ByteString& out);
  /// The TLS 1.3 form: DH left-padded to the prime's length.
  Status GetPaddedSharedSecret(ByteString& out);

  BigInteger generator;
  BigInteger prime;
  BigInteger private_value;
  /// Zero until computed.
  BigInteger shared_value;
  BigInteger client_public;
  BigInteger server_public;
  /// Bits: the prime's (8 x its received bytes when it came from the wire), or 8 x the field
  /// length of the curve (528 for secp521r1).
  int key_size = 0;
  /// The NamedGroup, when the key was made for one.
  int group = 0;
  int role = kClientRole;
  EcKey own_key;
  /// The peer's public key; its curve is also the one on which `own_key` is made.
  EcKey peer_key;
  bool is_ec = false;
  /// Bits of the DH private value; 0 for the full length of the prime.
  int exponent_bits = 0;

  struct KnownGroup;

 private:
  /// The built-in group of `prime`, until a prime or generator is set from outside.
  const KnownGroup* known_group_ = nullptr;

  BigInteger& OwnPublic() { return role == kClientRole ? client_public : server_public; }
  const BigInteger& OwnPublic() const {
    return role == kClientRole ? client_public : server_public;
  }
  const BigInteger& PeerPublic() const {
    return role == kClientRole ? server_public : client_public;
  }
};

}  // namespace vellumark
