// The texts that a visible signature shows of its certificate.

#include <algorithm>

#include "core/string_util.h"
#include "security/public_key_handler.h"

namespace vellumark {
namespace {

constexpr size_t kMaxDetailLines = 4;

struct NamePair {
  ByteString name;
  ByteString value;
};

/// Takes out quotes and the backslashes of RFC 4514.
ObjectArray<NamePair> SplitDistinguishedName(std::string_view text) {
  // A backslash is taken out only when one of these follows; before other characters, as in \C3,
  // it stays in the value.
  constexpr std::string_view kEscapable = " \"+,;<>";
  StringList tokens = {""};
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() &&
        kEscapable.find(text[i + 1]) != std::string_view::npos) {
      tokens.AppendToLast(text.substr(++i, 1));
    } else if (text[i] == '"') {
      // A comma inside quotes does not end the pair: O="A, B",C=US gives O the value A, B and C
      // the value US.
      quoted = !quoted;
    } else if (text[i] == ',' && !quoted) {
      tokens.Append("");
    } else {
      tokens.AppendToLast(text.substr(i, 1));
    }
  }
  ObjectArray<NamePair> pairs;
  for (std::string_view token : tokens) {
    const std::string_view name = StringUtil::Trim(CutAtChar(token, '='));
    // EMAILADDRESS is stored as E, so that a lookup of E finds either spelling. A token without a
    // name is dropped.
    if (!name.empty()) pairs.push_back({name == "EMAILADDRESS" ? "E" : name, token});
  }
  return pairs;
}

ByteString DescribeKey(const Certificate& certificate) {
  // A modulus that has a few bits more or fewer is still named for 1024 bits.
  constexpr int kShortest1024 = 1021, kLongest1024 = 1029;
  // A modulus of 1023 bits is shown as 1024, one of 2047 as it is. Elliptic and Edwards keys are
  // named by their curve and ignore the length.
  int bits = certificate.GetPublicKeyLength();
  if (bits >= kShortest1024 && bits <= kLongest1024) bits = 1024;
  switch (certificate.GetKeyKind()) {
    case AsymmetricKey::Kind::kRsa:
      return Concat("RSA/", bits, " bits");
    case AsymmetricKey::Kind::kDsa:
      return Concat("DSA/", bits, " bits");
    case AsymmetricKey::Kind::kEc:
      return Concat("ECDSA/", EcKey::GetCurveName(certificate.GetKey()->ec_key.curve_id));
    case AsymmetricKey::Kind::kEdwards:
      return Concat("EdDSA/", EcKey::GetCurveName(certificate.GetKey()->ed_key.curve_id));
    case AsymmetricKey::Kind::kNone:
      break;
  }
  return {};
}

}  // namespace

Status PublicKeySecurityHandler::GetSignerInfo(std::optional<SignerInfo>& out) {
  out.reset();
  // Having no certificate is not an error: the call succeeds and out stays empty.
  if (!certificate()) return Status::Ok();
  const ObjectArray<NamePair> pairs = SplitDistinguishedName(certificate()->GetSubject());
  const auto value_of = [&pairs](std::string_view name) {
    // The search runs from the end, so of two CN entries the later one counts. The result points
    // into pairs, which must outlive it.
    const auto last = std::find_if(pairs.rbegin(), pairs.rend(),
                                   [&](const NamePair& p) { return p.name == name; });
    return last == pairs.rend() ? "" : last->value.view();
  };

  SignerInfo& info = out.emplace();
  info.key_description = DescribeKey(*certificate());
  for (const std::string_view name : {"CN", "O", "E"}) {
    if (info.name.empty()) info.name = value_of(name);
  }

  static constexpr std::string_view kLeading[] = {"CN", "C", "O", "E"};
  size_t lines = 0;
  const auto add_line = [&](std::string_view name, std::string_view value) {
    if (lines < kMaxDetailLines)
      info.details.Append(Concat(lines++ ? "\r\n" : "", name, '=', value));
  };
  for (const std::string_view name : kLeading) {
    if (!value_of(name).empty()) add_line(name, value_of(name));
  }
  // The other names follow in the order of the subject until four lines are full:
  // CN=A,OU=B,C=DE,L=D,ST=F shows CN, C, OU and L and drops ST. A second value of a leading name
  // is not shown.
  for (const NamePair& pair : pairs) {
    if (std::ranges::count(kLeading, pair.name.view()) == 0) add_line(pair.name, pair.value);
  }
  return Status::Ok();
}

}  // namespace vellumark
