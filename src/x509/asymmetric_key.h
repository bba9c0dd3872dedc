#pragma once

#include <string_view>

#include "core/containers.h"
#include "crypto/ec/ec_key.h"
#include "crypto/pk/dsa_key.h"
#include "crypto/pk/rsa_key.h"

namespace vellumark {

/// One public or private key of any kind, as it travels between key files, certificates, stores
/// and signers, with the named texts that a format keeps beside it. Only the key object of `kind`
/// means anything.
struct AsymmetricKey {
  /// kEdwards includes the Montgomery curves X25519 and X448.
  enum class Kind { kNone = 0, kRsa = 1, kDsa = 2, kEc = 3, kEdwards = 4 };

  struct Attribute {
    ShortString name;
    ShortString value;
  };

  bool HasPrivateKey() const;
  /// Derives what is missing: RSA CRT values, the DSA y, the EC public key.
  Status CompleteKey();

  /// A completed copy, without its private values for `public_only`; kFailed for a key of another
  /// kind. GetEcKey serves kEc and kEdwards.
  Status GetRsaKey(RsaKey& out, bool public_only) const;
  Status GetDsaKey(DsaKey& out, bool public_only) const;
  Status GetEcKey(EcKey& out, bool public_only) const;
  /// Sets the kind and the public values of `out`, which keeps its attributes.
  Status ExtractPublicKey(AsymmetricKey& out) const;
  /// Compares all values, private ones too, as unsigned numbers. False for kNone.
  bool Equals(const AsymmetricKey& other) const;

  /// The value of the first attribute of exactly this name, or "".
  std::string_view GetAttribute(std::string_view name) const;
  void AddAttribute(std::string_view name, std::string_view value);
  /// Replaces the first attribute of this name, or adds one.
  void SetAttribute(std::string_view name, std::string_view value);

  Kind kind = Kind::kNone;
  RsaKey rsa_key;
  DsaKey dsa_key;
  EcKey ec_key;
  EcKey ed_key;
  /// Names may repeat. Those from PKCS#8 are dotted OIDs.
  ObjectArray<Attribute> attributes;
};

namespace X509Codec {

/// Makes a key pair by name, in any case: "RSA" and "DSA" (of `bits`), "ECDSA_P256", "ECDSA_P384",
/// "ECDSA_P521", "ECDSA_" and the name of a secp..k1 or Brainpool curve, "Ed25519", "Ed448". Any
/// other name gives 2001.
Status GenerateKey(std::string_view algorithm, int bits, AsymmetricKey& key);

}  // namespace X509Codec
}  // namespace vellumark
