#pragma once

#include "core/errors.h"

/// Error codes of the authentication tokens: Digest, NTLM and Kerberos.
namespace vellumark::error {

/// The Digest challenge asked for what this client cannot answer: a qop other than auth and
/// auth-int, or an algorithm other than MD5 and MD5-sess. No header goes out.
inline constexpr Status kDigestNotAnswerable{1};
/// A message of the NTLM builder would not fit its field.
inline constexpr Status kNtlmWriteOverflow{508};
/// UsePlatformKerberosAPI asks for what this build does not have.
inline constexpr Status kPlatformKerberos{306};
inline constexpr Status kKerberosBusy{950};
inline constexpr Status kInvalidUserName{951};
/// The KDC answered with a KRB-ERROR.
inline constexpr Status kKrbError{952};
/// A checksum, MAC or padding check of a Kerberos message failed.
inline constexpr Status kIntegrityCheck{953};
inline constexpr Status kUnsupportedEncryptionType{954};
/// The decrypted part of an AP-REP holds no complete DER element.
inline constexpr Status kIncompleteApRepPart{449};
/// What the encryption type does not offer: a GSS message in blocks for a type that is not AES,
/// or a MIC under a checksum that takes no key.
inline constexpr Status kEtypeNotOffered{702};

}  // namespace vellumark::error
