#pragma once

#include "certs/errors.h"
#include "pdf/errors.h"

namespace vellumark::error {

inline constexpr Status kUnsupportedStoreType{281};
inline constexpr Status kNotAvailable{306};
inline constexpr Status kBadSignedDataResponse{837};

// The form, editing and explorer engines.
inline constexpr Status kPdfaAction{894};
inline constexpr Status kInvalidRdf{1014};
inline constexpr Status kInvalidFieldType{1202};
inline constexpr Status kPageOutOfBounds{1203};
inline constexpr Status kInvalidParentLabel{1206};
inline constexpr Status kNonTerminalField{1207};
inline constexpr Status kInvalidStructure{1209};
inline constexpr Status kLastPage{1210};
inline constexpr Status kInvalidPath{1301};
inline constexpr Status kUnsupportedObjectType{1302};
inline constexpr Status kObjectNameExists{1304};
inline constexpr Status kDirectObjectAtRoot{1307};
inline constexpr Status kReferenceAtRoot{1308};
/// A host's stream that took fewer bytes than it was given.
inline constexpr Status kStreamTookLess{-1};

}  // namespace vellumark::error
