// The "SSH2 ENCRYPTED PRIVATE KEY" format.

#include <algorithm>

#include "core/string_util.h"
#include "keys/der_keys.h"
#include "keys/key_encryption.h"
#include "keys/ssh/wire.h"
#include "x509/content_info.h"

namespace vellumark::CertKeyUtil {
namespace {

using Kind = AsymmetricKey::Kind;
using namespace SshWire;

constexpr uint32_t kMagic = 0x3f6ff9eb;
constexpr std::string_view kRsaType = "if-modn{sign{rsa-pkcs1-sha1},encrypt{rsa-pkcs1v2-oaep}}";
constexpr std::string_view kDsaType = "dl-modp{sign{dsa-nist-sha1},dh{plain}}";
constexpr std::string_view kEcType = "ec-modp";
constexpr std::string_view kCurveNames[] = {"nistp256",  "nistp384",  "nistp521", "secp160k1",
                                            "secp192k1", "secp224k1", "secp256k1"};

std::string_view CurveName(CurveId id) {
  const auto* name = std::ranges::find(kCurveNames, id, EcKey::GetCurveIdFromName);
  return name == std::end(kCurveNames) ? "" : *name;
}

Status ReadIntegers(ByteCursor& cursor, std::initializer_list<ByteString*> values) {
  for (ByteString* value : values) {
    if (!cursor.ReadBitCountPrefixed(*value).ok()) return error::kBadKeyFile;
  }
  return Status::Ok();
}

void WriteIntegers(ByteCursor& cursor, std::initializer_list<std::string_view> values) {
  for (const std::string_view value : values) cursor.WriteBitCountPrefixed(value);
}

Status ReadValues(std::string_view type, ByteCursor& data, AsymmetricKey& key) {
  if (type.starts_with("if-modn{sign{rsa")) {
    RsaKey& k = key.rsa_key;
    key.kind = Kind::kRsa;
    VM_TRY(ReadIntegers(data, {&k.e, &k.d, &k.n, &k.q_inv, &k.q, &k.p}));
    return k.RecomputeCrt();
  }
  VM_TRY(data.Skip(sizeof(uint32_t)));
  if (type.starts_with("dl-modp{sign{dsa")) {
    DsaKey& k = key.dsa_key;
    key.kind = Kind::kDsa;
    return ReadIntegers(data, {&k.p, &k.g, &k.q, &k.y, &k.x});
  }
  if (!type.starts_with(kEcType)) return error::kBadKeyFile;
  EcKey& k = key.ec_key;
  ByteString curve;
  key.kind = Kind::kEc;
  VM_TRY(ReadStrings(data, {&curve}));
  k.curve_id = EcKey::GetCurveIdFromName(curve);
  if (!curve.EqualsNoCase(CurveName(k.curve_id)) || curve.empty()) return error::kBadKeyFile;
  VM_TRY(ReadIntegers(data, {&k.private_scalar}));
  k.private_scalar = EcKey::FitInteger(k.private_scalar, k.GetSize());
  return k.CompletePublicKey();
}

Status WriteValues(const AsymmetricKey& key, ByteCursor& data, std::string_view& type) {
  if (key.kind == Kind::kRsa) {
    const RsaKey& k = key.rsa_key;
    type = kRsaType;
    WriteIntegers(data, {k.e, k.d, k.n, k.q_inv, k.q, k.p});
  } else if (key.kind == Kind::kDsa) {
    const DsaKey& k = key.dsa_key;
    type = kDsaType;
    data.WriteUInt32(0);
    WriteIntegers(data, {k.p, k.g, k.q, k.y, k.x});
  } else {
    const std::string_view curve = CurveName(key.ec_key.curve_id);
    if (curve.empty()) return error::kUnsupportedKeyFormat;
    type = kEcType;
    data.WriteUInt32(1);
    data.WriteLengthPrefixed(curve);
    WriteIntegers(data, {key.ec_key.private_scalar});
  }
  return Status::Ok();
}

}  // namespace

Status ReadSsh2PrivateKey(std::string_view body, std::string_view password, AsymmetricKey& key) {
  ByteString blob = body;
  if (X509Codec::LooksLikeBase64(blob)) VM_TRY(blob.DecodeBase64());
  ByteCursor cursor(std::move(blob));
  uint32_t magic = 0, length = 0;
  if (!cursor.ReadUInt32(magic).ok() || !cursor.ReadUInt32(length).ok() || magic != kMagic ||
      length == 0) {
    return error::kBadKeyFile;
  }
  ByteString type, cipher, data;
  VM_TRY(ReadStrings(cursor, {&type, &cipher, &data}));
  const PasswordScheme scheme = {.cipher_name = cipher, .password_first = true};
  if (cipher != "none" && !KeyEncryption::DecryptWithPassword(scheme, password, data).ok()) {
    return error::kBadKeyFile;
  }

  // Some writers count the length field in, some don't. After a wrong password it is far too large.
  cursor.SetData(data);
  if (!cursor.ReadUInt32(length).ok() || length > data.size()) return error::kBadKeyFile;
  return ReadValues(StringUtil::ToLower(type), cursor, key);
}

Status WriteSsh2PrivateKey(const AsymmetricKey& key, int line_length, std::string_view comment,
                           std::string_view password, ByteString& out) {
  if (key.kind == Kind::kNone || key.kind == Kind::kEdwards) return error::kBadKeyFile;
  AsymmetricKey complete;
  VM_TRY(CompletePrivateKey(key, complete));
  ByteCursor values, inner, outer;
  std::string_view type;
  VM_TRY(WriteValues(complete, values, type));
  inner.WriteLengthPrefixed(values.data());

  ByteString data = inner.data();
  const std::string_view cipher = password.empty() ? "none" : "3des-cbc";
  if (!password.empty()) {
    VM_TRY(EncryptTripleDesWithPassword({.cipher_name = cipher, .password_first = true}, password,
                                        data));
  }
  outer.WriteUInt32(kMagic);
  outer.WriteUInt32(0);
  WriteStrings(outer, {type, cipher, data});
  outer.WriteUInt32At(sizeof kMagic, static_cast<uint32_t>(outer.data().size()));
  out = Armour(outer.data(), pem_label::kSsh2PrivateKey, line_length, comment);
  return Status::Ok();
}

}  // namespace vellumark::CertKeyUtil
