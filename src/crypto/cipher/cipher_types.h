#pragma once

namespace vellumark {

enum class CipherDirection { kEncrypt, kDecrypt };

/// Every cipher of the engine, one row each: its name in the code, its engine number
/// (CipherEngineAlgorithm), its provider number (CryptoAlgorithmId), its block size in bits as the
/// provider reports it, and the names the provider knows it by. RC2's effective key length is the
/// length of its key.
#define VELLUMARK_CIPHERS(X)                            \
  X(Aes, 0, 0, 128, "aes")                              \
  X(Des, 1, 1, 64, "des")                               \
  X(TripleDes, 2, 2, 64, "3des", "tripledes")           \
  X(Cast128, 3, 3, 64, "cast5", "cast128")              \
  X(Blowfish, 4, 4, 64, "blowfish")                     \
  X(Twofish, 5, 5, 128, "twofish")                      \
  X(Idea, 6, 6, 64, "idea")                             \
  X(Rc4, 7, 7, 64, "rc4", "arcfour")                    \
  X(Rc2, 8, 8, 64, "rc2")                               \
  X(Tea, 9, 9, 64, "tea")                               \
  X(Xtea, 10, 10, 64, "xtea", "blocktea")               \
  X(Xxtea, 11, 11, 64, "xxtea", "correctedblocktea")    \
  X(AesGcm, 12, 15, 128, "aes-gcm")                     \
  X(Rijndael, 13, 12, 128, "rijndael")                  \
  X(ChaCha20, 14, 13, 512, "chacha20")                  \
  X(ChaCha20Poly1305, 15, 17, 128, "chacha20-poly1305") \
  X(Salsa20, 16, 14, 512, "salsa20")                    \
  X(AesOcb, 17, 16, 128, "aes-ocb")

enum class CipherEngineAlgorithm {
#define VELLUMARK_ENGINE_NUMBER(name, engine, ...) k##name = engine,
  VELLUMARK_CIPHERS(VELLUMARK_ENGINE_NUMBER)
#undef VELLUMARK_ENGINE_NUMBER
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
