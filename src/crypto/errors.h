#pragma once

#include "core/errors.h"

namespace vellumark::error {

// Digests and ciphers.
inline constexpr Status kUnsupportedHashAlgorithm{851};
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

// Big integers.
inline constexpr Status kNoInverse{2002};
inline constexpr Status kModulusNotPositive{2003};
inline constexpr Status kNegativeExponent{2004};
/// A value that does not fit a FixedBigInt.
inline constexpr Status kFixedOverflow{20480};
/// A zero modulus, or a zero operand where an inverse is asked for.
inline constexpr Status kFixedZeroOperand{20481};

// RSA.
inline constexpr Status kRsaMissingModulus{1101};
inline constexpr Status kRsaZeroModulus{1102};
inline constexpr Status kRsaMissingExponent{1103};
inline constexpr Status kRsaZeroPublicExponent{1104};
inline constexpr Status kRsaZeroPrivateExponent{1105};
inline constexpr Status kRsaUnknownHash{1106};
inline constexpr Status kRsaNoHash{1107};
inline constexpr Status kRsaNoSignature{1108};
inline constexpr Status kRsaWrongHashLength{1109};
inline constexpr Status kRsaNoPublicKey{1110};
inline constexpr Status kRsaNoPrivateKey{1111};
inline constexpr Status kRsaModulusTooShort{1112};
inline constexpr Status kRsaNoData{1113};
/// An input that is not below the modulus, and every fault of an OAEP block.
inline constexpr Status kRsaDecryptionFailed{1114};
inline constexpr Status kRsaWrongBlockType{1115};
inline constexpr Status kRsaPaddingTooShort{1116};
inline constexpr Status kRsaUnterminatedPadding{1117};
inline constexpr Status kRsaMessageTooLong{1118};
inline constexpr Status kRsaPssInvalid{1119};
inline constexpr Status kRsaInconsistentKey{1120};

// DSA.
inline constexpr Status kDsaInvalidKey{1201};
inline constexpr Status kDsaNoHash{1202};
inline constexpr Status kDsaNoParameters{1203};
inline constexpr Status kDsaNoPrivateKey{1204};
inline constexpr Status kDsaNoSignature{1205};
/// Of an RSA key too.
inline constexpr Status kBadKeySize{1206};

// The provider.
inline constexpr Status kUnknownDerivationHash{3001};
/// Also an operation for which no algorithm or key has been selected.
inline constexpr Status kUnsupportedAlgorithm{9998};
inline constexpr Status kFipsRefused{9999};

// Elliptic curves.
inline constexpr Status kEcInvalidKey{1401};
inline constexpr Status kEcEmptyHash{1402};
inline constexpr Status kEcNoPublicKey{1403};
inline constexpr Status kEcNoPrivateKey{1404};
inline constexpr Status kEcBadPrfSeed{1407};
inline constexpr Status kEcNoPrfLabel{1408};
inline constexpr Status kEcInvalidParameter{1409};
/// Also a key pair that could not be generated.
inline constexpr Status kEcUnsupportedCurve{1410};
inline constexpr Status kEcNoAlgorithmId{1411};
inline constexpr Status kEcNoPartyUInfo{1412};
inline constexpr Status kEcNoPartyVInfo{1413};
inline constexpr Status kEcCurveMismatch{1414};
inline constexpr Status kEcBadKdfHash{1415};
inline constexpr Status kEcBadMacHash{1416};
inline constexpr Status kEcBadCipher{1417};
inline constexpr Status kEcBadMessage{1418};
inline constexpr Status kEdDsaKeyLength{0x81000};
inline constexpr Status kEdDsaRecordLength{0x81002};
inline constexpr Status kEdDsaPrehash{0x81004};
inline constexpr Status kEdDsaContext{0x81005};
inline constexpr Status kEdDsaRecordScalar{0x81006};
inline constexpr Status kCurveOperandLength{0x90001};
inline constexpr Status kZeroSharedSecret{0x90002};

}  // namespace vellumark::error
