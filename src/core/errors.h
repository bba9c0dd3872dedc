#pragma once

#include "core/status.h"

/// Error codes. The numbers are part of the C interface. Each layer adds its own to this namespace
/// in its errors.h; these are the ones that any layer may return.
namespace vellumark::error {

inline constexpr Status kFailed{-1};
inline constexpr Status kEndOfData{1};

inline constexpr Status kCannotOpenForReading{3};
inline constexpr Status kCannotOpenForWriting{4};
inline constexpr Status kFileNotOpen{5};
inline constexpr Status kReadFailed{6};
inline constexpr Status kWriteFailed{7};
inline constexpr Status kSeekFailed{8};
inline constexpr Status kShortRead{10};
inline constexpr Status kNoTempFileName{12};

/// Also stands for an object that should exist and does not.
inline constexpr Status kOutOfMemory{200};
inline constexpr Status kInvalidParameter{202};
inline constexpr Status kInvalidTime{202};
inline constexpr Status kInterrupted{301};

inline constexpr Status kOutOfRange{432};
inline constexpr Status kEmptyList{433};
inline constexpr Status kInvalidEncoding{434};
inline constexpr Status kNumberTooLarge{435};

inline constexpr Status kDerEncode{445};
/// Bytes that are not the expected DER, and an integer that does not fit its width.
inline constexpr Status kDerMalformed{446};
inline constexpr Status kDerIncomplete{447};

inline constexpr Status kZlibInit{508};
inline constexpr Status kZlibData{609};
/// zlib refused to start a DeflateCompressor, and a compressed stream that could not be made.
inline constexpr Status kCompressorInit{112};
/// The failures of a compressed stream that is read: its data, its decoder, its framing header.
inline constexpr Status kCompressedData{101};
inline constexpr Status kInflaterInit{203};
inline constexpr Status kCompressedHeader{204};

inline constexpr Status kNoSignature{803};
inline constexpr Status kUnsupportedDate{836};
inline constexpr Status kNotEnoughData{1080};

}  // namespace vellumark::error
