#pragma once

#include "core/errors.h"

/// The codes of the PDF layers, whichever of them raises one: 8xx for structure, signatures and
/// encryption, 10xx for syntax.
namespace vellumark::error {

inline constexpr Status kNoTimestampServer{801};
inline constexpr Status kHttpRequestFailed{802};
inline constexpr Status kNoSignature{803};
inline constexpr Status kDecompression{804};
inline constexpr Status kObjectExists{805};
inline constexpr Status kUnsupportedFieldSize{806};
inline constexpr Status kUnsupportedFilter{807};
inline constexpr Status kBadPredictor{808};
inline constexpr Status kUnsupportedDocumentVersion{809};
inline constexpr Status kUnsupportedImageType{810};
inline constexpr Status kUnsupportedColorSpace{811};
inline constexpr Status kCannotReadPdfStream{812};
inline constexpr Status kCannotCreateTempFile{813};
inline constexpr Status kOutputFileExists{814};
inline constexpr Status kIndexOutOfBounds{815};
inline constexpr Status kNoRemoteSignature{816};
inline constexpr Status kBadCrossReference{817};
inline constexpr Status kBadObjectNumber{818};
inline constexpr Status kBadObjectStream{819};
inline constexpr Status kBadStreamDictionary{820};
inline constexpr Status kBadAcroForm{821};
inline constexpr Status kBadRootEntry{822};
inline constexpr Status kBadAnnotation{823};
inline constexpr Status kEmptyDocument{824};
inline constexpr Status kUnsupportedDate{836};
inline constexpr Status kCannotDecryptObject{868};
inline constexpr Status kPdfInternal{891};

inline constexpr Status kBadObject{1001};
inline constexpr Status kBadTrailer{1002};
inline constexpr Status kIllegalStreamDictionary{1003};
inline constexpr Status kIllegalString{1004};
inline constexpr Status kIndirectObjectExpected{1005};
inline constexpr Status kBadReference{1007};
inline constexpr Status kBadReferenceTable{1008};
inline constexpr Status kBadStreamData{1009};
inline constexpr Status kUnexpectedCharacter{1010};
inline constexpr Status kUnexpectedEof{1011};
inline constexpr Status kWrongObjectAtOffset{1012};
inline constexpr Status kMissingEntry{1022};

}  // namespace vellumark::error
