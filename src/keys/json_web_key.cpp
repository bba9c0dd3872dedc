/*
 * Reads a JSON Web Key into a key object and writes one from a key, with the key's attributes as
 * the store for JSON members. Parsing first keeps every top-level member as an attribute, then
 * decodes the key values from those attributes, and last has the values checked and compared with
 * the first certificate. Writing takes the values from a completed copy of the key and lets the
 * attributes add members that those values do not cover. ComponentsOf serves both directions, so
 * they agree on which member belongs to which field.
 */
#include "keys/json_web_key.h"

#include <algorithm>

#include "core/date_time_text.h"
#include "core/number_util.h"
#include "core/string_util.h"
#include "keys/der_keys.h"
#include "x509/time_text.h"
#include "xml/json/parser.h"

namespace vellumark {
namespace {

using Kind = AsymmetricKey::Kind;

// Searched by name when reading and by kind when writing. A kind without an entry, such as DSA,
// cannot be written.
constexpr struct KeyType {
  std::string_view name;
  Kind kind;
} kKeyTypes[] = {{"RSA", Kind::kRsa}, {"EC", Kind::kEc}, {"OKP", Kind::kEdwards}};

// Also searched in both directions. Curves for "EC" and for "OKP" share the table, so ReadValues
// has to check that the curve fits the key type.
constexpr struct Curve {
  std::string_view name;
  CurveId id;
} kCurves[] = {
    {"P-256", CurveId::kSecp256r1},
    {"P-384", CurveId::kSecp384r1},
    {"P-521", CurveId::kSecp521r1},
    {"secp256k1", CurveId::kSecp256k1},
    {"BP-256", CurveId::kBrainpoolP256r1},
    {"BP-384", CurveId::kBrainpoolP384r1},
    {"BP-512", CurveId::kBrainpoolP512r1},
    {"Ed25519", CurveId::kEd25519},
    {"Ed448", CurveId::kEd448},
    {"X25519", CurveId::kX25519},
    {"X448", CurveId::kX448},
};

// `value` points into the key given to ComponentsOf. Writing through it changes that key, which
// must outlive the component.
struct Component {
  std::string_view name;
  ByteString* value;
};

/// In the order in which they are written.
std::vector<Component> ComponentsOf(AsymmetricKey& key) {
  RsaKey& rsa = key.rsa_key;
  EcKey &ec = key.ec_key, &ed = key.ed_key;
  if (key.kind == Kind::kEc)
    return {{"x", &ec.public_x}, {"y", &ec.public_y}, {"d", &ec.private_scalar}};
  if (key.kind == Kind::kEdwards) return {{"x", &ed.raw_public_key}, {"d", &ed.raw_private_key}};
  // Any kind other than EC and Edwards gets the RSA list, so the kind must be set and known to be
  // supported before this is called.
  return {{"n", &rsa.n}, {"e", &rsa.e},   {"d", &rsa.d},   {"p", &rsa.p},
          {"q", &rsa.q}, {"dp", &rsa.dp}, {"dq", &rsa.dq}, {"qi", &rsa.q_inv}};
}

EcKey& CurveKeyOf(AsymmetricKey& key) { return key.kind == Kind::kEc ? key.ec_key : key.ed_key; }

// The type has to print as one digit, because JwkMemberName skips exactly two characters after the
// prefix.
ByteString AttributeName(JsonType type, std::string_view member) {
  return Concat(kJwkAttributePrefix, static_cast<int>(type), '_', member);
}

// The JSON type is part of the attribute's name, so a member given as a number, such as "kty": 5,
// is not found here.
std::string_view StringMember(const AsymmetricKey& key, std::string_view member) {
  return key.GetAttribute(AttributeName(JsonType::kString, member));
}

// The kind is stored first because ComponentsOf and CurveKeyOf choose their fields by it.
Status ReadValues(AsymmetricKey& key) {
  const auto* type = std::ranges::find(kKeyTypes, StringMember(key, "kty"), &KeyType::name);
  if (type == std::end(kKeyTypes)) return error::kCannotOpenStore;
  key.kind = type->kind;
  for (const Component& component : ComponentsOf(key)) {
    *component.value = StringMember(key, component.name);
    VM_TRY(component.value->DecodeBase64({.url_safe = true}));
    // This makes n and e required for RSA, and x and y for EC. Private members may be missing,
    // which gives a public key, and an OKP key is not refused here for a missing x.
    const bool is_required = key.kind != Kind::kEdwards && !IsPrivateJwkMember(component.name);
    if (is_required && component.value->empty()) return error::kCannotOpenStore;
  }
  if (key.kind == Kind::kRsa) return Status::Ok();

  const auto* curve = std::ranges::find(kCurves, StringMember(key, "crv"), &Curve::name);
  if (curve == std::end(kCurves)) return error::kCannotOpenStore;
  CurveKeyOf(key).curve_id = curve->id;
  // A raw-key curve must come with "OKP" and any other curve with "EC", so "Ed25519" under "EC" is
  // refused although the table has it.
  return CurveKeyOf(key).IsRawKeyCurve() == (key.kind == Kind::kEdwards) ? Status::Ok()
                                                                         : error::kCannotOpenStore;
}

// A date member counts if it is a JSON number; otherwise the first certificate supplies the field
// that `time` points to. With neither, the text is empty.
ByteString FormatDate(const JsonWebKey& key, std::string_view member,
                      ByteString TbsCertificate::*time, std::string_view pattern) {
  ByteString text;
  const std::string_view seconds = key.GetAttribute(AttributeName(JsonType::kNumber, member));
  if (!seconds.empty()) {
    // The value is bounded before it is multiplied. A time given in milliseconds by mistake, such
    // as 1700000000000, becomes the last second of year 9999, and a negative one becomes 0.
    constexpr int64_t kEndOfYear9999 = 253402300799;
    const DateTime moment{std::clamp<int64_t>(TextToLong(seconds), 0, kEndOfYear9999) *
                          DateTime::kSecond};
    // Seconds since the epoch have no zone of their own; they are shown in local time.
    text = DateTimeText::ComposeWithZone(pattern, moment.LocalFields());
  } else if (key.X509()) {
    X509Codec::FormatTimeText(pattern, key.X509()->tbs.*time, text);
  }
  return text;
}

ByteString Quote(std::string_view text) {
  ByteString quoted = "\"";
  for (const char c : text) {
    if (static_cast<uint8_t>(c) < ' ') {
      quoted.AppendFormat("\\u%04x", c);
      continue;
    }
    if (c == '"' || c == '\\') quoted.AppendChar('\\');
    quoted.AppendChar(c);
  }
  quoted.AppendChar('"');
  return quoted;
}

// An empty `out` is what marks the first member and gets the opening brace, so the caller must
// clear it before and add the closing brace after. `json` is inserted as it stands and must
// already be valid JSON.
void AppendMember(std::string_view name, std::string_view json, ByteString& out) {
  out.Append(Concat(out.empty() ? '{' : ',', Quote(name), ':', json));
}

void AppendAttributes(AsymmetricKey& key, bool include_private, ByteString& out) {
  // The list holds the names of all the kind's components, even those that were left out of the
  // output. A "d" kept as an attribute therefore cannot slip into a public key, and
  // IsPrivateJwkMember stops secret names of other key types.
  const std::vector<Component> written = ComponentsOf(key);
  for (const AsymmetricKey::Attribute& attribute : key.attributes) {
    const std::string_view name = JwkMemberName(attribute.name);
    if (name.empty() || name == "kty" || (name == "crv" && key.kind != Kind::kRsa) ||
        std::ranges::count(written, name, &Component::name) > 0 ||
        (!include_private && IsPrivateJwkMember(name))) {
      continue;
    }
    // The digit after the prefix is turned back into the type. A string was stored decoded and
    // needs quoting again, while other values are already JSON text.
    const JsonType type{attribute.name[kJwkAttributePrefix.size()] - '0'};
    const std::string_view value = attribute.value;
    AppendMember(name,
                 type == JsonType::kString ? Quote(value)
                                           : ByteString(type == JsonType::kNull ? "null" : value),
                 out);
  }
}

}  // namespace

std::string_view JwkMemberName(std::string_view attribute_name) {
  // The 2 stands for the type digit and the underscore. In "JWK_1_kid" the name starts at 4 + 2 =
  // 6, which gives "kid". The result is a view into the argument and lives no longer than it.
  constexpr size_t kStart = kJwkAttributePrefix.size() + 2;
  return attribute_name.starts_with(kJwkAttributePrefix) && attribute_name.size() > kStart
             ? attribute_name.substr(kStart)
             : "";
}

bool IsPrivateJwkMember(std::string_view member) {
  static constexpr std::string_view kPrivate[] = {"d", "p", "q", "dp", "dq", "qi", "oth", "k"};
  return std::ranges::count(kPrivate, member) > 0;
}

// Nothing is cleared first, so this expects a fresh object. A failure leaves it with the
// attributes and certificates read so far.
Status JsonWebKey::Parse(std::string_view json) {
  JsonParser parser;
  JsonOptions& options = parser.options;
  options.build_dom = options.strip_quotes = options.decode_escapes = true;
  options.raw_composite_text = options.keep_input = true;
  VM_TRY(parser.Input(json));
  if (!parser.HasPath("/json/kty")) return error::kCannotOpenStore;

  // HasPath has left "kty" selected, so its parent is the key object and the walk starts at that
  // object's first member.
  for (const XPathCursor* member = parser.selected()->parent->first_child; member;
       member = member->next_sibling) {
    AddAttribute(AttributeName(member->type, member->name), parser.GetText(*member));
    if (member->name != "x5c" || member->type != JsonType::kArray) continue;
    for (const XPathCursor* item = member->first_child; item; item = item->next_sibling) {
      ByteString der = item->text;
      // Certificates in "x5c" use ordinary Base64, unlike the key values, which use the URL-safe
      // alphabet.
      VM_TRY(der.DecodeBase64());
      VM_TRY(X509Codec::ParseCertificate(der, x5c.emplace_back()));
    }
  }
  VM_TRY(ReadValues(*this));
  // Needs the kind, values and curve that ReadValues has just set. It may also fill in RSA primes.
  VM_TRY(CertKeyUtil::CheckKeyValues(*this));
  // RFC 7517 section 4.7: the first certificate's key is the one that the other members give.
  AsymmetricKey public_key;
  if (!x5c.empty() &&
      (!ExtractPublicKey(public_key).ok() || !public_key.Equals(x5c.front().public_key()))) {
    return error::kCertificateOfAnotherKey;
  }
  return Status::Ok();
}

ByteString JsonWebKey::GetNotBefore(std::string_view pattern) const {
  return FormatDate(*this, "nbf", &TbsCertificate::not_before, pattern);
}

ByteString JsonWebKey::GetNotAfter(std::string_view pattern) const {
  return FormatDate(*this, "exp", &TbsCertificate::not_after, pattern);
}

Status CertKeyUtil::WriteJwk(const AsymmetricKey& key, bool include_private, ByteString& out) {
  const auto* type = std::ranges::find(kKeyTypes, key.kind, &KeyType::kind);
  if (type == std::end(kKeyTypes)) return error::kUnsupportedKeyFormat;
  // A copy is needed because completion and the loop below both change values.
  AsymmetricKey complete = key;
  VM_TRY(complete.CompleteKey());
  if (include_private && !complete.HasPrivateKey()) return error::kNoPrivateKey;

  out.Clear();
  AppendMember("kty", Quote(type->name), out);
  if (key.kind != Kind::kRsa) {
    const auto* curve = std::ranges::find(kCurves, CurveKeyOf(complete).curve_id, &Curve::id);
    if (curve == std::end(kCurves)) return error::kUnsupportedKeyFormat;
    AppendMember("crv", Quote(curve->name), out);
  }
  for (const Component& component : ComponentsOf(complete)) {
    ByteString &value = *component.value, text;
    // An RSA key may have "d" without the primes.
    if (IsPrivateJwkMember(component.name) && (!include_private || value.empty())) continue;
    // JWK integers have no leading zeros: the exponent 00 01 00 01 is cut to 01 00 01 and written
    // as "AQAB".
    if (key.kind == Kind::kRsa) value = StripLeadingZeros(value);
    // EC values keep a fixed length instead, 32 bytes for P-256, so a shorter number is padded
    // with zeros.
    if (key.kind == Kind::kEc) value = EcKey::FitInteger(value, key.ec_key.GetSize());
    text.AppendBase64(value, {.url_safe = true});
    AppendMember(component.name, Quote(text), out);
  }
  AppendAttributes(complete, include_private, out);
  out.AppendChar('}');
  return Status::Ok();
}

}  // namespace vellumark
