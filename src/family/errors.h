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
/// An archive with more members than the MaxMembers setting allows.
inline constexpr Status kArchiveTooManyMembers{155};
inline constexpr Status kArchiveUnsupported{306};
/// A sink that is asked to write before its end.
inline constexpr Status kSinkNotAtEnd{-99};

}  // namespace vellumark::error

namespace vellumark::error {

/// An entry name that would leave the folder it is extracted into.
inline constexpr Status kEntryOutsideFolder{136};

}  // namespace vellumark::error

/// The codes of the codec streams and the encoder codecs, whose texts EncoderCodecs::ErrorText
/// gives.
namespace vellumark::error {

inline constexpr Status kCodecShortUuencode{1};
inline constexpr Status kCodecNoEnd{2};
inline constexpr Status kCodecCannotCreate{3};
inline constexpr Status kCodecCannotOpen{4};
inline constexpr Status kCodecReadFailed{5};
inline constexpr Status kCodecWriteFailed{6};
inline constexpr Status kCodecNoFileName{7};
inline constexpr Status kCodecFileExists{8};
inline constexpr Status kCodecOutputFull{9};
inline constexpr Status kCodecNoEncodedFileName{11};
inline constexpr Status kCodecNameTooLong{16};
inline constexpr Status kCodecNoMoreParts{17};
inline constexpr Status kCodecNoBegin{18};
inline constexpr Status kCodecNoDecoding{19};
inline constexpr Status kCodecYencFormat{21};
inline constexpr Status kCodecNoYend{22};
inline constexpr Status kCodecEscapeAtEnd{23};
inline constexpr Status kCodecCrc{24};
inline constexpr Status kCodecNoFormat{25};
inline constexpr Status kCodecBase64Character{26};
/// A file that would be written over the file being read.
inline constexpr Status kCodecSameFile{27};
/// An "=" in quoted-printable text that opens neither an escape nor a soft line break.
inline constexpr Status kCodecQpEscape{28};
inline constexpr Status kHmacAlgorithm{500};

}  // namespace vellumark::error
