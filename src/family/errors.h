#pragma once

#include "core/errors.h"

/// The codes of the archive components.
namespace vellumark::error {

inline constexpr Status kArchiveHeader{102};
inline constexpr Status kArchiveRead{111};
inline constexpr Status kArchiveWrite{112};
inline constexpr Status kArchiveDirectory{113};
inline constexpr Status kArchiveNoInput{115};
inline constexpr Status kArchiveNoOutput{119};
inline constexpr Status kArchiveInMemory{121};
inline constexpr Status kArchiveBusy{125};
inline constexpr Status kArchiveCrc{127};
inline constexpr Status kArchiveTrailingData{154};
inline constexpr Status kArchiveUnsupported{306};
/// A sink that is asked to write before its end.
inline constexpr Status kSinkNotAtEnd{-99};

}  // namespace vellumark::error

namespace vellumark::error {

/// An entry name that would leave the folder it is extracted into.
inline constexpr Status kEntryOutsideFolder{136};

}  // namespace vellumark::error
