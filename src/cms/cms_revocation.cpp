#include "asn1/cms/signed_data.h"
#include "asn1/der/der_fields.h"
#include "asn1/pkix/ocsp.h"
#include "cms/cms_engine.h"
#include "cms/oids.h"

namespace vellumark {
namespace {

using namespace der_tag;

/// RevocationValues and RevocationInfoArchival are both three optional lists under explicit tags.
/// The entries are not looked into, so that one that cannot be read does not cost the others.
struct RevocationLists {
  Status Parse(std::string_view der) {
    DerFields fields;
    VM_TRY(fields.Open(der));
    for (DerFields wrapper; !fields.empty();) {
      const uint8_t tag = fields.NextTag();
      VM_TRY(fields.Enter(wrapper));
      if (tag == Context(0)) VM_TRY(wrapper.Enter(kSequence, crls));
      if (tag == Context(1)) VM_TRY(wrapper.Enter(kSequence, ocsp));
      has_other |= tag == Context(2);
    }
    return Status::Ok();
  }

  DerFields crls;
  DerFields ocsp;
  bool has_other = false;
};

void AppendList(const StringArray& items, int tag_number, DerBuffer& out) {
  if (items.empty()) return;
  out.BeginConstructed(Context(tag_number));
  out.BeginConstructed(kSequence);
  for (const std::string_view item : items) out.Append(item);
  out.EndConstructed();
  out.EndConstructed();
}

// A successful OCSPResponse around a BasicOCSPResponse (RFC 6960 section 4.2.1), and back.
Status WrapBasicResponse(std::string_view basic, ByteString& out) {
  CAsnOCSPResponse response;
  response.response_status = CAsnOCSPResponse::kSuccessful;
  response.response_bytes.response_type = oid::kOcspBasic;
  response.response_bytes.response.raw_encoding = basic;
  return response.ToDer(out);
}

Status UnwrapBasicResponse(std::string_view response, std::string_view& basic) {
  DerFields fields, wrapper, bytes;
  VM_TRY(fields.Open(response));
  VM_TRY(fields.Skip());
  VM_TRY(fields.Enter(Context(0), wrapper));
  VM_TRY(wrapper.Enter(bytes));
  VM_TRY(bytes.Skip());
  return bytes.ReadContent(basic);
}

Status AppendResponderCertificates(std::string_view revocation_values,
                                   ObjectArray<Certificate>& out) {
  RevocationLists lists;
  VM_TRY(lists.Parse(revocation_values));
  for (DerFields basic, list; !lists.ocsp.empty();) {
    VM_TRY(lists.ocsp.Enter(basic));
    while (!basic.empty() && basic.NextTag() != Context(0)) VM_TRY(basic.Skip());
    if (basic.empty()) continue;
    VM_TRY(list.Open(DerContent(basic.Peek())));
    for (const std::string_view der : list) {
      X509Certificate certificate;
      VM_TRY(X509Codec::ParseCertificate(der, certificate));
      out.emplace_back(std::move(certificate));
    }
  }
  return Status::Ok();
}

bool IsTimestampAttribute(std::string_view type) {
  // Signature, CAdES-C, certificate and CRL, archive (three versions) and content time-stamps.
  for (const std::string_view known :
       {oid::kSignatureTimestamp.data(), "1.2.840.113549.1.9.16.2.25", "1.2.840.113549.1.9.16.2.26",
        "1.2.840.113549.1.9.16.2.27", "1.2.840.113549.1.9.16.2.48", "0.4.0.1733.2.4",
        "1.2.840.113549.1.9.16.2.20"}) {
    if (type == known) return true;
  }
  return false;
}

}  // namespace

void CmsEngine::AddArchivalAttribute(const RevocationInfoArchive& archive) {
  DerBuffer lists;
  AppendList(archive.crls(), 0, lists);
  AppendList(archive.ocsp_responses(), 1, lists);
  if (!lists.empty())
    AddSignedAttribute(oid::kRevocationInfoArchival, DerElement(kSequence, lists));
}

Status CmsEngine::AddRevocationValues() {
  StringArray responses;
  for (const std::string_view response : revocation_.ocsp_responses()) {
    if (std::string_view basic; UnwrapBasicResponse(response, basic).ok()) responses.Append(basic);
  }
  DerBuffer lists;
  AppendList(responses, 1, lists);
  if (!lists.empty())
    message_.signers.front().unsigned_attributes.Add(oid::kRevocationValues,
                                                     DerElement(kSequence, lists));
  return Status::Ok();
}

Status CmsEngine::ReadSignedDataRevocationInfo(RevocationInfoArchive& archive) const {
  for (const std::string_view choice : message_.crls) {
    if (choice.starts_with(kSequence)) {
      VM_TRY(archive.AddCrlData(choice));
      continue;
    }
    CAsnParser parser(nullptr, choice);
    CAsnOtherRevocationInfoFormat other;
    VM_TRY(other.Parse(parser, ByteAt(choice, 0)));
    if (other.other_rev_info_format == kOcspRevocationInfoFormat)
      VM_TRY(archive.AddOcspResponseData(other.other_rev_info));
  }
  return Status::Ok();
}

Status CmsEngine::ParseArchival(std::string_view der, RevocationInfoArchive& archive) const {
  if (der.empty()) return Status::Ok();
  RevocationLists lists;
  if (const Status status = lists.Parse(der); !status.ok()) {
    ByteString text = "Failed to parse revocation info: \"";
    text.AppendHex(der);
    text.Append(Concat("\" Error: ", DescribeDerError(status)));
    return listener_ ? listener_->FireError(error::kBadRevocationInfo, text)
                     : SetError(error::kBadRevocationInfo, text);
  }
  for (const std::string_view crl : lists.crls) VM_TRY(archive.AddCrlData(crl));
  for (const std::string_view response : lists.ocsp) VM_TRY(archive.AddOcspResponseData(response));
  return lists.has_other ? archive.AddOtherRevInfoData() : Status::Ok();
}

Status CmsEngine::ReadArchival(RevocationInfoArchive& archive) const {
  const CmsSigner* signer = GetSignerInfo();
  if (!signer) return Status::Ok();
  VM_TRY(ParseArchival(FindAttributeValue(signer->signed_attributes, oid::kRevocationInfoArchival),
                       archive));
  return ParseArchival(
      FindAttributeValue(signer->unsigned_attributes, oid::kRevocationInfoArchival), archive);
}

Status CmsEngine::ReadRevocationValues(RevocationInfoArchive& archive) const {
  const std::string_view der =
      GetSignerInfo()
          ? FindAttributeValue(GetSignerInfo()->unsigned_attributes, oid::kRevocationValues)
          : "";
  if (der.empty()) return Status::Ok();
  RevocationLists lists;
  VM_TRY(lists.Parse(der));
  for (const std::string_view crl : lists.crls) VM_TRY(archive.AddCrlData(crl));
  for (const std::string_view basic : lists.ocsp) {
    ByteString response;
    VM_TRY(WrapBasicResponse(basic, response));
    archive.AddOcspResponse(response);
  }
  return lists.has_other ? archive.AddOtherRevInfoData() : Status::Ok();
}

// Anybody can change an unsigned attribute, so one that cannot be read must not spoil the
// signature.
Status CmsEngine::CollectAllCertificates(ObjectArray<Certificate>& out) const {
  VM_TRY(message_.GetCertificates(out));
  for (const CmsSigner& signer : message_.signers) {
    for (const CAsnAttributes* attributes :
         {&signer.unsigned_attributes, &signer.signed_attributes}) {
      for (const CAsnAttribute& attribute : attributes->attributes) {
        const std::string_view value = attribute.values.GetItem(0);
        if (attribute.type == oid::kRevocationValues)
          AppendResponderCertificates(value, out).Ignore();
        if (SignedMessage token;
            IsTimestampAttribute(attribute.type) && ParseSignedMessage(value, token).ok()) {
          token.GetCertificates(out).Ignore();
        }
      }
    }
  }
  return Status::Ok();
}

}  // namespace vellumark
