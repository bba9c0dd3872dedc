#pragma once

#include "core/errors.h"

namespace vellumark::error {

// Digests and ciphers.
inline constexpr Status kHashFailed{851};
inline constexpr Status kGcmCounterSpent{1001};
inline constexpr Status kUnknownAlgorithm{2001};
inline constexpr Status kUnsupportedCipherMode{2002};
inline constexpr Status kIncompleteBlock{2003};
inline constexpr Status kBadPadding{2004};
inline constexpr Status kBadKeyLength{2005};
/// A block size, IV, nonce or data-unit length that the algorithm does not take.
inline constexpr Status kBadBlockSize{2006};
inline constexpr Status kTooShortForStealing{2007};
inline constexpr Status kMissingTag{2008};
inline constexpr Status kBadTagLength{2009};
inline constexpr Status kTagMismatch{2010};
inline constexpr Status kMessageTooLongForGcm{2011};
inline constexpr Status kBadStreamNonce{3000};
inline constexpr Status kBadStreamKey{3001};
inline constexpr Status kBadRoundCount{3002};

}  // namespace vellumark::error
