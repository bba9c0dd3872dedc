#include "keys/ssh/wire.h"

#include <algorithm>

#include "core/number_util.h"
#include "crypto/cipher/symmetric_cipher.h"
#include "keys/pem.h"

namespace vellumark::SshWire {
namespace {

using Kind = AsymmetricKey::Kind;

constexpr std::string_view kEcdsaPrefix = "ecdsa-sha2-";

constexpr struct KeyType {
  std::string_view name;
  Kind kind;
  CurveId curve = CurveId::kUnknown;
} kKeyTypes[] = {
    {"ssh-rsa", Kind::kRsa},
    {"ssh-dss", Kind::kDsa},
    {"ecdsa-sha2-nistp256", Kind::kEc, CurveId::kSecp256r1},
    {"ecdsa-sha2-nistp384", Kind::kEc, CurveId::kSecp384r1},
    {"ecdsa-sha2-nistp521", Kind::kEc, CurveId::kSecp521r1},
    {"ssh-ed25519", Kind::kEdwards, CurveId::kEd25519},
    {"ssh-ed448", Kind::kEdwards, CurveId::kEd448},
};

Status ReadEcdsaValues(ByteCursor& cursor, EcKey& key) {
  ByteString curve, point;
  VM_TRY(ReadStrings(cursor, {&curve, &point}));
  curve.ToLower();
  const auto* type =
      std::ranges::find(kKeyTypes, Concat(kEcdsaPrefix, curve).view(), &KeyType::name);
  if (type == std::end(kKeyTypes)) return error::kBadKeyFile;
  key.curve_id = type->curve;
  return key.SetPublicPoint(point).ok() ? Status::Ok() : error::kBadKeyFile;
}

}  // namespace

Status ReadStrings(ByteCursor& cursor, std::initializer_list<ByteString*> values) {
  for (ByteString* value : values) {
    value->Clear();
    if (!cursor.ReadLengthPrefixed(*value).ok()) return error::kBadKeyFile;
  }
  return Status::Ok();
}

void WriteStrings(ByteCursor& cursor, std::initializer_list<std::string_view> values) {
  for (const std::string_view value : values) cursor.WriteLengthPrefixed(value);
}

void WriteMpints(ByteCursor& cursor, std::initializer_list<std::string_view> values) {
  for (const std::string_view value : values) {
    const std::string_view magnitude = StripLeadingZeros(value);
    const bool needs_sign = magnitude.empty() || ByteAt(magnitude, 0) >= 0x80;
    cursor.WriteLengthPrefixed(Concat(ShortString(needs_sign, '\0'), magnitude));
  }
}

std::string_view KeyTypeName(const AsymmetricKey& key) {
  const CurveId curve = key.kind == Kind::kEc        ? key.ec_key.curve_id
                        : key.kind == Kind::kEdwards ? key.ed_key.curve_id
                                                     : CurveId::kUnknown;
  for (const KeyType& type : kKeyTypes) {
    if (type.kind == key.kind && type.curve == curve) return type.name;
  }
  return {};
}

Status ReadPublicBlob(ByteCursor& cursor, AsymmetricKey& key) {
  ByteString name;
  VM_TRY(ReadStrings(cursor, {&name}));
  const auto* type = std::ranges::find(kKeyTypes, name.view(), &KeyType::name);
  if (type == std::end(kKeyTypes)) return error::kBadKeyFile;
  key.kind = type->kind;
  if (key.kind == Kind::kRsa) return ReadStrings(cursor, {&key.rsa_key.e, &key.rsa_key.n});
  if (key.kind == Kind::kEc) return ReadEcdsaValues(cursor, key.ec_key);
  if (key.kind == Kind::kDsa) {
    return ReadStrings(cursor, {&key.dsa_key.p, &key.dsa_key.q, &key.dsa_key.g, &key.dsa_key.y});
  }
  key.ed_key.curve_id = type->curve;
  VM_TRY(ReadStrings(cursor, {&key.ed_key.raw_public_key}));
  return key.ed_key.Validate(/*full=*/false) ? Status::Ok() : error::kBadKeyFile;
}

Status WritePublicBlob(const AsymmetricKey& key, ByteCursor& cursor) {
  const std::string_view name = KeyTypeName(key);
  if (name.empty()) return error::kUnsupportedKeyFormat;
  cursor.WriteLengthPrefixed(name);
  if (key.kind == Kind::kRsa) {
    WriteMpints(cursor, {key.rsa_key.e, key.rsa_key.n});
  } else if (key.kind == Kind::kDsa) {
    WriteMpints(cursor, {key.dsa_key.p, key.dsa_key.q, key.dsa_key.g, key.dsa_key.y});
  } else if (key.kind == Kind::kEc) {
    ByteString point;
    VM_TRY(key.ec_key.EncodePublicPoint(/*compressed=*/false, point));
    WriteStrings(cursor, {name.substr(kEcdsaPrefix.size()), point});
  } else {
    cursor.WriteLengthPrefixed(key.ed_key.raw_public_key);
  }
  return Status::Ok();
}

ByteString OneLine(std::string_view comment) {
  ByteString line = comment;
  std::ranges::replace_if(
      line, [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return line;
}

ByteString Armour(std::string_view data, std::string_view label, int line_length,
                  std::string_view comment) {
  const ByteString header = comment.empty() ? ByteString() : Concat("Comment: ", OneLine(comment));
  return CertKeyUtil::EncodePem(data, label,
                                {.dash_count = 4, .line_length = line_length, .headers = header});
}

Status RunAes(std::string_view key, std::string_view iv, CipherDirection direction, CipherMode mode,
              ByteString& data) {
  SymmetricCipher cipher;
  ByteString result;
  VM_TRY(cipher.Init(CipherEngineAlgorithm::kAes, key, iv, direction, mode));
  VM_TRY(cipher.ProcessFinal(data, result));
  data = std::move(result);
  return Status::Ok();
}

}  // namespace vellumark::SshWire
