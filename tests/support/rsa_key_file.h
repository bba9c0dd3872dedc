#pragma once

#include <string>

#include "crypto/pk/rsa_key.h"
#include "support/tools.h"

namespace vellumark::test {

/// Writes the key's numbers to key.der in `dir` as a PKCS #1 RSAPrivateKey (RFC 8017, A.1.2),
/// through openssl's own encoder, so that openssl judges the key as we hold it.
inline void WriteRsaKeyDer(const TempDir& dir, const RsaKey& key) {
  std::string fields = "asn1=SEQUENCE:key\n[key]\nversion=INTEGER:0\n";
  for (const ByteString* value :
       {&key.n, &key.e, &key.d, &key.p, &key.q, &key.dp, &key.dq, &key.q_inv}) {
    fields += "f" + std::to_string(fields.size()) + "=INTEGER:0x" + ToHex(*value) + "\n";
  }
  dir.Write("key.cnf", fields);
  dir.Run("openssl asn1parse -genconf key.cnf -out key.der -noout");
}

}  // namespace vellumark::test
