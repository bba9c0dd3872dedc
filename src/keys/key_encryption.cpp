/*
 * Decrypts and encrypts private keys under a password, as PKCS#8 and as PEM with a DEK-Info
 * header. Each format is reduced to a PasswordScheme, from which RunCipher derives the key,
 * settles the IV and runs the cipher. For reading, DecodePemBlock strips the PEM lines and passes
 * headers and body to DecryptPemBody, while DecryptPkcs8 takes the scheme from the DER. For
 * writing, a random salt is made for each key and stored beside the data, so that a reader can
 * derive the same key again.
 */
#include "keys/key_encryption.h"

#include <algorithm>

#include "asn1/der/der_buffer.h"
#include "asn1/der/der_fields.h"
#include "asn1/der/oids.h"
#include "core/string_util.h"
#include "crypto/cipher/symmetric_cipher.h"
#include "crypto/errors.h"
#include "crypto/provider/password_key_derivation.h"
#include "x509/algorithm_identifier.h"
#include "x509/pkcs12_crypto.h"

namespace vellumark {
namespace {

// WriteEncryptedTraditional repeats this name as literal text in its DEK-Info header, so the two
// must change together.
constexpr std::string_view kTripleDesName = "DES-EDE3-CBC";
// Also the length of the Triple DES IV in WriteEncryptedTraditional, where one random value serves
// as salt and IV.
constexpr size_t kSaltSize = 8;
constexpr int kWriterIterations = 2048;
/// A key file must not be able to stall its reader for hours.
constexpr int kMaxIterations = 10'000'000;

// Sizes are in bytes. PEM headers and PBES1 find an entry by name, PBES2 by OID, and the first
// match counts.
constexpr struct KeyCipher {
  std::string_view name;
  CipherEngineAlgorithm algorithm;
  size_t key_size;
  size_t iv_size;
  /// As the encryption scheme of PBES2.
  std::string_view oid = {};
  CipherMode mode = CipherMode::kCbc;
} kCiphers[] = {
    {kTripleDesName, CipherEngineAlgorithm::kTripleDes, 24, 8, oid::kDesEde3Cbc},
    {"3des-cbc", CipherEngineAlgorithm::kTripleDes, 24, 8},
    {"DES-EDE3-CFB", CipherEngineAlgorithm::kTripleDes, 24, 8, "", CipherMode::kCfb},
    {"AES-128-CBC", CipherEngineAlgorithm::kAes, 16, 16, oid::kAes128Cbc},
    {"AES-256-CBC", CipherEngineAlgorithm::kAes, 32, 16, oid::kAes256Cbc},
    {"DES-CBC", CipherEngineAlgorithm::kDes, 8, 8},
    {"RC2-CBC", CipherEngineAlgorithm::kRc2, 8, 8},
};

// The OID fixes hash and cipher together. These schemes carry no IV, so RunCipher uses the derived
// one.
constexpr struct Pbes1Scheme {
  std::string_view oid;
  std::string_view hash_name;
  std::string_view cipher_name;
} kPbes1Schemes[] = {
    {"1.2.840.113549.1.5.1", "MD2", "DES-CBC"},   {"1.2.840.113549.1.5.4", "MD2", "RC2-CBC"},
    {"1.2.840.113549.1.5.3", "MD5", "DES-CBC"},   {"1.2.840.113549.1.5.6", "MD5", "RC2-CBC"},
    {"1.2.840.113549.1.5.10", "SHA1", "DES-CBC"}, {"1.2.840.113549.1.5.11", "SHA1", "RC2-CBC"},
};

// HMAC-SHA1 has to stay first: ReadPbes2 takes the first entry when the parameters name no PRF,
// and that is the default of PBKDF2.
constexpr struct Prf {
  std::string_view oid;
  std::string_view name;
} kPrfs[] = {
    {oid::kHmacSha1, "HMAC-SHA1"},          {"1.2.840.113549.2.8", "HMAC-SHA224"},
    {oid::kHmacSha256, "HMAC-SHA256"},      {"1.2.840.113549.2.10", "HMAC-SHA384"},
    {"1.2.840.113549.2.11", "HMAC-SHA512"},
};

/// `iv` receives the IV that was used.
Status RunCipher(const PasswordScheme& scheme, std::string_view password, CipherDirection direction,
                 ByteString& data, ByteString& iv) {
  const auto* cipher = std::ranges::find(kCiphers, scheme.cipher_name, &KeyCipher::name);
  if (cipher == std::end(kCiphers)) return error::kUnknownAlgorithm;

  PasswordKeyDerivation derivation;
  derivation.hash_name = scheme.hash_name;
  derivation.password = password;
  // With an HMAC the whole salt is used, otherwise at most 8 bytes. A PEM file under AES-128-CBC
  // has a 16-byte IV that doubles as the salt, and its first 8 bytes go into the derivation.
  derivation.salt =
      scheme.hash_name.starts_with("HMAC") ? scheme.salt : scheme.salt.substr(0, kSaltSize);
  derivation.password_first = scheme.password_first;
  ByteString key;
  VM_TRY(derivation.DeriveKeyAndIv(scheme.iterations, cipher->key_size, cipher->iv_size, key, iv));
  // The order of these lines sets the priority: the derived IV gives way to zeros for a
  // password_first scheme, and both give way to an IV that the scheme brings along.
  if (scheme.password_first) iv = ByteString(cipher->iv_size, '\0');
  if (scheme.iv) iv = *scheme.iv;
  // An IV from a file can have any length, for example 8 bytes where AES needs 16.
  if (iv.size() != cipher->iv_size) return error::kUnsupportedKeyFormat;

  SymmetricCipher engine;
  const bool encrypt = direction == CipherDirection::kEncrypt;
  // Decryption leaves the padding on: 20 bytes encrypted in 8-byte blocks come back as 24. The key
  // readers ignore bytes after the structure. No padding check happens here, so success does not
  // prove that the password was right.
  VM_TRY(engine.Init(cipher->algorithm, key, iv, direction, cipher->mode,
                     encrypt ? PaddingMode::kPkcs7 : PaddingMode::kNoPadding));
  ByteString result;
  VM_TRY(engine.ProcessFinal(data, result));
  data = std::move(result);
  return Status::Ok();
}

Status ReadSaltAndCount(DerFields& parameters, PasswordScheme& scheme) {
  VM_TRY(parameters.ReadContent(scheme.salt));
  VM_TRY(parameters.ReadInt(scheme.iterations));
  // The limit is applied while parsing, before any derivation starts. ReadPbes2 does the same for
  // its own count.
  return scheme.iterations > kMaxIterations ? error::kOutOfRange : Status::Ok();
}

Status ReadPbes2(DerFields& algorithm, PasswordScheme& scheme) {
  Pbes2Params params;
  VM_TRY(X509Codec::ReadPbes2Params(algorithm, params));
  if (params.kdf_oid != oid::kPbkdf2) return error::kUnknownAlgorithm;
  if (params.iterations > kMaxIterations) return error::kOutOfRange;
  const Prf* prf =
      params.prf_oid.empty() ? kPrfs : std::ranges::find(kPrfs, params.prf_oid.view(), &Prf::oid);
  const auto* cipher = std::ranges::find(kCiphers, params.cipher_oid.view(), &KeyCipher::oid);
  if (prf == std::end(kPrfs) || cipher == std::end(kCiphers)) return error::kUnknownAlgorithm;
  scheme.salt = params.salt;
  scheme.iterations = params.iterations;
  // PBES2 carries its IV in the parameters, and setting it here makes RunCipher prefer it to the
  // derived one.
  scheme.iv = params.iv;
  scheme.hash_name = prf->name;
  scheme.cipher_name = cipher->name;
  return Status::Ok();
}

Status OpenEncryptedKeyInfo(std::string_view der, std::string_view password, ByteString& data) {
  DerFields info, algorithm, parameters;
  ByteString oid;
  VM_TRY(info.Open(der));
  VM_TRY(info.Enter(algorithm));
  // An EncryptedPrivateKeyInfo is the algorithm followed by an OCTET STRING, and the fields must
  // be read in that order. `data` holds the ciphertext from here until DecryptWithPassword
  // replaces it.
  VM_TRY(info.ReadContent(data));
  VM_TRY(algorithm.ReadOid(oid));

  PasswordScheme scheme{};
  if (oid == oid::kPbes2) {
    VM_TRY(ReadPbes2(algorithm, scheme));
  } else {
    VM_TRY(algorithm.Enter(parameters));
    const auto* pbes1 = std::ranges::find(kPbes1Schemes, oid.view(), &Pbes1Scheme::oid);
    if (pbes1 == std::end(kPbes1Schemes)) return error::kUnknownAlgorithm;
    // This assigns the whole scheme, so it has to come before ReadSaltAndCount fills in the salt
    // and the count.
    scheme = {.cipher_name = pbes1->cipher_name, .hash_name = pbes1->hash_name};
    VM_TRY(ReadSaltAndCount(parameters, scheme));
  }
  return KeyEncryption::DecryptWithPassword(scheme, password, data);
}

/// What stands between the BEGIN and END lines that hold `label`.
std::optional<std::string_view> CutBlock(std::string_view text, std::string_view label) {
  std::string_view skipped;
  // The label must occur in the text, which DecodePemBlock checks beforehand. Otherwise find gives
  // npos and the prefix to remove would be longer than the text.
  text.remove_prefix(text.find(label));
  SplitAtAny(text, "\r\n", skipped);
  // The rest of the BEGIN line is gone by now, so the next dashes should open the END line. The
  // label has to occur again after them; a block that is cut short gives no result.
  const size_t end = text.find("---");
  if (end == std::string_view::npos || text.find(label, end) == std::string_view::npos) return {};
  return text.substr(0, end);
}

}  // namespace

namespace KeyEncryption {

Status DecryptWithPassword(const PasswordScheme& scheme, std::string_view password,
                           ByteString& data) {
  ByteString iv;
  return RunCipher(scheme, password, CipherDirection::kDecrypt, data, iv);
}

Status DecryptPemBody(std::string_view headers, std::string_view password, ByteString& body) {
  const StringList pairs = CertKeyUtil::ParsePemHeaders(headers);
  const int index = pairs.Find("DEK-Info");
  // Without a DEK-Info header the body counts as unencrypted, and the password is not used.
  if (index < 0) return Status::Ok();
  // Names and values alternate in the list, so the value follows its name. From
  // "DES-EDE3-CBC,0102030405060708" the cut takes the cipher name and leaves the hex digits of an
  // 8-byte IV.
  std::string_view info = StringUtil::Trim(pairs.GetItem(index + 1));
  const std::string_view cipher_name = CutAtChar(info, ',');
  const ByteString iv = StringUtil::HexDecode(info);
  return DecryptWithPassword({.cipher_name = cipher_name, .salt = iv, .iv = iv}, password, body);
}

Status DecryptPkcs8(std::string_view der, std::string_view password, ByteString& out) {
  ByteString data;
  // Callers see one error for a damaged structure, an unknown algorithm or a failed decryption,
  // and `out` keeps its old content in each case.
  if (!OpenEncryptedKeyInfo(der, password, data).ok()) return error::kUnsupportedKeyFormat;
  out = std::move(data);
  return Status::Ok();
}

Status DecodePemBlock(std::string_view text, std::string_view label, std::string_view password,
                      bool require_label, ByteString& out) {
  // Binary input is returned as it is, even when a label is required, so callers can pass DER and
  // PEM alike. It is not decrypted here.
  if (CertKeyUtil::IsBinary(text)) {
    out = text;
    return Status::Ok();
  }
  if (text.find(label) != std::string_view::npos) {
    const std::optional<std::string_view> block = CutBlock(text, label);
    if (!block) return error::kUnsupportedKeyFormat;
    text = *block;
  } else if (require_label || text.find("-----BEGIN") != std::string_view::npos) {
    // Bare Base64 without a BEGIN line is accepted when the caller does not insist on the label.
    return error::kUnsupportedKeyFormat;
  }

  // Base64 has no colon, so the last one belongs to the last header line and the body starts at
  // the line feed after it. If no line feed follows, min turns npos into the text's length and the
  // body is empty. Without a colon there are no headers and the body starts at 0.
  const size_t last_colon = text.rfind(':');
  const size_t body_start =
      last_colon == std::string_view::npos ? 0 : std::min(text.find('\n', last_colon), text.size());
  ByteString body = text.substr(body_start);
  VM_TRY(body.DecodeBase64());
  VM_TRY(DecryptPemBody(StringUtil::Trim(text.substr(0, body_start)), password, body));
  out = std::move(body);
  return Status::Ok();
}

}  // namespace KeyEncryption

namespace CertKeyUtil {

Status DecodePem(std::string_view text, std::string_view label, ByteString& out,
                 std::string_view password) {
  return KeyEncryption::DecodePemBlock(text, label, password, /*require_label=*/true, out);
}

// The cipher is the one that the scheme names, whatever the function's name says. `data` is
// replaced by the padded ciphertext, and the IV is not handed back, so the caller must know it or
// be able to derive it.
Status EncryptTripleDesWithPassword(const PasswordScheme& scheme, std::string_view password,
                                    ByteString& data) {
  ByteString iv;
  return RunCipher(scheme, password, CipherDirection::kEncrypt, data, iv);
}

Status WriteEncryptedPkcs8(std::string_view private_key_info, std::string_view password,
                           ByteString& out) {
  ByteString salt, iv, data = private_key_info;
  VM_TRY(X509Codec::RandomBytes(kSaltSize, salt));
  // The scheme sets no IV, so RunCipher derives one from password and salt and returns it in `iv`
  // for the parameters below.
  const PasswordScheme scheme = {.cipher_name = kTripleDesName,
                                 .salt = salt,
                                 .hash_name = "HMAC-SHA1",
                                 .iterations = kWriterIterations};
  VM_TRY(RunCipher(scheme, password, CipherDirection::kEncrypt, data, iv));

  DerBuffer der;
  der.BeginConstructed(der_tag::kSequence);
  // The parameters must repeat what the scheme used. They name no PRF, which ReadPbes2 takes as
  // HMAC-SHA1, so another hash_name would need its OID here.
  VM_TRY(X509Codec::EncodePbes2Algorithm(
      {.salt = salt, .iterations = kWriterIterations, .cipher_oid = oid::kDesEde3Cbc, .iv = iv},
      der));
  der.AppendPrimitive(data, der_tag::kOctetString);
  der.EndConstructed();
  out = EncodePem(der.view(), pem_label::kEncryptedPrivateKey);
  return Status::Ok();
}

Status WriteEncryptedTraditional(std::string_view key_der, std::string_view label,
                                 std::string_view password, ByteString& out) {
  ByteString iv, data = key_der;
  VM_TRY(X509Codec::RandomBytes(kSaltSize, iv));
  VM_TRY(EncryptTripleDesWithPassword({.cipher_name = kTripleDesName, .salt = iv, .iv = iv},
                                      password, data));
  // The 8 random bytes become 16 hex digits, from which DecryptPemBody gets both the salt and the
  // IV.
  const ByteString headers = Concat("Proc-Type: 4,ENCRYPTED\r\nDEK-Info: DES-EDE3-CBC,",
                                    StringUtil::HexEncode(iv, /*lower_case=*/false));
  out = EncodePem(data, label, {.headers = headers});
  return Status::Ok();
}

}  // namespace CertKeyUtil
}  // namespace vellumark
