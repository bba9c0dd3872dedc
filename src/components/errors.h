#pragma once

#include "certs/errors.h"
#include "pdf/errors.h"

namespace vellumark::error {

inline constexpr Status kUnsupportedStoreType{281};
inline constexpr Status kNotAvailable{306};
inline constexpr Status kBadSignedDataResponse{837};

}  // namespace vellumark::error
