/*
 * Gives names to the status codes of CMS processing, as constants that any source file can
 * include.
 */
#pragma once

#include "certs/errors.h"

namespace vellumark::error {

inline constexpr Status kUnusableSigner{281};
inline constexpr Status kAsyncMdnFileFailed{614};
inline constexpr Status kMissingSmimeLayer{773};
inline constexpr Status kUnsupportedStageUse{780};
inline constexpr Status kBadStageInput{781};
inline constexpr Status kSignerNotAmongCertificates{787};
inline constexpr Status kSignerCertificateNotProvided{788};
inline constexpr Status kBadCmsArmour{790};

inline constexpr Status kBadTimestamp{827};
inline constexpr Status kBadPkcs7{828};
inline constexpr Status kBadRevocationInfo{829};

// EnvelopeOpener::Open uses this for a wrong IV or tag length, for a message without OAEP when it
// is required, and for a failed OAEP decryption. Unknown ciphers and key transports give
// kUnsupportedCipher.
inline constexpr Status kCannotDecryptMessage{10192};
inline constexpr Status kUnexpectedMessageType{10193};
inline constexpr Status kUnsupportedCipher{10194};
inline constexpr Status kCmsVerificationFailed{10196};
inline constexpr Status kNoDecryptionKey{10197};
inline constexpr Status kNoSignerKeyIdentifier{10198};
inline constexpr Status kNoSignerCertificate{10201};
inline constexpr Status kCmsFailure{10220};

}  // namespace vellumark::error
