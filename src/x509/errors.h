#pragma once

#include "core/status.h"

namespace vellumark::error {

/// A PKCS#12 encryption scheme that is not supported.
inline constexpr Status kUnsupportedEncryption{271};
inline constexpr Status kNoSigningKey{272};
/// The key has no private part, or lacks a value that a format needs.
inline constexpr Status kNoPrivateKey{290};
/// A PKCS#12 file that fails its MAC or does not decrypt.
inline constexpr Status kWrongPassword{500};

}  // namespace vellumark::error
