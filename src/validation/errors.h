#pragma once

#include "cms/errors.h"

namespace vellumark::error {

/// An OCSP answer that is malformed, is not to be trusted, or does not say "good".
inline constexpr Status kOcspFailed{275};
/// Revocation data that cannot be had or trusted, or that lists the certificate.
inline constexpr Status kRevocationCheckFailed{280};
inline constexpr Status kHttpRequestFailed{802};
inline constexpr Status kChainValidationFailed{830};
/// A trusted list that cannot be loaded or whose signature is refused.
inline constexpr Status kBadTrustedList{833};
/// Reported for a pointer that cannot be followed and for an unreadable NextUpdate.
inline constexpr Status kTrustedListProblem{839};

}  // namespace vellumark::error
