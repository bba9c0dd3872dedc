#pragma once

namespace vellumark {

enum class CipherDirection { kEncrypt, kDecrypt };

enum class CipherEngineAlgorithm {
  kAes,
  kDes,
  kTripleDes,
  kCast128,
  kBlowfish,
  kTwofish,
  kIdea,
  kRc4,
  /// The effective key length is the length of the key.
  kRc2,
  kTea,
  kXtea,
  kXxtea,
  kAesGcm,
  kRijndael,
  kChaCha20,
  kChaCha20Poly1305,
  kSalsa20,
  kAesOcb,
};

enum class CipherMode {
  /// kCbc for a block cipher, kGcm for AES-GCM.
  kDefault,
  kCbc,
  kEcb,
  kOfb,
  kCfb,
  /// CBC-CS3, as in RFC 3962, for messages longer than one block.
  kCts,
  kGcm,
  /// The carry never reaches the first byte of the counter.
  kCtr,
  kXts,
  /// Known only to SetTagLength; no data can be processed in it.
  kShortTagAead,
};

enum class PaddingMode {
  /// kNoPadding.
  kDefault,
  kNoPadding,
  kPkcs7,
  kZeroPadding,
  kAnsiX923,
  kIso10126,
  /// PKCS #7 as readers take it from real documents: only the count is checked, a count of 0 and
  /// an empty input pass. For the streams and strings of encrypted PDF files, nothing else.
  kPkcs7Lenient,
};

}  // namespace vellumark
