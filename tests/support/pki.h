#pragma once

#include <string>
#include <vector>

#include "support/tools.h"

namespace vellumark::test {

enum class KeyKind {
  kRsa,
  kRsa1024,
  kRsa512,
  kDsa,
  kP256,
  kP384,
  kP521,
  kBrainpoolP256,
  kEd25519,
  kEd448
};

// Extensions in the syntax of openssl's configuration, one a line.
inline const std::string kCaExtensions =
    "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n";
inline const std::string kSignerExtensions =
    "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,nonRepudiation,keyEncipherment\n";
inline const std::string kTsaExtensions =
    "keyUsage=critical,digitalSignature\nextendedKeyUsage=critical,timeStamping\n";

struct CertificateSpec {
  KeyKind key = KeyKind::kRsa;
  /// The name of an earlier certificate; empty for a self-signed one.
  std::string issuer;
  std::string extensions = kSignerExtensions;
  /// In openssl's form and UTF-8; "/CN=" and the name when empty.
  std::string subject;
  /// Further options for `openssl x509 -req`, such as "-set_serial 5" or "-sha384".
  std::string options;
  /// A shift of the clock that `openssl x509 -req` reads, in libfaketime's form: "-2d" with the
  /// option "-days 1" makes a certificate that expired yesterday (OpenSSL 3.5 refuses "-days -1").
  std::string clock;
};

/// A folder of keys and certificates made by openssl. A certificate called "alice" is the files
/// alice.key and alice.pem, and is valid for ten years from now.
class Pki : public TempDir {
 public:
  void MakeKey(const std::string& name, KeyKind kind) const;
  void Issue(const std::string& name, const CertificateSpec& spec = {}) const;
  void IssueCa(const std::string& name, const std::string& issuer = "",
               KeyKind key = KeyKind::kP256) const;
  /// A certificate of version 1, without extensions, with a new P-256 key, from `issuer` (an RSA or
  /// EC key). OpenSSL 3.5's `x509 -req` no longer makes one (it adds key identifiers, and so
  /// version 3), so its fields are put together by asn1crypto and signed by Python's cryptography.
  void IssueVersion1(const std::string& name, const std::string& issuer) const;

  /// The certificate as DER.
  std::string Der(const std::string& name) const;
  /// Writes and returns name.pfx. `options` go to `openssl pkcs12 -export`.
  std::string Pfx(const std::string& name, const std::string& password,
                  const std::string& options = "") const;
  /// Writes tsa.cnf, with which `openssl ts -reply -config tsa.cnf` answers as an authority, and
  /// its serial file tsa.serial, which counts the tokens from 01.
  void WriteTsaConfig() const;
  /// The DER answer of `openssl ts` to a DER query, signed by the certificate `tsa`.
  std::string TimestampReply(const std::string& tsa, std::string_view query) const;
};

/// openssl s_server on `port`, serving `pki`'s folder with `name`.pem and `name`.key and, unless
/// `chain` is empty, the certificates of the file `chain`; `options` choose versions and suites.
std::vector<std::string> OpensslWwwServer(const Pki& pki, int port, const std::string& name,
                                          const std::string& chain,
                                          const std::vector<std::string>& options);

}  // namespace vellumark::test
