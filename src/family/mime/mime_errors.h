#pragma once

#include "core/errors.h"

/// The codes of the MIME component.
namespace vellumark::error {

inline constexpr Status kMimeBadPartIndex{280};
inline constexpr Status kMimeUnknownType{281};
inline constexpr Status kMimeNoFinalBoundary{282};
inline constexpr Status kMimeFileNotFound{283};
inline constexpr Status kMimeBusy{284};
inline constexpr Status kMimeTempFile{285};
inline constexpr Status kMimeMessageRead{286};
/// A message of more parts than the MaxParts setting allows.
inline constexpr Status kMimeTooManyParts{287};

}  // namespace vellumark::error
