#pragma once

#include "core/errors.h"

/// The codes of the PDF layers, whichever of them raises one: 8xx for structure, signatures and
/// encryption, 10xx for syntax.
namespace vellumark::error {

inline constexpr Status kNoTimestampServer{801};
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
inline constexpr Status kSecondCertification{825};
inline constexpr Status kBadFont{826};
inline constexpr Status kCannotSignData{831};
inline constexpr Status kPermissionsFixed{832};
inline constexpr Status kBadTrustedListData{834};
inline constexpr Status kDecryptionModeFixed{835};
inline constexpr Status kCryptoFailed{838};
inline constexpr Status kNoDecryptionCertificate{840};
inline constexpr Status kCannotMakeEncryptionKey{841};
inline constexpr Status kNoEncryptionCertificate{842};
inline constexpr Status kNoSigningCertificate{843};
inline constexpr Status kSignerCertificateMissing{844};
inline constexpr Status kSignerChainInvalid{845};
inline constexpr Status kUnsupportedRevision{846};
inline constexpr Status kUnsupportedSubFilter{847};
inline constexpr Status kBadPermissions{848};
inline constexpr Status kInvalidPassword{849};
inline constexpr Status kBadPasswordInfo{850};
inline constexpr Status kUnsupportedEncryptionAlgorithm{852};
inline constexpr Status kBadReferenceDigest{853};
inline constexpr Status kBadSignatureReference{854};
inline constexpr Status kBadSignatureContents{855};
inline constexpr Status kBadByteRange{856};
inline constexpr Status kIncompleteByteRange{857};
inline constexpr Status kTooManySignaturesToEncrypt{858};
inline constexpr Status kAlreadyEncrypted{859};
inline constexpr Status kNotEncrypted{860};
inline constexpr Status kCannotEncryptSigned{861};
inline constexpr Status kCannotCreateTimestamp{862};
inline constexpr Status kCannotUpdateEncrypted{863};
inline constexpr Status kSignatureUpdated{864};
inline constexpr Status kSignatureTooLarge{865};
inline constexpr Status kNoSpaceForSignature{866};
inline constexpr Status kCertifiedWithoutChanges{867};
inline constexpr Status kCannotDecryptObject{868};
inline constexpr Status kBadSecurityHandlerInfo{869};
inline constexpr Status kBadEncryptedData{870};
inline constexpr Status kBadCipherPadding{871};
inline constexpr Status kCannotReloadSignature{872};
inline constexpr Status kUnexpectedCipherInfo{874};
inline constexpr Status kBadSignatureType{875};
inline constexpr Status kBadDecryptionMode{876};
inline constexpr Status kBadCatalog{877};
inline constexpr Status kBadDocumentId{878};
inline constexpr Status kBadInfoDictionary{879};
inline constexpr Status kBadRequirements{880};
inline constexpr Status kBadLinearization{881};
inline constexpr Status kBadSignatureInfo{882};
inline constexpr Status kUnsupportedDocumentFormat{883};
inline constexpr Status kUnsupportedFeature{890};
inline constexpr Status kPdfInternal{891};
inline constexpr Status kForbiddenByPdfa{893};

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
