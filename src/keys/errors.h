#pragma once

#include "x509/errors.h"

namespace vellumark::error {

/// A store or key set that cannot be read, or is not of the kind asked for.
inline constexpr Status kCannotOpenStore{271};
/// A key file that is damaged, of an unknown type, or locked with another password.
inline constexpr Status kBadKeyFile{280};
/// A key that the format cannot hold, or PEM and PKCS#8 that cannot be decoded.
inline constexpr Status kUnsupportedKeyFormat{1424};
/// A private key whose values do not belong to its public ones, or a point off its curve.
inline constexpr Status kKeyHalvesDiffer{1425};
/// A key file whose certificate holds another key than the file's.
inline constexpr Status kCertificateOfAnotherKey{1426};

}  // namespace vellumark::error
