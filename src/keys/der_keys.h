#pragma once

#include <string_view>

#include "keys/errors.h"
#include "x509/asymmetric_key.h"

/// Keys as PKCS#8, as SubjectPublicKeyInfo and in the traditional forms. A reader replaces `key`
/// only on success, and ignores bytes after the structure.
namespace vellumark::CertKeyUtil {

/// The first "PRIVATE KEY" block of the text if it has one, else the first "PUBLIC KEY" block.
Status ReadPemKey(std::string_view text, AsymmetricKey& key);
Status ReadPkcs8Key(std::string_view der, bool encrypted, std::string_view password,
                    AsymmetricKey& key);
Status ReadPublicKeyInfo(std::string_view der, AsymmetricKey& key);

/// The bodies of the "RSA PRIVATE KEY", "DSA PRIVATE KEY" and "EC PRIVATE KEY" blocks, in which
/// some programs put a PrivateKeyInfo.
Status ReadRsaKeyDer(std::string_view der, AsymmetricKey& key);
Status ReadDsaKeyDer(std::string_view der, AsymmetricKey& key);
Status ReadEcKeyDer(std::string_view der, AsymmetricKey& key);
/// The bodies of the "RSA PUBLIC KEY" and "DSA PUBLIC KEY" blocks.
Status ReadRsaPublicKeyDer(std::string_view der, AsymmetricKey& key);
Status ReadDsaPublicKeyDer(std::string_view der, AsymmetricKey& key);

// The writers complete a copy of the key. They give kNoPrivateKey when a value is still missing and
// kUnsupportedKeyFormat for a key that the form cannot hold. An empty password means no encryption.

enum class KeyEncoding { kDer, kPem };

Status ExportPublicKey(const AsymmetricKey& key, KeyEncoding encoding, ByteString& out);
Status ExportPrivateKeyPkcs8(const AsymmetricKey& key, KeyEncoding encoding, ByteString& out);
Status WritePkcs8Pem(const AsymmetricKey& key, std::string_view password, ByteString& out);
Status WriteTraditionalPem(const AsymmetricKey& key, std::string_view password, ByteString& out);
/// RSA and DSA only.
Status WriteTraditionalPublicPem(const AsymmetricKey& key, ByteString& out);

/// For a key read value by value (a JWK, an XML key value): an RSA key of n, e and d alone gets its
/// primes, and the values must belong together, as a key checker finds: kKeyHalvesDiffer for a
/// private key that is not that of the public one, or an EC point off its curve.
Status CheckKeyValues(AsymmetricKey& key);

/// A completed copy in which every private value is present, else kNoPrivateKey.
Status CompletePrivateKey(const AsymmetricKey& key, AsymmetricKey& out);

}  // namespace vellumark::CertKeyUtil
