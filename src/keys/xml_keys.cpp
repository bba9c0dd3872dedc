#include "keys/xml_keys.h"

#include <deque>

#include "keys/der_keys.h"
#include "xml/errors.h"
#include "xml/parser_component.h"

namespace vellumark::CertKeyUtil {
namespace {

struct Child {
  std::string_view name;
  ByteString& value;
};

enum class Presence { kOptional, kRequired };

Status ReadChildren(XmlNodeRef parent, Presence presence, std::initializer_list<Child> children) {
  for (const Child& child : children) {
    const XmlNodeRef node = parent.GetChild(child.name);
    if (!node && presence == Presence::kRequired) return error::kXmlNoSuchChild;
    child.value = node.GetText();
    VM_TRY(child.value.DecodeBase64());
  }
  return Status::Ok();
}

void WriteChildren(std::initializer_list<Child> children, ByteString& out) {
  for (const Child& child : children) {
    if (child.value.empty()) continue;
    out.Append(Concat('<', child.name, '>'));
    out.AppendBase64(child.value);
    out.Append(Concat("</", child.name, '>'));
  }
}

Status ReadKeyValue(XmlNodeRef node, AsymmetricKey& key) {
  if (node.GetName() == "RSAKeyValue") {
    RsaKey& k = key.rsa_key;
    key.kind = AsymmetricKey::Kind::kRsa;
    VM_TRY(ReadChildren(node, Presence::kRequired, {{"Modulus", k.n}, {"Exponent", k.e}}));
    return ReadChildren(node, Presence::kOptional,
                        {{"D", k.d}, {"P", k.p}, {"Q", k.q}, {"InverseQ", k.q_inv}});
  }
  DsaKey& k = key.dsa_key;
  key.kind = AsymmetricKey::Kind::kDsa;
  VM_TRY(ReadChildren(node, Presence::kRequired, {{"P", k.p}, {"Q", k.q}, {"G", k.g}}));
  return ReadChildren(node, Presence::kOptional, {{"Y", k.y}, {"X", k.x}});
}

}  // namespace

Status ReadXmlKeys(std::string_view text, ObjectArray<X509Certificate>& certificates,
                   ObjectArray<AsymmetricKey>& keys) {
  if (text.find("SAKeyValue") == std::string_view::npos &&
      text.find("X509Data") == std::string_view::npos) {
    return error::kBadKeyFile;
  }
  XmlParserComponent xml;
  VM_TRY(xml.ParseText(text));
  VM_TRY(xml.Flush(/*finish=*/true));

  for (std::deque<XmlNodeRef> pending = {xml.parser().root()}; !pending.empty();
       pending.pop_front()) {
    const XmlNodeRef node = pending.front();
    const ByteString name = node.GetName();
    if (name.Contains("X509Data")) {
      ByteString der;
      VM_TRY(ReadChildren(node, Presence::kRequired, {{"X509Certificate", der}}));
      VM_TRY(X509Codec::ParseCertificate(der, certificates.emplace_back()));
    } else if (name == "RSAKeyValue" || name == "DSAKeyValue") {
      VM_TRY(ReadKeyValue(node, keys.emplace_back()));
      VM_TRY(CheckKeyValues(keys.back()));
    } else {
      for (const XmlNodeRef child : node.children()) pending.push_back(child);
    }
  }
  return certificates.empty() && keys.empty() ? error::kBadKeyFile : Status::Ok();
}

Status WriteRsaKeyXml(RsaKey key, bool include_private, ByteString& out) {
  VM_TRY(key.CompleteCrt());
  key.NormalizeLengths();
  out.Append("<RSAKeyValue>");
  WriteChildren({{"Modulus", key.n}, {"Exponent", key.e}}, out);
  if (include_private) {
    WriteChildren({{"P", key.p},
                   {"Q", key.q},
                   {"DP", key.dp},
                   {"DQ", key.dq},
                   {"InverseQ", key.q_inv},
                   {"D", key.d}},
                  out);
  }
  out.Append("</RSAKeyValue>");
  return Status::Ok();
}

Status WriteDsaKeyXml(DsaKey key, bool include_private, ByteString& out) {
  VM_TRY(key.CompletePublicKey());
  key.NormalizeLengths();
  out.Append("<DSAKeyValue>");
  WriteChildren({{"P", key.p}, {"Q", key.q}, {"G", key.g}, {"Y", key.y}, {"J", key.j}}, out);
  if (include_private) WriteChildren({{"X", key.x}}, out);
  out.Append("</DSAKeyValue>");
  return Status::Ok();
}

void WriteCertificateXml(std::string_view der, ByteString& out) {
  out.Append("<X509Data><X509Certificate>");
  out.AppendBase64(der, {.line_length = Base64Format::kPemLineLength});
  out.Append("</X509Certificate></X509Data>");
}

}  // namespace vellumark::CertKeyUtil
