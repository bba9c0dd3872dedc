#pragma once

#include <string_view>

#include "keys/errors.h"
#include "x509/certificate.h"

namespace vellumark {

/// Starts the name of each key attribute that holds a member of a JSON Web Key. The digit of its
/// JSON type, "_" and the member's name follow. A string is kept decoded, any other value as JSON.
inline constexpr std::string_view kJwkAttributePrefix = "JWK_";

/// The member that such an attribute holds; empty for any other attribute.
std::string_view JwkMemberName(std::string_view attribute_name);
/// Whether a member of this name is secret, in a key of any type.
bool IsPrivateJwkMember(std::string_view member);

/// An RSA, EC or OKP key (RFC 7517, RFC 8037) with the certificates of its "x5c" member.
struct JsonWebKey : AsymmetricKey {
  /// kCannotOpenStore for an unknown type or curve and for a missing value.
  Status Parse(std::string_view json);

  /// The first certificate, or null.
  const X509Certificate* X509() const { return x5c.empty() ? nullptr : &x5c.front(); }

  /// In UTC, from "nbf" and "exp", else from the first certificate, else empty.
  ByteString GetNotBefore(std::string_view pattern) const;
  ByteString GetNotAfter(std::string_view pattern) const;

  ObjectArray<X509Certificate> x5c;
};

namespace CertKeyUtil {

/// Writes the key's values, then the members among its attributes. kUnsupportedKeyFormat for DSA
/// and for a curve without a JOSE name.
Status WriteJwk(const AsymmetricKey& key, bool include_private, ByteString& out);

}  // namespace CertKeyUtil
}  // namespace vellumark
