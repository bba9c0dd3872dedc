/*
 * Mirrors the part of the PKCS#11 C interface that is needed to talk to a token's module: its
 * numbers, the structures handed over by pointer and the signatures of its functions. A caller
 * describes objects with Attribute arrays and operations with a Mechanism, passes them through the
 * pointers in Functions, and gets a Result that ResultText can put into words. The module reads
 * and writes these structures as raw memory, so the order and width of their fields are part of
 * the contract.
 */
#pragma once

#include <cstdint>

#include "core/inline_string.h"

/// The types and numbers of PKCS#11 version 2.40 that the library uses.
namespace vellumark::cryptoki {

/// CK_ULONG, which handles, flags and results are too.
using Ulong = unsigned long;
using Handle = Ulong;
using Result = Ulong;

// PKCS#11 stores this in an attribute's length when the value cannot be given, so a length must be
// compared with it before it is used as a size.
inline constexpr Ulong kUnavailableInformation = ~Ulong{0};

inline constexpr Result kOk = 0x00;
inline constexpr Result kCantLock = 0x0A;
inline constexpr Result kSignatureInvalid = 0xC0;
inline constexpr Result kSignatureLenRange = 0xC1;
inline constexpr Result kUserAlreadyLoggedIn = 0x100;
inline constexpr Result kAlreadyInitialized = 0x191;

// The context-specific login is for keys marked kAlwaysAuthenticate, which want the PIN again for
// each operation, after the operation has been started.
inline constexpr Ulong kUser = 1;
inline constexpr Ulong kContextSpecificUser = 2;

// These flags belong to different calls and structures, so equal bits do not mean the same: 0x4 is
// kLoginRequired in a token's flags, but in C_OpenSession it is the serial bit, which together
// with the read-write bit 0x2 makes up the 0x6 of kReadWriteSerialSession.
inline constexpr Ulong kDontBlock = 0x1;
inline constexpr Ulong kRemovableDevice = 0x2;
inline constexpr Ulong kReadWriteSerialSession = 0x6;
inline constexpr Ulong kLoginRequired = 0x4;
inline constexpr Ulong kProtectedAuthenticationPath = 0x100;
inline constexpr Ulong kTokenInitialized = 0x400;

inline constexpr Ulong kCertificateClass = 1;
inline constexpr Ulong kPublicKeyClass = 2;
inline constexpr Ulong kPrivateKeyClass = 3;
inline constexpr Ulong kSecretKeyClass = 4;

inline constexpr Ulong kRsaKeyType = 0;
inline constexpr Ulong kEcKeyType = 3;

// The underlying type is Ulong so that the type field of Attribute is as wide as the module
// expects.
enum AttributeType : Ulong {
  kClass = 0x000,
  kToken = 0x001,
  kLabel = 0x003,
  kValue = 0x011,
  kCertificateType = 0x080,
  kKeyType = 0x100,
  kSubject = 0x101,
  kId = 0x102,
  kEncrypt = 0x104,
  kDecrypt = 0x105,
  kWrap = 0x106,
  kUnwrap = 0x107,
  kSign = 0x108,
  kVerify = 0x10A,
  kModulus = 0x120,
  kModulusBits = 0x121,
  kPublicExponent = 0x122,
  kPublicKeyInfo = 0x129,
  kValueLen = 0x161,
  kExtractable = 0x162,
  kEcParams = 0x180,
  kEcPoint = 0x181,
  kAlwaysAuthenticate = 0x202,
};

// Has the layout of CK_ATTRIBUTE. In a template the module only reads the value, but
// C_GetAttributeValue writes through the pointer despite its const, so it must then point to
// writable memory. With a null pointer that call only fills in the length.
struct Attribute {
  AttributeType type;
  const void* value = nullptr;
  Ulong length = 0;
};

// An attribute borrows its value.
inline Attribute Bytes(AttributeType type, std::string_view value) {
  return {type, value.data(), value.size()};
}
// The value is taken by reference because its address is kept: it must outlive the attribute. A
// temporary is gone at the end of the full expression, so it must not go into a template that is
// used in a later statement.
inline Attribute Number(AttributeType type, const Ulong& value) {
  return {type, &value, sizeof value};
}
// A PKCS#11 boolean is one byte, and the string literal that holds it lives as long as the
// program, so this attribute can be kept.
inline Attribute True(AttributeType type) { return Bytes(type, "\x01"); }

struct Mechanism {
  Ulong type;
  const void* parameter;
  Ulong parameter_length;
};

/// The mechanisms that signing with a token's key uses (PKCS#11 v2.40, section 2).
enum MechanismType : Ulong {
  kRsaPkcsKeyPairGen = 0x00,
  kRsaPkcs = 0x01,
  kMd5RsaPkcs = 0x05,
  kSha1RsaPkcs = 0x06,
  kSha1RsaPkcsPss = 0x0E,
  kSha256RsaPkcs = 0x40,
  kSha384RsaPkcs = 0x41,
  kSha512RsaPkcs = 0x42,
  kSha256RsaPkcsPss = 0x43,
  kSha384RsaPkcsPss = 0x44,
  kSha512RsaPkcsPss = 0x45,
  kSha224RsaPkcs = 0x46,
  kSha224RsaPkcsPss = 0x47,
  kSha1 = 0x220,
  kSha256 = 0x250,
  kSha224 = 0x255,
  kSha384 = 0x260,
  kSha512 = 0x270,
  kEcdsa = 0x1041,
};

/// The mask generation functions of RSA-PSS parameters.
enum MaskGeneration : Ulong {
  kMgf1Sha1 = 1,
  kMgf1Sha256 = 2,
  kMgf1Sha384 = 3,
  kMgf1Sha512 = 4,
  kMgf1Sha224 = 5,
};

// Goes into Mechanism as the parameter of a PSS mechanism. The salt length is in bytes; for
// SHA-256 with a salt as long as the hash the fields are 0x250, 2 and 32.
struct RsaPssParameters {
  Ulong hash;
  Ulong mask_generation;
  Ulong salt_length;
};

// The text fields are padded with blanks and have no terminating zero, so they must be read by
// their full length.
struct SlotInfo {
  char description[64];
  char manufacturer[32];
  Ulong flags;
  char hardware_version[2];
  char firmware_version[2];
};

// As in SlotInfo, the text has no terminating zero. The limits must stay ten numbers wide, or the
// versions and the time after them would be read from the wrong place.
struct TokenInfo {
  char label[32];
  char manufacturer[32];
  char model[16];
  char serial_number[16];
  Ulong flags;
  /// Session counts, PIN lengths and memory sizes.
  Ulong limits[10];
  char hardware_version[2];
  char firmware_version[2];
  char utc_time[16];
};

/// CK_C_INITIALIZE_ARGS. Without mutex functions, CKF_OS_LOCKING_OK asks the module to lock with
/// the system's own (PKCS#11 v2.40, 5.4).
struct InitializeArguments {
  void* create_mutex = nullptr;
  void* destroy_mutex = nullptr;
  void* lock_mutex = nullptr;
  void* unlock_mutex = nullptr;
  Ulong flags = 0;
  void* reserved = nullptr;
};
inline constexpr Ulong kOsLockingOk = 0x2;

using InitFunction = Result(Handle session, const Mechanism*, Handle key);
/// Without an output buffer, only tells its size.
using TransformFunction = Result(Handle session, const char* input, Ulong length, char* output,
                                 Ulong* output_length);

// This is not the layout of CK_FUNCTION_LIST, which starts with a version and has more entries, so
// a module's own list cannot be cast to it; each pointer has to be set by its name.
struct Functions {
  Result (*C_Initialize)(void* arguments);
  Result (*C_Finalize)(void* reserved);
  Result (*C_GetSlotList)(uint8_t token_present, Ulong* slots, Ulong* count);
  Result (*C_GetSlotInfo)(Ulong slot, SlotInfo*);
  Result (*C_GetTokenInfo)(Ulong slot, TokenInfo*);
  Result (*C_OpenSession)(Ulong slot, Ulong flags, void* application, void* notify,
                          Handle* session);
  Result (*C_CloseSession)(Handle session);
  Result (*C_Login)(Handle session, Ulong user_type, const char* pin, Ulong length);
  Result (*C_Logout)(Handle session);
  // A search runs as Init, then FindObjects until it yields no more handles, then Final. A session
  // holds one search at a time, so leaving out Final blocks the next one.
  Result (*C_FindObjectsInit)(Handle session, const Attribute*, Ulong count);
  Result (*C_FindObjects)(Handle session, Handle* objects, Ulong room, Ulong* count);
  Result (*C_FindObjectsFinal)(Handle session);
  Result (*C_GetAttributeValue)(Handle session, Handle object, Attribute*, Ulong count);
  Result (*C_GenerateKey)(Handle session, const Mechanism*, const Attribute*, Ulong count,
                          Handle* key);
  Result (*C_GenerateKeyPair)(Handle session, const Mechanism*, const Attribute* public_template,
                              Ulong public_count, const Attribute* private_template,
                              Ulong private_count, Handle* public_key, Handle* private_key);
  Result (*C_DestroyObject)(Handle session, Handle object);
  InitFunction* C_SignInit;
  TransformFunction* C_Sign;
  InitFunction* C_VerifyInit;
  Result (*C_Verify)(Handle session, const char* data, Ulong length, const char* signature,
                     Ulong signature_length);
  InitFunction* C_EncryptInit;
  TransformFunction* C_Encrypt;
  InitFunction* C_DecryptInit;
  TransformFunction* C_Decrypt;
  TransformFunction* C_SignEncryptUpdate;
  TransformFunction* C_DecryptVerifyUpdate;
  Result (*C_WrapKey)(Handle session, const Mechanism*, Handle wrapping_key, Handle key,
                      char* output, Ulong* output_length);
  Result (*C_UnwrapKey)(Handle session, const Mechanism*, Handle unwrapping_key,
                        const char* wrapped, Ulong length, const Attribute*, Ulong count,
                        Handle* key);
  Result (*C_WaitForSlotEvent)(Ulong flags, Ulong* slot, void* reserved);
};

/// "CKR_PIN_INCORRECT(0x000000A0)".
ByteString ResultText(Result result);

}  // namespace vellumark::cryptoki
